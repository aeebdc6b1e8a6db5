#pragma once

#include "IContactsDb.h"

#include <sqlite_qt.h>

#include <QDir>
#include <QMap>
#include <QString>
#include <QVariant>

// The contacts of an iTunes backup, read from its two address book databases in a folder that
// holds the backup's files under their backup file names: "AddressBook.sqlitedb" (people and their
// multi-value properties, required) and "AddressBookImages.sqlitedb" (pictures, optional). Each
// person becomes one contact of typed data rows; dates are calendar days, "yyyy-MM-ddT00:00:00"
// taken in UTC, the same in every time zone, and a date without a readable value gives no row.
// Only select statements run; neither file is changed. The connections open at the first count()
// or getContacts() and stay open until the object is destroyed; nothing else is kept between calls.
// Errors: std::runtime_error ("Cannot find AddressBook.sqlitedb", or the wrapper's text for a file
// that is not a database or lacks a table or column); getContacts() then returns nothing.
// Threads: one thread builds, uses and destroys an instance.
class IOSContactsDb : public IContactsDb
{
public:
    explicit IOSContactsDb(const QDir& backupFolder);
    ~IOSContactsDb() override;

    IOSContactsDb(const IOSContactsDb&) = delete;
    IOSContactsDb& operator=(const IOSContactsDb&) = delete;

    // The backup file names: SHA-1 of "HomeDomain-Library/AddressBook/<file>" in lower-case hex.
    static QString addressBookFileName();
    static QString imagesFileName();

    void openDbs();
    bool isOpen() const;
    qint64 count();
    QList<pim::_Contact> getContacts() override;

    void readPostalEntries(qint64 multiValueId, QMap<QString, QVariant>& values);
    void readImEntries(qint64 multiValueId, QMap<QString, QVariant>& values);

private:
    QDir folder;
    Sqlite3DB addressBookDb;
    // Declared last so that it closes first.
    Sqlite3DB imagesDb;
};
