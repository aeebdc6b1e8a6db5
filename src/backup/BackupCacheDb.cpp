/*
 * Keeps one cache folder's table of file ids and dates in a SQLite file that opens on first use.
 * Every public lookup or write goes through queryDate, which opens the connection and begins one
 * long transaction. Each public method catches what that throws, so a broken file costs only a
 * single warning. close() commits that transaction; createSchema builds a missing file and removes
 * it again when the script fails.
 */
#include "BackupCacheDb.h"

#include "DataFolders.h"
#include <RegularFile.h>

#include <QFile>
#include <QFileInfo>

#include <stdexcept>

namespace {

// The script's bytes before the first zero byte, as Latin-1 text in the local 8-bit encoding.
QByteArray readSchema()
{
    QFile file(QStringLiteral(":res/cache_db.sql"));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(file.errorString().toUtf8().toStdString());
    QByteArray bytes = file.readAll();
    // sqlite3_exec reads the script as a zero-ended string and would stop there anyway; truncating
    // makes the array hold exactly what runs.
    const qsizetype zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    return QString::fromLatin1(bytes).toLocal8Bit();
}

} // namespace

void BackupCacheDb::warn(const char* what, const std::exception& e)
{
    // A broken file fails every lookup the same way: one line tells it.
    if (m_warned)
        return;
    // Never cleared, so a later close and reopen log nothing more.
    m_warned = true;
    qWarning("Date cache %s failed, its files are copied again: %s (%s)", what, e.what(), qUtf8Printable(m_path));
}

QDir backupCacheRootDir()
{
    return QDir(dataDir().absoluteFilePath(QStringLiteral("itunes_cache")));
}

BackupCacheDb::BackupCacheDb(const QString& path) : m_path(path) {}

BackupCacheDb::~BackupCacheDb()
{
    close();
}

void BackupCacheDb::createSchema()
{
    // Taken before opening, which creates the file; afterwards it would always exist.
    const bool created = !QFileInfo::exists(m_path);
    try {
        const QByteArray script = readSchema();
        openDatabaseFile(m_db, m_path, 6);
        char* message = nullptr;
        const int rc = sqlite3_exec(m_db.handle, script.constData(), nullptr, nullptr, &message);
        if (rc != SQLITE_OK) {
            // The message, when SQLite gave one, else the code's generic text; sqlite3_free
            // accepts null.
            const std::string error = message ? message : sqlite3_errstr(rc);
            sqlite3_free(message);
            throw std::runtime_error(error);
        }
    } catch (...) {
        m_db.close();
        // A half-built file would pass as a date cache without its table on every later run.
        if (created && QFileInfo::exists(m_path))
            QFile::remove(m_path);
        throw;
    }
}

void BackupCacheDb::open()
{
    if (m_db.isOpen())
        return;
    if (QFileInfo::exists(m_path))
        openDatabaseFile(m_db, m_path, 2);
    else
        createSchema();
    try {
        // A failed begin leaves the connection open without a transaction: writes then commit one
        // by one, and close() skips the commit.
        m_db.beginTran();
    } catch (const std::exception& e) {
        warn("begin", e);
    }
}

void BackupCacheDb::close()
{
    if (!m_db.isOpen())
        return;
    // After createSchema the connection runs without a transaction: nothing to commit.
    if (m_db.tranDepth() > 0) {
        try {
            m_db.commitTran();
        } catch (const std::exception& e) {
            warn("commit", e);
        }
    }
    m_db.close();
}

std::optional<int> BackupCacheDb::queryDate(const QString& fileId)
{
    open();
    Sqlite3Cursor cursor =
        m_db.queryThrow(Sqlite3Sql("select last_date from manifest where file_name like ?").addTextParam(fileId));
    if (cursor.moveNext())
        return cursor.getInt(QStringLiteral("last_date"));
    return std::nullopt;
}

std::optional<int> BackupCacheDb::storedDate(const QString& fileId)
{
    try {
        return queryDate(fileId);
    } catch (const std::exception& e) {
        warn("lookup", e);
    }
    return std::nullopt;
}

int BackupCacheDb::lastDate(const QString& fileId)
{
    // A missing row and a failed lookup both read as 0.
    return storedDate(fileId).value_or(0);
}

void BackupCacheDb::setLastDate(const QString& fileId, int date)
{
    try {
        const std::optional<int> stored = queryDate(fileId);
        // An empty optional never equals a date: with 5 stored, date 5 writes nothing; with 3
        // stored, it updates; with no row, it inserts.
        if (stored == date)
            return;
        if (stored) {
            m_db.executeThrow(Sqlite3Sql("update manifest set last_date=? where file_name like ?")
                                  .addIntParam(date)
                                  .addTextParam(fileId));
        } else {
            m_db.executeThrow(Sqlite3Sql("insert into manifest(file_name,last_date) values(?,?)")
                                  .addTextParam(fileId)
                                  .addIntParam(date));
        }
    } catch (const std::exception& e) {
        warn("write", e);
    }
}

void BackupCacheDb::remove(const QString& fileId)
{
    try {
        // Inside the try, so a failure to open is logged like a failed delete.
        open();
        m_db.executeThrow(Sqlite3Sql("delete from manifest where file_name=?").addTextParam(fileId));
    } catch (const std::exception& e) {
        warn("remove", e);
    }
}
