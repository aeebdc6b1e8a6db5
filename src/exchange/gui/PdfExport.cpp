/*
 * Makes the contacts PDF in three calls: begin() points the printer at the temporary path from
 * PrintedPdfFile::open() and starts a PageGeometry on it, exportItem() paints each contact through
 * ContactsPrinter, and end() finishes painting and then commits or discards the file. m_page
 * exists only between a successful begin() and end(). m_failed, set by a failed item or by
 * markFailed(), makes every later item throw and makes end() discard the file quietly.
 */
#include "PdfExport.h"

#include <ExportFile.h>

PdfExport::PdfExport(const QString& path) : m_file(path), m_printer(QPrinter::ScreenResolution) {}

PdfExport::~PdfExport()
{
    m_page.reset();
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
    setUpPrinter(m_printer, m_file.open());
    m_page = std::make_unique<PageGeometry>(&m_printer);
    if (!m_page->isActive()) {
        // m_done makes a later end() return at once, so a failed start is never finished or
        // committed.
        m_done = true;
        m_page.reset();
        m_file.discard();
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
        throwWriteFileError(m_file.failure(QStringLiteral("a new page could not be started")));
    }
}

void PdfExport::end()
{
    if (m_done || !m_page)
        return;
    m_done = true;
    const bool finished = m_page->end();
    m_page.reset();
    // After a failure nothing is committed.
    if (m_failed) {
        m_file.discard();
        return;
    }
    if (!finished) {
        m_file.discard();
        throwWriteFileError(QStringLiteral("the PDF could not be finished"));
    }
    m_file.commit();
}
