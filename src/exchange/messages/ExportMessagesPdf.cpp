#include "ExportMessagesPdf.h"

#include <ExportFile.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPageLayout>
#include <QPageSize>

#include <cerrno>
#include <cstdio>
#include <cstring>

ExportMessagesPdf::ExportMessagesPdf(const QString& path)
    : m_path(path), m_printer(QPrinter::ScreenResolution), m_ctx(std::make_unique<_MsgPaintContext>())
{
    const QFileInfo target(path);
    m_partPath = target.dir().filePath(QStringLiteral(".") + target.fileName() + QStringLiteral(".part"));
    // The printer says nothing of why it cannot begin: ask the file first.
    QFile probe(m_partPath);
    if (!probe.open(QIODevice::WriteOnly)) {
        m_openError = probe.errorString();
        return;
    }
    probe.close();
    m_printer.setPageSize(QPageSize(QPageSize::A4));
    m_printer.setOutputFormat(QPrinter::PdfFormat);
    m_printer.setOutputFileName(m_partPath);
    m_printer.setPageMargins(QMarginsF(20, 20, 20, 20), QPageLayout::Point);
    if (beginMessagePage(*m_ctx, &m_printer))
        m_begun = true;
    else
        m_openError = QStringLiteral("%1: cannot paint").arg(m_partPath);
}

ExportMessagesPdf::~ExportMessagesPdf()
{
    if (!m_done) {
        if (m_ctx->painter.isActive())
            m_ctx->painter.end();
        QFile::remove(m_partPath);
    }
}

void ExportMessagesPdf::begin()
{
    if (!m_begun)
        throwCreateFileError(m_openError);
}

void ExportMessagesPdf::exportItem(const _MsgMessage& message)
{
    paintMessage(*m_ctx, message);
}

void ExportMessagesPdf::end()
{
    if (!endMessagePaint(*m_ctx))
        throwWriteFileError(m_partPath);
    // rename(2) replaces an existing target in one step.
    if (std::rename(QFile::encodeName(m_partPath).constData(), QFile::encodeName(m_path).constData()) != 0)
        throwWriteFileError(QStringLiteral("%1: %2").arg(m_path, QString::fromLocal8Bit(std::strerror(errno))));
    m_done = true;
}
