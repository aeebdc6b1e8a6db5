#pragma once

#include <QString>
#include <QStringList>

// The one answer to "is this local database whole", for the tree, the choosers and every command
// that reads the local databases. A new database holds the file ".unfinished" in its own folder
// from the moment its folder is made until its command has stored its last record (or ended in
// another way that keeps it): while the file is there the database is unfinished, whatever became
// of the mark beside it that tells whether a running program still makes it (a second name, another
// owner, removed, a file system without locks), and it is never listed, offered or read as a whole
// one. Free functions; any thread.
namespace localdbfolders {

inline constexpr const char* kUnfinishedName = ".unfinished";

// FOLDER, a local database's folder, holds no unfinished mark.
bool isWhole(const QString& folder);
// The names of the whole local databases (folders, or links to folders, hidden ones included),
// by name.
QStringList wholeNames();

// Makes FOLDER (its parent exists, it does not) holding the unfinished mark, both on the disk
// before it returns. False, with the system's reason in *ERROR and nothing made, when that fails.
bool makeUnfinished(const QString& folder, QString* error);
// The database in FOLDER is whole: its unfinished mark goes, on the disk before it returns. False,
// with the system's reason in *ERROR, when the mark is there still.
bool markWhole(const QString& folder, QString* error);
// Removes FOLDER, an unfinished database, with what it holds: its unfinished mark goes last, so a
// removal that fails part-way never leaves a part of it that reads as whole. True when it is gone.
bool removeUnfinished(const QString& folder);

// Test seam: the next TIMES removals of an unfinished mark (by markWhole or removeUnfinished) fail
// with the system's error ERROR, as on a file system that went read-only after an I/O error or a
// flaky share; a negative TIMES fails every one, 0 none. Set while no command runs.
void failMarkRemovalsForTests(int times, int error);

} // namespace localdbfolders
