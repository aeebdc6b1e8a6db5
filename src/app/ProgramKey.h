#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// The secret key this user's program keeps in its data folder ("program.key": 32 random bytes, a
// file private to the user), with which it seals what it leaves in folders others may write to,
// for its own next run to act on: a list of renames in a backup folder. A seal made with the key
// proves a note the program's own wherever the folder has been copied, moved or remounted since;
// a note someone else put there cannot carry one. Another user, or another computer, has another
// key: its notes are not taken as this one's. The key is only ever read once made, so a second
// name (a hard-link snapshot of the data folder) does not keep it from being used. Free
// functions, any thread.
namespace programkey {

// The key: read, or made when missing and MAKE is true. Empty, with the reason in *ERROR, when it
// cannot be read or made, or when the file is not one the program made (not a regular file of the
// user's, of 32 bytes): a seal made with another key would never match again. *MISSING, when
// given, tells whether no file was there.
QByteArray key(bool make, QString* error, bool* missing = nullptr);

// The key file's path in the data folder.
QString keyPath();

// Removes the temporary names a making of the key that was cut off left beside it: one that is a
// second name of the key, or one whose maker is no longer running. Called at start-up.
void removeLeftovers();

// Test seam: called by the making of the key after the key took its name and before its temporary
// name goes.
extern std::function<void()> afterLinkForTests;

} // namespace programkey
