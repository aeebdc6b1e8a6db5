#pragma once

#include "AbsIOSMessageDb.h"
#include "IOSContactsMemDb.h"
#include "MessageRecycleDb.h"
#include "Sqlite3File.h"
#include "StatementCache.h"

#include <CountryLibDb.h>

#include <QDir>
#include <QHash>
#include <QString>

#include <functional>

class ProgressForm;

// A message database in the iOS 6+ layout at "file-relay/var/mobile/Library/SMS/sms.db" below a
// folder: a device's sms.db copied into a device cache folder, or the program's local message
// database. open() creates a missing file from ":/res/localmsgdb_ddl.sql" and, for a local
// database (local true), adds the columns older versions lack and moves stored addresses to the
// current number keys; a device database is never altered. Reading fills a message store (names
// from the folder's number-to-contact index; without a home mobile country code, numbers are read
// in the country of the handles, see AbsIOSMessageDb, except in a local database being written,
// whose stored keys stay as they are); the writer operations insert, link, look up and delete
// single rows.
// Attachment files lie below "file-relay" at their confined device paths (attachmentLocalPath).
// Errors are std::runtime_error. Threads: one at a time.
class IOS6MessageDb : public AbsIOSMessageDb
{
public:
    IOS6MessageDb(const QDir& databaseFolder, const QString& homeMcc, bool isLocal);
    ~IOS6MessageDb() override;

    void open() override;
    // Also drops the writer's prepared statements, which would keep the connection alive.
    void close();
    void chats(MsgStorePtr& store) override;
    void messages(MsgStorePtr& store, qint64 chat) override;
    int iosVersion() const override { return 6; }

    bool hasItemType() const;
    void setDbPath(const QString& path) { dbPath = path; }
    MessageRecycleDb& recycleDb() { return recycleBin; }

    // Lookups: 0 (false) when no row matches.
    qint64 messageRowidByGuid(const QString& guid);
    qint64 chatRowidByGuid(const QString& guid);
    qint64 attachmentRowidByGuid(const QString& guid);
    qint64 handleRowid(const _MsgHandle& handle);
    bool hasChatHandle(qint64 chat, qint64 handleRow);
    qint64 messageRowidByLogicHash(const _MsgMessage& message);
    qint64 messageRowidByLogicHash(const QString& logicHash); // msgLogicHash's
    // Links to chats, not messages: one in two chats counts twice; item_type 4 rows do not count.
    qint64 messageCount();

    void joinChatHandle(qint64 chat, qint64 handleRow);
    void joinChatMessage(qint64 chat, qint64 message);
    void joinMessageAttachment(qint64 message, qint64 attachment);
    void setLastAddressedHandle(qint64 chat, const QString& handleId);
    // Raises the chat's _last only.
    void updateChatLast(qint64 chat, int date);

    qint64 insertHandle(const _MsgHandle& handle);
    // Gives a stored handle the contact name and photo of handle when it has a name that differs:
    // a name found in a newer reading corrects the stored one, none found keeps it.
    void updateHandleContact(qint64 handleRow, const _MsgHandle& handle);
    qint64 insertMessage(const _MsgMessage& message, qint64 handleRow, qint64 otherHandle, const QString& logicHash);
    qint64 insertAttachment(const _MsgAttachment& attachment);
    // Refuses a service name other than "SMS" or "iMessage"; inserts and links missing handles.
    qint64 insertChat(const _MsgChat& chat);
    // Removes the row (message.rowid in this database) with its links; the chat goes with its
    // last message. Attachment files are not touched.
    void deleteMessage(const _MsgMessage& message);
    // Leaves what deleteMessage of each message in turn leaves, in time in step with the
    // messages, not with them times the rows kept. beforeEach(i) runs before the i-th message
    // and may throw to stop; the caller's transaction then takes back what was done.
    void deleteMessages(const MsgMessageList& messages, const std::function<void(int)>& beforeEach);

    // Deleted-row recovery (bodies in recovery/, library hc_messages_recovery). Each scan carves
    // deleted rows into the recycle database in one transaction; a dialog, when given, gets one
    // progress step per page and can cancel (what was stored is kept). chats are this
    // database's own, with their handles: they attribute messages to conversations.
    void recoverDeletedHandles(ProgressForm* dialog);
    void recoverDeletedMessages(const QList<_MsgChat*>& chats, ProgressForm* dialog);
    // Adds the recycled messages that are not in the live table again, with chats, to the store.
    void recycledChats(MsgStorePtr& store);
    bool handleFromRow(const Sqlite3File::Row& row, _MsgHandle& handle);
    // These three read no database: the message scan runs them on worker threads.
    static bool messageFromRow(const Sqlite3File::Row& row, _MsgMessage& message);
    static bool messageFromRecord(const Sqlite3File::Record& record, _MsgMessage& message);
    // The messages the message scan carves from one page of its list, converted (item_type 0),
    // before any is checked against what is stored.
    static QList<_MsgMessage> carveMessages(const Sqlite3File& raw, const Sqlite3File::Page& page);

    const QDir folder;
    const QDir fileRelayDir;
    IOSContactsMemDb contactIndex;
    MessageRecycleDb recycleBin;
    CountryLibDb countryLib;
    QHash<QString, QString> tableSql; // table name -> CREATE TABLE text
    QString dbPath;
    const bool local;

    // The schema script's resource; tests point it elsewhere to make creation fail.
    static QString schemaResource;

private:
    void create();
    void upgrade();
    void readTableSql();
    // Moves the handles' addresses and the messages' logic hashes of a local database to the
    // current number keys, when some handle is stored under another key.
    void rekeyAddresses();
    void rehashMessages(const QHash<qint64, QString>& newKeys);
    bool tableHas(const QString& table, const QString& text, Qt::CaseSensitivity cs = Qt::CaseSensitive) const;
    _MsgHandle* addHandle(MsgStorePtr& store, const Sqlite3Cursor& cursor, bool indexOpen);
    qint64 insertCached(const Sqlite3Row& row, const QString& table);

    // The writer's statements, prepared once per connection (bulk imports run them per message).
    StatementCache statements;
};

// Row filters of the carving: a known service ("SMS" or "iMessage", any case) where the layout
// has it.
bool acceptIOS6HandleRow(const Sqlite3File::Row* row);
bool acceptIOS6MessageRow(const Sqlite3File::Row* row);
