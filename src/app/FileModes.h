#pragma once

// Who may read what the program writes. Start-up sets the process umask to 077, so everything the
// program and the processes it runs for itself create (the data folder, local databases and their
// journals, caches, logs, relay and temporary files) is its user's alone: folders 0700, files
// 0600. Files the user saves elsewhere (exports, downloads) keep the user's own modes: the shared
// writers (WholeFile, makeFolderPath) give a new file or folder outside the program's own folders
// 0666 or 0777 less the umask the program was started with. Thread-safe.

#include <QString>

#include <functional>
#include <sys/types.h>

namespace filemodes {

// Start-up, before the data folder is made: keeps the umask the program was started with as the
// user's and sets 077. Later calls change nothing.
void makeCreatedFilesPrivate();
// The umask the program was started with (the current one until makeCreatedFilesPrivate()).
mode_t userUmask();

// Marks FOLDER (absolute) as one of the program's own: what the shared writers make in it is
// private. FOLDER itself, when it is there, is made 0700 (an older run may have left it 0755).
void addPrivateFolder(const QString& folder);
// Whether PATH lies in one of the program's own folders.
bool isPrivatePath(const QString& path);
// The mode of a new file or folder at PATH: the owner's alone in the program's own folders,
// else 0666 or 0777 less the user's umask.
mode_t newFileMode(const QString& path);
mode_t newFolderMode(const QString& path);
// Makes the folder PATH (its parent exists) with newFolderMode(PATH): 0, else the errno value of
// the failure (EEXIST when something is already there).
int makeFolder(const QString& path);

// Runs START (which starts a program for the user: a browser, a file manager) under the user's
// umask, so the program does not make the user's files private. GUI thread.
void runForUser(const std::function<void()>& start);

// For tests: the umask the program was started with comes back and no folder is private.
void resetForTests();

} // namespace filemodes
