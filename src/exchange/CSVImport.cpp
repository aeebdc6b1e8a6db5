/*
 * Reads a contact CSV file into contacts. load decodes the whole file and splits it into records
 * whose fields are offsets into the decoded text or entries in a side list. It also maps each
 * header title once, through a static table of known titles, to a column entry and a row key. next
 * builds one contact per record: it gathers non-empty values into data rows by key, finishes
 * names, addresses, messaging rows and dates, and names a record that has no name by its company.
 * Call load first, then next only while hasNext is true.
 */
#include "CSVImport.h"

#include "ContactColumns.h"
#include "CsvReading.h"
#include "VCardCodec.h"

#include <ContactLabels.h>
#include <ContactOps.h>
#include <EntityType.h>
#include <FieldMaps.h>

#include <QCoreApplication>
#include <QHash>
#include <QMap>

#include <algorithm>
#include <stdexcept>

namespace {

using Table = QHash<QString, _CsvColumnEntry>;

const QString kData1 = QStringLiteral("data1");
const QString kData2 = QStringLiteral("data2");

// Adds one title per label, prefix + label + suffix, and each entry takes the label's map key as
// its code, so "Tel:" and the label "Work" give "Tel:Work".
void addComposed(Table& table, const QString& prefix, const QMap<int, QString>& labels, int type,
                 const QString& typeColumn, const QString& valueColumn, const QString& suffix = QString())
{
    for (auto label = labels.cbegin(); label != labels.cend(); ++label)
        table.insert(prefix + label.value() + suffix, _CsvColumnEntry(type, label.key(), typeColumn, valueColumn));
}

// Each title maps to one entry: QHash::insert replaces an earlier entry with the same title, so a
// title added twice keeps the later one.
Table buildTable()
{
    using namespace pim;
    Table table;
    const auto add = [&table](const QString& title, int type, int code, const QString& typeColumn,
                              const QString& valueColumn, int number = 1) {
        table.insert(title, _CsvColumnEntry(type, code, typeColumn, valueColumn, number));
    };
    const QString none;

    // The program's own export: fixed titles, then the labelled ones. "Full Name" names a contact
    // that has no name parts.
    add("Full Name", ENTITY_NAME, 0, none, kData1);
    add("Prefix", ENTITY_NAME, 0, none, "data5");
    add("First Name", ENTITY_NAME, 0, none, kData2);
    add("Middle Name", ENTITY_NAME, 0, none, "data4");
    add("Last Name", ENTITY_NAME, 0, none, "data3");
    add("Suffix", ENTITY_NAME, 0, none, "data6");
    add("Nickname", ENTITY_NICKNAME, 1, none, kData1);
    add("Category", ENTITY_GROUP, 0, none, kData2);
    add("Notes", ENTITY_NOTE, 0, none, kData1);
    add("Company", ENTITY_ORGANIZATION, 0, kData2, kData1);
    add("Department", ENTITY_ORGANIZATION, 0, kData2, "data5");
    add("Job Title", ENTITY_ORGANIZATION, 0, kData2, "data4");

    addComposed(table, "Tel:", phoneTypeLabels(), ENTITY_PHONE, kData2, kData1);
    addComposed(table, "Email:", emailTypeLabels(), ENTITY_EMAIL, kData2, kData1);
    addComposed(table, "Date:", eventTypeLabels(), ENTITY_EVENT, kData2, kData1);
    addComposed(table, "IM:", imProtocolLabels(), ENTITY_IM, "data5", kData1);
    addComposed(table, "Rel:", relationTypeLabels(), ENTITY_RELATION, kData2, kData1);
    // Adds five titles per postal label, each sending its part to its own column of the same row,
    // so "Addr:" + label + ":City" fills data7.
    for (const auto& [part, column] :
         {std::pair{":Street", "data4"}, std::pair{":City", "data7"}, std::pair{":State", "data8"},
          std::pair{":Postcode", "data9"}, std::pair{":Country", "data10"}})
        addComposed(table, "Addr:", postalTypeLabels(), ENTITY_POSTAL, kData2, QLatin1String(column),
                    QLatin1String(part));
    addComposed(table, "Url:", websiteTypeLabels(), ENTITY_WEBSITE, kData2, kData1);

    // Outlook.
    add("Title", ENTITY_NAME, 0, none, "data5");
    add("Web Page", ENTITY_WEBSITE, 1, kData2, kData1);
    add("Birthday", ENTITY_EVENT, 3, kData2, kData1);
    add("Anniversary", ENTITY_EVENT, 1, kData2, kData1);
    add("E-mail Address", ENTITY_EMAIL, 1, kData2, kData1);
    add("E-mail 2 Address", ENTITY_EMAIL, 2, kData2, kData1);
    add("E-mail 3 Address", ENTITY_EMAIL, 0, kData2, kData1);
    // "Home Phone 2" is a second number of its own.
    add("Home Phone 2", ENTITY_PHONE, 1, kData2, kData1, 2);
    const std::pair<const char*, int> phones[] = {{"Primary Phone", 12},
                                                  {"Home Phone", 1},
                                                  {"Mobile Phone", 2},
                                                  {"Pager", 6},
                                                  {"Company Main Phone", 10},
                                                  {"Business Phone", 3},
                                                  {"Business Phone 2", 17},
                                                  {"Business Fax", 4},
                                                  {"Assistant's Phone", 19},
                                                  {"Other Phone", 0},
                                                  {"Other Fax", 13},
                                                  {"Home Fax", 5},
                                                  {"Callback", 8},
                                                  {"Car Phone", 9},
                                                  {"ISDN", 11},
                                                  {"Radio Phone", 14},
                                                  {"TTY/TDD Phone", 16},
                                                  {"Telex", 15}};
    for (const auto& [title, code] : phones)
        add(title, ENTITY_PHONE, code, kData2, kData1);
    // The three street titles of one place share type, code, column and row number, so next joins
    // their values with a space in one data4.
    for (const auto& [where, code] : {std::pair{"Home", 1}, std::pair{"Business", 2}, std::pair{"Other", 0}}) {
        const QString w = QLatin1String(where);
        for (const char* street : {" Street", " Street 2", " Street 3"})
            add(w + QLatin1String(street), ENTITY_POSTAL, code, kData2, "data4");
        add(w + " City", ENTITY_POSTAL, code, kData2, "data7");
        add(w + " State", ENTITY_POSTAL, code, kData2, "data8");
        add(w + " Postal Code", ENTITY_POSTAL, code, kData2, "data9");
        add(w + " Country", ENTITY_POSTAL, code, kData2, "data10");
    }
    add("Spouse", ENTITY_RELATION, 14, kData2, kData1);
    add("Children", ENTITY_RELATION, 3, kData2, kData1);
    add("Manager's Name", ENTITY_RELATION, 7, kData2, kData1);
    add("Assistant's Name", ENTITY_RELATION, 1, kData2, kData1);
    add("Referred By", ENTITY_RELATION, 11, kData2, kData1);
    add("Categories", ENTITY_GROUP, 0, none, kData2);

    // Google.
    add("Given Name", ENTITY_NAME, 0, none, kData2);
    add("Additional Name", ENTITY_NAME, 0, none, "data4");
    add("Family Name", ENTITY_NAME, 0, none, "data3");
    add("Name Prefix", ENTITY_NAME, 0, none, "data5");
    add("Name Suffix", ENTITY_NAME, 0, none, "data6");
    add("E-mail 1 - Value", ENTITY_EMAIL, 1, kData2, kData1);
    return table;
}

// Whether a column writes its code. Other (0) is a label like any other, stored as the vCard import
// and the device readers store it; a messaging service of 0 and an organization's 0 are no code.
bool writesCode(const _CsvColumnEntry& entry)
{
    // No type column, as for name parts or notes, means no code is written.
    if (entry.typeColumn.isEmpty())
        return false;
    // Worked cases: "Other Phone" (code 0, data2, a phone) writes 0; "Company" (code 0, data2, an
    // organization) writes nothing; an "IM:" column with code 0 writes nothing, because its type
    // column is data5.
    return entry.code != 0 || (entry.typeColumn == kData2 && entry.type != pim::ENTITY_ORGANIZATION);
}

// A file in which no title is one the table knows is no contact file this reader can read (another
// program's table, a picture): refused, naming the first titles, rather than read as records
// without a name.
void refuseUnknownHeader(const QStringList& header)
{
    // An empty header, as from an empty file, is not refused, and load then yields no records. One
    // title with a non-zero type is enough to accept the file.
    if (header.isEmpty() ||
        std::any_of(header.cbegin(), header.cend(), [](const QString& t) { return CSVImport::mapColumn(t).type; }))
        return;
    QStringList shown;
    // At most three titles are shown, each with runs of blanks collapsed, cut to 40 characters and
    // with unprintable characters shown as '?'.
    for (const QString& title : header.mid(0, 3)) {
        QString printable;
        for (const QChar c : title.simplified().left(40))
            printable += c.isPrint() ? c : QChar(u'?');
        shown << QLatin1Char('"') + printable + QLatin1Char('"');
    }
    throw std::runtime_error(QCoreApplication::translate("CSVImport", "IDS_CSV_NO_KNOWN_COLUMN_%1")
                                 .arg(shown.join(QStringLiteral(", ")))
                                 .toStdString());
}

} // namespace

_CsvColumnEntry CSVImport::mapColumn(const QString& title)
{
    static const Table table = buildTable();
    // An exact match is tried first, so table titles that end in a number themselves, such as
    // "Business Phone 2" or "Home Street 2", keep their own entries.
    const auto exact = table.constFind(title);
    if (exact != table.constEnd())
        return *exact;
    int number = 1;
    // Otherwise a trailing number is split off, so "Tel:Work 2" looks up "Tel:Work" with number 2.
    // No number, a number of 1, or an unknown base gives the empty entry.
    const QString first = unnumberedColumn(title, &number);
    const auto numbered = table.constFind(first);
    if (number < 2 || numbered == table.constEnd())
        return _CsvColumnEntry();
    _CsvColumnEntry entry = *numbered;
    entry.number = number;
    return entry;
}

void CSVImport::load(const QString& path)
{
    // All state is cleared before the file is read, so a throw from reading, decoding or the
    // header check leaves none of an earlier file's records behind.
    m_header.clear();
    m_columns.clear();
    m_keys.clear();
    m_text.clear();
    m_fields.clear();
    m_recordStart.clear();
    m_owned.clear();
    m_position = 0;

    QString text = decodeTextFile(readWholeFile(path));

    QStringList header;
    std::vector<CsvFieldRef> fields;
    std::vector<qsizetype> recordStart;
    QStringList owned;
    CsvTextReader reader(text);
    // headerEnded is false for an empty text or for a header with no line break after it; in both
    // cases no records are read.
    const bool headerEnded = !reader.atEnd() && reader.readRecord(header);
    refuseUnknownHeader(header);
    if (headerEnded) {
        // About one record per line: grown once instead of by doubling. No more fields than
        // separators can be.
        const qsizetype lines = text.count(QLatin1Char('\n')) + 1;
        // For example, 100 lines under a 10-column header reserve 1000 fields, unless the text is
        // shorter than that, since every field but one needs a separator.
        fields.reserve(size_t(qMin(lines * header.size(), text.size() + 1)));
        recordStart.reserve(size_t(lines) + 1);
        for (;;) {
            const qsizetype start = qsizetype(fields.size());
            const bool ended = reader.readRecord(fields, owned);
            // Data that ends after a line break leaves one empty field: no record. A last record
            // without a line break is one.
            const bool emptyTail = !ended && qsizetype(fields.size()) == start + 1 && fields.back().start >= 0 &&
                                   fields.back().length == 0;
            if (emptyTail)
                fields.pop_back();
            else
                recordStart.push_back(start);
            if (!ended)
                break;
        }
    }
    // The closing entry ends the last record. With no records the vector holds only this entry,
    // and count() is 0.
    recordStart.push_back(qsizetype(fields.size()));

    m_header = header;
    for (const QString& title : m_header) {
        const _CsvColumnEntry entry = mapColumn(title);
        m_columns.append(entry);
        // The first row of a type and code keyed "3-1", later ones "3-1-2": each sorts right after
        // the one before.
        QString key = QStringLiteral("%1-%2").arg(entry.type).arg(entry.code);
        if (entry.number > 1)
            key += QStringLiteral("-%1").arg(entry.number);
        // Unknown titles get the key "0-0" and are skipped by next.
        m_keys.append(key);
    }
    // CsvFieldRef holds offsets rather than pointers, so the references still apply once the text
    // moves into m_text.
    m_text = std::move(text);
    m_fields = std::move(fields);
    m_recordStart = std::move(recordStart);
    m_owned = std::move(owned);
}

int CSVImport::count()
{
    return int(m_recordStart.size()) - 1;
}

bool CSVImport::hasNext()
{
    return m_position < count();
}

QStringView CSVImport::field(qsizetype row, qsizetype column) const
{
    // A column past the end of a short record reads as empty, the same as a blank field.
    const qsizetype index = m_recordStart[size_t(row)] + column;
    if (index >= m_recordStart[size_t(row) + 1])
        return {};
    const CsvFieldRef& ref = m_fields[size_t(index)];
    // A negative start names owned text: -1 is m_owned[0], and -2 is m_owned[1].
    if (ref.start < 0)
        return m_owned.at(-1 - ref.start);
    return QStringView(m_text).sliced(ref.start, ref.length);
}

pim::_Contact CSVImport::next()
{
    // Nothing here checks the position against count(), so hasNext() must be true before each
    // call.
    const qsizetype record = m_position++;
    // Ordered by the key's text, so "3-10" comes before "3-2".
    QMap<QString, pim::_Entity> rows;
    for (qsizetype i = 0; i < m_columns.size(); ++i) {
        const _CsvColumnEntry& entry = m_columns.at(i);
        // Unmapped columns and blank values add nothing, so a record with nothing but blanks gives
        // a contact with no rows.
        if (entry.type == 0)
            continue;
        const QStringView value = field(record, i);
        if (value.isEmpty())
            continue;
        pim::_Entity& row = rows[m_keys.at(i)];
        if (writesCode(entry))
            row.values.insert(entry.typeColumn, entry.code);
        QVariant& cell = row.values[entry.valueColumn];
        const QString before = cell.toString();
        // Values of one column under one key are joined with a space in header order, so "line
        // one" and "line two" give "line one line two".
        cell = before.isEmpty() ? value.toString() : before + QLatin1Char(' ') + value.toString();
    }

    pim::_Contact contact;
    for (auto it = rows.begin(); it != rows.end(); ++it) {
        // The type is the key's first part, so a numbered row goes into the same list as the first
        // row of its type and code, right after it in key order.
        const int type = it.key().section(QLatin1Char('-'), 0, 0).toInt();
        pim::_Entity& row = it.value();
        if (type == pim::ENTITY_NAME) {
            // The parts name the contact; a full name written alone stands when they name nothing.
            QString name = pim::fullName(row);
            if (name.isEmpty())
                name = pim::columnText(row, "data1");
            row.values.insert(kData1, name);
            // Only the first name row in key order names the contact; a numbered name row keeps
            // its own data1.
            if (contact.fullName.isEmpty())
                contact.fullName = name;
        } else if (type == pim::ENTITY_POSTAL) {
            row.values.insert(kData1, pim::postalAddressText(row));
        } else if (type == pim::ENTITY_IM) {
            // Every messaging row gets data2 = 1, whatever columns filled it.
            row.values.insert(kData2, 1);
        } else if (type == pim::ENTITY_EVENT && row.values.contains(kData1)) {
            row.values.insert(kData1, pim::dateFieldValue(row.values.value(kData1).toString()));
        }
        contact.entities[type].append(row);
    }
    // If a name row produced an empty name, fullName stays empty and nameCompanyCard does nothing,
    // because that row exists.
    if (contact.fullName.isEmpty())
        nameCompanyCard(contact);
    return contact;
}

void CSVImport::nameCompanyCard(pim::_Contact& contact)
{
    const auto organizations = contact.entities.find(pim::ENTITY_ORGANIZATION);
    if (contact.entities.contains(pim::ENTITY_NAME) || organizations == contact.entities.end())
        return;
    // Only the first organization row's company is used, and an empty company leaves the record
    // without a name.
    const QString company = pim::columnText(organizations->first(), "data1");
    if (company.isEmpty())
        return;
    // Named as the vCard import names a card by its FN alone; the organization row stays, as a
    // company card (N empty, FN and ORG the company) keeps it.
    contact.fullName = company;
    pim::_Entity name;
    name.values.insert(kData1, company);
    contact.entities.insert(pim::ENTITY_NAME, {name});
}
