// Property lists, XML and binary, through the CoreFoundation stand-in as CFType reads every
// device reply: parsed, every value read, written as XML and binary, and copied.
#include "FuzzSupport.h"

#include <CFType.h>

namespace {

// The stand-in refuses nesting deeper than the libplist guards allow, so this is bounded.
void walk(const CFType& value)
{
    (void)value.typeId();
    (void)value.toLongLong();
    (void)value.toDouble();
    (void)value.toBool();
    (void)value.toString();
    (void)value.toByteArray();
    (void)value.toDateTime();
    (void)value.toDisplayString();
    if (value.isArray()) {
        const int count = value.arrayCount();
        for (int i = 0; i < count; ++i)
            walk(CFType::arrayValue(value, i));
        (void)CFType::arrayValue(value, count);
    }
    if (value.isDictionary()) {
        for (const CFType& key : value.dictionaryKeys()) {
            (void)key.toString();
            walk(CFType::dictionaryValue(value, key));
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzLoadCoreFoundation();
    const CFType value = CFType::fromPlistData(fuzzBytes(data, size));
    if (!value.ref())
        return 0;
    walk(value);
    walk(CFType::fromPlistData(value.toPlistBytes(100)));
    walk(CFType::deepCopy(value));
    return 0;
}
