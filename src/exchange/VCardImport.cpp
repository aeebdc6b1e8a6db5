#include "VCardImport.h"

#include "VCardTypes.h"

#include <ContactOps.h>
#include <EntityType.h>
#include <FieldMaps.h>

#include <QHash>

#include <stdexcept>

namespace {

// The property name without its group prefix ("item1.TEL" is TEL), in upper case.
QString baseName(const _VCardProperty& property)
{
    return property.name.mid(property.name.lastIndexOf(QLatin1Char('.')) + 1).toUpper();
}

QString text(const _VCardProperty& property)
{
    return vcard_unescape_text(vcard_decode_charset(property));
}

int typeCode(VCardTypeKind kind, const _VCardProperty& property)
{
    return vcard_type_code(kind, vcard_type_words(property));
}

// The group of a property ("item1" of "item1.TEL"), in lower case; empty without one.
QString groupOf(const _VCardProperty& property)
{
    const qsizetype dot = property.name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : property.name.left(dot).toLower();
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
    // The labelled row each grouped property made, and the custom labels (X-ABLabel) of the groups.
    QHash<QString, std::pair<int, qsizetype>> groupRows;
    QHash<QString, QString> groupLabels;
    for (const _VCardProperty& property : card) {
        const QString name = baseName(property);
        int madeType = 0;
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
            _Entity& row = newRow(contact, madeType = ENTITY_PHONE);
            row.values.insert(QStringLiteral("data1"), text(property));
            row.values.insert(QStringLiteral("data2"), typeCode(VCardTypeKind::Phone, property));
        } else if (name == QLatin1String("EMAIL")) {
            _Entity& row = newRow(contact, madeType = ENTITY_EMAIL);
            row.values.insert(QStringLiteral("data1"), text(property));
            row.values.insert(QStringLiteral("data2"), typeCode(VCardTypeKind::Email, property));
        } else if (name == QLatin1String("NICKNAME")) {
            firstRow(contact, ENTITY_NICKNAME).values.insert(QStringLiteral("data1"), text(property));
        } else if (name == QLatin1String("BDAY") || name == QLatin1String("X-EVENT")) {
            _Entity& row = newRow(contact, madeType = ENTITY_EVENT);
            row.values.insert(QStringLiteral("data1"), pim::dateFieldValue(text(property)));
            const int code = name == QLatin1String("BDAY") ? 3 : typeCode(VCardTypeKind::Event, property);
            row.values.insert(QStringLiteral("data2"), code);
        } else if (name == QLatin1String("CATEGORIES")) {
            firstRow(contact, ENTITY_GROUP).values.insert(QStringLiteral("data2"), text(property));
        } else if (name == QLatin1String("X-IM")) {
            _Entity& row = newRow(contact, madeType = ENTITY_IM);
            const QSet<QString> words = vcard_type_words(property);
            row.values.insert(QStringLiteral("data2"), vcard_type_code(VCardTypeKind::ImLabel, words));
            row.values.insert(QStringLiteral("data1"), text(property));
            if (const int protocol = vcard_type_code(VCardTypeKind::ImProtocol, words))
                row.values.insert(QStringLiteral("data5"), protocol);
        } else if (name == QLatin1String("NOTE")) {
            firstRow(contact, ENTITY_NOTE).values.insert(QStringLiteral("data1"), text(property));
        } else if (name == QLatin1String("ORG")) {
            putComponents(firstRow(contact, ENTITY_ORGANIZATION), vcard_split_values(property), 1, {"data1", "data5"});
        } else if (name == QLatin1String("TITLE")) {
            firstRow(contact, ENTITY_ORGANIZATION).values.insert(QStringLiteral("data4"), text(property));
        } else if (name == QLatin1String("X-REL")) {
            _Entity& row = newRow(contact, madeType = ENTITY_RELATION);
            row.values.insert(QStringLiteral("data1"), text(property));
            row.values.insert(QStringLiteral("data2"), typeCode(VCardTypeKind::Relation, property));
        } else if (name == QLatin1String("ADR")) {
            _Entity& row = newRow(contact, madeType = ENTITY_POSTAL);
            putComponents(row, vcard_split_values(property), 3, {"data4", "data7", "data8", "data9", "data10"});
            row.values.insert(QStringLiteral("data2"), typeCode(VCardTypeKind::Postal, property));
            row.values.insert(QStringLiteral("data1"), pim::postalAddressText(row));
        } else if (name == QLatin1String("URL")) {
            _Entity& row = newRow(contact, madeType = ENTITY_WEBSITE);
            row.values.insert(QStringLiteral("data1"), text(property));
            row.values.insert(QStringLiteral("data2"), typeCode(VCardTypeKind::Website, property));
        } else if (name == QLatin1String("X-ABLABEL")) {
            groupLabels.insert(groupOf(property), text(property));
        }
        const QString group = groupOf(property);
        if (madeType != 0 && !group.isEmpty())
            groupRows.insert(group, {madeType, contact.entities.value(madeType).size() - 1});
    }
    // A label of the form _$!<Home>!$_ names a label of the row's own (or none): no custom text.
    for (auto label = groupLabels.cbegin(); label != groupLabels.cend(); ++label) {
        const auto row = groupRows.constFind(label.key());
        if (row == groupRows.constEnd() || label.value().isEmpty() ||
            (label.value().startsWith(QLatin1String("_$!<")) && label.value().endsWith(QLatin1String(">!$_"))))
            continue;
        contact.entities[row->first][row->second].values.insert(QStringLiteral("data3"), label.value());
    }
    // Company cards write an empty N, and a contact without a name row is exported without one:
    // their FN is the name.
    if (contact.fullName.isEmpty() && !formattedName.trimmed().isEmpty()) {
        contact.fullName = formattedName;
        firstRow(contact, ENTITY_NAME).values.insert(QStringLiteral("data1"), formattedName);
    }
    return contact;
}
