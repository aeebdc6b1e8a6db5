#pragma once

// The output file of one export run, written whole or not at all (WholeFileWriter): the bytes go
// to a temporary file beside the target, and only commit() after a clean run puts it in place
// once it holds them all. A failed or cancelled run leaves no new file, no temporary file and an
// older file of that name unchanged. Writes are gathered in a buffer, so the last of them may
// reach the disk only at commit(), which checks it like the others. Failures throw
// std::runtime_error with "create file error. %1" or "write file error. %1" (%1 the system's
// reason). Used from one thread.

#include <WholeFile.h>

#include <QByteArray>
#include <QString>

#include <functional>

class QIODevice;

class ExportFile
{
public:
    explicit ExportFile(const QString& path, CopySync sync = CopySync::PerFile);
    ~ExportFile();
    ExportFile(const ExportFile&) = delete;
    ExportFile& operator=(const ExportFile&) = delete;

    // Opens the temporary file; throws "create file error. %1".
    void open();
    // Throws "write file error. %1"; any failure marks the run as failed.
    void write(const QByteArray& bytes);
    // After a clean run: puts the file in place (throws "write file error. %1" when that fails).
    // After a failure, before open, or a second time: only drops what was written.
    void commit();
    // Drops what was written; nothing is committed later.
    void discard();
    // A failure outside the file (a picture beside it) fails the run all the same.
    void markFailed() { m_failed = true; }

    QString path() const { return m_path; }
    // Open, and neither failed nor finished: a tail may still be written.
    bool isWritable() const { return m_open && !m_failed && !m_done; }

    // Tests: the buffered bytes go to DEVICE (already open, not owned) in place of the file, as
    // they would go to the disk; commit() then leaves no file.
    void setDeviceForTest(QIODevice* device) { m_testDevice = device; }
    // Tests: asked at every open(); a device it returns for the path is used as setDeviceForTest's.
    static std::function<QIODevice*(const QString& path)> deviceHookForTest;

private:
    void flushBuffer();
    [[noreturn]] void failWrite(const QString& reason);

    QString m_path;
    WholeFileWriter m_out;
    QByteArray m_buffer;
    QIODevice* m_testDevice = nullptr;
    bool m_open = false;
    bool m_failed = false;
    bool m_done = false;
};

// The texts the exporters throw, as UTF-8 std::runtime_error.
[[noreturn]] void throwCreateFileError(const QString& reason);
[[noreturn]] void throwWriteFileError(const QString& reason);
