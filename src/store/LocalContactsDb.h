#pragma once

#include "AbsContactCombineRule.h"
#include "AbsLocalDb.h"
#include "Group.h"
#include "IContactsDb.h"

#include <QHash>
#include <QSharedPointer>

// The contacts of one local database folder, or a device's contact cache, in its "contacts.db":
// a `contact` row per contact (full name, source id), its typed data rows in `data` (columns data1
// to data15 by type, as the contact model gives them) and the groups in `contact_group`.
// saveContact merges an incoming contact into the stored one of the same full name (ASCII letter
// case ignored) by the store's combine rule; a contact with an empty full name merges only with a
// stored nameless contact holding the same rows, so nameless cards stay apart. Values are written
// in their canonical text (pim::fieldText), the photo digest always recomputed; a photo row read
// without its bytes is never written (the write throws), so its picture cannot be lost. Ids go into
// statements as digits; every other value is bound. Types outside 1 to 13 have no columns:
// saveContact skips them, the row writes refuse them.
// Errors: the wrapper's std::runtime_error passes through every operation but count().
// Threads: one thread at a time; the rule is shared and stateless.
class LocalContactsDb : public AbsLocalDb, public IContactsDb
{
public:
    using RowsByType = QMap<int, QList<pim::_Entity>>;

    LocalContactsDb(const QString& filePath, const QSharedPointer<AbsContactCombineRule>& rule);
    ~LocalContactsDb() override;

    void open() override;
    void ensureOpen();
    // The combine rule the store was opened with.
    QSharedPointer<AbsContactCombineRule> rule() const { return m_rule; }
    void removeFile();
    // Closes and deletes the file; a failed deletion is ignored.
    void discardFile();
    // Every contact of the store: 0 on any error.
    qint64 count();

    // Contacts.
    void insertContact(pim::_Contact& contact);
    void updateContact(const pim::_Contact& contact);
    void setContactSrcId(qint64 contactId, const QString& srcId);
    void replaceContactSrcId(const QString& oldSrcId, const QString& newSrcId);
    void deleteContact(qint64 contactId);
    // One contact with its rows; a default contact (id 0) when there is none.
    pim::_Contact getContact(qint64 contactId);
    // Every contact with at least one data row, sorted by full name in code-unit order.
    QList<pim::_Contact> getContacts() override;
    // How getContacts reads photo rows: with their bytes, or leaving them in the store ("data15"
    // absent, see pim::photoBytesLeftInStore; the digest in "data4" is read), for a caller that
    // lists many contacts and reads the bytes of the photos it needs with readPhotoBytes.
    enum class PhotoBytes { Read, LeftInStore };
    QList<pim::_Contact> getContacts(PhotoBytes photos);
    // The bytes of one stored photo row; empty when the row or its bytes are missing.
    QByteArray photoBytes(qint64 rowId);
    // The bytes of several stored photo rows, by row id, read in one statement per few hundred
    // rows; a row that is missing or no photo row is absent from the result.
    QHash<qint64, QByteArray> photoBytes(const QList<qint64>& rowIds);
    // Reads the bytes of every photo row of these contacts that was read without them.
    void readPhotoBytes(QList<pim::_Contact>& contacts);
    // The lowest id whose full name equals the name, ASCII letter case ignored; 0 when none.
    qint64 findContactByName(const QString& fullName);

    // Data rows.
    void insertDataRow(qint64 contactId, int type, pim::_Entity& row);
    void updateDataRow(int type, const pim::_Entity& row);
    void readDataRow(const Sqlite3Cursor& cursor, int type, pim::_Entity& row) const;
    void setDataSrcId(qint64 rowId, const QString& srcId);
    void replaceDataSrcId(const QString& oldSrcId, const QString& newSrcId);
    void deleteData(qint64 rowId);

    // Groups. groupId, setContactGroup and deleteGroupRows need an open store.
    QList<pim::_Group> getGroups();
    // The group of that name (ASCII letter case ignored, lowest id), created when missing.
    qint64 groupId(const QString& name);
    void deleteGroup(qint64 groupId);
    void deleteGroupRows(qint64 contactId);
    pim::_Entity setContactGroup(qint64 contactId, qint64 groupId, const QString& groupName);

    // Merging. See the .cpp for the steps; a throw leaves this call's transaction for the caller
    // to roll back.
    bool matchDataRow(int type, QList<pim::_Entity>& storedRows, const QMap<QString, QVariant>& incoming,
                      pim::_Entity& candidate);
    RowsByType saveContact(const pim::_Contact& incoming, pim::_Contact& stored, bool& merged);
    // The stored nameless contact with the same rows as the incoming one; 0 when none.
    qint64 findNamelessTwin(const pim::_Contact& incoming);

private:
    bool addsNothing(const RowsByType& from, RowsByType into);
    static void readColumns(const Sqlite3Cursor& cursor, int type, bool photoBytes, pim::_Entity& row);

    QSharedPointer<AbsContactCombineRule> m_rule;
};
