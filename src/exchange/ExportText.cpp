/*
 * Text helpers the exports share: XML-safe HTML escaping, the CSV suffix test and a progress
 * percentage.
 */
#include "ExportText.h"

#include "CSVExport.h"

#include <QFileInfo>

namespace {

bool isXmlChar(char32_t c)
{
    return c == 0x9 || c == 0xa || c == 0xd || (c >= 0x20 && c <= 0xd7ff) || (c >= 0xe000 && c <= 0xfffd) ||
           (c >= 0x10000 && c <= 0x10ffff);
}

} // namespace

QString htmlText(const QString& text)
{
    QString kept;
    kept.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        // A surrogate pair is kept whole; a lone half is dropped by the isSurrogate test below.
        if (c.isHighSurrogate() && i + 1 < n && text.at(i + 1).isLowSurrogate()) {
            kept += c;
            kept += text.at(++i);
        } else if (!c.isSurrogate() && isXmlChar(c.unicode())) {
            kept += c;
        }
    }
    return crlfLineFeeds(kept.toHtmlEscaped());
}

bool isCsvPath(const QString& path)
{
    return QFileInfo(path).suffix().compare(QLatin1String("csv"), Qt::CaseInsensitive) == 0;
}

int percentOf(qint64 done, qint64 total)
{
    // A zero or negative total counts as finished, so no division by zero happens.
    return total > 0 ? int(done * 100 / total) : 100;
}
