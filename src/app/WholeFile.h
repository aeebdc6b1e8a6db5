#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// Writing files that must be whole or absent: what the program puts into a backup, a device's
// cache, a virtual device or the data folder (SQLite writes its own databases), and an export's
// files. Every write, the flush and the final size are checked before the temporary file takes the
// target's name (QSaveFile::commit() alone can report success after a failed flush on a full disk),
// no temporary file is left behind, and a target that is a symbolic link is refused: nothing is
// written through a link.

// When a copy's bytes must be on the disk.
enum class CopySync {
    // Before the copy takes its name: a file put into a backup or a device, which a crash must not
    // leave empty, and a single file the user is told is saved.
    PerFile,
    // Left to the system: a copy out of a backup or a device into the program's own cache or work
    // folder (made again when missing; a cache that keeps a copy checks it is whole before trusting
    // it), and the many files of an export, which one syncFiles() puts on the disk at the end of
    // the run. A sync per file made an export of a thousand small pictures, or the copy of one
    // large file out of a backup, spend its time waiting for the disk.
    Deferred,
};

// Copies SOURCE to TARGET through a temporary file in TARGET's folder, so TARGET appears only
// complete; an existing TARGET is replaced only on success and keeps its permissions, a new one
// gets filemodes::newFileMode's (private in the program's own folders, else the user's). The
// bytes are cloned where the file system shares them (copy on write), else read and written.
// SOURCE is read as RegularFile reads (a link, pipe or device is refused); a TARGET that is a
// symbolic link is refused, never written through nor replaced. Throws std::runtime_error with
// the system's reason. POLL, when given, is called between blocks and before the copy takes its
// name; it may throw to stop a long copy (a worker's cancel), which then leaves nothing behind.
void copyWholeFile(const QString& source, const QString& target, CopySync sync = CopySync::PerFile,
                   const std::function<void()>& poll = {});

// Writes one file that takes its name only when complete, from pieces given one by one (a
// download, an export): the bytes go to a temporary file in the target's folder, checked at every
// write, and rename over the target on commit() once the file holds them all. Until then, and
// after a failure or cancel(), an existing target stays as it was. Like copyWholeFile, a replaced
// target keeps its permissions and a new one gets filemodes::newFileMode's. Errors are kept for
// errorString(), with the system's reason.
class WholeFileWriter
{
public:
    explicit WholeFileWriter(const QString& target, CopySync sync = CopySync::PerFile);
    ~WholeFileWriter(); // cancels unless committed
    WholeFileWriter(const WholeFileWriter&) = delete;
    WholeFileWriter& operator=(const WholeFileWriter&) = delete;

    // Claims the temporary file. Refused, as opening the target itself for writing would be, when
    // the target is a folder or a file the user may not write: a copy never replaces what the
    // user made read-only. A target that is a symbolic link (dangling or not) is refused too.
    bool open();
    bool write(const char* data, qint64 size);
    // The temporary file, for a writer that fills it by name (a PDF printer) instead of write().
    QString temporaryPath() const;
    // Puts the file in place when it holds exactly the bytes given to write().
    bool commit();
    // Puts the file in place as an outside writer left it: the caller has checked it is whole.
    bool commitFilledByName();
    void cancel();
    // After an outside writer left the file incomplete: why the file system stopped it (no space,
    // a size limit), found by trying to add a block to the file; empty when the block fits.
    QString probeWriteError();
    QString errorString() const { return m_error; }
    // The errno value of the last failure; 0 when there was none.
    int error() const { return m_errno; }

private:
    bool failed(int error);
    bool commitFile(bool checkSize);
    void releaseHeld();

    QString m_target;
    CopySync m_sync;
    QByteArray m_temporary;
    int m_fd = -1;
    int m_held = -1; // the temporary's lock
    qint64 m_written = 0;
    QString m_error;
    int m_errno = 0;
};

// Writes BYTES as the whole file PATH (WholeFileWriter): false, with the system's reason in ERROR
// and an older PATH as it was, when that fails.
bool writeWholeFile(const QString& path, const QByteArray& bytes, QString* error, CopySync sync = CopySync::Deferred);

// Removes from FOLDER the temporary files of copyWholeFile and WholeFileWriter (".copy-*",
// ".part-*") that no writer holds: those a killed program left. A temporary is locked by its writer
// until it takes its name, so one being written, in this program or another, stays. Failures are
// logged, never thrown.
void removeAbandonedTemporaries(const QString& folder);

// Puts the files (or folders) at PATHS on the disk after deferred writes: their bytes, what a
// crash must keep to read them back, and the entries that name them in their folders. Waits for
// these files alone, not for what other programs left to write. Many files are synced at once,
// so that the file system commits them together rather than one by one. Throws
// std::runtime_error naming a file that failed, with the system's reason.
void syncFiles(const QStringList& paths);
