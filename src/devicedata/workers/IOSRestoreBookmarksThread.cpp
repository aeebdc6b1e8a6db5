/*
 * Merges the given bookmark records into the local store and sends the rows this merge added to
 * the device, inside one store batch. run notes the highest row id, adds each record with
 * addBookmarks while reporting progress from 50 to 99, and calls sendAdded only if something was
 * added. sendAdded reads every row above that id, groups the rows by depth and sends one batch per
 * depth, shallowest first. Each batch sends temporary ids; the device ids it returns are written
 * into src_id and serve as parent ids for the next depth. The batch is committed only after all of
 * this succeeds.
 */
#include "IOSRestoreBookmarksThread.h"

#include <BookmarkRecord.h>
#include <IOSDevice.h>
#include <LocalBookmarkDb.h>
#include <ProgressForm.h>
#include <WorkerRun.h>

#include <QHash>
#include <QMap>

#include <cmath>
#include <stdexcept>

namespace {

// Builds a CFType string key from a Latin-1 name.
CFType key(const char* name)
{
    return CFType::fromString(QString::fromLatin1(name));
}

// One newly added store row, holding only the columns sendAdded needs.
struct NewRow
{
    qint64 id = 0;
    qint64 parent = 0;
    bool isFolder = false;
    QString title;
    QString url;
    int orderIndex = 0;
};

} // namespace

IOSRestoreBookmarksThread::IOSRestoreBookmarksThread(_IOSDevice* device, LocalBookmarkDb* store,
                                                     const QList<_BookmarkRecord*>& records, ProgressForm* dialog,
                                                     QObject* parent)
    : QThread(parent), m_device(device), m_store(store), m_records(records), m_dialog(dialog)
{
}

void IOSRestoreBookmarksThread::run()
{
    guardWorkerRun(m_dialog, [&] {
        int total = 0;
        for (const _BookmarkRecord* record : m_records)
            total += record->bookmarksWithin();
        m_store->open();
        qint64 highestBefore = 0;
        {
            // coalesce gives 0 on an empty table, so every row counts as new.
            Sqlite3Cursor c = m_store->db.queryThrow(Sqlite3Sql("select coalesce(max(id), 0) from bookmarks"));
            if (c.moveNext())
                highestBefore = c.getInt64(0);
        }
        // commit is reached only after the merge and the sending both returned normally.
        syncwrite::StoreBatch batch(*m_store);
        int done = 0;
        QList<_BookmarkRecord*> added;
        for (_BookmarkRecord* record : m_records) {
            throwIfCanceled(m_dialog);
            done += record->bookmarksWithin();
            // Example: done 3 of total 6 gives trunc(0.5 * 49 + 50) = 74; a total of 0 gives -1.
            const int percent = total > 0 ? int(std::trunc(double(done) / double(total) * 49.0 + 50.0)) : -1;
            ProgressForm::postProgress(m_dialog, tr("IDS_MERGING_BOOKMARKS"), percent,
                                       QStringLiteral("Bookmarks:%1 / %2").arg(done).arg(total));
            // added collects the inserted records; only whether it is empty is used afterwards.
            m_store->addBookmarks(record, added);
        }
        throwIfCanceled(m_dialog);
        ProgressForm::postProgress(m_dialog, tr("IDS_SENDING_BOOKMARKS_TO_DEVICE"), 99, QString());
        if (!added.isEmpty())
            sendAdded(highestBefore);
        batch.commit();
        ProgressForm::postSucceed(m_dialog, tr("IDS_SUC_RESTORE_%1_BOOKMARKS").arg(done));
    });
}

void IOSRestoreBookmarksThread::sendAdded(qint64 highestBefore)
{
    // The rows this run added, by depth among themselves: ancestors are stored before their content,
    // so a parent's row id is below its children's.
    QMap<int, QList<NewRow>> byDepth;
    QHash<qint64, int> depthOf;
    QHash<qint64, QString> deviceIdOf;
    {
        Sqlite3Cursor c = m_store->db.queryThrow(
            Sqlite3Sql("select id, parent, type, title, url, order_index from bookmarks where id > ? order by id")
                .addInt64Param(highestBefore));
        while (c.moveNext()) {
            NewRow row;
            row.id = c.getInt64(QStringLiteral("id"));
            row.parent = c.getInt64(QStringLiteral("parent"));
            row.isFolder = c.getInt(QStringLiteral("type")) == 1;
            row.title = c.getText(QStringLiteral("title"));
            row.url = c.getText(QStringLiteral("url"));
            row.orderIndex = c.getInt(QStringLiteral("order_index"));
            // Rows come in ascending id order, so a new parent's depth is already known; a row
            // whose parent is an older row, or 0, gets depth 0.
            const int depth = depthOf.contains(row.parent) ? depthOf.value(row.parent) + 1 : 0;
            depthOf.insert(row.id, depth);
            byDepth[depth].append(row);
        }
        // The device ids of the existing folders the new rows hang in.
        Sqlite3Cursor p = m_store->db.queryThrow(
            Sqlite3Sql("select id, src_id from bookmarks where id <= ? and id in (select parent from bookmarks "
                       "where id > ?)")
                .addInt64Param(highestBefore)
                .addInt64Param(highestBefore));
        while (p.moveNext())
            deviceIdOf.insert(p.getInt64(QStringLiteral("id")), p.getText(QStringLiteral("src_id")));
    }
    if (byDepth.isEmpty())
        return;

    syncwrite::Session session(m_device->device, QStringLiteral("com.apple.Bookmarks"));
    // QMap iterates depths in ascending order, so every parent has a device id before its children
    // are sent.
    for (const QList<NewRow>& rows : byDepth) {
        CFType records = CFType::newDictionary();
        for (const NewRow& row : rows) {
            CFType record = CFType::newDictionary();
            record.setValue(key("com.apple.syncservices.RecordEntityName"),
                            CFType::fromString(row.isFolder ? QStringLiteral("com.apple.bookmarks.Folder")
                                                            : QStringLiteral("com.apple.bookmarks.Bookmark")));
            if (!row.isFolder)
                record.setValue(key("url"), CFType::fromString(row.url));
            record.setValue(key("name"), CFType::fromString(row.title));
            record.setValue(key("position"), CFType::fromInt(row.orderIndex));
            // Parent 0 is the top level, which is sent with no parent key.
            if (row.parent != 0) {
                CFType parents = CFType::newArray();
                // Filled either by the query of existing parents or by an earlier depth's remap.
                parents.append(CFType::fromString(deviceIdOf.value(row.parent)));
                record.setValue(key("parent"), parents);
            }
            // Each row is keyed by a temporary id, for example "-42" for row 42, and the remap is
            // read back with the same key.
            records.setValue(CFType::fromString(QStringLiteral("-%1").arg(row.id)), record);
        }
        const CFType remap = session.send(records);
        for (const NewRow& row : rows) {
            const QString deviceId = CFType::value(remap, QStringLiteral("-%1").arg(row.id)).toString();
            // A missing id throws, which ends the run before the batch is committed.
            if (deviceId.isEmpty())
                throw std::runtime_error(
                    QStringLiteral("The device gave no id for the bookmark \"%1\".").arg(row.title).toStdString());
            deviceIdOf.insert(row.id, deviceId);
            m_store->db.executeThrow(Sqlite3Sql("update bookmarks set src_id = ? where id = ?")
                                         .addTextParam(deviceId)
                                         .addInt64Param(row.id));
        }
    }
    // Called only after every depth has been sent and stored.
    session.finish();
}
