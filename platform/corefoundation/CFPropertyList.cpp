// Property-list serialisation of the stand-in, through libplist.

#include "CFObject.h"
#include "PlistSafety.h"

#include <cstdlib>
#include <limits>
#include <memory>

using namespace hccf;

namespace {

// Frees a libplist tree, so a PlistPtr frees a partly built tree on every early return.
struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

// Upcasts to const Object*, keeping null as null.
const Object* asObject(Object* o)
{
    return o;
}

// A libplist tree for a value; null when it holds a non-string dictionary key, a value of no
// property-list kind, or nests deeper than a parser would accept back.
plist_t toPlist(const Object* o, int depth)
{
    if (!o || depth > plistsafe::kMaxNesting)
        return nullptr;
    switch (o->kind) {
    case Kind::Boolean:
        return plist_new_bool(static_cast<const hccf::BooleanValue*>(o)->value ? 1 : 0);
    case Kind::Number: {
        const auto* n = static_cast<const Number*>(o);
        // libplist has no signed kind: integers travel as two's complement.
        return n->isFloat ? plist_new_real(n->real) : plist_new_uint(static_cast<uint64_t>(n->integer));
    }
    case Kind::String:
        return plist_new_string(static_cast<const String*>(o)->text.toUtf8().constData());
    case Kind::Data: {
        const QByteArray& bytes = static_cast<const Data*>(o)->bytes;
        return plist_new_data(bytes.constData(), uint64_t(bytes.size()));
    }
    case Kind::Date:
        return plistsafe::newDate(static_cast<const Date*>(o)->absolute);
    case Kind::Array: {
        // Each appended child belongs to the array. If a later child fails, PlistPtr frees the
        // array together with the children already in it.
        PlistPtr array(plist_new_array());
        for (const void* item : static_cast<const Array*>(o)->items) {
            plist_t child = toPlist(object(item), depth + 1);
            if (!child)
                return nullptr;
            plist_array_append_item(array.get(), child);
        }
        return array.release();
    }
    case Kind::Dictionary: {
        PlistPtr dict(plist_new_dict());
        for (const auto& entry : static_cast<const Dictionary*>(o)->entries) {
            // Dictionary keys must be strings; any other key fails the whole tree.
            const auto* key = as<String>(entry.first, Kind::String);
            if (!key)
                return nullptr;
            plist_t child = toPlist(object(entry.second), depth + 1);
            if (!child)
                return nullptr;
            plist_dict_set_item(dict.get(), key->text.toUtf8().constData(), child);
        }
        return dict.release();
    }
    case Kind::TimeZone:
        return nullptr;
    }
    return nullptr;
}

// A new integer with one reference owned by the caller, reported as SInt64.
Number* newInteger(int64_t value)
{
    auto* n = new Number;
    n->type = kCFNumberSInt64Type;
    n->integer = value;
    return n;
}

Dictionary* newDictionary()
{
    // Retains keys and values and compares keys by value, the same settings as a dictionary made
    // with the CFType callbacks.
    return new Dictionary(true, true, true);
}

// Our value for a libplist tree; null when a node has no property-list kind. The input went
// through the nesting check, and the depth bound keeps this recursion within it regardless.
const Object* fromPlist(plist_t node, int depth)
{
    if (!node || depth > plistsafe::kMaxNesting)
        return nullptr;
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t value = 0;
        plist_get_bool_val(node, &value);
        // Returns the shared constants, so no new object is made for booleans.
        return value ? booleanTrue() : booleanFalse();
    }
    case PLIST_UINT: {
        uint64_t value = 0;
        plist_get_uint_val(node, &value);
        // Every integer comes back as SInt64. Values above INT64_MAX become negative through two's
        // complement, matching how toPlist writes them.
        return newInteger(static_cast<int64_t>(value));
    }
    case PLIST_REAL: {
        auto* n = new Number;
        n->type = kCFNumberFloat64Type;
        n->isFloat = true;
        plist_get_real_val(node, &n->real);
        return n;
    }
    case PLIST_STRING:
    case PLIST_KEY: {
        uint64_t length = 0;
        const char* text = plist_get_string_ptr(node, &length);
        // A missing or over-long string yields an empty string rather than failing the tree.
        if (!text || length > uint64_t(std::numeric_limits<int>::max()))
            return new String(QString());
        return new String(QString::fromUtf8(text, static_cast<int>(length)));
    }
    case PLIST_DATA: {
        uint64_t length = 0;
        const char* bytes = plist_get_data_ptr(node, &length);
        // Data too long for a QByteArray fails the whole tree.
        if (length > uint64_t(std::numeric_limits<int>::max()))
            return nullptr;
        return new Data(QByteArray(bytes, static_cast<int>(length)));
    }
    case PLIST_DATE: {
        double seconds = 0;
        if (!plistsafe::readDate(node, &seconds))
            return nullptr;
        return new Date(seconds);
    }
    case PLIST_UID: {
        // As a keyed archive's XML form carries it.
        uint64_t value = 0;
        plist_get_uid_val(node, &value);
        // Example: UID 5 becomes a dictionary mapping "CF$UID" to the integer 5. The dictionary
        // retains both, so the creating references are released right after.
        Dictionary* d = newDictionary();
        const Object* key = new String(QStringLiteral("CF$UID"));
        const Object* number = newInteger(static_cast<int64_t>(value));
        d->set(key, number);
        release(key);
        release(number);
        return d;
    }
    case PLIST_ARRAY: {
        auto* a = new Array(true);
        const uint32_t count = plist_array_get_size(node);
        a->items.reserve(count);
        for (uint32_t i = 0; i < count; ++i) {
            // A failing item releases the array, which in turn releases the items it already holds
            // through takeChildren.
            const Object* item = fromPlist(plist_array_get_item(node, i), depth + 1);
            if (!item) {
                release(a);
                return nullptr;
            }
            a->items.push_back(item); // the new reference passes to the array
        }
        return a;
    }
    case PLIST_DICT: {
        Dictionary* d = newDictionary();
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        bool ok = it != nullptr;
        while (ok) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, it, &key, &value);
            // A null value marks the end of the iteration.
            if (!value) {
                std::free(key);
                break;
            }
            const Object* k = new String(QString::fromUtf8(key ? key : ""));
            std::free(key);
            const Object* v = fromPlist(value, depth + 1);
            // set retains key and value, so the references made here are dropped in either case.
            // On failure the loop ends after this turn and the whole dictionary is released.
            if (v)
                d->set(k, v);
            else
                ok = false;
            release(k);
            if (v)
                release(v);
        }
        std::free(it);
        if (!ok) {
            release(d);
            return nullptr;
        }
        return d;
    }
    default:
        return nullptr;
    }
}

} // namespace

extern "C" {

CFDataRef CFPropertyListCreateData(CFAllocatorRef, CFPropertyListRef propertyList, CFPropertyListFormat format,
                                   CFOptionFlags, CFErrorRef* error)
{
    // The error out-parameter is always set to null; failures show only as a null result.
    if (error)
        *error = nullptr;
    // Only the XML and binary formats are written; any other format gives null.
    if (format != kCFPropertyListXMLFormat_v1_0 && format != kCFPropertyListBinaryFormat_v1_0)
        return nullptr;
    PlistPtr root(toPlist(object(propertyList), 0));
    if (!root)
        return nullptr;
    char* bytes = nullptr;
    uint32_t length = 0;
    if (format == kCFPropertyListXMLFormat_v1_0)
        plist_to_xml(root.get(), &bytes, &length);
    else
        plist_to_bin(root.get(), &bytes, &length);
    if (!bytes)
        return nullptr;
    Data* data = nullptr;
    // Output too long for a QByteArray leaves data null, but the buffer is still freed with the
    // matching libplist call.
    if (length <= uint32_t(std::numeric_limits<int>::max()))
        data = new Data(QByteArray(bytes, static_cast<int>(length)));
    if (format == kCFPropertyListXMLFormat_v1_0)
        plist_to_xml_free(bytes);
    else
        plist_to_bin_free(bytes);
    // A new Data with one reference owned by the caller, or null.
    return reinterpret_cast<CFDataRef>(asObject(data));
}

CFPropertyListRef CFPropertyListCreateWithData(CFAllocatorRef, CFDataRef data, CFOptionFlags,
                                               CFPropertyListFormat* format, CFErrorRef* error)
{
    if (error)
        *error = nullptr;
    const auto* d = as<Data>(data, Kind::Data);
    if (!d)
        return nullptr;
    const QByteArray& bytes = d->bytes;
    PlistPtr root(plistsafe::parse(bytes.constData(), size_t(bytes.size())));
    if (!root)
        return nullptr;
    const Object* value = fromPlist(root.get(), 0);
    // The format is reported only when parsing and conversion succeed. It is judged by
    // plistsafe::looksBinary on the input bytes.
    if (value && format)
        *format = plistsafe::looksBinary(bytes.constData(), size_t(bytes.size())) ? kCFPropertyListBinaryFormat_v1_0
                                                                                    : kCFPropertyListXMLFormat_v1_0;
    return value;
}

} // extern "C"
