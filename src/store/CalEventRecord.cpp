#include "CalEventRecord.h"

#include "RecordHash.h"

#include <QRegularExpression>
#include <QTimeZone>

#include <limits>

namespace {

// The zone whose wall clock an all-day event's dates are: the one it names, else UTC. The name
// comes from outside data and reaches the zone files: only zone-name forms are tried.
QTimeZone dayZone(const QString& tz)
{
    static const QRegularExpression zoneName(QStringLiteral("^[A-Za-z][A-Za-z0-9_+\\-]*(/[A-Za-z0-9_+\\-]+)*$"));
    if (!tz.isEmpty() && zoneName.match(tz).hasMatch()) {
        const QTimeZone zone(tz.toLatin1());
        if (zone.isValid())
            return zone;
    }
    return QTimeZone::utc();
}

} // namespace

_CalEventRecord::_CalEventRecord(qint64 eventId, qint64 ownerCalendarId, const QString& ownerCalendarName)
    : id(eventId), calendarId(ownerCalendarId), calendarName(ownerCalendarName)
{
}

QDateTime _CalEventRecord::dateFromInstant(const QDateTime& instant) const
{
    if (allDay == 0 || !instant.isValid())
        return instant;
    const QDateTime wall = instant.toTimeZone(ownZone());
    return QDateTime(wall.date(), wall.time(), Qt::UTC);
}

qint64 _CalEventRecord::instantSeconds(const QDateTime& date) const
{
    if (allDay == 0 || !date.isValid())
        return recordhash::epochSeconds(date);
    return recordhash::epochSeconds(QDateTime(date.date(), date.time(), ownZone()));
}

QTimeZone _CalEventRecord::ownZone() const
{
    return dayZone(tz);
}

QByteArray _CalEventRecord::hash() const
{
    QByteArray bytes;
    recordhash::appendLe32(bytes, instantSeconds(start));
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

qint64 sortKey(const _CalEventRecord& event)
{
    const QDateTime& start = event.start;
    if (!start.isValid())
        return std::numeric_limits<qint64>::min();
    if (event.allDay == 0)
        return start.toMSecsSinceEpoch();
    // An all-day event sorts at its wall clock in local time, as a timed event starting then would.
    const qint64 wall = QDateTime(start.date(), start.time(), Qt::UTC).toMSecsSinceEpoch();
    return wall - qint64(QDateTime::fromMSecsSinceEpoch(wall).offsetFromUtc()) * 1000;
}

} // namespace

bool calEventLessThan(const _CalEventRecord& a, const _CalEventRecord& b)
{
    return sortKey(a) > sortKey(b);
}
