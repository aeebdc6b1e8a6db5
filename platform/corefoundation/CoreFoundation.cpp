// Reference counting, type ids, numbers, strings and data of the CoreFoundation stand-in.

#include "CFObject.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

using namespace hccf;

namespace {

// The reported kind of a number created with the given type; 0 when the type is unknown.
CFNumberType reportedType(CFNumberType type)
{
    // Collapses C-type aliases to the six canonical kinds: for example, Char to SInt8, Int to
    // SInt32, Long and CFIndex to SInt64, and Double and CGFloat to Float64.
    switch (type) {
    case kCFNumberSInt8Type:
    case kCFNumberCharType:
        return kCFNumberSInt8Type;
    case kCFNumberSInt16Type:
    case kCFNumberShortType:
        return kCFNumberSInt16Type;
    case kCFNumberSInt32Type:
    case kCFNumberIntType:
        return kCFNumberSInt32Type;
    case kCFNumberSInt64Type:
    case kCFNumberLongType:
    case kCFNumberLongLongType:
    case kCFNumberCFIndexType:
    case kCFNumberNSIntegerType:
        return kCFNumberSInt64Type;
    case kCFNumberFloat32Type:
    case kCFNumberFloatType:
        return kCFNumberFloat32Type;
    case kCFNumberFloat64Type:
    case kCFNumberDoubleType:
    case kCFNumberCGFloatType:
        return kCFNumberFloat64Type;
    default:
        return 0;
    }
}

template <class T>
T load(const void* p)
{
    // memcpy reads from the caller's pointer without any alignment requirement.
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

template <class T>
void store(void* p, T value)
{
    std::memcpy(p, &value, sizeof value);
}

// Stores an integer of type T when the number's value fits it exactly.
template <class T>
bool storeInteger(const Number* n, void* out)
{
    int64_t value = 0;
    if (n->isFloat) {
        const double r = n->real;
        // A real must first be integral and within int64: 2.0 stores as 2, while 2.5 or NaN fail.
        if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0) || r != std::trunc(r))
            return false;
        value = static_cast<int64_t>(r);
    } else {
        value = n->integer;
    }
    // The value must then fit T: 300 into int8_t fails and leaves the output untouched.
    if (value < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
        value > static_cast<int64_t>(std::numeric_limits<T>::max()))
        return false;
    store<T>(out, static_cast<T>(value));
    return true;
}

// Encodes one code point; returns the byte count, 0 when the encoding cannot hold it.
int encode(uint32_t cp, CFStringEncoding encoding, unsigned char out[4])
{
    switch (encoding) {
    case kCFStringEncodingUTF8:
        // Surrogate code points have no UTF-8 form, so an unpaired surrogate from the string gets
        // the loss byte or stops the conversion.
        if (cp >= 0xD800 && cp <= 0xDFFF)
            return 0;
        if (cp < 0x80) {
            out[0] = static_cast<unsigned char>(cp);
            return 1;
        }
        // Example: U+00E9 gives 0xC3 0xA9.
        if (cp < 0x800) {
            out[0] = static_cast<unsigned char>(0xC0 | (cp >> 6));
            out[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
            return 2;
        }
        if (cp < 0x10000) {
            out[0] = static_cast<unsigned char>(0xE0 | (cp >> 12));
            out[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
            out[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
            return 3;
        }
        out[0] = static_cast<unsigned char>(0xF0 | (cp >> 18));
        out[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
        out[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
        out[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        return 4;
    // ASCII and Latin-1 write one byte and refuse code points beyond their range.
    case kCFStringEncodingASCII:
        if (cp >= 0x80)
            return 0;
        out[0] = static_cast<unsigned char>(cp);
        return 1;
    case kCFStringEncodingISOLatin1:
        if (cp >= 0x100)
            return 0;
        out[0] = static_cast<unsigned char>(cp);
        return 1;
    default:
        return 0;
    }
}

// These are the encodings that encode supports; the string functions reject every other encoding
// up front.
bool knownEncoding(CFStringEncoding encoding)
{
    return encoding == kCFStringEncodingUTF8 || encoding == kCFStringEncodingASCII ||
           encoding == kCFStringEncodingISOLatin1;
}

} // namespace

extern "C" {

CFTypeRef CFRetain(CFTypeRef value)
{
    // Returns the reference unchanged, also for null or a pointer that is not ours, which is then
    // not counted.
    retain(object(value));
    return value;
}

void CFRelease(CFTypeRef value)
{
    // Pointers that are not ours are ignored, and immortal booleans are never freed.
    if (const Object* o = object(value))
        release(o);
}

CFTypeID CFGetTypeID(CFTypeRef value)
{
    const Object* o = object(value);
    // Null and foreign pointers give 0, which differs from kNullTypeId.
    if (!o)
        return 0;
    switch (o->kind) {
    case Kind::Boolean:
        return kBooleanTypeId;
    case Kind::Number:
        return kNumberTypeId;
    case Kind::String:
        return kStringTypeId;
    case Kind::Data:
        return kDataTypeId;
    case Kind::Date:
        return kDateTypeId;
    case Kind::Dictionary:
        return kDictionaryTypeId;
    case Kind::Array:
        return kArrayTypeId;
    case Kind::TimeZone:
        return kTimeZoneTypeId;
    }
    return 0;
}

CFTypeID CFNullGetTypeID(void) { return kNullTypeId; }
CFTypeID CFNumberGetTypeID(void) { return kNumberTypeId; }
CFTypeID CFBooleanGetTypeID(void) { return kBooleanTypeId; }
CFTypeID CFStringGetTypeID(void) { return kStringTypeId; }
CFTypeID CFDataGetTypeID(void) { return kDataTypeId; }
CFTypeID CFDateGetTypeID(void) { return kDateTypeId; }
CFTypeID CFDictionaryGetTypeID(void) { return kDictionaryTypeId; }
CFTypeID CFArrayGetTypeID(void) { return kArrayTypeId; }

CFNumberRef CFNumberCreate(CFAllocatorRef, CFNumberType type, const void* valuePtr)
{
    // Unknown types give null before anything is allocated.
    const CFNumberType kind = reportedType(type);
    if (!valuePtr || kind == 0)
        return nullptr;
    auto* n = new Number;
    n->type = kind;
    // Switches on the requested type, not the reported kind, to know the width to read. The
    // default case handles the 64-bit integer aliases, since unknown types were rejected above.
    switch (type) {
    case kCFNumberSInt8Type:
    case kCFNumberCharType:
        n->integer = load<int8_t>(valuePtr);
        break;
    case kCFNumberSInt16Type:
    case kCFNumberShortType:
        n->integer = load<int16_t>(valuePtr);
        break;
    case kCFNumberSInt32Type:
    case kCFNumberIntType:
        n->integer = load<int32_t>(valuePtr);
        break;
    case kCFNumberFloat32Type:
    case kCFNumberFloatType:
        n->isFloat = true;
        // A float is widened to double, but the reported kind stays Float32.
        n->real = load<float>(valuePtr);
        break;
    case kCFNumberFloat64Type:
    case kCFNumberDoubleType:
    case kCFNumberCGFloatType:
        n->isFloat = true;
        n->real = load<double>(valuePtr);
        break;
    default:
        n->integer = load<int64_t>(valuePtr);
        break;
    }
    return reinterpret_cast<CFNumberRef>(static_cast<const Object*>(n));
}

CFNumberType CFNumberGetType(CFNumberRef number)
{
    const auto* n = as<Number>(number, Kind::Number);
    // Non-numbers give 0, which no created number reports.
    return n ? n->type : 0;
}

Boolean CFNumberGetValue(CFNumberRef number, CFNumberType type, void* valuePtr)
{
    if (!valuePtr)
        return false;
    Number scratch;
    const Number* n = as<Number>(number, Kind::Number);
    // A boolean reads as the integer 1 or 0 through a stack Number, so booleans convert like
    // numbers.
    if (const auto* b = as<hccf::BooleanValue>(number, Kind::Boolean)) {
        scratch.integer = b->value ? 1 : 0;
        n = &scratch;
    }
    if (!n)
        return false;
    switch (type) {
    case kCFNumberSInt8Type:
    case kCFNumberCharType:
        return storeInteger<int8_t>(n, valuePtr);
    case kCFNumberSInt16Type:
    case kCFNumberShortType:
        return storeInteger<int16_t>(n, valuePtr);
    case kCFNumberSInt32Type:
    case kCFNumberIntType:
        return storeInteger<int32_t>(n, valuePtr);
    case kCFNumberSInt64Type:
    case kCFNumberLongType:
    case kCFNumberLongLongType:
    case kCFNumberCFIndexType:
    case kCFNumberNSIntegerType:
        return storeInteger<int64_t>(n, valuePtr);
    case kCFNumberFloat32Type:
    case kCFNumberFloatType: {
        const double v = n->isFloat ? n->real : static_cast<double>(n->integer);
        // Finite values beyond FLT_MAX fail, while infinities and NaN pass through unchanged.
        if (std::isfinite(v) && std::fabs(v) > FLT_MAX)
            return false;
        store<float>(valuePtr, static_cast<float>(v));
        return true;
    }
    case kCFNumberFloat64Type:
    case kCFNumberDoubleType:
    case kCFNumberCGFloatType:
        // Integers above 2^53 may round when widened to double.
        store<double>(valuePtr, n->isFloat ? n->real : static_cast<double>(n->integer));
        return true;
    default:
        return false;
    }
}

CFStringRef CFStringCreateWithBytes(CFAllocatorRef, const UInt8* bytes, CFIndex numBytes, CFStringEncoding encoding,
                                    Boolean)
{
    // Rejects negative lengths, null bytes with a non-zero length, unknown encodings and lengths
    // past int. Null bytes with length 0 give an empty string.
    if (numBytes < 0 || (!bytes && numBytes > 0) || !knownEncoding(encoding) ||
        numBytes > std::numeric_limits<int>::max())
        return nullptr;
    const auto* chars = reinterpret_cast<const char*>(bytes);
    const int size = static_cast<int>(numBytes);
    QString text;
    if (encoding == kCFStringEncodingUTF8) {
        // Invalid sequences become U+FFFD, so lengths and conversions stay consistent.
        text = QString::fromUtf8(chars, size);
    } else {
        text = QString::fromLatin1(chars, size);
        // Latin-1 decoding maps each byte to one code unit. For ASCII, any byte of 0x80 or above
        // is then replaced by U+FFFD.
        if (encoding == kCFStringEncodingASCII) {
            for (QChar& c : text) {
                if (c.unicode() >= 0x80)
                    c = QChar(QChar::ReplacementCharacter);
            }
        }
    }
    return reinterpret_cast<CFStringRef>(static_cast<const Object*>(new String(text)));
}

CFIndex CFStringGetLength(CFStringRef string)
{
    const auto* s = as<String>(string, Kind::String);
    // Counts UTF-16 code units, so a character outside the BMP counts as 2.
    return s ? s->text.size() : 0;
}

CFIndex CFStringGetBytes(CFStringRef string, CFRange range, CFStringEncoding encoding, UInt8 lossByte, Boolean,
                         UInt8* buffer, CFIndex maxBufLen, CFIndex* usedBufLen)
{
    const auto* s = as<String>(string, Kind::String);
    // The range is in UTF-16 units and must lie inside the string. Otherwise nothing is converted
    // and usedBufLen is not written.
    if (!s || !knownEncoding(encoding) || range.location < 0 || range.length < 0 ||
        range.location > s->text.size() || range.length > s->text.size() - range.location || maxBufLen < 0)
        return 0;
    const char16_t* units = reinterpret_cast<const char16_t*>(s->text.utf16());
    const CFIndex end = range.location + range.length;
    CFIndex at = range.location;
    CFIndex used = 0;
    while (at < end) {
        uint32_t cp = units[at];
        CFIndex width = 1;
        // A high surrogate followed by a low one inside the range joins into one code point. A
        // pair cut by the range end is taken as a lone surrogate.
        if (cp >= 0xD800 && cp <= 0xDBFF && at + 1 < end && units[at + 1] >= 0xDC00 && units[at + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (units[at + 1] - 0xDC00);
            width = 2;
        }
        unsigned char bytes[4];
        int n = encode(cp, encoding, bytes);
        if (n == 0) {
            // With lossByte 0, an unconvertible character ends the conversion; otherwise it
            // becomes that one byte.
            if (lossByte == 0)
                break;
            bytes[0] = lossByte;
            n = 1;
        }
        // Whole characters only, and never past the buffer.
        if (buffer) {
            if (used + n > maxBufLen)
                break;
            std::memcpy(buffer + used, bytes, size_t(n));
        }
        used += n;
        at += width;
    }
    if (usedBufLen)
        *usedBufLen = used;
    // Returns the UTF-16 units converted, while usedBufLen counts bytes: "é" to UTF-8 returns 1
    // with 2 bytes used.
    return at - range.location;
}

CFDataRef CFDataCreate(CFAllocatorRef, const UInt8* bytes, CFIndex length)
{
    if (length < 0 || (!bytes && length > 0) || length > std::numeric_limits<int>::max())
        return nullptr;
    // The bytes are copied, so the caller keeps ownership of its buffer.
    QByteArray copy(reinterpret_cast<const char*>(bytes), static_cast<int>(length));
    return reinterpret_cast<CFDataRef>(static_cast<const Object*>(new Data(copy)));
}

CFIndex CFDataGetLength(CFDataRef data)
{
    const auto* d = as<Data>(data, Kind::Data);
    return d ? d->bytes.size() : 0;
}

void CFDataGetBytes(CFDataRef data, CFRange range, UInt8* buffer)
{
    const auto* d = as<Data>(data, Kind::Data);
    // An invalid range or a null buffer leaves the buffer untouched. Otherwise the buffer must
    // hold range.length bytes.
    if (!d || !buffer || range.location < 0 || range.length < 0 || range.location > d->bytes.size() ||
        range.length > d->bytes.size() - range.location)
        return;
    std::memcpy(buffer, d->bytes.constData() + range.location, size_t(range.length));
}

} // extern "C"
