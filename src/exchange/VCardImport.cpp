#include "VCardImport.h"

#include <ContactOps.h>
#include <EntityType.h>

#include <QDateTime>

#include <stdexcept>

namespace {

// The property name without its group prefix ("item1.TEL" is TEL), in upper case.
QString baseName(const _VCardProperty& property)
{
    return property.name.mid(property.name.lastIndexOf(QLatin1Char('.')) + 1).toUpper();
}

// The TYPE parameter's value, whole and in lower case; empty when there is none.
QString typeValue(const _VCardProperty& property)
{
    for (auto it = property.params.cbegin(); it != property.params.cend(); ++it) {
        if (it.key().compare(QLatin1String("TYPE"), Qt::CaseInsensitive) == 0)
            return it.value().toLower();
    }
    return QString();
}

QString text(const _VCardProperty& property)
{
    return vcard_unescape_text(vcard_decode_charset(property));
}

// The code of TYPE in a table of values indexed by code; FALLBACK when it names none.
int codeOf(const QString& type, std::initializer_list<std::pair<const char*, int>> table, int fallback)
{
    for (const auto& [name, code] : table) {
        if (type == QLatin1String(name))
            return code;
    }
    return fallback;
}

int phoneCode(const QString& type)
{
    return codeOf(type,
                  {{"home,voice", 1},
                   {"cell", 2},
                   {"work,voice", 3},
                   {"work,fax", 4},
                   {"home,fax", 5},
                   {"pager", 6},
                   {"car", 9},
                   {"isdn", 11},
                   {"fax", 13}},
                  2);
}

int imProtocolCode(const QString& type)
{
    return codeOf(type,
                  {{"aim", 1},
                   {"msn", 2},
                   {"yahoo", 3},
                   {"skype", 4},
                   {"qq", 5},
                   {"googletalk", 6},
                   {"icq", 7},
                   {"jabber", 8},
                   {"netmetting", 9},
                   {"gadugadu", 10},
                   {"facebook", 11}},
                  0);
}

int relationCode(const QString& type)
{
    return codeOf(type,
                  {{"assistant", 1},
                   {"brother", 2},
                   {"child", 3},
                   {"dompartner", 4},
                   {"father", 5},
                   {"friend", 6},
                   {"manager", 7},
                   {"mother", 8},
                   {"parent", 9},
                   {"partner", 10},
                   {"ref", 11},
                   {"relative", 12},
                   {"sister", 13},
                   {"spouse", 14}},
                  0);
}

int websiteCode(const QString& type)
{
    return codeOf(type, {{"homepage", 1}, {"blog", 2}, {"profile", 3}, {"home", 4}, {"work", 5}, {"ftp", 6}}, 0);
}

// A date as a date-time (extended ISO 8601, or the basic form 19850412); other text stays text.
QVariant dateValue(const QString& value)
{
    const QDateTime extended = QDateTime::fromString(value, Qt::ISODate);
    if (extended.isValid())
        return extended;
    const QDate basic = QDate::fromString(value, QStringLiteral("yyyyMMdd"));
    if (basic.isValid())
        return basic.startOfDay();
    return value;
}

pim::_Entity& firstRow(pim::_Contact& contact, int type)
{
    QList<pim::_Entity>& rows = contact.entities[type];
    if (rows.isEmpty())
        rows.append(pim::_Entity());
    return rows.first();
}

pim::_Entity& newRow(pim::_Contact& contact, int type)
{
    QList<pim::_Entity>& rows = contact.entities[type];
    rows.append(pim::_Entity());
    return rows.last();
}

// Components FIRST.. of a structured value into COLUMNS, each only when it exists.
void putComponents(pim::_Entity& row, const QStringList& components, int first,
                   std::initializer_list<const char*> columns)
{
    int k = first;
    for (const char* column : columns) {
        if (k - 1 < components.size())
            row.values.insert(QLatin1String(column), components.at(k - 1));
        ++k;
    }
}

} // namespace

void VCardImport::load(const QString& path)
{
    m_cards.clear();
    m_position = 0;
    _VCardParseError error;
    QList<VCardPropertyList> cards = vcard_parse(readWholeFile(path), &error);
    if (error.line != 0)
        throw std::runtime_error(QStringLiteral("vCard line %1: %2.").arg(error.line).arg(error.reason).toStdString());
    if (error.openCardLine != 0)
        throw std::runtime_error(QStringLiteral("vCard line %1: the card that begins here never ends.")
                                     .arg(error.openCardLine)
                                     .toStdString());
    m_cards = std::move(cards);
}

int VCardImport::count()
{
    return int(m_cards.size());
}

bool VCardImport::hasNext()
{
    return m_position < m_cards.size();
}

pim::_Contact VCardImport::next()
{
    return convert(m_cards.at(m_position++));
}

pim::_Contact VCardImport::convert(const VCardPropertyList& card)
{
    using namespace pim;
    _Contact contact;
    QString formattedName;
    for (const _VCardProperty& property : card) {
        const QString name = baseName(property);
        if (name == QLatin1String("N")) {
            _Entity& row = firstRow(contact, ENTITY_NAME);
            putComponents(row, vcard_split_values(property), 1, {"data3", "data2", "data4", "data5", "data6"});
            contact.fullName = pim::fullName(row);
            row.values.insert(QStringLiteral("data1"), contact.fullName);
        } else if (name == QLatin1String("FN")) {
            formattedName = text(property);
        } else if (name == QLatin1String("PHOTO")) {
            firstRow(contact, ENTITY_PHOTO).values.insert(QStringLiteral("data15"), property.value);
        } else if (name == QLatin1String("TEL")) {
            _Entity& row = newRow(contact, ENTITY_PHONE);
            row.values.insert(QStringLiteral("data1"), text(property));
            row.values.insert(QStringLiteral("data2"), phoneCode(typeValue(property)));
        } else if (name == QLatin1String("EMAIL")) {
            _Entity& row = newRow(contact, ENTITY_EMAIL);
            row.values.insert(QStringLiteral("data1"), text(property));
            row.values.insert(QStringLiteral("data2"), 1);
        } else if (name == QLatin1String("NICKNAME")) {
            firstRow(contact, ENTITY_NICKNAME).values.insert(QStringLiteral("data1"), text(property));
        } else if (name == QLatin1String("BDAY") || name == QLatin1String("X-EVENT")) {
            _Entity& row = newRow(contact, ENTITY_EVENT);
            row.values.insert(QStringLiteral("data1"), dateValue(text(property)));
            const int code = name == QLatin1String("BDAY") ? 3 : (typeValue(property) == QLatin1String("anniversary"));
            row.values.insert(QStringLiteral("data2"), code);
        } else if (name == QLatin1String("CATEGORIES")) {
            firstRow(contact, ENTITY_GROUP).values.insert(QStringLiteral("data2"), text(property));
        } else if (name == QLatin1String("X-IM")) {
            _Entity& row = newRow(contact, ENTITY_IM);
            row.values.insert(QStringLiteral("data2"), 1);
            row.values.insert(QStringLiteral("data1"), text(property));
            if (const int protocol = imProtocolCode(typeValue(property)))
                row.values.insert(QStringLiteral("data5"), protocol);
        } else if (name == QLatin1String("NOTE")) {
            firstRow(contact, ENTITY_NOTE).values.insert(QStringLiteral("data1"), text(property));
        } else if (name == QLatin1String("ORG")) {
            putComponents(firstRow(contact, ENTITY_ORGANIZATION), vcard_split_values(property), 1, {"data1", "data5"});
        } else if (name == QLatin1String("TITLE")) {
            firstRow(contact, ENTITY_ORGANIZATION).values.insert(QStringLiteral("data4"), text(property));
        } else if (name == QLatin1String("X-REL")) {
            _Entity& row = newRow(contact, ENTITY_RELATION);
            row.values.insert(QStringLiteral("data1"), text(property));
            row.values.insert(QStringLiteral("data2"), relationCode(typeValue(property)));
        } else if (name == QLatin1String("ADR")) {
            _Entity& row = newRow(contact, ENTITY_POSTAL);
            putComponents(row, vcard_split_values(property), 3, {"data4", "data7", "data8", "data9", "data10"});
            const QString type = typeValue(property);
            row.values.insert(QStringLiteral("data2"),
                              type == QLatin1String("home") ? 1 : (type == QLatin1String("work") ? 2 : 0));
            row.values.insert(QStringLiteral("data1"), pim::postalAddressText(row));
        } else if (name == QLatin1String("URL")) {
            _Entity& row = newRow(contact, ENTITY_WEBSITE);
            row.values.insert(QStringLiteral("data1"), text(property));
            row.values.insert(QStringLiteral("data2"), websiteCode(typeValue(property)));
        }
    }
    // Company cards write an empty N, and a contact without a name row is exported without one:
    // their FN is the name.
    if (contact.fullName.isEmpty() && !formattedName.trimmed().isEmpty()) {
        contact.fullName = formattedName;
        firstRow(contact, ENTITY_NAME).values.insert(QStringLiteral("data1"), formattedName);
    }
    return contact;
}
