#pragma once

// Shared by the contact import tests: a reader run over a whole file, and contacts as JSON (the
// form the import-set generator writes its expected contacts in) and as short text.

#include <AbsImport.h>
#include <CSVImport.h>
#include <VCardImport.h>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>

#include <memory>

namespace importtest {

// Every record of the file as a contact (nameless ones included); load errors propagate.
inline QList<pim::_Contact> importFile(const QString& path)
{
    std::unique_ptr<AbsImport> reader;
    if (path.endsWith(QLatin1String(".vcf")))
        reader = std::make_unique<VCardImport>();
    else
        reader = std::make_unique<CSVImport>();
    reader->load(path);
    QList<pim::_Contact> contacts;
    const int count = reader->count();
    while (reader->hasNext())
        contacts << reader->next();
    reader->close();
    if (contacts.size() != count)
        contacts.clear();
    return contacts;
}

// A value by its type: an integer, a text, {"day": ISO date}, {"date": ISO date-time} or
// {"base64": ...}; empty texts left out.
inline QJsonValue jsonValue(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
        return value.toLongLong();
    case QMetaType::QDate:
        return QJsonObject{{"day", value.toDate().toString(Qt::ISODate)}};
    case QMetaType::QDateTime:
        return QJsonObject{{"date", value.toDateTime().toString(Qt::ISODate)}};
    case QMetaType::QByteArray:
        return QJsonObject{{"base64", QString::fromLatin1(value.toByteArray().toBase64())}};
    default:
        return value.toString();
    }
}

inline QJsonObject toJson(const pim::_Contact& contact)
{
    QJsonArray rows;
    for (auto type = contact.entities.cbegin(); type != contact.entities.cend(); ++type) {
        for (const pim::_Entity& row : *type) {
            QJsonObject values;
            for (auto v = row.values.cbegin(); v != row.values.cend(); ++v) {
                const QJsonValue json = jsonValue(v.value());
                if (!(json.isString() && json.toString().isEmpty()))
                    values.insert(v.key(), json);
            }
            rows.append(QJsonObject{{"type", type.key()}, {"values", values}});
        }
    }
    return QJsonObject{{"fullName", contact.fullName}, {"rows", rows}};
}

// Compact JSON with its keys sorted, so that equal contacts give equal texts.
inline QString text(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Short form for tables: TYPE{column=value ...}; texts in quotes, codes bare, calendar days as
// day(...), date-times as date(...), bytes as bytes(size), empty texts left out.
inline QString describeRow(int type, const pim::_Entity& row)
{
    QStringList values;
    for (auto v = row.values.cbegin(); v != row.values.cend(); ++v) {
        const QVariant& value = v.value();
        QString shown;
        switch (value.typeId()) {
        case QMetaType::Int:
            shown = QString::number(value.toInt());
            break;
        case QMetaType::QDate:
            shown = QStringLiteral("day(%1)").arg(value.toDate().toString(Qt::ISODate));
            break;
        case QMetaType::QDateTime:
            shown = QStringLiteral("date(%1)").arg(value.toDateTime().toString(Qt::ISODate));
            break;
        case QMetaType::QByteArray:
            shown = QStringLiteral("bytes(%1)").arg(value.toByteArray().size());
            break;
        default:
            if (value.toString().isEmpty())
                continue;
            shown = QLatin1Char('"') + value.toString() + QLatin1Char('"');
        }
        values << v.key() + QLatin1Char('=') + shown;
    }
    return QStringLiteral("%1{%2}").arg(type).arg(values.join(u' '));
}

inline QString describeRows(int type, const QList<pim::_Entity>& rows)
{
    QStringList parts;
    for (const pim::_Entity& row : rows)
        parts << describeRow(type, row);
    return parts.join(u' ');
}

// The full name in quotes, then every row.
inline QString describe(const pim::_Contact& contact)
{
    QStringList parts{QLatin1Char('"') + contact.fullName + QLatin1Char('"')};
    for (auto type = contact.entities.cbegin(); type != contact.entities.cend(); ++type) {
        if (!type->isEmpty())
            parts << describeRows(type.key(), *type);
    }
    return parts.join(u' ');
}

} // namespace importtest
