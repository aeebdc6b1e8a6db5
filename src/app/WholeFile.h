#pragma once

#include <QString>

class QSaveFile;

// Writing files that must be whole or absent (an index, a database put into a backup, an export's
// copies): every write, the flush and the final size are checked before the temporary file takes
// the target's name, because QSaveFile::commit() alone can report success after a failed flush (a
// full disk). Both throw std::runtime_error with the system's reason and leave no temporary file
// behind.

// Flushes FILE (open for writing), checks that it holds SIZE bytes and commits it.
void commitWholeFile(QSaveFile& file, qint64 size);

// When a copy's bytes must be on the disk.
enum class CopySync {
    // Before the copy takes its name: a file put into a backup, which a crash must not leave empty.
    PerFile,
    // Left to the system (or to one syncFileSystem() after many copies): a sync per file made an
    // export of a thousand small pictures spend its time waiting for the disk.
    Deferred,
};

// Copies SOURCE to TARGET through a temporary file in TARGET's folder, so TARGET appears only
// complete; an existing TARGET is replaced only on success and keeps its permissions, a new one
// gets SOURCE's. The bytes are cloned where the file system shares them (copy on write), else
// read and written.
void copyWholeFile(const QString& source, const QString& target, CopySync sync = CopySync::PerFile);

// Writes one file that takes its name only when complete, from pieces given one by one (a
// download): the bytes go to a temporary file in the target's folder, checked at every write,
// and rename over the target on commit(). Until then, and after a failure or cancel(), an
// existing target stays as it was. Like copyWholeFile, a replaced target keeps its permissions;
// a new one gets the usual ones (0666 less the umask). Errors are kept for errorString().
class WholeFileWriter
{
public:
    explicit WholeFileWriter(const QString& target, CopySync sync = CopySync::PerFile);
    ~WholeFileWriter(); // cancels unless committed
    WholeFileWriter(const WholeFileWriter&) = delete;
    WholeFileWriter& operator=(const WholeFileWriter&) = delete;

    bool open();
    bool write(const char* data, qint64 size);
    bool commit();
    void cancel();
    QString errorString() const { return m_error; }

private:
    bool failed(int error);

    QString m_target;
    CopySync m_sync;
    QByteArray m_temporary;
    int m_fd = -1;
    QString m_error;
};

// Writes everything cached for the file system holding PATH to the disk (one sync after
// deferred copies).
void syncFileSystem(const QString& path);
