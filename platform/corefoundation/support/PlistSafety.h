#pragma once

#include <cstddef>
#include <plist/plist.h>

// Guards around libplist 2.2, shared by the CoreFoundation stand-in and PlistNode so both read
// and write the same bytes the same way.
//
// libplist crashes on deeply nested input (its parsers and its free recurse), so raw bytes are
// checked for nesting before it sees them; it also aborts on reading a dictionary key that holds
// a NUL character, which only the binary format can carry, so such keys are refused there too. Its date accessors work in 32-bit seconds although a
// node keeps the exact double, so dates cross it through a one-object binary plist instead.
namespace plistsafe {

// Deeper nesting than this is refused as unparsable.
constexpr int kMaxNesting = 512;

// True when the bytes nest arrays and dictionaries no deeper than the limit. XML is scanned for
// open elements; a binary plist's object references are walked from the top object (a cycle, or
// references that point outside the data, also give false, and so does a dictionary key string
// holding a NUL character). Iterative: no recursion on input.
bool nestingWithinLimit(const char* data, size_t size, int limit = kMaxNesting);

// Parses XML or binary bytes: more than 8 bytes starting with "bplist00" go to the binary
// parser, everything else to the XML parser. Null when the bytes do not parse or nest too deep.
// The caller owns the returned root (plist_free).
plist_t parse(const char* data, size_t size);

// True when the bytes would go to the binary parser.
bool looksBinary(const char* data, size_t size);

// The exact seconds since 2001-01-01 00:00:00 UTC held by a date node; false when not a date.
bool readDate(plist_t node, double* seconds);

// A new date node holding exactly the given seconds since 2001-01-01 00:00:00 UTC.
plist_t newDate(double seconds);

} // namespace plistsafe
