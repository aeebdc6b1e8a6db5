/*
 * Implements the object model's shared behaviour: recognising objects by their magic field, atomic
 * reference counting, value equality with a matching hash, and time-zone offsets. Release is
 * iterative: a dying object clears its magic, hands its retained children to a work list through
 * takeChildren and is deleted, so deep trees never recurse. Dictionary lookup goes through an
 * index from key hash to entry position, hashing by address or by value depending on compareKeys,
 * so set and find must hash alike and equal must agree with hash. The boolean constants are
 * immortal singletons that retain and release skip.
 */
#include "CFObject.h"

#include <QDateTime>
#include <QHash>

#include <cmath>
#include <cstring>

namespace hccf {

namespace {

// Nesting deeper than this compares unequal instead of recursing further.
constexpr int kMaxEqualDepth = 512;

bool equalAt(const Object* a, const Object* b, int depth);

bool numbersEqual(const Number* a, const Number* b)
{
    if (!a->isFloat && !b->isFloat)
        return a->integer == b->integer;
    if (a->isFloat && b->isFloat)
        return a->real == b->real;
    // Mixed kinds compare equal only when the real is integral and within int64: 3.0 equals 3,
    // while 3.5 and 1e19 do not. The bounds are -2^63 inclusive and 2^63 exclusive, so the cast
    // below is defined.
    const Number* f = a->isFloat ? a : b;
    const Number* i = a->isFloat ? b : a;
    if (!(f->real >= -9223372036854775808.0 && f->real < 9223372036854775808.0) || f->real != std::trunc(f->real))
        return false;
    return static_cast<int64_t>(f->real) == i->integer;
}

bool equalAt(const Object* a, const Object* b, int depth)
{
    // Identity is checked first, so every object equals itself, time zones included, and two nulls
    // are equal.
    if (a == b)
        return true;
    if (!a || !b || a->kind != b->kind || depth > kMaxEqualDepth)
        return false;
    switch (a->kind) {
    case Kind::Boolean:
        return static_cast<const BooleanValue*>(a)->value == static_cast<const BooleanValue*>(b)->value;
    case Kind::Number:
        return numbersEqual(static_cast<const Number*>(a), static_cast<const Number*>(b));
    case Kind::String:
        return static_cast<const String*>(a)->text == static_cast<const String*>(b)->text;
    case Kind::Data:
        return static_cast<const Data*>(a)->bytes == static_cast<const Data*>(b)->bytes;
    case Kind::Date:
        return static_cast<const Date*>(a)->absolute == static_cast<const Date*>(b)->absolute;
    case Kind::Array: {
        const auto& x = static_cast<const Array*>(a)->items;
        const auto& y = static_cast<const Array*>(b)->items;
        if (x.size() != y.size())
            return false;
        for (size_t i = 0; i < x.size(); ++i) {
            if (!equalAt(object(x[i]), object(y[i]), depth + 1))
                return false;
        }
        return true;
    }
    case Kind::Dictionary: {
        const auto* x = static_cast<const Dictionary*>(a);
        const auto* y = static_cast<const Dictionary*>(b);
        if (x->entries.size() != y->entries.size())
            return false;
        // Sizes already match, so each key of x must be found in y, by y's own key rule, with an
        // equal value.
        for (const auto& entry : x->entries) {
            const long at = y->find(entry.first);
            if (at < 0 || !equalAt(object(entry.second), object(y->entries[size_t(at)].second), depth + 1))
                return false;
        }
        return true;
    }
    case Kind::TimeZone:
        // Distinct zone objects never compare equal; only the identity check above matches them.
        return false;
    }
    return false;
}

} // namespace

const Object* object(CFTypeRef ref)
{
    const auto* o = static_cast<const Object*>(ref);
    // Non-null pointers are accepted only when their magic field holds kMagic.
    return o && o->magic == kMagic ? o : nullptr;
}

void retain(const Object* o)
{
    if (o && !o->immortal)
        o->refs.fetch_add(1, std::memory_order_relaxed);
}

void release(const Object* o)
{
    std::vector<const Object*> pending;
    pending.push_back(o);
    while (!pending.empty()) {
        const Object* x = pending.back();
        pending.pop_back();
        if (!x || x->immortal)
            continue;
        // fetch_sub returns the count before the decrement, so only the caller that takes it from
        // 1 to 0 frees the object.
        if (x->refs.fetch_sub(1, std::memory_order_acq_rel) != 1)
            continue;
        auto* doomed = const_cast<Object*>(x);
        // Clearing the magic makes object() refuse this pointer from here on. The children pushed
        // by takeChildren are released by later turns of this loop.
        doomed->magic = 0;
        doomed->takeChildren(pending);
        delete doomed;
    }
}

void Array::takeChildren(std::vector<const Object*>& out)
{
    // Items were retained only when retains is set, so only then are they handed back for release.
    // Clearing the vector leaves nothing for the destructor.
    if (retains) {
        for (const void* item : items)
            out.push_back(object(item));
    }
    items.clear();
}

void Dictionary::takeChildren(std::vector<const Object*>& out)
{
    for (const auto& entry : entries) {
        if (retainsKeys)
            out.push_back(object(entry.first));
        if (retainsValues)
            out.push_back(object(entry.second));
    }
    entries.clear();
    index.clear();
}

long Dictionary::find(const void* key) const
{
    if (!compareKeys) {
        // Without value comparison, keys are matched by address and hashed as pointers.
        const auto range = index.equal_range(std::hash<const void*>()(key));
        for (auto it = range.first; it != range.second; ++it) {
            if (entries[it->second].first == key)
                return long(it->second);
        }
        return -1;
    }
    const Object* k = object(key);
    // A key that is not an object of the model can never match a value-compared entry.
    if (!k)
        return -1;
    const auto range = index.equal_range(hash(k));
    for (auto it = range.first; it != range.second; ++it) {
        if (equal(object(entries[it->second].first), k))
            return long(it->second);
    }
    return -1;
}

void Dictionary::set(const void* key, const void* value)
{
    const long at = find(key);
    // The new value is retained before the old one is released, so setting the value already
    // stored never drops its count to zero.
    if (retainsValues)
        retain(object(value));
    if (at >= 0) {
        auto& entry = entries[size_t(at)];
        if (retainsValues)
            release(object(entry.second));
        entry.second = value;
        return;
    }
    if (retainsKeys)
        retain(object(key));
    // The hash must be computed the same way as in find, or the entry could never be found again.
    const size_t h = compareKeys ? hash(object(key)) : std::hash<const void*>()(key);
    index.emplace(h, entries.size());
    entries.emplace_back(key, value);
}

bool equal(const Object* a, const Object* b)
{
    return equalAt(a, b, 0);
}

size_t hash(const Object* o)
{
    if (!o)
        return 0;
    switch (o->kind) {
    case Kind::Boolean:
        return static_cast<const BooleanValue*>(o)->value ? 1 : 2;
    case Kind::Number: {
        const auto* n = static_cast<const Number*>(o);
        // Integral reals hash as the integer they equal.
        if (!n->isFloat)
            return std::hash<int64_t>()(n->integer);
        if (n->real >= -9223372036854775808.0 && n->real < 9223372036854775808.0 && n->real == std::trunc(n->real))
            return std::hash<int64_t>()(static_cast<int64_t>(n->real));
        return std::hash<double>()(n->real);
    }
    case Kind::String:
        return qHash(static_cast<const String*>(o)->text);
    case Kind::Data:
        return qHash(static_cast<const Data*>(o)->bytes);
    case Kind::Date:
        return std::hash<double>()(static_cast<const Date*>(o)->absolute);
    case Kind::Array:
        // Arrays and dictionaries hash by size alone, which stays consistent with equal, since
        // equal containers have equal sizes.
        return static_cast<const Array*>(o)->items.size() * 31 + 7;
    case Kind::Dictionary:
        return static_cast<const Dictionary*>(o)->entries.size() * 37 + 11;
    case Kind::TimeZone:
        // Zones hash by address, matching their equality by identity.
        return std::hash<const void*>()(o);
    }
    return 0;
}

const BooleanValue* booleanTrue()
{
    // Never destroyed: the constants stay valid through every static destructor.
    static const BooleanValue* const value = new BooleanValue(true);
    return value;
}

const BooleanValue* booleanFalse()
{
    static const BooleanValue* const value = new BooleanValue(false);
    return value;
}

double zoneOffset(const TimeZone* zone, double absolute)
{
    if (!zone)
        return 0;
    // A fixed-offset zone returns the same offset at any time.
    if (!zone->named)
        return zone->offset;
    // Times that are not finite, or lie beyond ±1e13 s (about 317,000 years), use the zone's
    // standard offset at the current moment.
    if (!std::isfinite(absolute) || std::fabs(absolute) > 1e13)
        return zone->zone.standardTimeOffset(QDateTime::currentDateTimeUtc());
    // 978307200 s (11323 days) shifts the 2001 reference to the Unix epoch. floor keeps -0.5 ms at
    // -1 ms rather than rounding it to 0.
    const qint64 ms = static_cast<qint64>(std::floor((absolute + 978307200.0) * 1000.0));
    return zone->zone.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC));
}

} // namespace hccf
