#pragma once

#include "AbsIOSMessageDb.h"
#include "IOSContactsMemDb.h"
#include "MessageRecycleDb.h"
#include "Sqlite3File.h"

#include <CountryLibDb.h>

#include <QDir>
#include <QHash>
#include <QString>
#include <QVariantList>

class ProgressForm;

// A message database in the iOS 5 layout ("file-relay/var/mobile/Library/SMS/sms.db" below a
// folder), read into a message store shaped like the iOS 6+ layout: SMS groups and iMessage
// chats become chats, their members handles, MMS parts and iMessage attachments attachments.
// Rowids of iMessage chats, handles and attachments, and of the copies made for second and
// later MMS parts, are negative so that they never meet SMS rowids in one store.
// Without a home mobile country code, numbers are read in the country the SMS chats' members
// record (group_member.country; the messages' own when no member has one), see AbsIOSMessageDb.
// Reading writes the data of MMS parts below "file-relay" (at confined paths only); the
// database itself is never changed. Errors are the wrapper's std::runtime_error; records added
// before a failure stay in the store. Threads: one at a time.
class IOS5MessageDb : public AbsIOSMessageDb
{
public:
    IOS5MessageDb(const QDir& databaseFolder, const QString& homeMcc);
    ~IOS5MessageDb() override;

    void open() override;
    void chats(MsgStorePtr& store) override;
    void messages(MsgStorePtr& store, qint64 chat) override;
    int iosVersion() const override { return 5; }

    qint64 messageCount();

    // Deleted-row recovery (bodies in recovery/, library hc_messages_recovery). The scan carves
    // deleted message rows into the recycle database in one transaction; a dialog, when given,
    // gets one progress step per page and can cancel (what was stored is kept).
    void recoverDeletedMessages(ProgressForm* dialog);
    // Adds every recycled message, with chats for them, to the store.
    void recycledChats(MsgStorePtr& store);
    bool messageFromRow(const Sqlite3File::Row& row, _RecycledMessage& record);

    const QDir fileRelayDir;
    IOSContactsMemDb contactIndex;
    MessageRecycleDb recycleBin;
    CountryLibDb countryLib;
    QHash<QString, QString> tableSql; // table name -> CREATE TABLE text
    const QString dbPath;

private:
    _MsgHandle* lookupContact(_MsgHandle* h, bool indexOpen);
    void readMadridAttachments(MsgStorePtr& store, _MsgMessage* m, const QByteArray& info, const QByteArray& ownBody);
    void readMmsParts(MsgStorePtr& store, qint64 chat);
};

// Tells carved byte runs that can be iOS 5 message rows from those that cannot.
bool ios5MessageRowFilter(const QVariantList& row);
