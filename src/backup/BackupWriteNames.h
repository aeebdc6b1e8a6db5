#pragma once

#include <QString>

// The names a write into a backup folder makes there (BackupFilePlacer), and the only ones the
// notes it leaves may name: a stored file's id or the index "Manifest.mbdb" as BASE; "BASE.new",
// a new file beside its name; "BASE-<time>[-<n>]", a previous file kept aside; a restore's work
// files, "<file id><time>.tmp" and SQLite's files beside it. A note naming anything else (a stored
// file, a property list) was not written by the program and is passed over.
namespace backupwritenames {

// The index, the write's lock (holding its notes) and its list of renames; the suffix of a new
// file beside its name.
inline const QString kIndexName = QStringLiteral("Manifest.mbdb");
inline const QString kLockName = QStringLiteral("Manifest.mbdb.lock");
inline const QString kJournalName = QStringLiteral("Manifest.mbdb.journal");
inline const QString kStagedSuffix = QStringLiteral(".new");

bool isStoredName(const QString& name); // BASE
bool isStagedName(const QString& name);
bool isAsideName(const QString& name);
bool isScratchName(const QString& name);
// The name a kept copy was kept from: "<base>-<time>[-<n>]" without its suffix.
QString asideBase(const QString& aside);

} // namespace backupwritenames
