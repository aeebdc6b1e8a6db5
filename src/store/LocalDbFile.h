#pragma once

// The file handling every local store shares: opening its SQLite file (creating it from the
// store's schema resource when it is missing, then running the store's own upgrade), counting its
// items, and deleting the file. Each store calls these from its own operations.

#include <QString>

#include <functional>

class AbsLocalDb;

namespace localdb {

// Opens store.path read-write when the file exists, else creates it and runs the schema resource
// as one script; then runs upgrade (when given) inside a transaction. Does nothing when the store
// is open. On any failure the connection is closed, a file created by this call is deleted, and
// the error (SQLite's or the resource's text) is thrown as std::runtime_error: a half-built file
// is never left to pass as a valid store, and an existing file is never replaced.
void open(AbsLocalDb& store, const QString& schemaResource, const std::function<void()>& upgrade = {});

// The first column of the count statement's first row, opening the store when closed; 0 on any
// error, which is swallowed.
qint64 count(AbsLocalDb& store, const QString& countSql);

enum class MissingFile { Allowed, IsError };

// Closes the connection and deletes the file; the next operation creates a fresh one. A file
// that cannot be deleted throws std::runtime_error with the file's error text; a missing file
// throws too when missing is MissingFile::IsError.
void removeFile(AbsLocalDb& store, MissingFile missing = MissingFile::Allowed);

} // namespace localdb
