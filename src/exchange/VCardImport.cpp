#include "VCardImport.h"

#include "VCardTypes.h"

#include <ContactOps.h>
#include <EntityType.h>
#include <FieldMaps.h>

#include <QHash>

#include <algorithm>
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

// The parameter NAME, whatever the letter case of its name.
QMap<QString, QString>::const_iterator parameter(const _VCardProperty& property, QLatin1String name)
{
    auto it = property.params.cbegin();
    while (it != property.params.cend() && it.key().compare(name, Qt::CaseInsensitive) != 0)
        ++it;
    return it;
}

// The picture a PHOTO holds: the bytes of a BASE64 value, or of a "data:" link (vCard 4.0); empty
// for a link to a picture elsewhere, any other text and an empty value.
QByteArray pictureBytes(const _VCardProperty& property)
{
    // As the codec decoded it: ENCODING=b or BASE64, or vCard 2.1's bare BASE64.
    const auto encoding = parameter(property, QLatin1String("ENCODING"));
    const QString scheme = encoding != property.params.cend() ? *encoding : QString();
    if (scheme.compare(QLatin1String("b"), Qt::CaseInsensitive) == 0 ||
        scheme.compare(QLatin1String("BASE64"), Qt::CaseInsensitive) == 0 ||
        parameter(property, QLatin1String("BASE64")) != property.params.cend())
        return property.value;
    const QByteArray link = property.value.trimmed();
    if (!link.left(5).toLower().startsWith("data:"))
        return QByteArray();
    const qsizetype comma = link.indexOf(',');
    if (comma < 0)
        return QByteArray();
    QByteArray header = link.mid(5, comma - 5).toLower();
    // A text value's escaped comma ("base64\,") as some writers put it.
    if (header.endsWith('\\'))
        header.chop(1);
    QByteArray payload = link.mid(comma + 1);
    if (!header.endsWith(";base64"))
        return QByteArray::fromPercentEncoding(payload);
    payload.replace(' ', QByteArray()).replace('\t', QByteArray());
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(payload, QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? *decoded : QByteArray();
}

// A number as vCard 4.0 writes it, a "tel:" link, without its scheme.
QString phoneNumber(const QString& value)
{
    return value.startsWith(QLatin1String("tel:"), Qt::CaseInsensitive) ? value.mid(4) : value;
}

// True for a property with nothing to store, as phones write one for each unused slot ("TEL;CELL:",
// "ORG:"): its value is empty after decoding, a structured one's (N, ADR, ORG) in every component.
// It makes no row, nor changes one.
bool holdsNothing(const QString& name, const _VCardProperty& property)
{
    if (property.value.isEmpty())
        return true;
    if (name == QLatin1String("PHOTO"))
        return false; // judged as a picture
    if (name == QLatin1String("N") || name == QLatin1String("ADR") || name == QLatin1String("ORG")) {
        const QStringList components = vcard_split_values(property);
        return std::all_of(components.cbegin(), components.cend(), [](const QString& c) { return c.isEmpty(); });
    }
    const QString value = text(property);
    return (name == QLatin1String("TEL") ? phoneNumber(value) : value).isEmpty();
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
    QHash<QString, qsizetype> noteRows; // by group
    for (const _VCardProperty& property : card) {
        const QString name = baseName(property);
        if (holdsNothing(name, property))
            continue;
        int madeType = 0;
        if (name == QLatin1String("N")) {
            _Entity& row = firstRow(contact, ENTITY_NAME);
            putComponents(row, vcard_split_values(property), 1, {"data3", "data2", "data4", "data5", "data6"});
            contact.fullName = pim::fullName(row);
            row.values.insert(QStringLiteral("data1"), contact.fullName);
        } else if (name == QLatin1String("FN")) {
            formattedName = text(property);
        } else if (name == QLatin1String("PHOTO")) {
            // Only a picture is a photo: an empty value or a link stores nothing.
            const QByteArray picture = pictureBytes(property);
            if (!picture.isEmpty())
                firstRow(contact, ENTITY_PHOTO).values.insert(QStringLiteral("data15"), picture);
        } else if (name == QLatin1String("TEL")) {
            _Entity& row = newRow(contact, madeType = ENTITY_PHONE);
            row.values.insert(QStringLiteral("data1"), phoneNumber(text(property)));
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
            // The NOTEs of a card are one note row, each text on its own line after the ones before
            // it; those of a group ("note2.NOTE", a further row of this program's export) are a row
            // of their own.
            const QString group = groupOf(property);
            if (!noteRows.contains(group)) {
                noteRows.insert(group, contact.entities.value(ENTITY_NOTE).size());
                newRow(contact, ENTITY_NOTE);
            }
            QVariant& note = contact.entities[ENTITY_NOTE][noteRows.value(group)].values[QStringLiteral("data1")];
            const QString before = note.toString();
            const QString more = text(property);
            note = before.isEmpty() ? more : more.isEmpty() ? before : before + QLatin1Char('\n') + more;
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
            // The post office box and the extended address (some phones write the whole address
            // there) are lines of the street before it, so every export carries them.
            const QStringList components = vcard_split_values(property);
            QStringList street;
            for (qsizetype k = 0; k < 3 && k < components.size(); ++k) {
                if (!components.at(k).trimmed().isEmpty())
                    street << components.at(k);
            }
            if (components.size() >= 3 || !street.isEmpty())
                row.values.insert(QStringLiteral("data4"), street.join(QLatin1Char('\n')));
            putComponents(row, components, 4, {"data7", "data8", "data9", "data10"});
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
    // A card named by neither (a company card as one desktop mail program writes it) is named by
    // its company, as a company card's FN is; its ORG stays its organization row.
    if (contact.fullName.isEmpty() && contact.entities.contains(ENTITY_ORGANIZATION)) {
        const QString company = pim::columnText(contact.entities.value(ENTITY_ORGANIZATION).first(), "data1");
        if (!company.trimmed().isEmpty()) {
            contact.fullName = company;
            firstRow(contact, ENTITY_NAME).values.insert(QStringLiteral("data1"), company);
        }
    }
    return contact;
}
