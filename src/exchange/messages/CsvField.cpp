#include "CsvField.h"

QString csvField(const QString& text)
{
    if (text.isEmpty())
        return text;
    QString out = text;
    out.replace(QLatin1Char('"'), QLatin1String("\"\""));
    // A bare CR is quoted too: RFC 4180 readers end the record there otherwise.
    if (text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('"')) || text.contains(QLatin1Char('\n')) ||
        text.contains(QLatin1Char('\r')))
        return QLatin1Char('"') + out + QLatin1Char('"');
    return out;
}
