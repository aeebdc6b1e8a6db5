#include "CalEventRecord.h"

#include "RecordHash.h"

#include <QRegularExpression>

#include <limits>

_CalEventRecord::_CalEventRecord(qint64 eventId, qint64 ownerCalendarId, const QString& ownerCalendarName)
    : id(eventId), calendarId(ownerCalendarId), calendarName(ownerCalendarName)
{
}

QByteArray _CalEventRecord::hash() const
{
    QByteArray bytes;
    recordhash::appendLe32(bytes, recordhash::epochSeconds(start));
    const qsizetype lineEnd = summary.indexOf(QLatin1Char('\n'));
    bytes.append((lineEnd < 0 ? summary : summary.left(lineEnd)).toUtf8());
    return recordhash::md5Hex(bytes);
}

QMap<QString, QString> _CalEventRecord::parseRRule() const
{
    static const QRegularExpression part(QStringLiteral("([^;=]+)=([^;=]+);?"));
    QMap<QString, QString> parts;
    QRegularExpressionMatchIterator it = part.globalMatch(rrule);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        parts.insert(match.captured(1).toUpper(), match.captured(2).toUpper());
    }
    return parts;
}

namespace {

qint64 sortKey(const QDateTime& date)
{
    return date.isValid() ? date.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
}

} // namespace

bool calEventLessThan(const _CalEventRecord& a, const _CalEventRecord& b)
{
    return sortKey(a.start) > sortKey(b.start);
}
