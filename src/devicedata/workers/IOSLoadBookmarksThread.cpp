/*
 * Reads the device's bookmark sync records, rebuilds them as a tree of _BookmarkRecord and
 * replaces the local bookmark store with that tree. run fetches every batch before touching the
 * store and converts each record with entryOf into a map keyed by record id. TreeBuilder turns
 * that map into top-level records, which run then owns through unique_ptr. syncload::replaceStore
 * gets a step that removes the store file and a step that adds each top-level record with
 * addBookmarks. Any std::exception raised on the way is thrown again with a fixed prefix.
 */
#include "IOSLoadBookmarksThread.h"

#include <IOSDevice.h>
#include <LocalBookmarkDb.h>
#include <ProgressForm.h>
#include <WorkerRun.h>

#include <QMap>
#include <QSet>

#include <memory>
#include <stdexcept>
#include <vector>

// Default-constructed; only tests assign it, and run passes it to every replaceStore call.
syncload::StageHook IOSLoadBookmarksThread::stageHookForTest;

namespace {

// One record as read.
struct _SyncBookmarkEntry
{
    QString key;
    QString parentKey;
    bool isFolder = false;
    QString title;
    QString url;
    int position = 0;
};

_SyncBookmarkEntry entryOf(const QString& key, const CFType& record)
{
    _SyncBookmarkEntry entry;
    entry.key = key;
    // TreeBuilder treats an empty parent key as top level.
    entry.parentKey = syncload::firstLink(record, QStringLiteral("parent"));
    // The entity name is compared without regard to case; any other name, or none, makes the entry
    // a bookmark.
    entry.isFolder = CFType::value(record, QStringLiteral("com.apple.syncservices.RecordEntityName"))
                         .toString()
                         .compare(QLatin1String("com.apple.bookmarks.Folder"), Qt::CaseInsensitive) == 0;
    entry.title = CFType::value(record, QStringLiteral("name")).toString();
    entry.url = CFType::value(record, QStringLiteral("url")).toString();
    entry.position = CFType::value(record, QStringLiteral("position")).toInt();
    return entry;
}

// Links flat entries into records by their parent keys; each entry is created exactly once, and
// m_created is checked before any creation.
class TreeBuilder
{
public:
    explicit TreeBuilder(const QMap<QString, _SyncBookmarkEntry>& entries) : m_entries(entries) {}

    // Every entry in ascending key order; the caller owns the top-level records.
    QList<_BookmarkRecord*> build()
    {
        // QMap iterates in ascending key order, so each list of siblings and the top level get
        // their records in the order the records were created.
        for (const _SyncBookmarkEntry& entry : m_entries) {
            if (!m_created.contains(entry.key))
                create(entry);
        }
        return m_topLevel;
    }

private:
    // The entry's not yet created ancestors are created first, from the top. The walk up stops at a
    // created folder, or sends the last entry reached to the top level when its parent is missing,
    // empty, a bookmark or already on the path (a cycle).
    void create(const _SyncBookmarkEntry& entry)
    {
        // path holds the entry followed by its not-yet-created folder ancestors, nearest first.
        QList<const _SyncBookmarkEntry*> path{&entry};
        QSet<QString> onPath{entry.key};
        _BookmarkRecord* parent = nullptr;
        for (;;) {
            const QString parentKey = path.last()->parentKey;
            // Cycle example: A has parent B and B has parent A. Starting from A, B is appended;
            // B's parent A is already on the path, so B goes to the top level and A goes under B.
            if (parentKey.isEmpty() || onPath.contains(parentKey))
                break;
            // value() gives nullptr for an absent key; a created entry that is a bookmark leaves
            // parent null, so the path starts at the top level.
            if (_BookmarkRecord* made = m_created.value(parentKey)) {
                if (made->isFolder)
                    parent = made;
                break;
            }
            auto next = m_entries.constFind(parentKey);
            if (next == m_entries.cend() || !next->isFolder)
                break;
            path.append(&*next);
            onPath.insert(parentKey);
        }
        // The path is created from its far end, so each record's parent exists before the record
        // is appended to it.
        for (int i = path.size() - 1; i >= 0; --i) {
            const _SyncBookmarkEntry* e = path.at(i);
            auto* record = new _BookmarkRecord(parent, e->isFolder, e->title, e->url, e->position, e->key, 0);
            (parent ? parent->children : m_topLevel).append(record);
            m_created.insert(e->key, record);
            parent = record;
        }
    }

    // A reference, so the map must outlive the builder; in run the builder is a temporary inside
    // the loop header.
    const QMap<QString, _SyncBookmarkEntry>& m_entries;
    // Non-owning lookup from key to created record, for both folders and bookmarks.
    QMap<QString, _BookmarkRecord*> m_created;
    QList<_BookmarkRecord*> m_topLevel;
};

} // namespace

IOSLoadBookmarksThread::IOSLoadBookmarksThread(_IOSDevice* device, LocalBookmarkDb* store, ProgressForm* dialog,
                                               QObject* parent)
    : QThread(parent), m_device(device), m_store(store), m_dialog(dialog)
{
}

void IOSLoadBookmarksThread::run()
{
    guardWorkerRun(m_dialog, [&] {
        ProgressForm::postProgress(m_dialog, tr("IDS_LOADING_IOS_DEVICE_BOOKMARKS"), 99, QString());
        try {
            const QList<CFType> batches = syncload::fetchAllRecords(
                m_device->device, QStringLiteral("com.apple.Bookmarks"), QStringLiteral("Bookmarks"), m_dialog);
            // A key that occurs in more than one batch keeps the entry from the last batch.
            QMap<QString, _SyncBookmarkEntry> entries;
            for (const CFType& batch : batches) {
                for (const CFType& key : batch.dictionaryKeys())
                    entries.insert(key.toString(), entryOf(key.toString(), CFType::dictionaryValue(batch, key)));
            }
            // The unique_ptr objects free the top-level records when the lambda ends, whether or
            // not the store step succeeded.
            std::vector<std::unique_ptr<_BookmarkRecord>> topLevel;
            for (_BookmarkRecord* record : TreeBuilder(entries).build())
                topLevel.emplace_back(record);
            syncload::replaceStore(
                *m_store, [&] { m_store->removeFile(); },
                [&] {
                    for (const auto& record : topLevel) {
                        // The list addBookmarks fills is not used afterwards.
                        QList<_BookmarkRecord*> inserted;
                        m_store->addBookmarks(record.get(), inserted);
                    }
                },
                stageHookForTest);
        } catch (const std::exception& e) {
            // Only std::exception is caught and prefixed; other exception types pass through
            // unchanged.
            throw std::runtime_error(std::string("create bookmarks DB error. ") + e.what());
        }
        ProgressForm::postSucceed(m_dialog, QString());
    });
}
