#include "TxtExport.h"

#include "ContactColumns.h"

TxtExport::TxtExport(const QString& path, const QList<pim::_Contact>* contacts) : AbsTextExport(path, contacts) {}

int TxtExport::columnWidth(const QString& numbered)
{
    int number = 1;
    const QString label = unnumberedColumn(numbered, &number);
    static const QStringList fixed = {QStringLiteral("Prefix"),      QStringLiteral("First Name"),
                                      QStringLiteral("Middle Name"), QStringLiteral("Last Name"),
                                      QStringLiteral("Suffix"),      QStringLiteral("Nickname"),
                                      QStringLiteral("Category"),    QStringLiteral("Company"),
                                      QStringLiteral("Department"),  QStringLiteral("Job Title")};
    if (fixed.contains(label) || label.startsWith(QLatin1String("Tel:")) || label.startsWith(QLatin1String("Email:")))
        return 25;
    if (label.startsWith(QLatin1String("Date:")))
        return 20;
    if (label.startsWith(QLatin1String("Addr:")))
        return label.endsWith(QLatin1String(":Street")) ? 50 : 25;
    if (label.startsWith(QLatin1String("IM:")) || label.startsWith(QLatin1String("Rel:")))
        return 25;
    if (label.startsWith(QLatin1String("Url:")))
        return 60;
    if (label == QLatin1String("Notes"))
        return 100;
    return 25;
}

QByteArray TxtExport::writeHeader(const QStringList& labels)
{
    QString line;
    m_widths.clear();
    for (const QString& label : labels) {
        m_widths << columnWidth(label);
        line += label.leftJustified(m_widths.last());
    }
    return (line + QStringLiteral("\r\n")).toUtf8();
}

QByteArray TxtExport::writeRow(const QString* values, int count)
{
    QString line;
    for (int i = 0; i < count; ++i) {
        QString value = values[i];
        value.replace(u'\r', u' ').replace(u'\n', u' ');
        line += value.leftJustified(i < m_widths.size() ? m_widths.at(i) : 0);
    }
    return (line + QStringLiteral("\r\n")).toUtf8();
}
