/*
 * A small value tree (Value) mirrors each property-list kind so the same data can be built,
 * converted and compared on both sides. tree() gives the fixed sample, toCF and toPlist copy it
 * into CFType and PlistNode, and fromCF and fromPlist read those back into Value. describe() turns
 * any Value into one canonical string, so a round trip is checked by comparing two strings.
 * Dictionaries are kept as ordered pair lists, so key order shows in that string.
 */
#pragma once

#include "CFType.h"
#include "MobileDeviceLibraries.h"
#include "PlistNode.h"
#include "PlistSafety.h"

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <cmath>
#include <limits>

// The tree of every property-list kind that tools/plist_fixtures.py also describes, built and
// read through CFType and through PlistNode, and written out as canonical text for comparison.
namespace plisttree {

// Only the field that matches kind is meaningful; the others keep their defaults. A default Value
// is therefore an empty Text.
struct Value {
    enum Kind { Text, Integer, Real, Bool, Bytes, Date, Dict, Array } kind = Text;
    QString text;
    qint64 integer = 0;
    double real = 0;
    bool flag = false;
    QByteArray bytes;
    double date = 0; // seconds since 2001-01-01 00:00:00 UTC
    QList<QPair<QString, Value>> dict;
    QList<Value> array;
};

// Each builder sets kind and exactly one payload field, so describe and the converters read only
// that field.
inline Value text(const QString& s) { Value v; v.kind = Value::Text; v.text = s; return v; }
inline Value integer(qint64 i) { Value v; v.kind = Value::Integer; v.integer = i; return v; }
inline Value real(double r) { Value v; v.kind = Value::Real; v.real = r; return v; }
inline Value boolean(bool b) { Value v; v.kind = Value::Bool; v.flag = b; return v; }
inline Value bytes(const QByteArray& b) { Value v; v.kind = Value::Bytes; v.bytes = b; return v; }
inline Value array(const QList<Value>& items) { Value v; v.kind = Value::Array; v.array = items; return v; }
inline Value dict(const QList<QPair<QString, Value>>& entries) { Value v; v.kind = Value::Dict; v.dict = entries; return v; }
inline Value dateUtc(const QDate& d, const QTime& t, int ms = 0)
{
    Value v;
    v.kind = Value::Date;
    // 978307200 is the offset in seconds from the Unix epoch to the 2001 reference. For example,
    // 2000-12-31 23:59:59 gives -1, and with ms = 500 it becomes -0.5.
    v.date = double(QDateTime(d, t, Qt::UTC).toSecsSinceEpoch() - 978307200) + ms / 1000.0;
    return v;
}

// The same tree as plist_fixtures.py's; binary also carries 2000-12-31 23:59:59.5.
inline Value tree(bool binary)
{
    // The list order is the order describe prints. The "int sizes" values sit on both sides of the
    // 1-, 2- and 4-byte limits.
    QList<QPair<QString, Value>> t = {
        {"text", text(QString::fromUtf8("Grüße, 日本語 😀"))},
        {"empty text", text(QString())},
        {"int max", integer(std::numeric_limits<qint64>::max())},
        {"int min", integer(std::numeric_limits<qint64>::min())},
        {"minus five", integer(-5)},
        {"int sizes", array({integer(0), integer(1), integer(255), integer(256), integer(65535), integer(65536),
                             integer(4294967295LL), integer(4294967296LL)})},
        {"real", real(3.25)},
        {"negative real", real(-1234.5678)},
        {"yes", boolean(true)},
        {"no", boolean(false)},
        {"data", bytes(QByteArray("\x00\x01\x02\xff\xfe", 5) + "binary")},
        {"empty data", bytes(QByteArray())},
        {"date 1920", dateUtc(QDate(1920, 5, 17), QTime(8, 30))},
        {"date 2080", dateUtc(QDate(2080, 2, 29), QTime(12, 0))},
        {"nested", dict({{"zulu", integer(1)},
                         {"alpha", dict({{"inner", array({integer(1), text("two"), real(3.5),
                                                          dict({{"deep", boolean(true)}})})}})},
                         {"mike", array({})},
                         {"empty", dict({})}})},
    };
    // The extra key is appended last, so only binary trees end with it.
    if (binary)
        t.append({"half second", dateUtc(QDate(2000, 12, 31), QTime(23, 59, 59), 500)});
    return dict(t);
}

// Canonical text of a value; dates to the millisecond, or to the whole second (floor) for
// readers that only give whole seconds.
inline QString describe(const Value& v, bool wholeSeconds = false)
{
    switch (v.kind) {
    case Value::Text:
        return "\"" + v.text + "\"";
    case Value::Integer:
        return QString::number(v.integer);
    case Value::Real:
        // Seventeen significant digits are enough to print distinct doubles differently, so a real
        // that changed in a round trip shows in the text.
        return "real:" + QString::number(v.real, 'g', 17);
    case Value::Bool:
        return v.flag ? "true" : "false";
    case Value::Bytes:
        return "<" + QString::fromLatin1(v.bytes.toHex()) + ">";
    case Value::Date: {
        // floor rounds negative fractions down. -0.5 becomes -1.0, so the half-second date prints
        // as 23:59:59.000 in whole-second mode.
        const double seconds = wholeSeconds ? std::floor(v.date) : v.date;
        // The value is converted to milliseconds and moved to the Unix epoch. -0.5 s gives -500 +
        // 978307200000 = 978307199500, which prints as 2000-12-31T23:59:59.500Z.
        const qint64 ms = std::llround(seconds * 1000.0) + 978307200000LL;
        return "date:" + QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
    }
    case Value::Dict: {
        QStringList parts;
        for (const auto& entry : v.dict)
            parts << "\"" + entry.first + "\": " + describe(entry.second, wholeSeconds);
        return "{" + parts.join(", ") + "}";
    }
    case Value::Array: {
        QStringList parts;
        for (const auto& item : v.array)
            parts << describe(item, wholeSeconds);
        return "[" + parts.join(", ") + "]";
    }
    }
    // This is reached only if kind holds a value outside the enum.
    return QString();
}

inline CFType toCF(const Value& v)
{
    switch (v.kind) {
    case Value::Text:
        return CFType::fromString(v.text);
    case Value::Integer:
        return CFType::fromLongLong(v.integer);
    case Value::Real:
        return CFType::fromDouble(v.real);
    case Value::Bool:
        return CFType::fromBool(v.flag);
    case Value::Bytes:
        return CFType::fromByteArray(v.bytes);
    case Value::Date:
        // Straight from the library: fromDateTime keeps whole seconds only.
        return CFType(HC_CF_FUNCTION(CFDateCreate)(nullptr, v.date), true);
    case Value::Dict: {
        CFType d = CFType::newDictionary();
        for (const auto& entry : v.dict)
            d.setValue(CFType::fromString(entry.first), toCF(entry.second));
        return d;
    }
    case Value::Array: {
        CFType a = CFType::newArray();
        for (const auto& item : v.array)
            a.append(toCF(item));
        return a;
    }
    }
    // This is reached only for a kind outside the enum; it yields a default CFType.
    return CFType();
}

inline PlistNode toPlist(const Value& v)
{
    switch (v.kind) {
    case Value::Text:
        return PlistNode::fromString(v.text);
    case Value::Integer:
        // Negative integers travel as their 64-bit two's-complement pattern. -5 becomes 2^64 - 5,
        // and fromPlist's signed cast turns it back into -5.
        return PlistNode::fromUInt(quint64(v.integer));
    case Value::Real:
        return PlistNode::fromReal(v.real);
    case Value::Bool:
        return PlistNode::fromBool(v.flag);
    case Value::Bytes:
        return PlistNode::fromByteArray(v.bytes);
    case Value::Date:
        return PlistNode(plistsafe::newDate(v.date), true);
    case Value::Dict: {
        PlistNode d = PlistNode::newDict();
        for (const auto& entry : v.dict)
            d.setValue(entry.first, toPlist(entry.second));
        return d;
    }
    case Value::Array: {
        PlistNode a = PlistNode::newArray();
        for (const auto& item : v.array)
            a.append(toPlist(item));
        return a;
    }
    }
    return PlistNode();
}

// Read back through CFType's own accessors (dates as the whole-second fields it gives).
inline Value fromCF(const CFType& c)
{
    if (c.isString())
        return text(c.toString());
    if (c.isBoolean())
        return boolean(c.toBool(false));
    if (c.isNumber()) {
        // Only the two float number types read back as Real; every other number type reads as
        // Integer. So 3.25 stays real and 255 stays integer.
        const CFNumberType type = HC_CF_FUNCTION(CFNumberGetType)(static_cast<CFNumberRef>(c.ref()));
        return type == kCFNumberFloat64Type || type == kCFNumberFloat32Type ? real(c.toDouble())
                                                                            : integer(c.toLongLong());
    }
    if (c.isData())
        return bytes(c.toByteArray());
    if (c.isDate()) {
        const QDateTime local = c.toDateTime();
        Value v;
        v.kind = Value::Date;
        // The returned date and time fields are reinterpreted as UTC and counted from 2001. Any
        // fraction is lost, so this output must be compared with describe(..., true).
        v.date = double(QDateTime(local.date(), local.time(), Qt::UTC).toSecsSinceEpoch() - 978307200);
        return v;
    }
    if (c.isArray()) {
        QList<Value> items;
        for (int i = 0; i < c.arrayCount(); ++i)
            items << fromCF(CFType::arrayValue(c, i));
        return array(items);
    }
    if (c.isDictionary()) {
        QList<QPair<QString, Value>> entries;
        const QList<CFType> keys = c.dictionaryKeys();
        // Entries follow the order dictionaryKeys returns, which is not necessarily the order they
        // were inserted in.
        for (const CFType& key : keys)
            entries.append({key.toString(), fromCF(CFType::dictionaryValue(c, key))});
        return dict(entries);
    }
    return text("<no value>");
}

inline Value fromPlist(const PlistNode& p)
{
    if (p.isString())
        return text(p.toString());
    if (p.isBool())
        return boolean(p.toBool());
    // This cast undoes toPlist's unsigned cast, which is how negative integers survive the round
    // trip.
    if (p.isUInt())
        return integer(qint64(p.toUInt()));
    if (p.isReal())
        return real(p.toReal());
    if (p.isData())
        return bytes(p.toByteArray());
    if (p.isDate()) {
        Value v;
        v.kind = Value::Date;
        // Working in milliseconds keeps the fraction, so -0.5 s comes back as -0.5 rather than a
        // whole second.
        v.date = double(p.toDateTime().toMSecsSinceEpoch() - 978307200000LL) / 1000.0;
        return v;
    }
    if (p.isArray()) {
        QList<Value> items;
        for (int i = 0; i < p.arraySize(); ++i)
            items << fromPlist(PlistNode::arrayItem(p, i));
        return array(items);
    }
    if (p.isDict()) {
        // Tree order, which toMap would lose.
        QList<QPair<QString, Value>> entries;
        plist_dict_iter it = nullptr;
        // The iterator walks the entries in the node's own order. It is released with free once
        // the walk ends.
        plist_dict_new_iter(p.node(), &it);
        for (;;) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(p.node(), it, &key, &value);
            // A null value marks the end of the walk. The key is freed on this path too, so
            // neither exit leaks it.
            if (!value) {
                free(key);
                break;
            }
            const QString name = QString::fromUtf8(key);
            free(key);
            // The iterator's value is used only as the end test. The value itself is looked up
            // again by name and read recursively.
            entries.append({name, fromPlist(PlistNode::value(p, name))});
        }
        free(it);
        return dict(entries);
    }
    // An unrecognised node becomes a visible marker string, so a type mismatch shows up as a
    // difference in describe's output.
    return text("<no value>");
}

} // namespace plisttree
