#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

class Sqlite3DB;

// The one way the program opens a file it did not write: a backup's index, property lists and
// stored files, a virtual device's files, relay content, attachments. Such a file is read only as
// what it claims to be, a regular file: a symbolic link is never followed (the last component,
// and below ROOT every component), a named pipe or a device is never waited on (the open does not
// block, then the file's type decides), and no read goes past the size the file had when it was
// opened (a file that grows meanwhile, or a device, cannot make a reader run on). A link, pipe,
// device or folder is refused with "<file> is not a regular file.".
//
// Not tied to a thread; one object reads one file. Errors name the file and give the system's
// reason.
class RegularFile
{
public:
    RegularFile() = default;
    ~RegularFile();
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;

    // Opens PATH for reading. With ROOT (a folder PATH lies in; ROOT itself may be reached through
    // links), no component of PATH below ROOT may be a link and PATH may not leave ROOT.
    bool open(const QString& path, const QString& root = QString());
    // Opens PATH, a file the user chose by name, for reading: a link there is the user's choice and
    // is followed, to a regular file only; a pipe, device or folder is refused as open() refuses it.
    bool openChosen(const QString& path);
    void close();
    bool isOpen() const { return m_fd >= 0; }
    // The descriptor, open for reading; -1 while closed.
    int handle() const { return m_fd; }
    // Hands the descriptor to the caller, who closes it.
    int release();
    // The file's size when it was opened.
    qint64 size() const { return m_size; }
    // Reads up to MAX bytes, never past size(); 0 at the end, -1 on an error.
    qint64 read(char* data, qint64 max);
    // The rest of the file up to size() (and at most LIMIT bytes when LIMIT is not negative).
    bool readAll(QByteArray* bytes, qint64 limit = -1);
    QString errorString() const { return m_error; }
    // The errno value of the last failure (ELOOP for anything but a regular file); 0 when none.
    int error() const { return m_errno; }

    // Where a library opens a file by name itself (SQLite): an error text when PATH exists and is
    // not a regular file (checked as open() does), empty when it is one or when nothing is there.
    static QString checkName(const QString& path, const QString& root = QString());

    // Test seam: called with the path before each open, in the opening thread; it may hold the
    // reader there (a test acting at a known point of a run). Set it while no reader runs.
    static std::function<void(const QString& path)> beforeOpen;

private:
    bool openAs(const QString& path, const QString& root, bool followLink);
    bool fail(int error);

    QString m_path;
    QString m_error;
    int m_errno = 0;
    int m_fd = -1;
    qint64 m_size = 0;
    qint64 m_pos = 0;
};

// The whole of the regular file PATH (at most LIMIT bytes when LIMIT is not negative); throws
// std::runtime_error with RegularFile's text otherwise.
QByteArray readRegularFile(const QString& path, qint64 limit = -1);

// Opens DB on PATH with SQLite's FLAGS once PATH and the files SQLite keeps beside it ("-journal",
// "-wal", "-shm") are each absent or a regular file, checked as RegularFile does (below ROOT when
// given): SQLite follows links and waits on pipes. Throws std::runtime_error naming the file.
void openDatabaseFile(Sqlite3DB& db, const QString& path, int flags, const QString& root = QString());
