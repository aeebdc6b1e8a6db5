/*
 * Encodes the contact table as CSV lines. The header joins the labels with commas exactly as they
 * are. Each row value first has its line feeds made CR LF and then goes through csvField. Both
 * kinds of line become UTF-8 ending in CR LF.
 */
#include "CSVExport.h"

CSVExport::CSVExport(const QString& path, const QList<pim::_Contact>* contacts) : AbsTextExport(path, contacts) {}

QString csvField(const QString& value)
{
    QString field;
    field.reserve(value.size() + 2);
    bool quote = false;
    for (const QChar c : value) {
        // A quotation mark is appended once here and again below, so a"b becomes "a""b".
        if (c == u'"') {
            field += u'"';
            quote = true;
        } else if (c == u',' || c == u'\n' || c == u'\r') {
            // A lone CR also ends a record for RFC 4180 readers.
            quote = true;
        }
        field += c;
    }
    return quote ? u'"' + field + u'"' : field;
}

QString crlfLineFeeds(const QString& value)
{
    if (!value.contains(u'\n'))
        return value;
    QString result;
    result.reserve(value.size() + 8);
    for (qsizetype i = 0; i < value.size(); ++i) {
        // Only a bare LF gets a CR, so "x\ny" becomes "x\r\ny", while "x\r\ny" is copied
        // unchanged.
        if (value.at(i) == u'\n' && (i == 0 || value.at(i - 1) != u'\r'))
            result += u'\r';
        result += value.at(i);
    }
    return result;
}

QByteArray CSVExport::writeHeader(const QStringList& labels)
{
    return (labels.join(u',') + QStringLiteral("\r\n")).toUtf8();
}

QByteArray CSVExport::writeRow(const QString* values, int count)
{
    QStringList fields;
    fields.reserve(count);
    for (int i = 0; i < count; ++i)
        fields << csvField(crlfLineFeeds(values[i]));
    return (fields.join(u',') + QStringLiteral("\r\n")).toUtf8();
}
