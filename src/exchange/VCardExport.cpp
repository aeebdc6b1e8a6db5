#include "VCardExport.h"

#include <ContactOps.h>
#include <ContactRowText.h>
#include <EntityType.h>
#include <FieldMaps.h>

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
    QMap<QString, QString> params{{kCharset, kUtf8}};
    if (!type.isEmpty())
        params.insert(kType, type);
    return params;
}

QMap<QString, QString> typed(const QString& type)
{
    return type.isEmpty() ? QMap<QString, QString>() : QMap<QString, QString>{{kType, type}};
}

QString phoneType(int data2)
{
    switch (data2) {
    case 1:
        return QStringLiteral("home,voice");
    case 2:
        return QStringLiteral("cell");
    case 3:
        return QStringLiteral("work,voice");
    case 4:
        return QStringLiteral("work,fax");
    case 5:
        return QStringLiteral("home,fax");
    case 6:
        return QStringLiteral("pager");
    case 9:
        return QStringLiteral("car");
    case 11:
        return QStringLiteral("isdn");
    case 13:
        return QStringLiteral("fax");
    default:
        return QString();
    }
}

QString imType(int data5)
{
    static const char* const types[] = {nullptr,      "aim", "msn",    "yahoo",      "skype",    "qq",
                                        "googletalk", "icq", "jabber", "netmetting", "gadugadu", "facebook"};
    return (data5 >= 1 && data5 <= 11) ? QLatin1String(types[data5]) : QString();
}

QString relationType(int data2)
{
    static const char* const types[] = {nullptr,   "assistant", "brother",  "child",  "dompartner",
                                        "father",  "friend",    "manager",  "mother", "parent",
                                        "partner", "ref",       "relative", "sister", "spouse"};
    return (data2 >= 1 && data2 <= 14) ? QLatin1String(types[data2]) : QString();
}

QString websiteType(int data2)
{
    static const char* const types[] = {"other", "homepage", "blog", "profile", "home", "work", "ftp"};
    return (data2 >= 1 && data2 <= 6) ? QLatin1String(types[data2]) : QLatin1String(types[0]);
}

void appendRow(VCardPropertyList& card, int type, const pim::_Entity& row)
{
    switch (type) {
    case pim::ENTITY_NAME: {
        QByteArrayList parts;
        for (const char* name : {"data3", "data2", "data4", "data5", "data6"})
            parts << escaped(row, name);
        card << make("N", parts.join(';'), utf8());
        break;
    }
    case pim::ENTITY_PHOTO:
        card << make("PHOTO", vcard_encode_base64_folded(row.values.value(QStringLiteral("data15")).toByteArray(), 75),
                     {{kEncoding, QStringLiteral("B")}, {kType, QStringLiteral("JPEG")}});
        break;
    case pim::ENTITY_PHONE:
        card << make("TEL", escaped(row, "data1"), typed(phoneType(code(row, "data2"))));
        break;
    case pim::ENTITY_EMAIL:
        card << make("EMAIL", escaped(row, "data1"), typed(QStringLiteral("internet")));
        break;
    case pim::ENTITY_NICKNAME:
        card << make("NICKNAME", escaped(row, "data1"), utf8());
        break;
    case pim::ENTITY_EVENT: {
        const int kind = code(row, "data2");
        const QDate yearless = kind == 3 ? pim::yearlessDate(column(row, "data1")) : QDate();
        if (yearless.isValid())
            card << make("BDAY", yearless.toString(QStringLiteral("--MM-dd")).toLatin1());
        else if (kind == 3)
            card << make("BDAY", escaped(row, "data1"));
        else
            card << make("X-EVENT", escaped(row, "data1"),
                         typed(kind == 1 ? QStringLiteral("anniversary") : QStringLiteral("other")));
        break;
    }
    case pim::ENTITY_GROUP:
        card << make("CATEGORIES", escaped(row, "data2"), utf8());
        break;
    case pim::ENTITY_IM:
        card << make("X-IM", escaped(row, "data1"), utf8(imType(code(row, "data5"))));
        break;
    case pim::ENTITY_NOTE:
        card << make("NOTE", vcard_encode_quoted_printable(escapedKeepingBreaks(column(row, "data1")).toUtf8(), 0),
                     {{kCharset, kUtf8}, {kEncoding, QStringLiteral("QUOTED-PRINTABLE")}});
        break;
    case pim::ENTITY_ORGANIZATION:
        card << make("TITLE", escaped(row, "data4"), utf8());
        card << make("ORG", escaped(row, "data1") + ';' + escaped(row, "data5") + ";;", utf8());
        break;
    case pim::ENTITY_RELATION:
        card << make("X-REL", escaped(row, "data1"), utf8(relationType(code(row, "data2"))));
        break;
    case pim::ENTITY_POSTAL: {
        QStringList parts = {QString(), QString()};
        for (const char* name : {"data4", "data7", "data8", "data9", "data10"})
            parts << escapedKeepingBreaks(column(row, name));
        const int kind = code(row, "data2");
        const QString where =
            kind == 1 ? QStringLiteral("home") : (kind == 2 ? QStringLiteral("work") : QStringLiteral("intl"));
        card << make("ADR", vcard_encode_quoted_printable(parts.join(u';').toUtf8(), 0),
                     {{kCharset, kUtf8}, {kEncoding, QStringLiteral("QUOTED-PRINTABLE")}, {kType, where}});
        break;
    }
    case pim::ENTITY_WEBSITE:
        card << make("URL", escaped(row, "data1"), typed(websiteType(code(row, "data2"))));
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
    card << make("VERSION", "3.0");
    card << make("FN", vcard_escape_text(contact.fullName).toUtf8(), utf8());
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
