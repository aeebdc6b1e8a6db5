/*
 * Defines the PageKind of each record page that has a local store. Each function fills one
 * PageKind in a lambda the first time it is called, keeps it in a function-local static and
 * returns a reference that stays valid for the rest of the program. C++ runs that first
 * initialization once, even when several threads call at the same time. Fields a kind leaves unset
 * keep the defaults in PageKind, such as a translated "Total:%1" count, a width margin of 23 and
 * offered transfers.
 */
#include "PageKind.h"

#include "IOSDevice.h"

const PageKind& pagekinds::bookmarks()
{
    static const PageKind kind = [] {
        PageKind k;
        k.context = "BookmarksMainForm";
        k.storeFile = "bookmarks.db";
        k.loadedCategory = _IOSDevice::BookmarksLoaded;
        k.tipKey = "IDS_BEFORE_LOAD_IOS_BOOKMARKS_TIPS";
        k.backupTitleKey = "IDS_TITLE_BACKUPING_BOOKMARKS";
        k.exportTitleKey = "IDS_TITLE_EXPORT_BOOKMARKS";
        k.transferTitleKey = "IDS_TRANSFERING_BOOKMARKS_TO_IOS";
        k.toolbarBackupKey = "IDS_MI_TOOLBAR_BACKUP_BOOKMARKS";
        k.toolbarExportKey = "IDS_MI_TOOLBAR_EXPORT_BOOKMARKS";
        k.toolbarDeleteKey = "IDS_MI_TOOLBAR_DELETE_BOOKMARKS";
        k.menuBackupKey = "IDS_MI_BACKUP_BOOKMARKS";
        k.menuExportKey = "IDS_MI_EXPORT_BOOKMARKS";
        k.confirmDeleteKey = "IDS_CONFIRM_DEL_BOOKMARKS";
        k.deletedKey = "IDS_DEL_BOOKMARKS_SUC";
        k.confirmDeleteAllKey = "IDS_CONFIRM_DEL_ALL_BOOKMARKS";
        k.deletedAllKey = "IDS_DEL_ALL_BOOKMARKS_SUC";
        k.exportNamePattern = "bookmarks-%1.html";
        // Column widths are (page width - 23) times each share, truncated: a page 823 wide gives
        // 320 and 480.
        k.columnShares = {0.4, 0.6};
        return k;
    }();
    return kind;
}

const PageKind& pagekinds::calendars()
{
    static const PageKind kind = [] {
        PageKind k;
        k.context = "CalendarMainForm";
        k.storeFile = "calendars.db";
        k.loadedCategory = _IOSDevice::CalendarsLoaded;
        k.tipKey = "IDS_BEFORE_LOAD_IOS_CALENDARS_TIPS";
        k.backupTitleKey = "IDS_TITLE_BACKUPING_CALENDARS";
        k.exportTitleKey = "IDS_TITLE_EXPORT_CALENDAR_ITEMS";
        k.transferTitleKey = "IDS_TRANSFERING_CALENDAR_EVENTS_TO_IOS";
        k.toolbarBackupKey = "IDS_MI_TOOLBAR_BACKUP_CALENDAR_EVENTS";
        k.toolbarExportKey = "IDS_MI_TOOLBAR_EXPORT_CALENDAR_EVENTS";
        k.toolbarDeleteKey = "IDS_MI_TOOLBAR_DELETE_CALENDAR_EVENTS";
        k.menuBackupKey = "IDS_MI_BACKUP_CALENDAR_EVENTS";
        k.menuExportKey = "IDS_MI_EXPORT_CALENDAR_EVENTS";
        k.confirmDeleteKey = "IDS_CONFIRM_DEL_CALENDAR_EVENTS";
        k.deletedKey = "IDS_DEL_CALENDAR_SUC";
        k.confirmDeleteAllKey = "IDS_CONFIRM_DEL_ALL_CALENDAR_EVENTS";
        k.deletedAllKey = "IDS_DEL_ALL_CALENDAR_EVENTS_SUC";
        // %1 becomes the local time as yyyyMMddhhmmss; unlike the bookmarks pattern, this one adds
        // no extension.
        k.exportNamePattern = "calendar-events-%1";
        // Has a space after the colon and is used as it stands, since countTranslated is false
        // below.
        k.countFormat = "Total: %1";
        k.countTranslated = false;
        // Five shares summing to 1: at 823 wide, the 800 left after the margin splits into 160,
        // 160, 160, 120 and 200.
        k.columnShares = {0.2, 0.2, 0.2, 0.15, 0.25};
        return k;
    }();
    return kind;
}

const PageKind& pagekinds::callHistory()
{
    static const PageKind kind = [] {
        PageKind k;
        k.context = "CallHistoryMainForm";
        k.storeFile = "calls.db";
        // Stamped by a full device backup rather than a cache load, and with no tip key, so no box
        // is shown before the load.
        k.loadedCategory = _IOSDevice::FullBackupMade;
        k.backupTitleKey = "IDS_TITLE_BACKUPING_CALLS";
        k.exportTitleKey = "IDS_TITLE_EXPORT_CALL_HISTORIES";
        k.toolbarBackupKey = "IDS_MI_TOOLBAR_BACKUP_CALLS";
        k.toolbarExportKey = "IDS_MI_TOOLBAR_EXPORT_CALLS";
        k.toolbarDeleteKey = "IDS_MI_TOOLBAR_DELETE_CALLS";
        k.menuBackupKey = "IDS_MI_BACKUP_CALLS";
        k.menuExportKey = "IDS_MI_EXPORT_CALLS";
        k.confirmDeleteKey = "IDS_CONFIRM_DEL_SEL_CALLS";
        k.deletedKey = "IDS_DEL_SEL_CALLS_SUC";
        k.confirmDeleteAllKey = "IDS_CONFIRM_DEL_ALL_CALLS";
        k.deletedAllKey = "IDS_DEL_ALL_CALLS_SUC";
        k.exportNamePattern = "call_histories-%1";
        // Five columns of (page width - 23) / 5 each in integer division, e.g. 800 / 5 = 160; no
        // columnShares are set.
        k.equalColumns = 5;
        return k;
    }();
    return kind;
}

const PageKind& pagekinds::notes()
{
    static const PageKind kind = [] {
        PageKind k;
        k.context = "NotesMainForm";
        k.storeFile = "notes.db";
        k.loadedCategory = _IOSDevice::NotesLoaded;
        k.tipKey = "IDS_BEFORE_LOAD_IOS_NOTES_TIPS";
        // The tip appears only when the cache load actually runs, not on every opening of a
        // connected device.
        k.tipOnlyWhenLoading = true;
        k.backupTitleKey = "IDS_TITLE_BACKUPING_NOTES";
        k.exportTitleKey = "IDS_TITLE_EXPORT_NOTES";
        k.transferTitleKey = "IDS_TRANSFERING_NOTES_TO_IOS";
        k.toolbarBackupKey = "IDS_MI_TOOLBAR_BACKUP_NOTES";
        k.toolbarExportKey = "IDS_MI_TOOLBAR_EXPORT_NOTES";
        k.toolbarDeleteKey = "IDS_MI_TOOLBAR_DELETE_NOTES";
        k.menuBackupKey = "IDS_MI_BACKUP_NOTES";
        k.menuExportKey = "IDS_MI_EXPORT_NOTES";
        k.confirmDeleteKey = "IDS_CONFIRM_DEL_NOTES";
        k.deletedKey = "IDS_DEL_NOTES_SUC";
        k.confirmDeleteAllKey = "IDS_CONFIRM_DEL_ALL_NOTES";
        k.deletedAllKey = "IDS_DEL_ALL_NOTES_SUC";
        k.exportNamePattern = "notes-%1";
        // At 823 wide: 160 for each of the first two columns and 480 for the last.
        k.columnShares = {0.2, 0.2, 0.6};
        return k;
    }();
    return kind;
}

const PageKind& pagekinds::playlists()
{
    static const PageKind kind = [] {
        PageKind k;
        k.context = "PlaylistMainForm";
        k.storeFile = "playlists.db";
        k.loadedCategory = _IOSDevice::PlaylistsLoaded;
        // No export title, export keys or export pattern: with toolbarExportKey null the page
        // offers no export.
        k.backupTitleKey = "IDS_TITLE_BACKUPING_PLAYLISTS";
        k.toolbarBackupKey = "IDS_MI_TOOLBAR_BACKUP_PLAYLISTS";
        k.toolbarDeleteKey = "IDS_MI_TOOLBAR_DELETE_PLAYLISTS";
        k.menuBackupKey = "IDS_MI_BACKUP_PLAYLISTS";
        // Neither I2I nor DB2I transfer is offered, and no transfer title is set.
        k.transfers = false;
        k.confirmDeleteKey = "IDS_CONFIRM_DEL_SEL_PLAYLISTS";
        k.deletedKey = "IDS_DEL_SEL_PLAYLISTS_SUC";
        k.confirmDeleteAllKey = "IDS_CONFIRM_DEL_ALL_PLAYLISTS";
        k.deletedAllKey = "IDS_DEL_ALL_PLAYLISTS_SUC";
        k.columnShares = {0.2, 0.8};
        return k;
    }();
    return kind;
}
