#pragma once

#include <QByteArray>
#include <QString>

// The secret key this user's program keeps in its data folder ("program.key": 32 random bytes, a
// file private to the user), with which it seals what it leaves in folders others may write to,
// for its own next run to act on: a list of renames in a backup folder. A seal made with the key
// proves a note the program's own wherever the folder has been copied, moved or remounted since;
// a note someone else put there cannot carry one. Another user, or another computer, has another
// key: its notes are not taken as this one's. Free functions, any thread.
namespace programkey {

// The key: read, or made when missing and MAKE is true. Empty, with the reason in *ERROR, when it
// cannot be read or made, or when the file is not one the program made (not a regular file of one
// name, the user's, of 32 bytes): a seal made with another key would never match again.
QByteArray key(bool make, QString* error);

// The key file's path in the data folder.
QString keyPath();

} // namespace programkey
