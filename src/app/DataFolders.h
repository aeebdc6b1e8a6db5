#pragma once

// The program's per-user data folder and the small file helpers many parts share.
// Free functions without state, except the cached data-folder path (set by the first dataDir()
// call, made by start-up in the GUI thread before any worker exists). None of them throws.

#include <QDir>
#include <QHash>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>

namespace datafolders {
// The fixed product id naming the data folder and the redirect file.
inline constexpr const char* kProductId = "4F1C9A7E2B6D48E0A3C5D7F9B1E20C64";
} // namespace datafolders

// The maker's folder: the per-user data location + "DorvanQuill". Creates nothing.
QString appDataDir();
// The redirect target, or empty when there is no usable redirect file.
QString readRedirect();
void writeRedirect(const QString& path);
// The redirect file's path, whether the file is there or not.
QString redirectFilePath();
// What the user can do when the data folder cannot hold what the program makes there as its own
// (a disk or share mounted for another user): one or two sentences naming the redirect file.
QString ownDataFolderAdvice();
// The data folder (created with its parents at every call).
QDir dataDir();
// "local_databases" inside the data folder, created when missing.
QDir localDatabasesDir();

// The path itself when free, else name(n).suffix with the first free n; the suffix starts at the
// last dot ("v1.2 notes.html" gives "v1.2 notes(1).html"), a name whose only dot leads it has none.
// For one file; a run that writes many files of one name uses FreeFileNames.
QString uniqueFilePath(const QString& path);
// PATH with "(N)" before its suffix, as uniqueFilePath numbers it.
QString numberedFilePath(const QString& path, quint64 n);

// The free names of one run's new files, as uniqueFilePath gives them: the path itself when
// nothing is there, else the first name(n).suffix with nothing there, so no file is overwritten.
// The search for a name's next number starts where its last search ended, so the thousandth file
// of one name costs what the first did, not a thousand checks. Numbers passed over are taken to
// stay taken: the names equal uniqueFilePath's as long as nothing else removes files from the
// folder during the run. One thread.
class FreeFileNames
{
public:
    QString take(const QString& path);

private:
    QHash<QString, quint64> m_next; // absolute path -> the number its next search starts at
};

// The names one run writes its files under: a path this run has not written yet is used as it is
// (an older file there, from an earlier run or the user, is replaced), a second one of the same
// name gets the first name(n).suffix this run has not written. So two items of one run never
// end in one file, and a run repeated into the same folder writes the same names. Like
// FreeFileNames, a name's search goes on from where its last one ended. One thread.
class RunFileNames
{
public:
    QString claim(const QString& path);

private:
    QSet<QString> m_claimed;
    QHash<QString, quint64> m_next;
};

// Whether anything is at PATH, a dangling symbolic link included.
bool pathTaken(const QString& path);

// Makes FOLDER with its missing parents, outermost first, appending each folder made to CREATED
// when given. False, with the system's reason in ERROR, when one cannot be made or something
// that is no folder is in the way.
bool makeFolderPath(const QString& folder, QString* error, QStringList* created = nullptr);
// Removes the nine characters Windows forbids in file names, then blanks at both ends.
QString sanitizeFileName(const QString& name);
// 32 lower-case hexadecimal digits of the MD5 of the text's UTF-8.
QString md5Hex(const QString& text);
// Deletes a folder with its contents, hidden entries included, never following a link out of
// it. True when the folder is gone afterwards. STOP, when given, is asked before each entry; once
// it says true the rest is left as it is.
bool removeDirRecursive(const QString& path, const std::function<bool()>& stop = {});

// Shows a folder or file in the desktop's file manager / opens a file or address with its
// program. Both go through one opener (QDesktopServices::openUrl unless a test replaced it).
void openInExplorer(const QString& path);
void shellOpen(const QString& target);
using UrlOpener = std::function<bool(const QUrl&)>;
// Replaces the opener; an empty function restores the desktop's. Returns the previous one.
UrlOpener setUrlOpener(UrlOpener opener);

// Joins a relative name from outside data (a database, a manifest, a device) onto base.
// Refuses (returns empty) an empty or absolute name, a NUL, any "." or ".." component, and a
// path that passes through an existing symbolic link below base.
QString confinedPath(const QString& base, const QString& relativeName);

// The private per-user cache folder (mode 0700), created when missing; empty when it cannot be.
QString privateCacheDir();
// Its path, whether it is there or not; empty when there is no cache location.
QString privateCachePath();

namespace datafolders {
// For tests: forgets the cached data-folder path so the next dataDir() reads again.
void resetForTests();
} // namespace datafolders
