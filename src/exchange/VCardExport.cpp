/*
 * Turns each contact into a vCard property list and writes it to an ExportFile. cardProperties
 * starts the list with VERSION and FN and hands every entity row to appendRow, which maps the
 * row's type to its property (two for an organization, and an added X-ABLabel for a labelled row).
 * exportItem serializes the list with vcard_write_card; begin must open the file before the first
 * card, and end commits it after the last.
 */
#include "VCardExport.h"

#include "VCardTypes.h"

#include <ContactOps.h>
#include <ContactRowText.h>
#include <EntityType.h>
#include <FieldMaps.h>

#include <algorithm>

namespace {

QString column(const pim::_Entity& row, const char* name)
{
    return pim::columnText(row, name);
}

int code(const pim::_Entity& row, const char* name)
{
    return pim::fieldCode(row.values.value(QLatin1String(name)));
}

QByteArray escaped(const pim::_Entity& row, const char* name)
{
    return vcard_escape_text(column(row, name)).toUtf8();
}

// Inside the quoted-printable values the separators are escaped but line breaks stay, encoded.
QString escapedKeepingBreaks(const QString& text)
{
    QString result;
    result.reserve(text.size() + 4);
    for (const QChar c : text) {
        // For example, the text "x;y", a line feed, "z" becomes "x\;y", the line feed, "z"; the
        // quoted-printable step then writes the line feed as =0A.
        if (c == u'\\' || c == u',' || c == u';')
            result += u'\\';
        result += c;
    }
    return result;
}

_VCardProperty make(const char* name, const QByteArray& value, const QMap<QString, QString>& params = {})
{
    _VCardProperty property;
    property.name = QLatin1String(name);
    property.params = params;
    property.value = value;
    return property;
}

const QString kCharset = QStringLiteral("CHARSET");
const QString kEncoding = QStringLiteral("ENCODING");
const QString kType = QStringLiteral("TYPE");
const QString kUtf8 = QStringLiteral("UTF-8");

QMap<QString, QString> utf8(const QString& type = QString())
{
    // CHARSET=UTF-8 is always set; TYPE is added only for a non-empty type, so no "TYPE=" with an
    // empty value is written.
    QMap<QString, QString> params{{kCharset, kUtf8}};
    if (!type.isEmpty())
        params.insert(kType, type);
    return params;
}

QMap<QString, QString> typed(const QString& type)
{
    return type.isEmpty() ? QMap<QString, QString>() : QMap<QString, QString>{{kType, type}};
}

QString typeText(VCardTypeKind kind, const pim::_Entity& row, const char* codeColumn = "data2")
{
    return vcard_type_text(kind, code(row, codeColumn));
}

// The TYPE of the row's code, or Other's for a code without one.
QString typeOrOther(VCardTypeKind kind, const pim::_Entity& row)
{
    const QString type = typeText(kind, row);
    return type.isEmpty() ? vcard_type_text(kind, 0) : type;
}

// A row's custom label goes with it as the X-ABLabel of a group of its own ("item1.TEL" and
// "item1.X-ABLabel"), which the reader gives back as the label.
void appendLabelled(VCardPropertyList& card, _VCardProperty property, const pim::_Entity& row)
{
    const QString label = column(row, "data3");
    if (label.isEmpty()) {
        card << property;
        return;
    }
    // Groups are numbered by counting the X-ABLabel properties already in the card, so labelled
    // rows get item1, item2 and so on in the order they are appended, each number unique within
    // the card.
    int groups = 0;
    for (const _VCardProperty& other : std::as_const(card))
        groups += other.name.endsWith(QLatin1String(".X-ABLabel"));
    const QString group = QStringLiteral("item%1.").arg(groups + 1);
    property.name.prepend(group);
    card << property;
    card << make("X-ABLabel", vcard_escape_text(label).toUtf8(), utf8());
    // The label gets the same group as its property, which is how VCardImport pairs them back.
    card.last().name.prepend(group);
}

void appendRow(VCardPropertyList& card, int type, const pim::_Entity& row)
{
    switch (type) {
    case pim::ENTITY_NAME: {
        QByteArrayList parts;
        // Each component is escaped on its own before the join, so a ";" inside a name stays
        // escaped and cannot shift the components after it.
        for (const char* name : {"data3", "data2", "data4", "data5", "data6"})
            parts << escaped(row, name);
        card << make("N", parts.join(';'), utf8());
        break;
    }
    case pim::ENTITY_PHOTO:
        // ENCODING=B marks the value as BASE64, which VCardImport keeps as the picture bytes.
        card << make("PHOTO", vcard_encode_base64_folded(row.values.value(QStringLiteral("data15")).toByteArray(), 75),
                     {{kEncoding, QStringLiteral("B")}, {kType, QStringLiteral("JPEG")}});
        break;
    case pim::ENTITY_PHONE:
        appendLabelled(card, make("TEL", escaped(row, "data1"), typed(typeText(VCardTypeKind::Phone, row))), row);
        break;
    case pim::ENTITY_EMAIL:
        appendLabelled(card, make("EMAIL", escaped(row, "data1"), typed(typeText(VCardTypeKind::Email, row))), row);
        break;
    case pim::ENTITY_NICKNAME:
        card << make("NICKNAME", escaped(row, "data1"), utf8());
        break;
    case pim::ENTITY_EVENT: {
        // Code 3 is the one VCardImport gives every BDAY, so only such rows are written as BDAY; a
        // date without a year goes out as "--MM-dd" (17 May as "--05-17"), any other text as
        // escaped text.
        if (code(row, "data2") == 3) {
            const QDate yearless = pim::yearlessDate(column(row, "data1"));
            appendLabelled(card,
                           yearless.isValid() ? make("BDAY", yearless.toString(QStringLiteral("--MM-dd")).toLatin1())
                                              : make("BDAY", escaped(row, "data1")),
                           row);
            break;
        }
        appendLabelled(card, make("X-EVENT", escaped(row, "data1"), typed(typeOrOther(VCardTypeKind::Event, row))),
                       row);
        break;
    }
    case pim::ENTITY_GROUP:
        card << make("CATEGORIES", escaped(row, "data2"), utf8());
        break;
    case pim::ENTITY_IM: {
        QStringList words{typeText(VCardTypeKind::ImProtocol, row, "data5"), typeText(VCardTypeKind::ImLabel, row)};
        // Empty words are dropped: a row with a label but no known protocol gets only the label as
        // TYPE, and one with neither gets no TYPE.
        words.removeAll(QString());
        appendLabelled(card, make("X-IM", escaped(row, "data1"), utf8(words.join(u','))), row);
        break;
    }
    case pim::ENTITY_NOTE: {
        // A line length of 0 means no soft line breaks, so the note is one encoded line.
        card << make("NOTE", vcard_encode_quoted_printable(escapedKeepingBreaks(column(row, "data1")).toUtf8(), 0),
                     {{kCharset, kUtf8}, {kEncoding, QStringLiteral("QUOTED-PRINTABLE")}});
        // The reader joins the NOTEs of one group into one note: a further note row goes in a group
        // of its own ("note2.NOTE") and comes back as a row of its own.
        const auto notes = std::count_if(card.cbegin(), card.cend(), [](const _VCardProperty& property) {
            return property.name == QLatin1String("NOTE") || property.name.endsWith(QLatin1String(".NOTE"));
        });
        // The count includes the note just appended: the first stays NOTE, the second becomes
        // note2.NOTE, the third note3.NOTE.
        if (notes > 1)
            card.last().name.prepend(QStringLiteral("note%1.").arg(notes));
        break;
    }
    case pim::ENTITY_ORGANIZATION:
        // TITLE and ORG are written for every organization row, even with empty columns;
        // VCardImport skips such empty values.
        card << make("TITLE", escaped(row, "data4"), utf8());
        card << make("ORG", escaped(row, "data1") + ';' + escaped(row, "data5") + ";;", utf8());
        break;
    case pim::ENTITY_RELATION:
        appendLabelled(card, make("X-REL", escaped(row, "data1"), utf8(typeText(VCardTypeKind::Relation, row))), row);
        break;
    case pim::ENTITY_POSTAL: {
        // The two empty components stand before the street, giving the order empty, empty, street
        // (data4), then data7 to data10, the positions VCardImport reads them from.
        QStringList parts = {QString(), QString()};
        for (const char* name : {"data4", "data7", "data8", "data9", "data10"})
            parts << escapedKeepingBreaks(column(row, name));
        appendLabelled(card,
                       make("ADR", vcard_encode_quoted_printable(parts.join(u';').toUtf8(), 0),
                            {{kCharset, kUtf8},
                             {kEncoding, QStringLiteral("QUOTED-PRINTABLE")},
                             {kType, typeOrOther(VCardTypeKind::Postal, row)}}),
                       row);
        break;
    }
    case pim::ENTITY_WEBSITE:
        appendLabelled(card, make("URL", escaped(row, "data1"), typed(typeOrOther(VCardTypeKind::Website, row))), row);
        break;
    default:
        break;
    }
}

} // namespace

VCardExport::VCardExport(const QString& path) : m_file(path) {}

VCardPropertyList VCardExport::cardProperties(const pim::_Contact& contact)
{
    VCardPropertyList card;
    // VERSION comes first, and FN is always written, even for an empty full name.
    card << make("VERSION", "3.0");
    card << make("FN", vcard_escape_text(contact.fullName).toUtf8(), utf8());
    // Rows are written grouped by type, in the order the entities map yields its keys.
    for (auto type = contact.entities.cbegin(); type != contact.entities.cend(); ++type) {
        for (const pim::_Entity& row : *type)
            appendRow(card, type.key(), row);
    }
    return card;
}

void VCardExport::begin()
{
    m_file.open();
}

void VCardExport::exportItem(const pim::_Contact& contact)
{
    m_file.write(vcard_write_card(cardProperties(contact)));
}

void VCardExport::end()
{
    m_file.commit();
}
