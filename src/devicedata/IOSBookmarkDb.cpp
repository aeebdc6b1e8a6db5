#include "IOSBookmarkDb.h"

#include "BackupDbFile.h"

#include <BackupManifest.h>

#include <QHash>

#include <memory>

namespace {

struct Row
{
    qint64 id = 0;
    bool isFolder = false;
    QString title;
    QString url;
    int orderIndex = 0;
    QString srcId;
};

} // namespace

IOSBookmarkDb::IOSBookmarkDb(BackupManifest* backupManifest, const QDir& backupFolder)
    : backup(backupManifest), folder(backupFolder)
{
}

IOSBookmarkDb::~IOSBookmarkDb() = default;

void IOSBookmarkDb::open()
{
    openBackupDb(connection, backup->bookmarksDb, folder, "Cannot find Bookmarks.db.");
}

qint64 IOSBookmarkDb::count()
{
    open();
    return countOf(connection, "select count(*) from bookmarks where type=0 and hidden=0");
}

QList<_BookmarkRecord*> IOSBookmarkDb::getBookmarks()
{
    open();
    Sqlite3Cursor c = connection.queryThrow(Sqlite3Sql(
        "select * from bookmarks where id > 0 and hidden=0 order by parent asc, type asc, order_index asc, id asc"));
    // All rows first, then the tree from the top down: a folder's content is found whatever the order
    // of the ids, and a row whose parent chain never reaches the top level (a cycle among them) is
    // never visited.
    QHash<qint64, QList<Row>> byParent;
    while (c.moveNext()) {
        Row row;
        row.id = c.getInt64(QStringLiteral("id"));
        row.isFolder = c.getInt(QStringLiteral("type")) == 1;
        row.title = c.getText(QStringLiteral("title"));
        if (!row.isFolder)
            row.url = c.getText(QStringLiteral("url"));
        row.orderIndex = c.getInt(QStringLiteral("order_index"));
        row.srcId = c.getText(QStringLiteral("external_uuid"));
        byParent[qint64(c.getInt(QStringLiteral("parent")))].append(row);
    }

    QList<_BookmarkRecord*> result;
    try {
        // (folder id, its record) still to fill; a null record stands for the top level.
        QList<QPair<qint64, _BookmarkRecord*>> pending{{0, nullptr}};
        while (!pending.isEmpty()) {
            const auto [folderId, parentRecord] = pending.takeLast();
            for (const Row& row : byParent.take(folderId)) {
                auto* record =
                    new _BookmarkRecord(parentRecord, row.isFolder, row.title, row.url, row.orderIndex, row.srcId, 0);
                (parentRecord ? parentRecord->children : result).append(record);
                if (row.isFolder)
                    pending.append({row.id, record});
            }
        }
    } catch (...) {
        qDeleteAll(result);
        throw;
    }
    return result;
}
