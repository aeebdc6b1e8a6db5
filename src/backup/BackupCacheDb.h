#pragma once

#include <sqlite_qt.h>

#include <QDir>
#include <QString>

#include <optional>

// The folder "itunes_cache" in the data folder, absolute; it is not created. Each backup's cache
// folder inside it is named by BackupManifest::cacheKey.
QDir backupCacheRootDir();

// The date cache of one cache folder ("manifest.db" or "manifest2.db"): backup file id to the
// record's modification time when its copy was last written, so unchanged files are not copied
// again. Opens on first use and then keeps one transaction until close() or destruction, which
// commit. Its errors never stop a caller: a lookup that fails reads as "not cached" and a write
// that fails is lost (the file is copied again next time); the first failure is logged.
// Owned by one worker and used from one thread at a time; not copyable.
class BackupCacheDb
{
public:
    explicit BackupCacheDb(const QString& path);
    ~BackupCacheDb();
    BackupCacheDb(const BackupCacheDb&) = delete;
    BackupCacheDb& operator=(const BackupCacheDb&) = delete;

    // Creates (or opens) the file read-write and runs the schema ":res/cache_db.sql"; leaves the
    // connection open with no transaction, so later writes commit one by one. A file this call
    // created is removed again when the schema fails. Throws std::runtime_error.
    void createSchema();
    // Opens the existing file, or creates it through createSchema, then begins the one
    // transaction. Does nothing when open. Throws std::runtime_error.
    void open();
    // Commits (a failure is only logged) and closes; the next operation opens again.
    void close();
    bool isOpen() const { return m_db.isOpen(); }

    // The stored date, or none when no row exists or the lookup fails. Never throws.
    std::optional<int> storedDate(const QString& fileId);
    // The stored date, 0 when none is stored. Never throws.
    int lastDate(const QString& fileId);
    // Inserts or updates the row; writes nothing when the date is already stored. Never throws.
    void setLastDate(const QString& fileId, int date);
    // Deletes the row of the file id. Never throws.
    void remove(const QString& fileId);

    const QString& path() const { return m_path; }

private:
    // The stored date or none; throws what opening or the query throws.
    std::optional<int> queryDate(const QString& fileId);
    void warn(const char* what, const std::exception& e);

    QString m_path;
    Sqlite3DB m_db;
    bool m_warned = false;
};
