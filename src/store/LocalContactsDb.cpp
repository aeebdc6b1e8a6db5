#include "LocalContactsDb.h"

#include "ContactOps.h"
#include "EntityType.h"
#include "FieldMaps.h"
#include "LocalDbFile.h"

#include <QFile>

#include <algorithm>
#include <stdexcept>

using pim::_Contact;
using pim::_Entity;

namespace {

const QString SchemaResource = QStringLiteral(":res/local_contacts_db.sql");
const QString Data4 = QStringLiteral("data4");
const QString Data15 = QStringLiteral("data15");

QStringList dataColumns(std::initializer_list<int> numbers)
{
    QStringList names;
    for (int n : numbers)
        names.append(QStringLiteral("data%1").arg(n));
    return names;
}

// The columns the store keeps per row type, in binding order; none outside 1 to 13. IM rows skip
// data4 and organization rows data8.
const QStringList& columnsOf(int type)
{
    static const QStringList none;
    static const QList<QStringList> table{
        none,
        dataColumns({1, 2, 3, 4, 5, 6, 7, 8}),            // name
        dataColumns({4, 15}),                             // photo
        dataColumns({1, 2, 3}),                           // phone
        dataColumns({1, 2, 3}),                           // e-mail
        dataColumns({1, 2, 3}),                           // nickname
        dataColumns({1, 2, 3}),                           // date
        dataColumns({1, 2}),                              // group
        dataColumns({1, 2, 3, 5, 6}),                     // IM
        dataColumns({1}),                                 // note
        dataColumns({1, 2, 3, 4, 5, 6, 7, 9}),            // organization
        dataColumns({1, 2, 3}),                           // related name
        dataColumns({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}), // postal
        dataColumns({1, 2, 3}),                           // web page
    };
    return pim::isKnownEntityType(type) ? table.at(type) : none;
}

const QStringList& requireColumns(int type)
{
    const QStringList& columns = columnsOf(type);
    if (columns.isEmpty())
        throw std::runtime_error(QStringLiteral("Unknown contact data row type %1.").arg(type).toStdString());
    return columns;
}

void bindColumns(Sqlite3Sql& sql, int type, const _Entity& row)
{
    if (type == pim::ENTITY_PHOTO && pim::photoBytesLeftInStore(row))
        throw std::runtime_error("A contact photo was written without its picture.");
    for (const QString& column : columnsOf(type)) {
        if (column == Data15)
            sql.addBlobParam(row.values.value(Data15).toByteArray());
        else if (type == pim::ENTITY_PHOTO && column == Data4)
            sql.addTextParam(pim::photoDigest(row)); // never the row's own digest
        else
            sql.addTextParam(pim::fieldText(row.values.value(column)));
    }
}

QString id(qint64 value)
{
    return QString::number(value);
}

} // namespace

LocalContactsDb::LocalContactsDb(const QString& filePath, const QSharedPointer<AbsContactCombineRule>& rule)
    : AbsLocalDb(filePath), m_rule(rule)
{
}

LocalContactsDb::~LocalContactsDb() = default;

void LocalContactsDb::open()
{
    localdb::open(*this, SchemaResource);
}

void LocalContactsDb::ensureOpen()
{
    if (!isOpen())
        open();
}

void LocalContactsDb::removeFile()
{
    localdb::removeFile(*this);
}

void LocalContactsDb::discardFile()
{
    close();
    QFile::remove(path);
}

qint64 LocalContactsDb::count()
{
    return localdb::count(*this, QStringLiteral("select count(*) from contact"));
}

void LocalContactsDb::insertContact(_Contact& contact)
{
    ensureOpen();
    Sqlite3Sql insert("insert into contact(src_id,full_name) values(?,?)");
    insert.addTextParam(contact.srcId).addTextParam(contact.fullName);
    db.executeThrow(insert);
    contact.id = db.lastInsertId();
}

void LocalContactsDb::updateContact(const _Contact& contact)
{
    ensureOpen();
    Sqlite3Sql update("update contact set src_id=?, full_name=? where _id=?");
    update.addTextParam(contact.srcId).addTextParam(contact.fullName).addInt64Param(contact.id);
    db.executeThrow(update);
}

void LocalContactsDb::setContactSrcId(qint64 contactId, const QString& srcId)
{
    ensureOpen();
    Sqlite3Sql update("update contact set src_id=? where _id=?");
    update.addTextParam(srcId).addInt64Param(contactId);
    db.executeThrow(update);
}

void LocalContactsDb::replaceContactSrcId(const QString& oldSrcId, const QString& newSrcId)
{
    ensureOpen();
    Sqlite3Sql update("update contact set src_id=? where src_id=?");
    update.addTextParam(newSrcId).addTextParam(oldSrcId);
    db.executeThrow(update);
}

void LocalContactsDb::deleteContact(qint64 contactId)
{
    ensureOpen();
    // Both or neither: a contact row left without its data would be counted but never listed.
    db.beginTran();
    try {
        db.executeThrow(Sqlite3Sql(QStringLiteral("delete from data where contact_id=%1").arg(id(contactId))));
        db.executeThrow(Sqlite3Sql(QStringLiteral("delete from contact where _id=%1").arg(id(contactId))));
        db.commitTran();
    } catch (...) {
        db.rollbackTran();
        throw;
    }
}

_Contact LocalContactsDb::getContact(qint64 contactId)
{
    ensureOpen();
    Sqlite3Cursor head =
        db.queryThrow(Sqlite3Sql(QStringLiteral("select * from contact where _id=%1").arg(id(contactId))));
    if (!head.moveNext())
        return _Contact();
    _Contact contact(head.getInt64(QStringLiteral("_id")), head.getText(QStringLiteral("src_id")),
                     head.getText(QStringLiteral("full_name")));
    Sqlite3Cursor rows = db.queryThrow(
        Sqlite3Sql(QStringLiteral("select * from data where contact_id=%1 order by type, _id").arg(id(contactId))));
    while (rows.moveNext()) {
        const int type = rows.getInt(QStringLiteral("type"));
        _Entity row(rows.getInt64(QStringLiteral("_id")), rows.getText(QStringLiteral("src_id")));
        readDataRow(rows, type, row);
        contact.entities[type].append(row);
    }
    return contact;
}

QList<_Contact> LocalContactsDb::getContacts()
{
    return getContacts(PhotoBytes::Read);
}

QList<_Contact> LocalContactsDb::getContacts(PhotoBytes photos)
{
    ensureOpen();
    QList<_Contact> contacts;
    // Left in the store, the photo bytes are not even selected: SQLite then never reads the
    // overflow pages that hold them.
    static const QString everyColumn = QStringLiteral("d.*");
    static const QString allButBytes =
        QStringLiteral("d._id,d.type,d.contact_id,d.src_id,d.data1,d.data2,d.data3,d.data4,d.data5,d.data6,d.data7,"
                       "d.data8,d.data9,d.data10,d.data11,d.data12,d.data13,d.data14");
    const bool readBytes = photos == PhotoBytes::Read;
    Sqlite3Cursor rows = db.queryThrow(
        Sqlite3Sql(QStringLiteral("select %1,c.full_name,c.src_id as csrc_id from data as d inner join contact as c on "
                                  "d.contact_id=c._id order by d.contact_id, d.type, d._id")
                       .arg(readBytes ? everyColumn : allButBytes)));
    _Contact current;
    while (rows.moveNext()) {
        const qint64 contactId = rows.getInt64(QStringLiteral("contact_id"));
        if (contactId != current.id) {
            if (current.id != 0)
                contacts.append(current);
            current =
                _Contact(contactId, rows.getText(QStringLiteral("csrc_id")), rows.getText(QStringLiteral("full_name")));
        }
        const int type = rows.getInt(QStringLiteral("type"));
        _Entity row(rows.getInt64(QStringLiteral("_id")), rows.getText(QStringLiteral("src_id")));
        readColumns(rows, type, readBytes, row);
        current.entities[type].append(row);
    }
    if (current.id != 0)
        contacts.append(current);
    std::stable_sort(contacts.begin(), contacts.end(),
                     [](const _Contact& a, const _Contact& b) { return a.fullName < b.fullName; });
    return contacts;
}

qint64 LocalContactsDb::findContactByName(const QString& fullName)
{
    ensureOpen();
    // NOCASE folds ASCII letters only; "=" has no wildcards.
    Sqlite3Sql find("select _id from contact where full_name = ? COLLATE NOCASE order by _id limit 1");
    find.addTextParam(fullName);
    Sqlite3Cursor cursor = db.queryThrow(find);
    return cursor.moveNext() ? cursor.getInt64(0) : 0;
}

void LocalContactsDb::insertDataRow(qint64 contactId, int type, _Entity& row)
{
    ensureOpen();
    const QStringList& columns = requireColumns(type);
    QStringList marks(columns.size() + 3, QStringLiteral("?"));
    Sqlite3Sql insert(QStringLiteral("insert into data(contact_id,type,src_id,%1) values(%2)")
                          .arg(columns.join(QLatin1Char(',')), marks.join(QLatin1Char(','))));
    insert.addInt64Param(contactId).addIntParam(type).addTextParam(row.srcId);
    bindColumns(insert, type, row);
    db.executeThrow(insert);
    row.id = db.lastInsertId();
}

void LocalContactsDb::updateDataRow(int type, const _Entity& row)
{
    ensureOpen();
    const QStringList& columns = requireColumns(type);
    QStringList sets;
    for (const QString& column : columns)
        sets.append(column + QStringLiteral("=?"));
    Sqlite3Sql update(QStringLiteral("update data set src_id=?,%1 where _id=?").arg(sets.join(QLatin1Char(','))));
    update.addTextParam(row.srcId);
    bindColumns(update, type, row);
    update.addInt64Param(row.id);
    db.executeThrow(update);
}

void LocalContactsDb::readDataRow(const Sqlite3Cursor& cursor, int type, _Entity& row) const
{
    readColumns(cursor, type, true, row);
}

void LocalContactsDb::readColumns(const Sqlite3Cursor& cursor, int type, bool photoBytes, _Entity& row)
{
    for (const QString& column : columnsOf(type)) {
        if (column != Data15)
            row.values.insert(column, cursor.getText(column));
        else if (photoBytes)
            row.values.insert(column, cursor.getBlob(column));
    }
}

QByteArray LocalContactsDb::photoBytes(qint64 rowId)
{
    ensureOpen();
    Sqlite3Cursor cursor = db.queryThrow(Sqlite3Sql(
        QStringLiteral("select data15 from data where _id=%1 and type=%2").arg(id(rowId)).arg(pim::ENTITY_PHOTO)));
    return cursor.moveNext() ? cursor.getBlob(0) : QByteArray();
}

QHash<qint64, QByteArray> LocalContactsDb::photoBytes(const QList<qint64>& rowIds)
{
    if (rowIds.isEmpty())
        return {};
    ensureOpen();
    // Row ids are integers, written into the statement as numbers; chunks keep it short.
    static const int chunk = 500;
    QHash<qint64, QByteArray> bytes;
    for (qsizetype first = 0; first < rowIds.size(); first += chunk) {
        QStringList ids;
        for (qint64 rowId : rowIds.mid(first, chunk))
            ids.append(id(rowId));
        Sqlite3Cursor cursor =
            db.queryThrow(Sqlite3Sql(QStringLiteral("select _id,data15 from data where type=%1 and _id in (%2)")
                                         .arg(pim::ENTITY_PHOTO)
                                         .arg(ids.join(QLatin1Char(',')))));
        while (cursor.moveNext())
            bytes.insert(cursor.getInt64(0), cursor.getBlob(1));
    }
    return bytes;
}

void LocalContactsDb::readPhotoBytes(QList<_Contact>& contacts)
{
    QList<_Entity*> unread;
    for (_Contact& contact : contacts) {
        const auto photos = contact.entities.find(pim::ENTITY_PHOTO);
        if (photos == contact.entities.end())
            continue;
        for (_Entity& photo : *photos)
            if (pim::photoBytesLeftInStore(photo))
                unread.append(&photo);
    }
    QList<qint64> ids;
    for (const _Entity* photo : unread)
        ids.append(photo->id);
    const QHash<qint64, QByteArray> bytes = photoBytes(ids);
    for (_Entity* photo : unread)
        photo->values.insert(Data15, bytes.value(photo->id));
}

void LocalContactsDb::setDataSrcId(qint64 rowId, const QString& srcId)
{
    ensureOpen();
    Sqlite3Sql update("update data set src_id=? where _id=?");
    update.addTextParam(srcId).addInt64Param(rowId);
    db.executeThrow(update);
}

void LocalContactsDb::replaceDataSrcId(const QString& oldSrcId, const QString& newSrcId)
{
    ensureOpen();
    Sqlite3Sql update("update data set src_id=? where src_id=?");
    update.addTextParam(newSrcId).addTextParam(oldSrcId);
    db.executeThrow(update);
}

void LocalContactsDb::deleteData(qint64 rowId)
{
    ensureOpen();
    db.executeThrow(Sqlite3Sql(QStringLiteral("delete from data where _id=%1").arg(id(rowId))));
}

QList<pim::_Group> LocalContactsDb::getGroups()
{
    ensureOpen();
    QList<pim::_Group> groups;
    Sqlite3Cursor cursor = db.queryThrow(Sqlite3Sql("select * from contact_group order by name asc"));
    while (cursor.moveNext())
        groups.append(pim::_Group(cursor.getInt64(QStringLiteral("_id")), cursor.getText(QStringLiteral("name"))));
    return groups;
}

qint64 LocalContactsDb::groupId(const QString& name)
{
    Sqlite3Sql find("select _id from contact_group where name = ? COLLATE NOCASE order by _id limit 1");
    find.addTextParam(name);
    Sqlite3Cursor cursor = db.queryThrow(find);
    if (cursor.moveNext())
        return cursor.getInt64(0);
    Sqlite3Sql insert("insert into contact_group(name) values(?)");
    insert.addTextParam(name);
    db.executeThrow(insert);
    return db.lastInsertId();
}

void LocalContactsDb::deleteGroup(qint64 groupId)
{
    ensureOpen();
    db.executeThrow(Sqlite3Sql(QStringLiteral("delete from contact_group where _id=%1").arg(id(groupId))));
}

void LocalContactsDb::deleteGroupRows(qint64 contactId)
{
    db.executeThrow(Sqlite3Sql(
        QStringLiteral("delete from data where type=%1 and contact_id=%2").arg(pim::ENTITY_GROUP).arg(id(contactId))));
}

_Entity LocalContactsDb::setContactGroup(qint64 contactId, qint64 groupId, const QString& groupName)
{
    deleteGroupRows(contactId);
    Sqlite3Sql insert("insert into data(type,contact_id,data1,data2) values(?,?,?,?)");
    insert.addIntParam(pim::ENTITY_GROUP).addInt64Param(contactId).addTextParam(id(groupId)).addTextParam(groupName);
    db.executeThrow(insert);
    _Entity row(db.lastInsertId(), QString());
    row.values.insert(QStringLiteral("data1"), groupId);
    row.values.insert(QStringLiteral("data2"), groupName);
    return row;
}

// Chooses the row an incoming row of `type` writes: the first stored row for a single-row type,
// else the first stored row equal in the rule's match columns, else a new row (appended to
// storedRows so that later incoming rows meet it). False when nothing is to be written: the rule
// compares no column of the type, or the chosen row already holds the incoming values. Otherwise
// the incoming non-empty compare columns are copied into the candidate, and so is every other
// non-empty incoming column that the candidate lacks.
bool LocalContactsDb::matchDataRow(int type, QList<_Entity>& storedRows, const QMap<QString, QVariant>& incoming,
                                   _Entity& candidate)
{
    bool singleRow = false;
    const QStringList compare = m_rule->compareColumns(type, singleRow);
    if (compare.isEmpty())
        return false;

    bool found = false;
    if (singleRow) {
        if (!storedRows.isEmpty()) {
            candidate = storedRows.first();
            found = true;
        }
    } else {
        const QStringList match = m_rule->matchColumns(type);
        for (const _Entity& row : std::as_const(storedRows)) {
            if (compareFieldMaps(row.values, incoming, match)) {
                candidate = row;
                found = true;
                break;
            }
        }
    }

    if (compareFieldMaps(candidate.values, incoming, compare))
        return false;
    for (const QString& column : compare) {
        const QVariant value = incoming.value(column);
        if (!pim::isFieldValueEmpty(value))
            candidate.values.insert(column, value);
    }
    // The columns the rule does not compare still belong to the row (a company card's marker, an
    // organization's code and label): the written row keeps those the stored one lacks.
    for (auto it = incoming.cbegin(); it != incoming.cend(); ++it) {
        if (!pim::isFieldValueEmpty(it.value()) && pim::isFieldValueEmpty(candidate.values.value(it.key())))
            candidate.values.insert(it.key(), it.value());
    }
    if (!found)
        storedRows.append(candidate);
    return true;
}

namespace {

// The rows with the digest the store keeps for each photo, so that incoming and stored rows compare.
LocalContactsDb::RowsByType withPhotoDigests(LocalContactsDb::RowsByType rows)
{
    for (_Entity& photo : rows[pim::ENTITY_PHOTO])
        if (photo.values.contains(Data15))
            photo.values.insert(Data4, pim::photoDigest(photo));
    return rows;
}

} // namespace

// True when saving the rows `from` into a contact holding `into` would write nothing. Group rows
// are left out: their stored id is not in an incoming row.
bool LocalContactsDb::addsNothing(const RowsByType& from, RowsByType into)
{
    for (auto it = from.cbegin(); it != from.cend(); ++it) {
        const int type = it.key();
        if (!pim::isKnownEntityType(type) || type == pim::ENTITY_GROUP)
            continue;
        QList<_Entity>& rows = into[type];
        for (const _Entity& row : it.value()) {
            _Entity candidate;
            if (matchDataRow(type, rows, row.values, candidate))
                return false;
        }
    }
    return true;
}

// A contact without a name has nothing else to be known by than its rows: it is the stored
// nameless contact holding the same rows (each side adds nothing to the other), else none. So
// nameless and company-only cards never merge into one another, and saving one again adds nothing.
qint64 LocalContactsDb::findNamelessTwin(const _Contact& incoming)
{
    ensureOpen();
    QList<qint64> candidates;
    Sqlite3Cursor cursor = db.queryThrow(Sqlite3Sql("select _id from contact where full_name = '' order by _id"));
    while (cursor.moveNext())
        candidates.append(cursor.getInt64(0));
    const RowsByType rows = withPhotoDigests(incoming.entities);
    for (qint64 candidate : std::as_const(candidates)) {
        const RowsByType stored = withPhotoDigests(getContact(candidate).entities);
        if (addsNothing(rows, stored) && addsNothing(stored, rows))
            return candidate;
    }
    return 0;
}

// Stores the incoming contact, or merges it into the stored contact of the same full name
// (merged = true); a contact with an empty full name only meets its nameless twin. Only the full
// name and the rows of the incoming contact are used. A new contact gets the first incoming name
// row; a merged contact's name and name rows are never touched. Per incoming row, matchDataRow
// decides what to write; rows of groups get the id of their group (created when missing). Nothing
// is deleted. Returns the rows written, by type.
LocalContactsDb::RowsByType LocalContactsDb::saveContact(const _Contact& incoming, _Contact& stored, bool& merged)
{
    RowsByType written = stored.entities;
    ensureOpen();
    const qint64 existing =
        incoming.fullName.isEmpty() ? findNamelessTwin(incoming) : findContactByName(incoming.fullName);
    db.beginTran();

    if (existing != 0) {
        merged = true;
        stored = getContact(existing);
    } else {
        merged = false;
        stored = _Contact(0, QStringLiteral(""), incoming.fullName);
        insertContact(stored);
        const QList<_Entity> names = incoming.entities.value(pim::ENTITY_NAME);
        if (!names.isEmpty()) {
            _Entity name = names.first();
            name.srcId = QStringLiteral("");
            insertDataRow(stored.id, pim::ENTITY_NAME, name);
            stored.entities[pim::ENTITY_NAME].append(name);
            written[pim::ENTITY_NAME].append(name);
        }
    }

    for (auto it = incoming.entities.cbegin(); it != incoming.entities.cend(); ++it) {
        const int type = it.key();
        if (!pim::isKnownEntityType(type))
            continue;
        QList<_Entity>& storedRows = stored.entities[type];
        for (const _Entity& row : it.value()) {
            QMap<QString, QVariant> values = row.values;
            // The store keeps the digest of the picture, whatever digest the source gave.
            if (type == pim::ENTITY_PHOTO && values.contains(Data15))
                values.insert(Data4, pim::photoDigest(row));

            _Entity candidate;
            const qsizetype before = storedRows.size();
            if (!matchDataRow(type, storedRows, values, candidate))
                continue;
            if (type == pim::ENTITY_GROUP) {
                const QString groupName = pim::fieldText(candidate.values.value(QStringLiteral("data2")));
                candidate.values.insert(QStringLiteral("data1"), groupId(groupName));
            }
            if (candidate.id != 0) {
                updateDataRow(type, candidate);
                for (_Entity& storedRow : storedRows) {
                    if (storedRow.id == candidate.id) {
                        storedRow = candidate;
                        break;
                    }
                }
            } else {
                insertDataRow(stored.id, type, candidate);
                // Later incoming rows meet the row as stored (with its id) and update it, not
                // insert it again.
                if (storedRows.size() > before)
                    storedRows.last() = candidate;
            }
            written[type].append(candidate);
        }
    }

    db.commitTran();
    return written;
}
