/*
 * Turns contacts into rows of named text columns; writeHeader and writeRow encode the header and
 * the rows. begin walks every contact once to collect each column label any contact produces,
 * sorts the labels with columnLess and writes the header. exportItem then places each contact's
 * pairs at those column positions and leaves absent columns empty. end commits the file. Labels
 * come from rowColumns for each item row and are numbered by contactColumns when a contact has
 * several rows with the same label, so begin and exportItem must see the same contact list.
 */
#include "AbsTextExport.h"

#include "ContactColumns.h"

#include <ContactLabels.h>
#include <ContactOps.h>
#include <ContactRowText.h>
#include <EntityType.h>
#include <FieldMaps.h>

#include <QHash>
#include <QSet>

#include <algorithm>

namespace {

QString column(const pim::_Entity& row, const char* name)
{
    return pim::columnText(row, name);
}

QString labelOf(const pim::_Entity& row, const QMap<int, QString>& labels, const char* codeColumn = "data2")
{
    // Maps the row's stored type code in CODECOLUMN to its label. An unknown code gives an empty
    // label, so the column is just the prefix, such as "Tel:".
    return labels.value(pim::fieldCode(row.values.value(QLatin1String(codeColumn))));
}

QString addrColumn(const pim::_Entity& row, const char* part)
{
    // Example: a city column is "Addr:" plus the type label plus ":City". With an empty part it
    // becomes the single label that rowLabel uses for every part of one address.
    return QStringLiteral("Addr:") + labelOf(row, pim::postalTypeLabels()) + QLatin1String(part);
}

// What tells rows of one type apart in the columns: their type label ("Tel:Work"), or nothing.
QString rowLabel(int type, const pim::_Entity& row)
{
    // All columns of one postal row share one key, so the five parts of an address get the same
    // number.
    switch (type) {
    case pim::ENTITY_PHONE:
        return AbsTextExport::telColumn(row);
    case pim::ENTITY_EMAIL:
        return AbsTextExport::emailColumn(row);
    case pim::ENTITY_EVENT:
        return AbsTextExport::dateColumn(row);
    case pim::ENTITY_IM:
        return AbsTextExport::imColumn(row);
    case pim::ENTITY_RELATION:
        return AbsTextExport::relColumn(row);
    case pim::ENTITY_WEBSITE:
        return AbsTextExport::urlColumn(row);
    case pim::ENTITY_POSTAL:
        return addrColumn(row, "");
    default:
        return QString();
    }
}

} // namespace

AbsTextExport::AbsTextExport(const QString& path, const QList<pim::_Contact>* contacts)
    : m_file(path), m_contacts(contacts)
{
}

QString AbsTextExport::telColumn(const pim::_Entity& row)
{
    return QStringLiteral("Tel:") + labelOf(row, pim::phoneTypeLabels());
}

QString AbsTextExport::emailColumn(const pim::_Entity& row)
{
    return QStringLiteral("Email:") + labelOf(row, pim::emailTypeLabels());
}

QString AbsTextExport::dateColumn(const pim::_Entity& row)
{
    return QStringLiteral("Date:") + labelOf(row, pim::eventTypeLabels());
}

QString AbsTextExport::imColumn(const pim::_Entity& row)
{
    // IM rows are labelled by their protocol, read from data5, not by the type in data2.
    return QStringLiteral("IM:") + labelOf(row, pim::imProtocolLabels(), "data5");
}

QString AbsTextExport::relColumn(const pim::_Entity& row)
{
    return QStringLiteral("Rel:") + labelOf(row, pim::relationTypeLabels());
}

QString AbsTextExport::urlColumn(const pim::_Entity& row)
{
    return QStringLiteral("Url:") + labelOf(row, pim::websiteTypeLabels());
}

QString AbsTextExport::addrCountryColumn(const pim::_Entity& row)
{
    return addrColumn(row, ":Country");
}

QString AbsTextExport::addrStateColumn(const pim::_Entity& row)
{
    return addrColumn(row, ":State");
}

QString AbsTextExport::addrCityColumn(const pim::_Entity& row)
{
    return addrColumn(row, ":City");
}

QString AbsTextExport::addrStreetColumn(const pim::_Entity& row)
{
    return addrColumn(row, ":Street");
}

QString AbsTextExport::addrPostcodeColumn(const pim::_Entity& row)
{
    return addrColumn(row, ":Postcode");
}

QList<QPair<QString, QString>> AbsTextExport::rowColumns(int type, const pim::_Entity& row)
{
    QList<QPair<QString, QString>> pairs;
    // always adds the column even when its value is empty, so a phone row without a number still
    // takes a numbered slot. ifSet drops empty parts.
    const auto always = [&](const QString& label, const char* name) { pairs.append({label, column(row, name)}); };
    const auto ifSet = [&](const QString& label, const char* name) {
        const QString value = column(row, name);
        if (!value.isEmpty())
            pairs.append({label, value});
    };
    switch (type) {
    case pim::ENTITY_NAME:
        ifSet(QStringLiteral("Prefix"), "data5");
        ifSet(QStringLiteral("First Name"), "data2");
        ifSet(QStringLiteral("Middle Name"), "data4");
        ifSet(QStringLiteral("Last Name"), "data3");
        ifSet(QStringLiteral("Suffix"), "data6");
        break;
    case pim::ENTITY_PHONE:
        always(telColumn(row), "data1");
        break;
    case pim::ENTITY_EMAIL:
        always(emailColumn(row), "data1");
        break;
    case pim::ENTITY_NICKNAME:
        always(QStringLiteral("Nickname"), "data1");
        break;
    case pim::ENTITY_EVENT:
        // Events go through dateText, so a stored day with the placeholder year is written as
        // --MM-dd.
        pairs.append({dateColumn(row), dateText(column(row, "data1"))});
        break;
    case pim::ENTITY_GROUP:
        // Group rows take their category text from data2.
        always(QStringLiteral("Category"), "data2");
        break;
    case pim::ENTITY_IM:
        always(imColumn(row), "data1");
        break;
    case pim::ENTITY_NOTE:
        always(QStringLiteral("Notes"), "data1");
        break;
    case pim::ENTITY_ORGANIZATION:
        ifSet(QStringLiteral("Company"), "data1");
        ifSet(QStringLiteral("Department"), "data5");
        ifSet(QStringLiteral("Job Title"), "data4");
        break;
    case pim::ENTITY_RELATION:
        always(relColumn(row), "data1");
        break;
    case pim::ENTITY_POSTAL:
        ifSet(addrCountryColumn(row), "data10");
        ifSet(addrStateColumn(row), "data8");
        ifSet(addrCityColumn(row), "data7");
        ifSet(addrStreetColumn(row), "data4");
        ifSet(addrPostcodeColumn(row), "data9");
        break;
    case pim::ENTITY_WEBSITE:
        always(urlColumn(row), "data1");
        break;
    default:
        break;
    }
    return pairs;
}

QString AbsTextExport::dateText(const QString& stored)
{
    // The phone's placeholder year is no year: written as a vCard writes such a date, which the
    // CSV import reads back to the same stored day.
    const QDate yearless = pim::yearlessDate(stored);
    // A date that yearlessDate accepts becomes, for example, "--03-14". Any other text, valid or
    // not, is written unchanged.
    return yearless.isValid() ? yearless.toString(QStringLiteral("--MM-dd")) : stored;
}

QList<QPair<QString, QString>> AbsTextExport::contactColumns(const pim::_Contact& contact)
{
    QList<QPair<QString, QString>> pairs;
    // Counts rows per type and label, so a second work phone gets a numbered column of its own
    // instead of overwriting the first.
    QHash<QString, int> rowsOfLabel;
    bool named = false;
    QString company;
    for (auto type = contact.entities.cbegin(); type != contact.entities.cend(); ++type) {
        for (const pim::_Entity& row : *type) {
            const QList<QPair<QString, QString>> columns = rowColumns(type.key(), row);
            if (columns.isEmpty())
                continue;
            // The key joins the type with the row label. Two nickname rows are numbered 1 and 2,
            // while a note row, whose label is also empty, still starts at 1.
            const int number = ++rowsOfLabel[QString::number(type.key()) + u'|' + rowLabel(type.key(), row)];
            for (const auto& pair : columns) {
                pairs.append({numberedColumn(pair.first, number), pair.second});
                // Only the first organization row's company counts as the card's company.
                if (number == 1 && pair.first == QLatin1String("Company"))
                    company = pair.second;
            }
            // A name row counts only if it gave at least one part, because rows with no columns
            // were skipped above.
            named = named || type.key() == pim::ENTITY_NAME;
        }
    }
    // A contact without name parts is named by its full name alone. A company card (the full name
    // is its company) travels as its company, which the import reads back as the card's name;
    // any other such name has a column of its own, or it would come back as its company's.
    if (!named && !contact.fullName.isEmpty() && contact.fullName != company)
        pairs.append({QStringLiteral("Full Name"), contact.fullName});
    return pairs;
}

int AbsTextExport::columnOrder(const QString& numbered)
{
    int number = 1;
    const QString label = unnumberedColumn(numbered, &number);
    // Lower ranks come first: full name, then name parts, nickname and category, then
    // organization. Kinds with type labels rank in hundreds, notes at 800, and unknown labels last
    // at 1000.
    static const QMap<QString, int> fixed = {
        {QStringLiteral("Full Name"), 5},    {QStringLiteral("Prefix"), 10},    {QStringLiteral("First Name"), 20},
        {QStringLiteral("Middle Name"), 30}, {QStringLiteral("Last Name"), 40}, {QStringLiteral("Suffix"), 50},
        {QStringLiteral("Nickname"), 51},    {QStringLiteral("Category"), 60},  {QStringLiteral("Company"), 70},
        {QStringLiteral("Department"), 80},  {QStringLiteral("Job Title"), 90}, {QStringLiteral("Notes"), 800}};
    const auto it = fixed.constFind(label);
    if (it != fixed.constEnd())
        return *it;
    if (label.startsWith(QLatin1String("Tel:")))
        return 100;
    if (label.startsWith(QLatin1String("Email:")))
        return 200;
    if (label.startsWith(QLatin1String("Date:")))
        return 300;
    // The address parts keep a fixed order within each address label. An Addr: label without a
    // known part sorts last.
    if (label.startsWith(QLatin1String("Addr:"))) {
        static const char* const parts[] = {":Country", ":State", ":City", ":Street", ":Postcode"};
        for (int i = 0; i < 5; ++i) {
            if (label.endsWith(QLatin1String(parts[i])))
                return 401 + i;
        }
        return 1000;
    }
    if (label.startsWith(QLatin1String("IM:")))
        return 500;
    if (label.startsWith(QLatin1String("Rel:")))
        return 600;
    if (label.startsWith(QLatin1String("Url:")))
        return 700;
    return 1000;
}

bool AbsTextExport::columnLess(const QString& a, const QString& b)
{
    const int rankA = columnOrder(a);
    const int rankB = columnOrder(b);
    // Example: "Tel:Work" (rank 100) sorts before "Email:Home" (rank 200), whatever their text.
    if (rankA != rankB)
        return rankA < rankB;
    // Columns of one rank by label, so a file's column order never depends on hashing; a numbered
    // label right after its first.
    int numberA = 1;
    int numberB = 1;
    const QString labelA = unnumberedColumn(a, &numberA);
    const QString labelB = unnumberedColumn(b, &numberB);
    return labelA != labelB ? labelA < labelB : numberA < numberB;
}

void AbsTextExport::begin()
{
    m_file.open();
    QSet<QString> seen;
    QStringList labels;
    for (const pim::_Contact& contact : *m_contacts) {
        for (const auto& pair : contactColumns(contact)) {
            // Each label is kept once, in first-seen order. Only the sort below fixes the column
            // order.
            if (!seen.contains(pair.first)) {
                seen.insert(pair.first);
                labels << pair.first;
            }
        }
    }
    std::sort(labels.begin(), labels.end(), columnLess);
    m_columnIndex.clear();
    for (int i = 0; i < labels.size(); ++i)
        m_columnIndex.insert(labels.at(i), i);
    m_file.write(writeHeader(labels));
}

void AbsTextExport::exportItem(const pim::_Contact& contact)
{
    // One slot per header column. A label missing from the header is dropped, so begin must have
    // seen the same contacts.
    QList<QString> values(m_columnIndex.size());
    for (const auto& pair : contactColumns(contact)) {
        const auto at = m_columnIndex.constFind(pair.first);
        if (at != m_columnIndex.constEnd())
            values[*at] = pair.second;
    }
    m_file.write(writeRow(values.constData(), int(values.size())));
}

void AbsTextExport::end()
{
    // Only end commits m_file; a run that stops earlier never reaches the commit.
    m_file.commit();
}
