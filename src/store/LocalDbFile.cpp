/*
 * Opens, counts and deletes the SQLite file behind an AbsLocalDb store. A missing file is built
 * from a schema resource run as one script, and the optional upgrade then runs inside one
 * transaction. Any failure closes the store and deletes only a file this call created.
 */
#include "LocalDbFile.h"

#include "AbsLocalDb.h"
#include <RegularFile.h>

#include <QFile>
#include <QFileInfo>

#include <stdexcept>

namespace localdb {

namespace {

// The script's bytes before the first zero byte, as ASCII text in the local 8-bit encoding.
QByteArray readSchema(const QString& schemaResource)
{
    QFile file(schemaResource);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(file.errorString().toStdString());
    QByteArray bytes = file.readAll();
    const qsizetype zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    return QString::fromLatin1(bytes).toLocal8Bit();
}

void runScript(Sqlite3DB& db, const QByteArray& script)
{
    char* message = nullptr;
    // sqlite3_exec runs each statement of the script in order; on failure SQLite allocates the
    // message, which must be released with sqlite3_free.
    const int rc = sqlite3_exec(db.handle, script.constData(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        // The text is copied before the free; with no message, the generic text for the result
        // code is used.
        const std::string error = message ? message : sqlite3_errstr(rc);
        sqlite3_free(message);
        throw std::runtime_error(error);
    }
}

} // namespace

void open(AbsLocalDb& store, const QString& schemaResource, const std::function<void()>& upgrade)
{
    if (store.isOpen())
        return;
    // This is checked before opening, because opening may create the file; it lets the catch tell
    // a new file from an existing one.
    const bool created = !QFileInfo::exists(store.path);
    try {
        if (created) {
            const QByteArray script = readSchema(schemaResource);
            openDatabaseFile(store.db, store.path, 6);
            runScript(store.db, script);
        } else {
            openDatabaseFile(store.db, store.path, 2);
        }
        if (upgrade) {
            // All of the upgrade or none of it: a file it cannot upgrade stays as it was.
            store.db.beginTran();
            upgrade();
            store.db.commitTran();
        }
    } catch (...) {
        store.close(); // also rolls back an unfinished upgrade
        if (created && QFileInfo::exists(store.path))
            QFile::remove(store.path);
        throw;
    }
}

qint64 count(AbsLocalDb& store, const QString& countSql)
{
    try {
        // Opening happens inside the try, so a failed open also yields 0.
        if (!store.isOpen())
            store.open();
        Sqlite3Cursor cursor = store.db.queryThrow(Sqlite3Sql(countSql));
        return cursor.moveNext() ? cursor.getInt64(0) : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

void removeFile(AbsLocalDb& store, MissingFile missing)
{
    store.close();
    QFile file(store.path);
    // With Allowed, a missing file returns once the connection is closed.
    if (missing == MissingFile::Allowed && !file.exists())
        return;
    if (!file.remove())
        throw std::runtime_error(file.errorString().toStdString());
}

} // namespace localdb
