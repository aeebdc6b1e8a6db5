#pragma once

#include <QList>

// What a data page of one kind (bookmarks, calendars, calls, notes, playlists, ...) declares to the
// shared page code as plain data: its translation context, its store file, the device stamp of
// its cache load, the tip shown before that load, the keys of its commands and boxes, the export
// name pattern, the count label and the column shares. A page hands one of these to DataMainForm;
// a key left null means the page has no such command or box. Static data, any thread.
struct PageKind
{
    const char* context = nullptr;   // translation context: the page's class name
    const char* storeFile = nullptr; // "bookmarks.db", ...: in a local database, a virtual device's
                                     // folder and a connected device's cache folder
    int loadedCategory = -1;         // _IOSDevice::LoadedCategory of the cache load, or -1
    const char* tipKey = nullptr;    // box shown before a device-cache load
    bool tipOnlyWhenLoading = false; // false: shown on every opening of a connected device

    // Progress titles.
    const char* backupTitleKey = nullptr;
    const char* exportTitleKey = nullptr;
    const char* transferTitleKey = nullptr;

    // Commands: tool-bar texts, then menu texts. Transfer and menu Delete use the shared keys
    // "IDS_MI_TOOLBAR_TRANSFER_I2I", "IDS_MI_TOOLBAR_TRANSFER_DB2I", "IDS_MI_TRANSFER_I2I",
    // "IDS_MI_TRANSFER_DB2I" and "IDS_MI_DELETE" in the page's context.
    const char* toolbarBackupKey = nullptr;
    const char* toolbarExportKey = nullptr; // null: no export
    const char* toolbarDeleteKey = nullptr;
    const char* menuBackupKey = nullptr;
    const char* menuExportKey = nullptr;
    bool transfers = true; // offers I2I / DB2I

    // Delete boxes.
    const char* confirmDeleteKey = nullptr;
    const char* deletedKey = nullptr;
    const char* confirmDeleteAllKey = nullptr;
    const char* deletedAllKey = nullptr;

    // Export: the proposed file name, %1 the local time as "yyyyMMddhhmmss".
    const char* exportNamePattern = nullptr;

    // Count label: "Total:%1" translated in the page's context, or used as it stands.
    const char* countFormat = "Total:%1";
    bool countTranslated = true;
    const char* countInitial = "Total: 0";

    // Column widths: (page width - widthMargin) x share, truncated toward zero.
    QList<double> columnShares;
    int widthMargin = 23;
    // When above 0: that many columns, each (page width - widthMargin) / equalColumns in integer
    // division; columnShares is then not used.
    int equalColumns = 0;
};

namespace pagekinds {
// The record kinds with a local store and a device-cache or backup load.
const PageKind& bookmarks();
const PageKind& calendars();
const PageKind& callHistory();
const PageKind& notes();
const PageKind& playlists();
} // namespace pagekinds
