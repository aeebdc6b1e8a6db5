#include "ExportFile.h"

#include <stdexcept>

void throwCreateFileError(const QString& reason)
{
    throw std::runtime_error(QStringLiteral("create file error. %1").arg(reason).toStdString());
}

void throwWriteFileError(const QString& reason)
{
    throw std::runtime_error(QStringLiteral("write file error. %1").arg(reason).toStdString());
}

std::function<QIODevice*(const QString&)> ExportFile::deviceHookForTest;

ExportFile::ExportFile(const QString& path) : m_file(path) {}

ExportFile::~ExportFile()
{
    discard();
}

void ExportFile::open()
{
    if (!m_testDevice && deviceHookForTest)
        m_testDevice = deviceHookForTest(path());
    if (m_testDevice) {
        m_open = true;
        return;
    }
    if (!m_file.open(QIODevice::WriteOnly)) {
        m_failed = true;
        throwCreateFileError(m_file.errorString());
    }
    m_open = true;
}

void ExportFile::write(const QByteArray& bytes)
{
    QIODevice* device = m_testDevice ? m_testDevice : static_cast<QIODevice*>(&m_file);
    if (!m_open || m_failed || m_done)
        failWrite(QStringLiteral("file not open"));
    if (device->write(bytes) != bytes.size())
        failWrite(device->errorString());
}

void ExportFile::commit()
{
    if (m_done)
        return;
    if (!m_open || m_failed || m_testDevice) {
        discard();
        return;
    }
    m_done = true;
    if (!m_file.commit())
        throwWriteFileError(m_file.errorString());
}

void ExportFile::discard()
{
    m_done = true;
    if (m_file.isOpen()) {
        // A cancelled commit closes the device and removes the temporary file.
        m_file.cancelWriting();
        (void)m_file.commit();
    }
}

void ExportFile::failWrite(const QString& reason)
{
    m_failed = true;
    throwWriteFileError(reason);
}
