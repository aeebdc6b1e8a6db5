// Dictionaries, arrays, the boolean constants and the standard callbacks of the stand-in.

#include "CFObject.h"

using namespace hccf;

namespace {

// Retains only references that are objects of the model; any other pointer is returned unchanged
// and not counted.
const void* retainCallBack(CFAllocatorRef, const void* value)
{
    retain(object(value));
    return value;
}

// Pointers that are not objects of the model are ignored.
void releaseCallBack(CFAllocatorRef, const void* value)
{
    if (const Object* o = object(value))
        release(o);
}

Boolean equalCallBack(const void* a, const void* b)
{
    return equal(object(a), object(b));
}

// Uses the model's hash, which agrees with equalCallBack: equal values give equal hashes.
CFIndex hashCallBack(const void* value)
{
    return static_cast<CFIndex>(hash(object(value)));
}

// Strips const so the mutating calls can change the dictionary. Gives null for any reference that
// is not a dictionary.
Dictionary* mutableDictionary(CFTypeRef ref)
{
    return const_cast<Dictionary*>(as<Dictionary>(ref, Kind::Dictionary));
}

} // namespace

extern "C" {

const CFBooleanRef kCFBooleanTrue = reinterpret_cast<CFBooleanRef>(static_cast<const Object*>(booleanTrue()));
const CFBooleanRef kCFBooleanFalse = reinterpret_cast<CFBooleanRef>(static_cast<const Object*>(booleanFalse()));

// The dictionary reads only whether retain and equal are set. It then retains, compares and hashes
// through the object model, not through these function pointers.
const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks = {0, retainCallBack, releaseCallBack, nullptr,
                                                                equalCallBack, hashCallBack};
const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks = {0, retainCallBack, releaseCallBack, nullptr,
                                                                    equalCallBack};
const CFArrayCallBacks kCFTypeArrayCallBacks = {0, retainCallBack, releaseCallBack, nullptr, equalCallBack};

CFMutableDictionaryRef CFDictionaryCreateMutable(CFAllocatorRef, CFIndex capacity,
                                                 const CFDictionaryKeyCallBacks* keyCallBacks,
                                                 const CFDictionaryValueCallBacks* valueCallBacks)
{
    // Without callbacks a dictionary holds plain pointers: compared by address, never retained.
    auto* d = new Dictionary(keyCallBacks && keyCallBacks->retain, valueCallBacks && valueCallBacks->retain,
                             keyCallBacks && keyCallBacks->equal);
    // Reserves space only below 1 << 20 entries, so a huge or negative capacity hint allocates
    // nothing up front.
    if (capacity > 0 && capacity < (1 << 20)) {
        d->entries.reserve(size_t(capacity));
        d->index.reserve(size_t(capacity));
    }
    return reinterpret_cast<CFMutableDictionaryRef>(static_cast<Object*>(d));
}

CFIndex CFDictionaryGetCount(CFDictionaryRef dictionary)
{
    const auto* d = as<Dictionary>(dictionary, Kind::Dictionary);
    return d ? CFIndex(d->entries.size()) : 0;
}

const void* CFDictionaryGetValue(CFDictionaryRef dictionary, const void* key)
{
    const auto* d = as<Dictionary>(dictionary, Kind::Dictionary);
    if (!d || !key)
        return nullptr;
    const long at = d->find(key);
    // A missing key, a null key and a reference that is not a dictionary all give null.
    return at < 0 ? nullptr : d->entries[size_t(at)].second;
}

void CFDictionarySetValue(CFMutableDictionaryRef dictionary, const void* key, const void* value)
{
    Dictionary* d = mutableDictionary(dictionary);
    if (!d || !key || !value)
        return;
    // Keys that are compared by value or retained must be objects of the model, and so must values
    // a retaining dictionary stores; other pointers are silently ignored. For a key already
    // present, the entry keeps its position and its first key pointer, and only the value is
    // replaced.
    if ((d->compareKeys || d->retainsKeys) && !object(key))
        return;
    if (d->retainsValues && !object(value))
        return;
    d->set(key, value);
}

// Writes in insertion order, and each non-null buffer must hold CFDictionaryGetCount entries.
// Either buffer may be null.
void CFDictionaryGetKeysAndValues(CFDictionaryRef dictionary, const void** keys, const void** values)
{
    const auto* d = as<Dictionary>(dictionary, Kind::Dictionary);
    if (!d)
        return;
    for (size_t i = 0; i < d->entries.size(); ++i) {
        if (keys)
            keys[i] = d->entries[i].first;
        if (values)
            values[i] = d->entries[i].second;
    }
}

CFMutableArrayRef CFArrayCreateMutable(CFAllocatorRef, CFIndex capacity, const CFArrayCallBacks* callBacks)
{
    // Only the presence of a retain callback matters: it makes the array retain each item and
    // release it when the array is freed.
    auto* a = new Array(callBacks && callBacks->retain);
    if (capacity > 0 && capacity < (1 << 20))
        a->items.reserve(size_t(capacity));
    return reinterpret_cast<CFMutableArrayRef>(static_cast<Object*>(a));
}

CFIndex CFArrayGetCount(CFArrayRef array)
{
    const auto* a = as<Array>(array, Kind::Array);
    return a ? CFIndex(a->items.size()) : 0;
}

const void* CFArrayGetValueAtIndex(CFArrayRef array, CFIndex index)
{
    const auto* a = as<Array>(array, Kind::Array);
    // Negative or out-of-range indexes give null.
    if (!a || index < 0 || size_t(index) >= a->items.size())
        return nullptr;
    return a->items[size_t(index)];
}

void CFArrayAppendValue(CFMutableArrayRef array, const void* value)
{
    auto* a = const_cast<Array*>(as<Array>(array, Kind::Array));
    // A retaining array accepts only objects of the model, and null values are never stored.
    if (!a || !value || (a->retains && !object(value)))
        return;
    if (a->retains)
        retain(object(value));
    a->items.push_back(value);
}

} // extern "C"
