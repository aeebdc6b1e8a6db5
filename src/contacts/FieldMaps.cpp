#include "FieldMaps.h"

#include "ContactRowText.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>
#include <QTime>

#include <algorithm>

namespace pim {

namespace {

bool holdsBytes(const QVariant& value)
{
    return value.metaType().id() == QMetaType::QByteArray;
}

bool isAbsent(const QMap<QString, QVariant>& values, const QString& column)
{
    const auto it = values.constFind(column);
    return it == values.constEnd() || !it->isValid();
}

// The text a value compares by: line breaks all as LF, a date alone as its stored form (a year-less
// one, as earlier imports stored it, in the phone's year).
QString comparedText(const QVariant& value)
{
    QString text = fieldText(value);
    if (text.contains(u'\r'))
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    if (text.startsWith(QLatin1String("--"))) {
        const QDate yearless = yearlessDate(text);
        if (yearless.isValid())
            return fieldText(yearless);
    }
    if (text.size() == 10) {
        const QDate day = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
        if (day.isValid())
            return fieldText(day);
    }
    return text;
}

} // namespace

QString fieldText(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::UnknownType:
        return QString();
    case QMetaType::QDateTime:
        // QVariant's own conversion adds milliseconds since Qt 5.8.
        return value.toDateTime().toString(Qt::ISODate);
    case QMetaType::QDate: {
        const QString day = value.toDate().toString(Qt::ISODate);
        return day.isEmpty() ? day : day + QStringLiteral("T00:00:00");
    }
    case QMetaType::QTime:
        return value.toTime().toString(Qt::ISODate);
    case QMetaType::QByteArray:
        return QString::fromUtf8(value.toByteArray());
    default:
        return value.toString();
    }
}

int fieldCode(const QVariant& value)
{
    bool ok = false;
    const int code = fieldText(value).trimmed().toInt(&ok);
    return ok ? code : 0;
}

bool isFieldValueEmpty(const QVariant& value)
{
    if (holdsBytes(value))
        return value.toByteArray().isEmpty();
    return fieldText(value).isEmpty();
}

bool fieldValuesEqual(const QVariant& a, const QVariant& b)
{
    if (holdsBytes(a) || holdsBytes(b))
        return a.toByteArray() == b.toByteArray();
    return comparedText(a) == comparedText(b);
}

namespace {

// A date-time in the basic form of ISO 8601 ("19531015T231000Z", "19870927T0830-0600") in the
// extended form, which the rest reads; any other text as it is.
QString extendedDateTime(const QString& text)
{
    static const QRegularExpression basic(
        QStringLiteral("^(\\d{4})(\\d\\d)(\\d\\d)T(\\d\\d)(\\d\\d)(\\d\\d)?(\\.\\d+)?(Z|[+-]\\d\\d(?:\\d\\d)?)?$"));
    const QRegularExpressionMatch match = basic.match(text);
    if (!match.hasMatch())
        return text;
    QString zone = match.captured(8);
    if (zone.size() == 5)
        zone.insert(3, QLatin1Char(':'));
    const QString seconds = match.captured(6).isEmpty() ? QStringLiteral("00") : match.captured(6);
    return QStringLiteral("%1-%2-%3T%4:%5:%6%7%8")
        .arg(match.captured(1), match.captured(2), match.captured(3), match.captured(4), match.captured(5), seconds,
             match.captured(7), zone);
}

} // namespace

QVariant dateFieldValue(const QString& text)
{
    const QString written = extendedDateTime(text.trimmed());
    // One stored form for a date without a year, whichever way a file writes it.
    if (written.startsWith(QLatin1String("--"))) {
        const QDate yearless = yearlessDate(written);
        return yearless.isValid() ? QVariant(yearless) : QVariant(text);
    }
    if (written.size() == 10 || written.size() == 8) {
        const QDate day = QDate::fromString(written, written.size() == 10 ? QStringLiteral("yyyy-MM-dd")
                                                                          : QStringLiteral("yyyyMMdd"));
        return day.isValid() ? QVariant(day) : QVariant(text);
    }
    if (written.size() < 11 || written.at(10) != u'T')
        return text;
    // Without a zone of its own the text is read as UTC, which keeps its fields even on a day whose
    // local midnight does not exist.
    const QDateTime unzoned = QDateTime::fromString(written + QLatin1Char('Z'), Qt::ISODate);
    const QDateTime fields = unzoned.isValid() ? unzoned : QDateTime::fromString(written, Qt::ISODate);
    if (!fields.isValid())
        return text;
    if (fields.time() == QTime(0, 0))
        return fields.date();
    if (!unzoned.isValid())
        return fields;
    const QDateTime local(fields.date(), fields.time());
    if (local.isValid() && local.date() == fields.date() && local.time() == fields.time())
        return local;
    return fields.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
}

QDateTime dateFields(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::QDateTime: {
        const QDateTime dateTime = value.toDateTime();
        return dateTime.isValid() ? QDateTime(dateTime.date(), dateTime.time(), Qt::UTC) : QDateTime();
    }
    case QMetaType::QDate:
        return QDateTime(value.toDate(), QTime(0, 0), Qt::UTC);
    default:
        break;
    }
    const QString text = fieldText(value).trimmed();
    if (text.isEmpty())
        return QDateTime();
    // QDate's ISO parser also takes a date-time's date part, dropping its time.
    if (!text.contains(QLatin1Char('T'))) {
        const QDate date = QDate::fromString(text, Qt::ISODate);
        return date.isValid() ? QDateTime(date, QTime(0, 0), Qt::UTC) : QDateTime();
    }
    // Parsed as UTC, a text without a zone keeps its fields even where local time has no such
    // hour; a text with its own designator keeps the fields as written too.
    QDateTime parsed = QDateTime::fromString(text + QLatin1Char('Z'), Qt::ISODate);
    if (!parsed.isValid())
        parsed = QDateTime::fromString(text, Qt::ISODate);
    if (!parsed.isValid())
        return QDateTime();
    return QDateTime(parsed.date(), parsed.time(), Qt::UTC);
}

} // namespace pim

bool compareFieldMaps(const QMap<QString, QVariant>& a, const QMap<QString, QVariant>& b, const QStringList& columns)
{
    const auto holdsNone = [&](const QMap<QString, QVariant>& values) {
        return std::all_of(columns.cbegin(), columns.cend(),
                           [&](const QString& column) { return pim::isAbsent(values, column); });
    };
    if (holdsNone(a) && holdsNone(b))
        return true;
    // A map without any value is no row yet (a store's fresh candidate), apart from every row,
    // even one of empty texts.
    if (a.isEmpty() || b.isEmpty())
        return false;
    // A store reads every column of a row back as text, so within a row an unset column and an
    // empty text are the same value.
    for (const QString& column : columns) {
        if (!pim::fieldValuesEqual(a.value(column), b.value(column)))
            return false;
    }
    return true;
}

bool isFieldMapEmpty(const QMap<QString, QVariant>& values, const QStringList& columns)
{
    for (const QString& column : columns) {
        if (!pim::fieldText(values.value(column)).isEmpty())
            return false;
    }
    return true;
}
