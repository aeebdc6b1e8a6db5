#include "PdfExport.h"

#include <ExportFile.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

PdfExport::PdfExport(const QString& path) : m_path(path), m_printer(QPrinter::ScreenResolution) {}

PdfExport::~PdfExport()
{
    m_page.reset();
    dropTemporary();
}

void PdfExport::setUpPrinter(QPrinter& printer, const QString& path)
{
    printer.setPageOrientation(QPageLayout::Portrait);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    printer.setPageMargins(QMarginsF(20, 20, 20, 20), QPageLayout::Point);
}

void PdfExport::begin()
{
    const QFileInfo target(m_path);
    if (target.isDir())
        throwCreateFileError(QStringLiteral("Filename refers to a directory"));
    // Claims a unique name beside the target; the printer then writes it.
    QTemporaryFile temporary(target.absoluteDir().filePath(QStringLiteral(".%1.XXXXXX.part").arg(target.fileName())));
    temporary.setAutoRemove(false);
    if (!temporary.open())
        throwCreateFileError(temporary.errorString());
    m_temporary = temporary.fileName();
    temporary.close();

    setUpPrinter(m_printer, m_temporary);
    m_page = std::make_unique<PageGeometry>(&m_printer);
    if (!m_page->isActive()) {
        m_done = true;
        throwCreateFileError(QStringLiteral("the PDF could not be started"));
    }
}

void PdfExport::exportItem(const pim::_Contact& contact)
{
    if (!m_page || !m_page->isActive() || m_failed) {
        m_failed = true;
        throwWriteFileError(QStringLiteral("the PDF is not open"));
    }
    ContactsPrinter::paintPages(*m_page, contact);
    if (m_page->failed) {
        m_failed = true;
        throwWriteFileError(QStringLiteral("a new page could not be started"));
    }
}

void PdfExport::end()
{
    if (m_done || !m_page)
        return;
    m_done = true;
    if (m_failed) {
        // After a failure nothing is committed.
        m_page.reset();
        dropTemporary();
        return;
    }
    const bool finished = m_page->end();
    m_page.reset();
    if (!finished || QFileInfo(m_temporary).size() <= 0) {
        dropTemporary();
        throwWriteFileError(QStringLiteral("the PDF could not be finished"));
    }
    // rename(2) replaces an older file in one step.
    if (std::rename(QFile::encodeName(m_temporary).constData(), QFile::encodeName(m_path).constData()) != 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        dropTemporary();
        throwWriteFileError(reason);
    }
    m_temporary.clear();
}

void PdfExport::dropTemporary()
{
    if (!m_temporary.isEmpty())
        QFile::remove(m_temporary);
    m_temporary.clear();
}
