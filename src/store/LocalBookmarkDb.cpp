/*
 * Reads and writes a bookmark tree kept as flat rows linked by parent ids. getBookmarks rebuilds
 * the tree from one ordered query, using a map of the folders seen so far. addBookmarks stores
 * record's ancestors from the top down, then record's subtree. insertRecord either finds a
 * matching row or inserts one, so adding the same tree again reuses the same rows. Deletion
 * follows the subtree held in memory, not the rows.
 */
#include "LocalBookmarkDb.h"

#include "LocalDbFile.h"

#include <QHash>

#include <memory>

namespace {

const QString SchemaResource = QStringLiteral(":res/local_bookmarks_db.sql");

// Binds a parent row id, the top level (0) as NULL.
void addParentParam(Sqlite3Sql& sql, qint64 parentId)
{
    // Top-level rows hold NULL in parent, not 0, which is why insertRecord looks up parentId 0
    // with "is null".
    if (parentId != 0)
        sql.addInt64Param(parentId);
    else
        sql.addNullParam();
}

} // namespace

LocalBookmarkDb::LocalBookmarkDb(const QString& filePath) : AbsLocalDb(filePath) {}

LocalBookmarkDb::~LocalBookmarkDb() = default;

void LocalBookmarkDb::open()
{
    localdb::open(*this, SchemaResource);
}

qint64 LocalBookmarkDb::count()
{
    return localdb::count(*this, QStringLiteral("select count(*) from bookmarks where type=0"));
}

void LocalBookmarkDb::removeFile()
{
    localdb::removeFile(*this);
}

QList<_BookmarkRecord*> LocalBookmarkDb::getBookmarks()
{
    if (!isOpen())
        open();
    // Rows come grouped by parent, and a folder's id is always below its contents' ids, so every
    // folder is met before the rows it holds.
    Sqlite3Cursor cursor =
        db.queryThrow(Sqlite3Sql("select id,parent,type,title,url,order_index,src_id from bookmarks where id > 0"
                                 " order by parent asc, type asc, order_index asc, id asc"));
    QList<_BookmarkRecord*> top;
    // Maps folder ids to their records so that later rows can find their parent; the records are
    // owned through top, not through this map.
    QHash<qint64, _BookmarkRecord*> folders;
    try {
        while (cursor.moveNext()) {
            const qint64 id = cursor.getInt64(0);
            const qint64 parentId = cursor.getInt64(1);
            const bool isFolder = cursor.getInt(2) == 1;
            _BookmarkRecord* parent = nullptr;
            if (parentId != 0) {
                parent = folders.value(parentId);
                if (!parent)
                    continue; // missing folder: the row and its subtree stay out
            }
            // Until release hands the record to its parent or to top, the unique_ptr frees it if
            // inserting into folders throws.
            auto record = std::make_unique<_BookmarkRecord>(parent, isFolder, cursor.getText(3),
                                                            isFolder ? QString() : cursor.getText(4), cursor.getInt(5),
                                                            cursor.getText(6), id);
            if (isFolder)
                folders.insert(id, record.get());
            if (parent)
                parent->children.append(record.release());
            else
                top.append(record.release());
        }
    } catch (...) {
        // Each top-level record owns its subtree, so deleting top frees every record linked so far
        // before the error goes on to the caller.
        qDeleteAll(top);
        throw;
    }
    return top;
}

void LocalBookmarkDb::addBookmarks(_BookmarkRecord* record, QList<_BookmarkRecord*>& inserted)
{
    if (!isOpen())
        open();
    db.beginTran();
    // Ancestors are stored first so that record's row can get a parent id; a record with no parent
    // goes at the top level (0).
    const qint64 parentId = record->parent ? insertFolderPath(record->parent, inserted) : 0;
    insertTree(parentId, record, inserted);
    db.commitTran();
}

void LocalBookmarkDb::deleteBookmark(const _BookmarkRecord* record)
{
    // Children go first, each by its own id; rows stored under the record but missing from its
    // in-memory children are not deleted.
    for (const _BookmarkRecord* child : record->children)
        deleteBookmark(child);
    db.executeThrow(Sqlite3Sql(QStringLiteral("delete from bookmarks where id=%1").arg(record->id)));
}

qint64 LocalBookmarkDb::insertFolderPath(_BookmarkRecord* folder, QList<_BookmarkRecord*>& inserted)
{
    // Recurses up to the topmost ancestor first, so each folder is found or inserted under its
    // already stored parent; e.g. for A/B, A is stored at the top, then B under A's id.
    const qint64 parentId = folder->parent ? insertFolderPath(folder->parent, inserted) : 0;
    return insertRecord(parentId, folder, inserted);
}

void LocalBookmarkDb::insertTree(qint64 parentId, _BookmarkRecord* record, QList<_BookmarkRecord*>& inserted)
{
    const qint64 id = insertRecord(parentId, record, inserted);
    // Only a folder's children are walked; any children of a bookmark are not stored.
    if (record->isFolder) {
        for (_BookmarkRecord* child : record->children)
            insertTree(id, child, inserted);
    }
}

qint64 LocalBookmarkDb::insertRecord(qint64 parentId, _BookmarkRecord* record, QList<_BookmarkRecord*>& inserted)
{
    // The url column's collation makes a bookmark match ignore letter case; titles match exactly.
    Sqlite3Sql find("select id,order_index from bookmarks where parent");
    if (parentId != 0)
        find.appendSql(QStringLiteral("=?")).addInt64Param(parentId);
    else
        find.appendSql(QStringLiteral(" is null"));
    if (record->isFolder)
        find.appendSql(QStringLiteral(" and type=1 and title=?")).addTextParam(record->title);
    else
        find.appendSql(QStringLiteral(" and type=0 and url=?")).addTextParam(record->url);
    Sqlite3Cursor found = db.queryThrow(find);
    if (found.moveNext()) {
        const qint64 id = found.getInt64(0);
        // A match keeps its row and title; only a changed order index is written back.
        if (found.getInt(1) != record->orderIndex)
            db.executeThrow(Sqlite3Sql(
                QStringLiteral("update bookmarks set order_index=%1 where id=%2").arg(record->orderIndex).arg(id)));
        return id;
    }

    Sqlite3Sql insert(record->isFolder
                          ? "insert into bookmarks(parent,type,title,url,order_index,src_id) values(?,1,?,null,?,?)"
                          : "insert into bookmarks(parent,type,title,url,order_index,src_id) values(?,0,?,?,?,?)");
    addParentParam(insert, parentId);
    insert.addTextParam(record->title);
    if (!record->isFolder)
        insert.addTextParam(record->url);
    insert.addIntParam(record->orderIndex).addTextParam(record->srcId);
    db.executeThrow(insert);
    // Only new rows are reported; matched rows are not appended.
    inserted.append(record);
    return db.lastInsertId();
}
