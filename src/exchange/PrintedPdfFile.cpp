/*
 * Guards a printer's PDF output. open() claims a temporary file through WholeFileWriter and hands
 * its path to the printer. commit() checks the result with damage() and renames the file only when
 * it is whole; otherwise it cancels and throws. damage() checks the "%PDF-" head, reads the last
 * bytes for "startxref", its offset and "%%EOF", and looks for "xref" at that offset.
 */
#include "PrintedPdfFile.h"

#include "ExportFile.h"

#include <QFile>
#include <QRegularExpression>

namespace {

// "startxref", its offset and "%%EOF" stand within the file's last bytes.
constexpr qint64 kTrailerSpan = 1024;

} // namespace

PrintedPdfFile::PrintedPdfFile(const QString& target) : m_out(target) {}

QString PrintedPdfFile::open()
{
    if (!m_out.open())
        throwCreateFileError(m_out.errorString());
    return m_out.temporaryPath();
}

void PrintedPdfFile::commit()
{
    const QString problem = damage(m_out.temporaryPath());
    if (!problem.isEmpty()) {
        // failure() probes the still-open file, so the reason is taken before cancel() removes it.
        const QString reason = failure(problem);
        m_out.cancel();
        throwWriteFileError(reason);
    }
    if (!m_out.commitFilledByName())
        throwWriteFileError(m_out.errorString());
}

QString PrintedPdfFile::failure(const QString& otherwise)
{
    // The printer's own failed write gives no reason: the file system says it again.
    const QString reason = m_out.probeWriteError();
    return reason.isEmpty() ? otherwise : reason;
}

QString PrintedPdfFile::damage(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return file.errorString();
    const qint64 size = file.size();
    if (!file.read(5).startsWith("%PDF-"))
        return QStringLiteral("the PDF has no head");
    // For a file shorter than the span the tail starts at 0: a 300-byte file is read whole.
    const qint64 tailStart = qMax<qint64>(0, size - kTrailerSpan);
    if (!file.seek(tailStart))
        return file.errorString();
    const QByteArray tail = file.read(size - tailStart);
    if (!tail.trimmed().endsWith("%%EOF"))
        return QStringLiteral("the PDF has no end");
    // Anchored at the end, with only whitespace allowed after "%%EOF", so only the last trailer
    // counts.
    static const QRegularExpression startXref(QStringLiteral("startxref\\s+(\\d+)\\s+%%EOF\\s*$"));
    const QRegularExpressionMatch match = startXref.match(QString::fromLatin1(tail));
    bool ok = false;
    const qint64 offset = match.hasMatch() ? match.captured(1).toLongLong(&ok) : -1;
    // No match leaves ok false. An offset at or past the end, such as 5000 in a 5000-byte file,
    // also fails before any seek.
    if (!ok || offset < 0 || offset >= size || !file.seek(offset) || !file.read(4).startsWith("xref"))
        return QStringLiteral("the PDF's cross-reference table is missing");
    return QString();
}
