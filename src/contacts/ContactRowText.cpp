#include "ContactRowText.h"

#include "ContactLabels.h"
#include "ContactOps.h"
#include "FieldMaps.h"

#include <QDateTime>
#include <QLocale>

namespace pim {

namespace {

QString column(const _Entity& row, const char* name)
{
    return fieldText(row.values.value(QLatin1String(name)));
}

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
    const QDateTime when = QDateTime::fromString(column(row, "data1"), Qt::ISODate);
    const QString date = when.isValid() ? QLocale::system().toString(when.date(), QLocale::ShortFormat) : QString();
    return labelled(label(row, eventTypeLabels()), date);
}

QString imRowText(const _Entity& row)
{
    QString protocol = column(row, "data6");
    if (protocol.isEmpty())
        protocol = imProtocolLabels().value(fieldCode(row.values.value(QStringLiteral("data5"))));
    return QStringLiteral("%1:%2(%3)").arg(label(row, imTypeLabels()), column(row, "data1"), protocol);
}

QString organizationRowText(const _Entity& row)
{
    QStringList parts;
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
    return {label(row, postalTypeLabels()), text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'))};
}

} // namespace pim
