/*
 * Declares the CoreFoundation object types, constants and C-linkage functions that both the
 * library build and the program see, so both sides agree on every signature. Each object kind is
 * an opaque pointer to its own incomplete struct, and CFTypeRef carries a value of unknown kind. A
 * caller compares CFGetTypeID with one of the ...GetTypeID functions before casting. Following the
 * CoreFoundation ownership convention, an object from a Create function belongs to the caller and
 * ends with CFRelease, while a Get function hands back a borrowed value.
 */
#pragma once

// The CoreFoundation types and entry points shared by our CoreFoundation stand-in and the program.
// The program never links the library: it resolves each name at run time and uses these
// declarations only for the pointer types (decltype). Layouts follow Apple's 64-bit ABI.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(HC_CF_BUILD)
// Default visibility is given only while the library itself is built (HC_CF_BUILD), so its
// exported names stay visible even under a hidden-by-default build; elsewhere the macro expands to
// nothing.
#define HC_CF_EXPORT __attribute__((visibility("default")))
#else
#define HC_CF_EXPORT
#endif

// Any object travels as this untyped pointer; the property-list and collection functions below
// take and return values in this form.
typedef const void* CFTypeRef;
typedef const void* CFAllocatorRef;
// Distinct incomplete structs let the compiler keep string, number, data and so on apart without
// exposing any layout.
typedef const struct __CFString* CFStringRef;
typedef const struct __CFNumber* CFNumberRef;
typedef const struct __CFBoolean* CFBooleanRef;
typedef const struct __CFData* CFDataRef;
typedef const struct __CFDate* CFDateRef;
typedef const struct __CFDictionary* CFDictionaryRef;
// The mutable form drops const on the same struct, so a CFMutableDictionaryRef converts implicitly
// to CFDictionaryRef but not back; the array pair works the same way.
typedef struct __CFDictionary* CFMutableDictionaryRef;
typedef const struct __CFArray* CFArrayRef;
typedef struct __CFArray* CFMutableArrayRef;
typedef const struct __CFTimeZone* CFTimeZoneRef;
typedef struct __CFError* CFErrorRef;
typedef CFTypeRef CFPropertyListRef;

typedef long CFIndex; // 64 bits on the platforms we build for
typedef unsigned long CFTypeID;
typedef unsigned long CFOptionFlags;
// One byte; zero is false and any other value is true.
typedef unsigned char Boolean;
typedef uint8_t UInt8;
typedef uint32_t CFStringEncoding;
typedef double CFTimeInterval;
typedef double CFAbsoluteTime;
// Both are CFIndex, so the enum constants below pass without casts.
typedef CFIndex CFNumberType;
typedef CFIndex CFPropertyListFormat;

// location is the first index and length the count; {0, CFStringGetLength(s)} covers a whole
// string.
typedef struct {
    CFIndex location;
    CFIndex length;
} CFRange;

// Passed and returned by value across the library boundary, so field order and widths must stay
// exactly as declared.
typedef struct {
    int32_t year;
    int8_t month;
    int8_t day;
    int8_t hour;
    int8_t minute;
    double second;
} CFGregorianDate;

// These values cross the boundary as plain integers; CFNumberCreate and CFNumberGetValue read and
// write valuePtr as the C type each one names.
enum {
    kCFNumberSInt8Type = 1,
    kCFNumberSInt16Type = 2,
    kCFNumberSInt32Type = 3,
    kCFNumberSInt64Type = 4,
    kCFNumberFloat32Type = 5,
    kCFNumberFloat64Type = 6,
    kCFNumberCharType = 7,
    kCFNumberShortType = 8,
    kCFNumberIntType = 9,
    kCFNumberLongType = 10,
    kCFNumberLongLongType = 11,
    kCFNumberFloatType = 12,
    kCFNumberDoubleType = 13,
    kCFNumberCFIndexType = 14,
    kCFNumberNSIntegerType = 15,
    kCFNumberCGFloatType = 16,
};

// The property-list formats passed to CFPropertyListCreateData and reported by
// CFPropertyListCreateWithData.
enum {
    kCFPropertyListOpenStepFormat = 1,
    kCFPropertyListXMLFormat_v1_0 = 100,
    kCFPropertyListBinaryFormat_v1_0 = 200,
};

// Encoding values for CFStringCreateWithBytes and CFStringGetBytes.
enum {
    kCFStringEncodingASCII = 0x0600,
    kCFStringEncodingISOLatin1 = 0x0201,
    kCFStringEncodingUTF8 = 0x08000100,
};

// Callback signatures used by the collection callback tables; each callback receives the stored
// value as an untyped pointer.
typedef const void* (*CFRetainCallBack)(CFAllocatorRef allocator, const void* value);
typedef void (*CFReleaseCallBack)(CFAllocatorRef allocator, const void* value);
typedef CFStringRef (*CFCopyDescriptionCallBack)(const void* value);
typedef Boolean (*CFEqualCallBack)(const void* value1, const void* value2);
typedef CFIndex (*CFHashCallBack)(const void* value);

// Key callbacks carry a hash, while value callbacks do not, because only keys are looked up.
typedef struct {
    CFIndex version;
    CFRetainCallBack retain;
    CFReleaseCallBack release;
    CFCopyDescriptionCallBack copyDescription;
    CFEqualCallBack equal;
    CFHashCallBack hash;
} CFDictionaryKeyCallBacks;

typedef struct {
    CFIndex version;
    CFRetainCallBack retain;
    CFReleaseCallBack release;
    CFCopyDescriptionCallBack copyDescription;
    CFEqualCallBack equal;
} CFDictionaryValueCallBacks;

typedef struct {
    CFIndex version;
    CFRetainCallBack retain;
    CFReleaseCallBack release;
    CFCopyDescriptionCallBack copyDescription;
    CFEqualCallBack equal;
} CFArrayCallBacks;

// The two shared boolean singletons; a CFBooleanRef is compared against these.
HC_CF_EXPORT extern const CFBooleanRef kCFBooleanTrue;
HC_CF_EXPORT extern const CFBooleanRef kCFBooleanFalse;
// Passing these tables to the Create functions makes a collection retain what it stores and
// compare keys by CF equality.
HC_CF_EXPORT extern const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks;
HC_CF_EXPORT extern const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks;
HC_CF_EXPORT extern const CFArrayCallBacks kCFTypeArrayCallBacks;

// Returns its argument; every Create result and every CFRetain needs a matching CFRelease.
HC_CF_EXPORT CFTypeRef CFRetain(CFTypeRef value);
HC_CF_EXPORT void CFRelease(CFTypeRef value);
HC_CF_EXPORT CFTypeID CFGetTypeID(CFTypeRef value);
HC_CF_EXPORT CFTypeID CFNullGetTypeID(void);
HC_CF_EXPORT CFTypeID CFNumberGetTypeID(void);
HC_CF_EXPORT CFTypeID CFBooleanGetTypeID(void);
HC_CF_EXPORT CFTypeID CFStringGetTypeID(void);
HC_CF_EXPORT CFTypeID CFDataGetTypeID(void);
HC_CF_EXPORT CFTypeID CFDateGetTypeID(void);
HC_CF_EXPORT CFTypeID CFDictionaryGetTypeID(void);
HC_CF_EXPORT CFTypeID CFArrayGetTypeID(void);

HC_CF_EXPORT CFNumberRef CFNumberCreate(CFAllocatorRef allocator, CFNumberType type, const void* valuePtr);
HC_CF_EXPORT CFNumberType CFNumberGetType(CFNumberRef number);
// Writes the value converted to the requested type into valuePtr.
HC_CF_EXPORT Boolean CFNumberGetValue(CFNumberRef number, CFNumberType type, void* valuePtr);

// Reads exactly numBytes bytes, so the input needs no terminating NUL.
HC_CF_EXPORT CFStringRef CFStringCreateWithBytes(CFAllocatorRef allocator, const UInt8* bytes, CFIndex numBytes,
                                                 CFStringEncoding encoding, Boolean isExternalRepresentation);
HC_CF_EXPORT CFIndex CFStringGetLength(CFStringRef string);
// Converts the characters in range into buffer, storing the byte count in usedBufLen and returning
// the number of characters converted.
HC_CF_EXPORT CFIndex CFStringGetBytes(CFStringRef string, CFRange range, CFStringEncoding encoding, UInt8 lossByte,
                                      Boolean isExternalRepresentation, UInt8* buffer, CFIndex maxBufLen,
                                      CFIndex* usedBufLen);

HC_CF_EXPORT CFDataRef CFDataCreate(CFAllocatorRef allocator, const UInt8* bytes, CFIndex length);
HC_CF_EXPORT CFIndex CFDataGetLength(CFDataRef data);
// Copies the bytes of range into buffer, which must hold at least range.length bytes.
HC_CF_EXPORT void CFDataGetBytes(CFDataRef data, CFRange range, UInt8* buffer);

// CFAbsoluteTime counts seconds since 2001-01-01 00:00:00 UTC.
HC_CF_EXPORT CFDateRef CFDateCreate(CFAllocatorRef allocator, CFAbsoluteTime at);
HC_CF_EXPORT CFAbsoluteTime CFDateGetAbsoluteTime(CFDateRef date);
HC_CF_EXPORT CFGregorianDate CFAbsoluteTimeGetGregorianDate(CFAbsoluteTime at, CFTimeZoneRef zone);
HC_CF_EXPORT CFAbsoluteTime CFGregorianDateGetAbsoluteTime(CFGregorianDate date, CFTimeZoneRef zone);
HC_CF_EXPORT CFTimeZoneRef CFTimeZoneCreateWithTimeIntervalFromGMT(CFAllocatorRef allocator, CFTimeInterval offset);
HC_CF_EXPORT CFTimeZoneRef CFTimeZoneCreateWithName(CFAllocatorRef allocator, CFStringRef name,
                                                    Boolean tryAbbreviations);

HC_CF_EXPORT CFMutableDictionaryRef CFDictionaryCreateMutable(CFAllocatorRef allocator, CFIndex capacity,
                                                              const CFDictionaryKeyCallBacks* keyCallBacks,
                                                              const CFDictionaryValueCallBacks* valueCallBacks);
HC_CF_EXPORT CFIndex CFDictionaryGetCount(CFDictionaryRef dictionary);
// Returns null when the key is absent; the value is borrowed, not retained.
HC_CF_EXPORT const void* CFDictionaryGetValue(CFDictionaryRef dictionary, const void* key);
HC_CF_EXPORT void CFDictionarySetValue(CFMutableDictionaryRef dictionary, const void* key, const void* value);
// keys and values must each have room for CFDictionaryGetCount entries.
HC_CF_EXPORT void CFDictionaryGetKeysAndValues(CFDictionaryRef dictionary, const void** keys, const void** values);

HC_CF_EXPORT CFMutableArrayRef CFArrayCreateMutable(CFAllocatorRef allocator, CFIndex capacity,
                                                    const CFArrayCallBacks* callBacks);
HC_CF_EXPORT CFIndex CFArrayGetCount(CFArrayRef array);
// index must lie in 0 to CFArrayGetCount - 1.
HC_CF_EXPORT const void* CFArrayGetValueAtIndex(CFArrayRef array, CFIndex index);
HC_CF_EXPORT void CFArrayAppendValue(CFMutableArrayRef array, const void* value);

HC_CF_EXPORT CFDataRef CFPropertyListCreateData(CFAllocatorRef allocator, CFPropertyListRef propertyList,
                                                CFPropertyListFormat format, CFOptionFlags options,
                                                CFErrorRef* error);
// On success the detected format is stored through format.
HC_CF_EXPORT CFPropertyListRef CFPropertyListCreateWithData(CFAllocatorRef allocator, CFDataRef data,
                                                            CFOptionFlags options, CFPropertyListFormat* format,
                                                            CFErrorRef* error);

#ifdef __cplusplus
}
#endif
