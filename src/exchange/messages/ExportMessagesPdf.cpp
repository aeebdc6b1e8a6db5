/*
 * Claims the temporary file and begins painting in the constructor. Either failure's text is kept
 * in m_openError for begin() to throw. exportItem() paints each message into the one context
 * m_ctx. end() finishes painting, commits only when that succeeds, and otherwise discards the file
 * and throws.
 */
#include "ExportMessagesPdf.h"

#include <ExportFile.h>

#include <QPageLayout>
#include <QPageSize>

#include <stdexcept>

ExportMessagesPdf::ExportMessagesPdf(const QString& path)
    : m_file(path), m_printer(QPrinter::ScreenResolution), m_ctx(std::make_unique<_MsgPaintContext>())
{
    QString temporary;
    try {
        // The printer says nothing of why it cannot begin: the file is claimed first.
        temporary = m_file.open();
    } catch (const std::exception& e) {
        // The exception text is kept as it is; begin() rethrows it unchanged.
        m_openError = QString::fromUtf8(e.what());
        return;
    }
    m_printer.setPageSize(QPageSize(QPageSize::A4));
    m_printer.setOutputFormat(QPrinter::PdfFormat);
    m_printer.setOutputFileName(temporary);
    m_printer.setPageMargins(QMarginsF(20, 20, 20, 20), QPageLayout::Point);
    if (beginMessagePage(*m_ctx, &m_printer))
        m_begun = true;
    else
        m_openError = QStringLiteral("create file error. %1: cannot paint").arg(path);
}

ExportMessagesPdf::~ExportMessagesPdf()
{
    // Ends a painter still active, as when end() was never reached, while m_printer still exists.
    if (m_ctx->painter.isActive())
        m_ctx->painter.end();
    // The temporary file goes with m_file unless end() committed it.
}

void ExportMessagesPdf::begin()
{
    if (!m_begun)
        throw std::runtime_error(m_openError.toUtf8().toStdString());
}

void ExportMessagesPdf::exportItem(const _MsgMessage& message)
{
    paintMessage(*m_ctx, message);
}

void ExportMessagesPdf::end()
{
    if (!endMessagePaint(*m_ctx)) {
        m_file.discard();
        throwWriteFileError(QStringLiteral("the PDF could not be finished"));
    }
    m_file.commit();
}
