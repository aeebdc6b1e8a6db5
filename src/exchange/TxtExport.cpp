/*
 * Writes contacts as a padded text table through the AbsTextExport base, which supplies the header
 * labels and each row's values. writeHeader must run before writeRow: it stores the labels and
 * fixes every column's width from a scan of all contacts' cells, and writeRow pads by those stored
 * widths. cellText is the single rule for how a value appears, used both when measuring and when
 * writing, so measured and written lengths agree.
 */
#include "TxtExport.h"

#include "ContactColumns.h"

#include <ContactRowText.h>

#include <QHash>

namespace {

// The characters a text holds as a reader counts them: a pair of surrogates is one.
int characters(const QString& text)
{
    // Low surrogates are skipped, so "a" followed by an emoji (three UTF-16 units) counts as two.
    int count = 0;
    for (const QChar c : text)
        count += c.isLowSurrogate() ? 0 : 1;
    return count;
}

QString padded(const QString& text, int width)
{
    // qMax keeps a text longer than its width whole: padded("Tel", 5) is "Tel  ",
    // padded("Telephone", 5) stays "Telephone".
    return text + QString(qMax(0, width - characters(text)), u' ');
}

} // namespace

TxtExport::TxtExport(const QString& path, const QList<pim::_Contact>* contacts) : AbsTextExport(path, contacts) {}

int TxtExport::columnWidth(const QString& numbered)
{
    int number = 1;
    // Only the label without its number is matched below; the number itself is not used.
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

QString TxtExport::cellText(const QString& label, const QString& value)
{
    QString text = value;
    text.replace(u'\r', u' ').replace(u'\n', u' ');
    if (label.startsWith(QLatin1String("Date:")) && pim::yearlessDate(text).isValid())
        return pim::contactDateText(text);
    return text;
}

QByteArray TxtExport::writeHeader(const QStringList& labels)
{
    m_labels = labels;
    m_widths.clear();
    QHash<QString, int> longest;
    for (const QString& label : labels)
        longest.insert(label, characters(label));
    for (const pim::_Contact& contact : contacts()) {
        for (const auto& [label, value] : contactColumns(contact)) {
            int& width = longest[label];
            width = qMax(width, characters(cellText(label, value)));
        }
    }
    QString line;
    for (const QString& label : labels) {
        // For example, a Notes column whose longest cell has 120 characters gets max(100, 121) =
        // 121; a phone column whose cells have at most 12 characters gets 25.
        m_widths << qMax(columnWidth(label), longest.value(label) + 1);
        line += padded(label, m_widths.last());
    }
    return (line + QStringLiteral("\r\n")).toUtf8();
}

QByteArray TxtExport::writeRow(const QString* values, int count)
{
    QString line;
    for (int i = 0; i < count; ++i) {
        const QString label = m_labels.value(i);
        // A value past the last header column gets width 0 and is written unpadded; before
        // writeHeader has run, every width is 0.
        line += padded(cellText(label, values[i]), i < m_widths.size() ? m_widths.at(i) : 0);
    }
    return (line + QStringLiteral("\r\n")).toUtf8();
}
