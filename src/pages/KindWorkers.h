/*
 * Gathers, for each record kind (bookmarks, calendar events, notes), the local store type, the
 * record list type and the worker thread types that load, back up, restore and export that kind.
 * Code written once over one of these structs then picks the right classes for a kind.
 */
#pragma once

// The stores and workers of the record kinds synchronised with a device, for recordworkers.
#include "BackupBookmarsThread.h"
#include "BackupCalendarsThread.h"
#include "BackupNotesThread.h"
#include "BookmarkRecord.h"
#include "CalEventRecord.h"
#include "ExportBookmarkThread.h"
#include "ExportCalendarThread.h"
#include "ExportNotesThread.h"
#include "IOSLoadBookmarksThread.h"
#include "IOSLoadCalendarsThread.h"
#include "IOSLoadNotesThread.h"
#include "IOSRestoreBookmarksThread.h"
#include "IOSRestoreCalendarsThread.h"
#include "IOSRestoreNotesThread.h"
#include "LocalBookmarkDb.h"
#include "LocalCalendarsDb.h"
#include "LocalNotesDb.h"
#include "NoteRecord.h"

// Bookmark records are held as pointers; calendar events and notes are held by value.
struct BookmarkWorkers
{
    using Store = LocalBookmarkDb;
    using Records = QList<_BookmarkRecord*>;
    using Loader = IOSLoadBookmarksThread;
    using Backup = BackupBookmarsThread;
    using Restore = IOSRestoreBookmarksThread;
    using Export = ExportBookmarkThread;
};

struct CalendarWorkers
{
    using Store = LocalCalendarsDb;
    using Records = QList<_CalEventRecord>;
    using Loader = IOSLoadCalendarsThread;
    using Backup = BackupCalendarsThread;
    using Restore = IOSRestoreCalendarsThread;
    using Export = ExportCalendarThread;
};

struct NoteWorkers
{
    using Store = LocalNotesDb;
    using Records = QList<_NoteRecord>;
    using Loader = IOSLoadNotesThread;
    using Backup = BackupNotesThread;
    using Restore = IOSRestoreNotesThread;
    using Export = ExportNotesThread;
};
