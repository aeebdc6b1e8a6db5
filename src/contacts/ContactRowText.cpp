/*
 * Formats each kind of contact data row as one line of card text: a label, taken from the row's
 * custom label or a code table, joined to the row's value. Dates go through yearlessDate and the
 * system locale, so a date kept in the phone's placeholder year prints as day and month only.
 * Addresses come back as a label plus separate lines for the caller to lay out.
 */
#include "ContactRowText.h"

#include "ContactLabels.h"
#include "ContactOps.h"
#include "FieldMaps.h"

#include <QLocale>
#include <QRegularExpression>

namespace pim {

namespace {

QString column(const _Entity& row, const char* name)
{
    return columnText(row, name);
}

// A custom label wins even over a known code. A code the table lacks gives the empty text, which
// makes the result ":value".
QString label(const _Entity& row, const QMap<int, QString>& labels, const char* codeColumn = "data2")
{
    const QString custom = column(row, "data3");
    if (!custom.isEmpty())
        return custom;
    return labels.value(fieldCode(row.values.value(QLatin1String(codeColumn))));
}

QString labelled(const QString& labelText, const QString& value)
{
    return labelText + QLatin1Char(':') + value;
}

constexpr int kYearlessYear = 1604;

// A date format without its year and what joins the year to the rest: "dd/MM/yyyy" gives
// "dd/MM", "yyyy-MM-dd" gives "MM-dd", "yy. M. d." gives "M. d.", "d.MM.yy 'г'." gives "d.MM".
QString withoutYear(const QString& format)
{
    // A format that starts with the year drops it together with everything up to the first day or
    // month letter.
    static const QRegularExpression leadingYear(QStringLiteral("^y+[^dM]*"));
    // Elsewhere the year goes together with the separator before it, an optional quoted suffix and
    // a trailing dot.
    static const QRegularExpression year(QStringLiteral("[^dM]*y+(\\s*'[^']*')?\\.?"));
    QString out = format;
    out.remove(format.startsWith(QLatin1Char('y')) ? leadingYear : year);
    out = out.trimmed();
    // If removing the year lost the day or the month letter, the fixed "dd MMM" format is used
    // instead.
    return out.contains(QLatin1Char('d')) && out.contains(QLatin1Char('M')) ? out : QStringLiteral("dd MMM");
}

} // namespace

QString phoneRowText(const _Entity& row)
{
    return labelled(label(row, phoneTypeLabels()), column(row, "data1"));
}

QString emailRowText(const _Entity& row)
{
    return labelled(label(row, emailTypeLabels()), column(row, "data1"));
}

QString dateRowText(const _Entity& row)
{
    return labelled(label(row, eventTypeLabels()), contactDateText(column(row, "data1")));
}

QDate yearlessDate(const QString& stored)
{
    // Matches both "--0517" and "--05-17"; an impossible day such as "--02-30" yields an invalid
    // QDate, which callers treat as no yearless date.
    static const QRegularExpression noYear(QStringLiteral("^--(\\d\\d)-?(\\d\\d)$"));
    const QRegularExpressionMatch match = noYear.match(stored);
    if (match.hasMatch())
        return QDate(kYearlessYear, match.captured(1).toInt(), match.captured(2).toInt());
    // Any other stored date counts as yearless only when it already lies in the placeholder year.
    const QDate date = dateFields(stored).date();
    return date.year() == kYearlessYear ? date : QDate();
}

QString contactDateText(const QString& stored)
{
    const QDate yearless = yearlessDate(stored);
    const QLocale locale = QLocale::system();
    if (yearless.isValid())
        return locale.toString(yearless, withoutYear(locale.dateFormat(QLocale::ShortFormat)));
    const QDate day = dateFields(stored).date();
    // A date other programs wrote in a form we cannot read ("14/3/1980") still says something.
    return day.isValid() ? locale.toString(day, QLocale::ShortFormat) : stored;
}

QString imRowText(const _Entity& row)
{
    QString protocol = column(row, "data6");
    // The custom protocol text comes first; otherwise the code in "data5" is used, with 0 reading
    // as Other.
    if (protocol.isEmpty())
        protocol = imProtocolLabels().value(fieldCode(row.values.value(QStringLiteral("data5"))));
    // Type code 1, handle "joe" and protocol code 4 give "Home:joe(Skype)".
    return QStringLiteral("%1:%2(%3)").arg(label(row, imTypeLabels()), column(row, "data1"), protocol);
}

QString organizationRowText(const _Entity& row)
{
    QStringList parts;
    // With "data4" "Engineer", "data1" "Acme", no "data5" and type code 1, the result is
    // "Work:Engineer Acme".
    for (const char* name : {"data4", "data5", "data1"}) {
        const QString part = column(row, name);
        if (!part.isEmpty())
            parts << part;
    }
    return labelled(label(row, organizationTypeLabels()), parts.join(QLatin1Char(' ')).trimmed());
}

QString relationRowText(const _Entity& row)
{
    return labelled(label(row, relationTypeLabels()), column(row, "data1"));
}

QString websiteRowText(const _Entity& row)
{
    return labelled(label(row, websiteTypeLabels()), column(row, "data1"));
}

QString noteRowText(const _Entity& row)
{
    return column(row, "data1");
}

_AddressText addressRowText(const _Entity& row)
{
    const QString text = postalAddressText(row);
    // An empty address gives no lines rather than one empty line, because splitting the empty text
    // would yield a single empty part.
    return {label(row, postalTypeLabels()), text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'))};
}

} // namespace pim
