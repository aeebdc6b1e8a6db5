/*
 * Builds the lines of the call-history exports, each encoded as UTF-8 and ended by CR LF. The CSV
 * form quotes the number, contact and date through csvField and gives the duration in plain
 * seconds. The padded text table gives the duration as minutes and seconds. Both forms share the
 * flag word and the locale date, and both turn line feeds in the number and contact into CR LF
 * first.
 */
#include "CallHistoryExport.h"

#include "CSVExport.h"

#include <QLocale>
#include <QStringList>

namespace {

// Text column widths in code units, in header order; textLine pads values to them but never cuts
// them.
constexpr int kWidths[] = {15, 20, 20, 25, 15};

QByteArray textLine(const QStringList& values)
{
    QString line;
    for (int i = 0; i < values.size(); ++i)
        line += crlfLineFeeds(values.at(i)).leftJustified(kWidths[i], u' ');
    return (line + QStringLiteral("\r\n")).toUtf8();
}

} // namespace

QString callFlagWord(int flags)
{
    switch (flags) {
    case 4:
        return QStringLiteral("Incoming");
    case 5:
        return QStringLiteral("Outgoing");
    default:
        return QStringLiteral("Blocked");
    }
}

QString callDurationText(int seconds)
{
    const int minutes = seconds / 60;
    // For example, 125 seconds gives 2 minutes and 125 - 120 = 5 left over, written as 2' 5''.
    return QStringLiteral("%1' %2''").arg(minutes).arg(seconds - minutes * 60);
}

QString callDateText(const QDateTime& date)
{
    return date.isValid() ? QLocale::system().toString(date, QLocale::ShortFormat) : QString();
}

QByteArray callCsvHead()
{
    return QByteArrayLiteral("Flag,Number,Contact,Date,Duration\r\n");
}

QByteArray callCsvRow(const _CallRecord& call)
{
    const QStringList fields{callFlagWord(call.flags), csvField(crlfLineFeeds(call.address)),
                             csvField(crlfLineFeeds(call.person)), csvField(callDateText(call.date)),
                             QString::number(call.duration)};
    return (fields.join(u',') + QStringLiteral("\r\n")).toUtf8();
}

QByteArray callTextHead()
{
    return textLine({QStringLiteral("Flag"), QStringLiteral("Number"), QStringLiteral("Contact"),
                     QStringLiteral("Date"), QStringLiteral("Duration")});
}

QByteArray callTextRow(const _CallRecord& call)
{
    return textLine({callFlagWord(call.flags), call.address, call.person, callDateText(call.date),
                     callDurationText(call.duration)});
}
