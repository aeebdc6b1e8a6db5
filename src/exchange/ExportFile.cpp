/*
 * Gathers an export's bytes in a buffer and passes them on in 64 KiB batches, either to a
 * WholeFileWriter or to a test device in its place. commit() flushes the tail before the writer's
 * own commit. A failed write sets m_failed and cancels the writer; after that, or after a failed
 * open, commit() only discards. The destructor discards too.
 */
#include "ExportFile.h"

#include <QIODevice>

#include <stdexcept>

namespace {

// Gathered before they go to the disk: an export writes a line at a time.
constexpr qsizetype kBufferSize = 64 * 1024;

} // namespace

void throwCreateFileError(const QString& reason)
{
    throw std::runtime_error(QStringLiteral("create file error. %1").arg(reason).toUtf8().toStdString());
}

void throwWriteFileError(const QString& reason)
{
    throw std::runtime_error(QStringLiteral("write file error. %1").arg(reason).toUtf8().toStdString());
}

std::function<QIODevice*(const QString&)> ExportFile::deviceHookForTest;

ExportFile::ExportFile(const QString& path, CopySync sync) : m_path(path), m_out(path, sync) {}

ExportFile::~ExportFile()
{
    discard();
}

void ExportFile::open()
{
    // The hook is asked only when no device was set, so setDeviceForTest takes precedence over it.
    if (!m_testDevice && deviceHookForTest)
        m_testDevice = deviceHookForTest(m_path);
    if (!m_testDevice && !m_out.open()) {
        m_failed = true;
        throwCreateFileError(m_out.errorString());
    }
    m_open = true;
}

void ExportFile::write(const QByteArray& bytes)
{
    if (!m_open || m_failed || m_done)
        failWrite(QStringLiteral("file not open"));
    m_buffer += bytes;
    if (m_buffer.size() >= kBufferSize)
        flushBuffer();
}

void ExportFile::flushBuffer()
{
    if (m_buffer.isEmpty())
        return;
    if (m_testDevice) {
        // A short write fails the run just like a write error.
        if (m_testDevice->write(m_buffer) != m_buffer.size())
            failWrite(m_testDevice->errorString());
    } else if (!m_out.write(m_buffer.constData(), m_buffer.size())) {
        failWrite(m_out.errorString());
    }
    m_buffer.clear();
}

void ExportFile::commit()
{
    if (m_done)
        return;
    if (!m_open || m_failed) {
        discard();
        return;
    }
    flushBuffer();
    // Set before the writer's commit, so if that commit throws, a second commit() returns at once.
    m_done = true;
    if (m_testDevice)
        return;
    if (!m_out.commit())
        throwWriteFileError(m_out.errorString());
}

void ExportFile::discard()
{
    m_done = true;
    m_buffer.clear();
    m_out.cancel();
}

void ExportFile::failWrite(const QString& reason)
{
    m_failed = true;
    m_buffer.clear();
    m_out.cancel();
    throwWriteFileError(reason);
}
