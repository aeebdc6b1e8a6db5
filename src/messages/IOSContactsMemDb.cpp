#include "IOSContactsMemDb.h"

#include <CountryLibDb.h>
#include <E164Key.h>
#include <RegularFile.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QtDebug>

#include <cstdio>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>

namespace {

const char kIndexSchema[] = "CREATE TABLE person(  rowid INTEGER PRIMARY KEY,  first TEXT,  last TEXT,  middle TEXT,  "
                            "photo BLOB);CREATE TABLE tel(  person_id INTEGER,  number TEXT,  UNIQUE(person_id, "
                            "number));CREATE INDEX index_tel_number on tel(number);";

// Whole seconds since 1970; 0 for a file that cannot be examined.
qint64 fileTime(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return 0;
    return info.lastModified().toSecsSinceEpoch();
}

// Whether the index at path holds the numbers' current keys read in the home country sn: its
// stamp (user_version) is the key version it was built with, 0 for an index made before keys
// were stamped, and its table home_country names the country, missing in an index made before
// countries were recorded. An index that cannot be read counts as stale.
bool indexCurrent(const QString& path, const QString& sn)
{
    if (!QFileInfo::exists(path))
        return false;
    try {
        Sqlite3DB index;
        openDatabaseFile(index, path, 1);
        Sqlite3Cursor version = index.queryThrow(Sqlite3Sql("pragma user_version"));
        if (!version.moveNext() || version.getInt(0) != kE164KeyVersion)
            return false;
        Sqlite3Cursor country = index.queryThrow(Sqlite3Sql("select sn from home_country"));
        return country.moveNext() && country.getText(0) == sn;
    } catch (const std::exception&) {
        return false;
    }
}

// The key a canonical address is indexed and looked up under: e-mail addresses (already in lower
// case) in Unicode's composed form, as an address book may keep "e" and a combining diaeresis
// where the message database has "ë".
QString indexKey(const QString& canonical)
{
    return canonical.normalized(QString::NormalizationForm_C);
}

bool setFileTimes(const QString& path, qint64 seconds)
{
    struct timespec times[2];
    times[0].tv_sec = time_t(seconds);
    times[0].tv_nsec = 0;
    times[1] = times[0];
    return utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

} // namespace

IOSContactsMemDb::IOSContactsMemDb(const QDir& databaseFolder, const QString& mcc)
    : folder(databaseFolder), homeMcc(mcc)
{
}

IOSContactsMemDb::~IOSContactsMemDb() = default;

QString IOSContactsMemDb::indexPath() const
{
    return folder.absoluteFilePath(QStringLiteral("ct-phone.db"));
}

QString IOSContactsMemDb::addressBookPath() const
{
    return folder.absoluteFilePath(QStringLiteral("file-relay/var/mobile/Library/AddressBook/AddressBook.sqlitedb"));
}

QString IOSContactsMemDb::imagesPath() const
{
    return folder.absoluteFilePath(
        QStringLiteral("file-relay/var/mobile/Library/AddressBook/AddressBookImages.sqlitedb"));
}

void IOSContactsMemDb::setHomeSn(const QString& sn)
{
    m_homeSn = sn;
    close();
}

void IOSContactsMemDb::open()
{
    if (isOpen())
        return;
    const QString book = addressBookPath();
    if (!QFileInfo::exists(book))
        return;
    const QString wal = book + QStringLiteral("-wal");
    const qint64 sourceTime = QFileInfo::exists(wal) ? fileTime(wal) : fileTime(book);
    const QString index = indexPath();
    CountryLibDb countries(homeMcc);
    countries.setHomeSn(m_homeSn);
    const _CountryInfo home = countries.database();
    if (sourceTime > fileTime(index) || !indexCurrent(index, home.sn)) {
        qDebug() << "rebuild IOSContactsMemDb.";
        rebuild(index, sourceTime, home);
    }
    openDatabaseFile(*this, index, 1);
}

void IOSContactsMemDb::rebuild(const QString& target, qint64 sourceTime, const _CountryInfo& home)
{
    if (QFileInfo::exists(target) && !QFile::remove(target))
        throw std::runtime_error(QStringLiteral("can not remove %1.").arg(target).toStdString());

    QTemporaryFile temp(folder.absoluteFilePath(QStringLiteral("ct-phone.db.XXXXXX")));
    if (!temp.open())
        throw std::runtime_error(
            QStringLiteral("create IOSContactsMemDb error. %1").arg(temp.errorString()).toStdString());
    temp.close(); // SQLite opens it on its own; the object removes it unless renamed away

    {
        Sqlite3DB build;
        openDatabaseFile(build, temp.fileName(), 6);
        char* error = nullptr;
        if (sqlite3_exec(build.handle, kIndexSchema, nullptr, nullptr, &error) != SQLITE_OK) {
            const QString text = QString::fromUtf8(error ? error : "");
            sqlite3_free(error);
            throw std::runtime_error(QStringLiteral("create IOSContactsMemDb error. %1").arg(text).toStdString());
        }
        build.executeThrow(Sqlite3Sql(QStringLiteral("pragma user_version=%1").arg(kE164KeyVersion)));
        // National numbers read in another country give other keys: the country is part of the
        // stamp.
        build.executeThrow(Sqlite3Sql("CREATE TABLE home_country(sn TEXT)"));
        build.executeThrow(Sqlite3Sql("insert into home_country(sn) values(?)").addTextParam(home.sn));

        Sqlite3DB book;
        openDatabaseFile(book, addressBookPath(), 2, folder.absolutePath());

        build.beginTran();
        Sqlite3Cursor persons = book.queryThrow(Sqlite3Sql("select rowid, first, last, middle from ABPerson"));
        while (persons.moveNext()) {
            Sqlite3Sql insert("insert into person(rowid, first, last, middle) values(?,?,?,?)");
            insert.addInt64Param(persons.getInt64(QStringLiteral("rowid")))
                .addTextParam(persons.getText(QStringLiteral("first")))
                .addTextParam(persons.getText(QStringLiteral("last")))
                .addTextParam(persons.getText(QStringLiteral("middle")));
            build.executeThrow(insert);
        }
        // Phone numbers (property 3) and e-mail addresses (4): a message's handle is either.
        Sqlite3Cursor numbers =
            book.queryThrow(Sqlite3Sql("select record_id, value from ABMultiValue where property in (3, 4)"));
        while (numbers.moveNext()) {
            Sqlite3Sql insert("replace into tel(person_id, number) values(?,?)");
            insert.addInt64Param(numbers.getInt64(QStringLiteral("record_id")))
                .addTextParam(indexKey(CountryLibDb::normalizeAddress(home, numbers.getText(QStringLiteral("value")))));
            build.executeThrow(insert);
        }
        book.close();

        if (QFileInfo::exists(imagesPath())) {
            Sqlite3DB images;
            openDatabaseFile(images, imagesPath(), 2, folder.absolutePath());
            Sqlite3Cursor photos = images.queryThrow(Sqlite3Sql("select record_id, data from ABThumbnailImage"));
            while (photos.moveNext()) {
                Sqlite3Sql update("update person set photo=? where rowid=?");
                update.addBlobParam(photos.getBlob(QStringLiteral("data")))
                    .addInt64Param(photos.getInt64(QStringLiteral("record_id")));
                build.executeThrow(update);
            }
            images.close();
        }
        build.commitTran();
        build.close();
    }

    // The time stamp goes on before the rename, so "ct-phone.db" never exists without it.
    if (!setFileTimes(temp.fileName(), sourceTime))
        throw std::runtime_error(QStringLiteral("can not set the time of %1.").arg(temp.fileName()).toStdString());
    if (std::rename(QFile::encodeName(temp.fileName()).constData(), QFile::encodeName(target).constData()) != 0)
        throw std::runtime_error(QStringLiteral("can not create %1.").arg(target).toStdString());
    temp.setAutoRemove(false);
}

_ContactLookup IOSContactsMemDb::lookup(const QString& number)
{
    open();
    Sqlite3Sql sql("select p.* from person as p inner join tel as t on p.rowid=t.person_id and t.number=?");
    sql.addTextParam(indexKey(number));
    Sqlite3Cursor cursor = queryThrow(sql);
    _ContactLookup contact;
    if (cursor.moveNext()) {
        contact.first = cursor.getText(QStringLiteral("first"));
        contact.middle = cursor.getText(QStringLiteral("middle"));
        contact.last = cursor.getText(QStringLiteral("last"));
        contact.photo = cursor.getBlob(QStringLiteral("photo"));
    }
    return contact;
}

QString contactDisplayName(const _ContactLookup& contact)
{
    QString name = contact.first;
    for (const QString& part : {contact.middle, contact.last}) {
        const QString trimmed = part.trimmed();
        if (!trimmed.isEmpty())
            name += QLatin1Char(' ') + trimmed;
    }
    return name.trimmed();
}
