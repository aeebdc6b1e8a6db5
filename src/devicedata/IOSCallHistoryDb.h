#pragma once

#include "AbsCallsDbCore.h"

#include <ICallHistoryDb.h>

#include <QDir>
#include <QHash>
#include <QSharedPointer>

// The call history of a backup folder, or of a folder holding a backup's files under their
// backup file names: the iOS 8 store when the folder has it, else the iOS 5 to 7 database, with
// contact names from the folder's address book (opened read-only; without one, names stay
// empty). Writers: beginTran, saveCalls..., commitTran or rollbackTran, close.
// Errors: std::runtime_error ("Cannot find %1 or %2." without a call database, else the
// wrapper's text). Threads: one thread at a time.
class IOSCallHistoryDb : public ICallHistoryDb
{
public:
    explicit IOSCallHistoryDb(const QDir& folder);
    ~IOSCallHistoryDb() override;
    IOSCallHistoryDb(const IOSCallHistoryDb&) = delete;
    IOSCallHistoryDb& operator=(const IOSCallHistoryDb&) = delete;

    // Backup file names of the three files.
    static const QString kStoreFileId;       // HomeDomain Library/CallHistoryDB/CallHistory.storedata
    static const QString kCallDbFileId;      // WirelessDomain Library/CallHistory/call_history.db
    static const QString kAddressBookFileId; // HomeDomain Library/AddressBook/AddressBook.sqlitedb

    QList<_CallRecord> getCalls() override;
    void saveCalls(const _CallRecord& call);
    qint64 count();

    // Each does nothing before a core exists.
    void beginTran();
    void commitTran();
    void rollbackTran();
    // Closes the address book and the core's connection; the core stays.
    void close();

    void openCore();
    bool openAddressBook();

    // The rowid in "abperson" of a person with this phone number, else FALLBACK. On a number
    // key that several people share, the one of the lowest multi-value rowid.
    qint64 findPersonId(const QString& number, qint64 fallback);
    // The contact name of an address from the names getCalls read; empty when none.
    QString personName(const QString& address) const;

    const QDir backupDir;
    QSharedPointer<AbsCallsDbCore> core;
    Sqlite3DB addressBook;
    QHash<QString, QString> nameByKey;
    QString coreFileId;

private:
    QHash<QString, qint64> m_personByKey;
    bool m_personsRead = false;
};
