/*
 * Writes calendar events as iCalendar text or as CSV lines. Every content line goes through
 * icalFold, which turns it into UTF-8 and splits it into physical lines; text values go through
 * icalText first. Each event becomes a whole-day VEVENT: its start day, an exclusive end day from
 * icalEndDate, and its recurrence rule, in which icalRule rewrites any UNTIL date-time as a date.
 * The CSV form uses the contact export's csvField and crlfLineFeeds and writes dates in the
 * system's short format.
 */
#include "CalendarExport.h"

#include "CSVExport.h"

#include <QLocale>
#include <QRegularExpression>
#include <QUuid>

#include <algorithm>

namespace {

// This counts content octets per physical line, not counting CR LF. Each continuation line spends
// one of them on its leading space.
constexpr int kMaxLineOctets = 75;

QString dateText(const QDateTime& dateTime)
{
    return dateTime.isValid() ? QLocale::system().toString(dateTime.date(), QLocale::ShortFormat) : QString();
}

// The rule as a whole-day event wants it. RFC 5545 gives UNTIL the value type of DTSTART, here a
// DATE: an UNTIL date-time becomes the day the event's own dates show it on (a UTC instant in the
// frame of the start: local time, or an all-day event's own zone).
QString icalRule(const _CalEventRecord& event)
{
    static const QRegularExpression until(QStringLiteral("(^|;)UNTIL=(\\d{8})T(\\d{6})(Z?)(?=;|$)"),
                                          QRegularExpression::CaseInsensitiveOption);
    QString rule = event.rrule;
    // Line breaks are removed so the rule cannot split its RRULE line.
    rule.remove(u'\r').remove(u'\n');
    const QRegularExpressionMatch match = until.match(rule);
    if (!match.hasMatch())
        return rule;
    QDate day = QDate::fromString(match.captured(2), QStringLiteral("yyyyMMdd"));
    // A trailing Z makes the time a UTC instant, which is moved into the event's frame before its
    // day is taken. For example, 23:00Z falls on the next day where local time is two hours ahead.
    // Without a Z, the date part is kept as written.
    if (!match.captured(4).isEmpty()) {
        const QDateTime instant(day, QTime::fromString(match.captured(3), QStringLiteral("HHmmss")), Qt::UTC);
        if (instant.isValid())
            day = (event.allDay ? event.dateFromInstant(instant) : instant.toLocalTime()).date();
    }
    if (!day.isValid())
        return rule;
    // captured(1) keeps the separator before UNTIL, or nothing when UNTIL starts the rule. Only
    // the first UNTIL is rewritten.
    return rule.replace(match.capturedStart(), match.capturedLength(),
                        match.captured(1) + QStringLiteral("UNTIL=") + day.toString(QStringLiteral("yyyyMMdd")));
}

} // namespace

QString icalText(const QString& text)
{
    QString out;
    out.reserve(text.size() + 8);
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c == u'\\' || c == u';' || c == u',') {
            out += u'\\';
            out += c;
        } else if (c == u'\r' || c == u'\n') {
            // A CR LF pair becomes a single \n, not two.
            if (c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n')
                ++i;
            out += QStringLiteral("\\n");
        } else if (c == u'\t' || (c.unicode() >= 0x20 && c.unicode() != 0x7f)) {
            out += c;
        }
    }
    return out;
}

QByteArray icalFold(const QString& line)
{
    const QByteArray bytes = line.toUtf8();
    QByteArray out;
    out.reserve(bytes.size() + bytes.size() / 70 * 3 + 2);
    qsizetype pos = 0;
    int room = kMaxLineOctets;
    // A 200-byte ASCII line becomes pieces of 75, 74 and 51 bytes, and each piece after the first
    // starts with a space.
    while (bytes.size() - pos > room) {
        qsizetype cut = pos + room;
        // Back up to the first byte of a UTF-8 sequence.
        while (cut > pos && (uchar(bytes.at(cut)) & 0xc0) == 0x80)
            --cut;
        out += bytes.mid(pos, cut - pos);
        out += "\r\n ";
        pos = cut;
        room = kMaxLineOctets - 1;
    }
    out += bytes.mid(pos);
    out += "\r\n";
    return out;
}

QByteArray icalHead(const QString& product)
{
    return icalFold(QStringLiteral("BEGIN:VCALENDAR")) +
           icalFold(QStringLiteral("PRODID:-//Dorvanquill Ltd//%1//EN").arg(icalText(product))) +
           icalFold(QStringLiteral("VERSION:2.0")) + icalFold(QStringLiteral("CALSCALE:GREGORIAN")) +
           icalFold(QStringLiteral("METHOD:PUBLISH"));
}

QByteArray icalTail()
{
    return icalFold(QStringLiteral("END:VCALENDAR"));
}

QDate icalEndDate(const _CalEventRecord& event)
{
    const QDate start = event.start.date();
    QDate last = start;
    if (event.end.isValid() && event.end > event.start) {
        // An end at midnight covers no part of its day.
        last = event.end.time() == QTime(0, 0) ? event.end.date().addDays(-1) : event.end.date();
    }
    // An end that is invalid or not after the start leaves last on the start's day, which gives a
    // one-day event.
    return std::max(last, start).addDays(1);
}

QByteArray icalEvent(const _CalEventRecord& event, const QString& uid)
{
    const QString start = event.start.date().toString(QStringLiteral("yyyyMMdd"));
    QByteArray out = icalFold(QStringLiteral("BEGIN:VEVENT"));
    out += icalFold(QStringLiteral("DTSTART;VALUE=DATE:") + start);
    out += icalFold(QStringLiteral("DTEND;VALUE=DATE:") + icalEndDate(event).toString(QStringLiteral("yyyyMMdd")));
    // The stamp comes from the start day at midnight UTC rather than the current time, so the same
    // event always exports the same stamp.
    out += icalFold(QStringLiteral("DTSTAMP:%1T000000Z").arg(start));
    const QString rule = icalRule(event);
    if (!rule.isEmpty())
        out += icalFold(QStringLiteral("RRULE:") + rule);
    out += icalFold(QStringLiteral("SUMMARY:") + icalText(event.summary));
    out += icalFold(QStringLiteral("LOCATION:"));
    out += icalFold(QStringLiteral("DESCRIPTION:") + icalText(event.description));
    out += icalFold(QStringLiteral("UID:") + uid);
    out += icalFold(QStringLiteral("END:VEVENT"));
    return out;
}

QString icalUid()
{
    static const QRegularExpression other(QStringLiteral("[^A-Z0-9\\-]"));
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().remove(other);
}

QByteArray calendarCsvHead()
{
    return QByteArrayLiteral("Summary,Start Date,End Date,RRule,Description\r\n");
}

QByteArray calendarCsvRow(const _CalEventRecord& event)
{
    const QStringList fields{csvField(crlfLineFeeds(event.summary)), csvField(dateText(event.start)),
                             csvField(dateText(event.end)), csvField(crlfLineFeeds(event.rrule)),
                             csvField(crlfLineFeeds(event.description))};
    return (fields.join(u',') + QStringLiteral("\r\n")).toUtf8();
}
