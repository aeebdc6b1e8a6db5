#pragma once

#include "CoreFoundationTypes.h"

#include <QByteArray>
#include <QString>
#include <QTimeZone>

#include <atomic>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

// The stand-in's object model. Every CoreFoundation reference handed out points at an Object;
// the C functions check the magic and the kind before touching one, so a null or wrong-kind
// argument gives a neutral result instead of a crash.
namespace hccf {

enum class Kind : uint8_t { Boolean, Number, String, Data, Date, Dictionary, Array, TimeZone };

constexpr uint32_t kMagic = 0x4843464fu;

// Type ids as CFGetTypeID reports them; the null id differs from every kind's.
enum : CFTypeID {
    kNullTypeId = 1,
    kBooleanTypeId = 21,
    kNumberTypeId = 22,
    kStringTypeId = 7,
    kDataTypeId = 20,
    kDateTypeId = 42,
    kDictionaryTypeId = 18,
    kArrayTypeId = 19,
    kTimeZoneTypeId = 41,
};

struct Object {
    explicit Object(Kind k) : kind(k) {}
    virtual ~Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    // Hands the references this object holds to the caller, who releases them; keeps the
    // release of deep trees iterative.
    virtual void takeChildren(std::vector<const Object*>&) {}

    uint32_t magic = kMagic;
    Kind kind;
    bool immortal = false;
    mutable std::atomic<long> refs{1};
};

struct BooleanValue : Object {
    explicit BooleanValue(bool v) : Object(Kind::Boolean), value(v) { immortal = true; }
    bool value;
};

struct Number : Object {
    Number() : Object(Kind::Number) {}
    CFNumberType type = kCFNumberSInt64Type; // the reported kind, 1 to 6
    bool isFloat = false;
    int64_t integer = 0;
    double real = 0;
};

struct String : Object {
    explicit String(QString t) : Object(Kind::String), text(std::move(t)) {}
    QString text; // UTF-16, as CoreFoundation counts
};

struct Data : Object {
    explicit Data(QByteArray b) : Object(Kind::Data), bytes(std::move(b)) {}
    QByteArray bytes;
};

struct Date : Object {
    explicit Date(double at) : Object(Kind::Date), absolute(at) {}
    double absolute;
};

struct TimeZone : Object {
    TimeZone() : Object(Kind::TimeZone) {}
    bool named = false;
    QTimeZone zone;    // when named
    double offset = 0; // seconds east of GMT, when not named
};

struct Array : Object {
    explicit Array(bool retainItems) : Object(Kind::Array), retains(retainItems) {}
    void takeChildren(std::vector<const Object*>& out) override;
    bool retains;
    std::vector<const void*> items;
};

struct Dictionary : Object {
    Dictionary(bool retainKeys, bool retainValues, bool keysByValue)
        : Object(Kind::Dictionary), retainsKeys(retainKeys), retainsValues(retainValues), compareKeys(keysByValue)
    {
    }
    void takeChildren(std::vector<const Object*>& out) override;

    // Index of the entry whose key equals key, or -1. Hash lookup: sync batches hold thousands.
    long find(const void* key) const;
    void set(const void* key, const void* value);

    bool retainsKeys;
    bool retainsValues;
    bool compareKeys;
    std::vector<std::pair<const void*, const void*>> entries; // insertion order
    std::unordered_multimap<size_t, size_t> index;            // key hash to entry position
};

// The object behind a reference when it is one of ours (of the given kind); null otherwise.
const Object* object(CFTypeRef ref);
template <class T>
const T* as(CFTypeRef ref, Kind kind)
{
    const Object* o = object(ref);
    return o && o->kind == kind ? static_cast<const T*>(o) : nullptr;
}

void retain(const Object* o);
void release(const Object* o);

// Value equality and a hash consistent with it, as dictionary keys compare.
bool equal(const Object* a, const Object* b);
size_t hash(const Object* o);

const BooleanValue* booleanTrue();
const BooleanValue* booleanFalse();

// Offset from GMT in seconds of a zone (null: GMT) at an absolute time.
double zoneOffset(const TimeZone* zone, double absolute);

} // namespace hccf
