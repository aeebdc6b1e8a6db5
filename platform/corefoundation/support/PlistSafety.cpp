#include "PlistSafety.h"

#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace plistsafe {
namespace {

const char kBinaryMagic[] = "bplist00";
constexpr size_t kMagicSize = 8;
constexpr size_t kTrailerSize = 32;

uint64_t readBigEndian(const unsigned char* p, size_t width)
{
    uint64_t value = 0;
    for (size_t i = 0; i < width; ++i)
        value = (value << 8) | p[i];
    return value;
}

bool startsWith(const char* data, size_t size, size_t at, const char* text)
{
    const size_t n = std::strlen(text);
    return at <= size && size - at >= n && std::memcmp(data + at, text, n) == 0;
}

// Position just past the first occurrence of text at or after from; size when absent.
size_t skipPast(const char* data, size_t size, size_t from, const char* text)
{
    const size_t n = std::strlen(text);
    for (size_t i = from; i + n <= size; ++i) {
        if (std::memcmp(data + i, text, n) == 0)
            return i + n;
    }
    return size;
}

// True when the element whose name starts at pos holds no elements of its own.
bool isLeafElement(const char* data, size_t size, size_t pos)
{
    static const char* const leaves[] = {"plist", "key", "string", "integer", "real", "date", "data", "true", "false"};
    size_t end = pos;
    while (end < size && data[end] != '>' && data[end] != '/' && data[end] != ' ' && data[end] != '\t' &&
           data[end] != '\n' && data[end] != '\r')
        ++end;
    for (const char* leaf : leaves) {
        const size_t n = std::strlen(leaf);
        if (end - pos == n && std::memcmp(data + pos, leaf, n) == 0)
            return true;
    }
    return false;
}

bool xmlNestingWithin(const char* data, size_t size, int limit)
{
    int depth = 0;
    size_t i = 0;
    while (i < size) {
        if (data[i] != '<') {
            ++i;
            continue;
        }
        if (startsWith(data, size, i, "<!--")) {
            i = skipPast(data, size, i + 4, "-->");
        } else if (startsWith(data, size, i, "<![CDATA[")) {
            i = skipPast(data, size, i + 9, "]]>");
        } else if (startsWith(data, size, i, "<?")) {
            i = skipPast(data, size, i + 2, "?>");
        } else if (startsWith(data, size, i, "<!")) {
            i = skipPast(data, size, i + 2, ">");
        } else if (startsWith(data, size, i, "</")) {
            // Only a container's end gives a level back: a stray end tag must not hide a level.
            if (depth > 0 && (startsWith(data, size, i, "</array") || startsWith(data, size, i, "</dict")))
                --depth;
            i = skipPast(data, size, i + 2, ">");
        } else {
            // The tag ends at the first '>' outside a quoted attribute value, as the parser reads it.
            size_t end = i + 1;
            char quote = 0;
            while (end < size && (quote || data[end] != '>')) {
                if (quote && data[end] == quote)
                    quote = 0;
                else if (!quote && (data[end] == '"' || data[end] == '\''))
                    quote = data[end];
                ++end;
            }
            const bool selfClosing = end < size && data[end - 1] == '/';
            // Arrays, dictionaries and anything unknown count as a level; the scalar elements
            // hold only text, and the plist element is the frame.
            if (!selfClosing && !isLeafElement(data, size, i + 1) && ++depth > limit)
                return false;
            i = end + 1;
        }
    }
    return true;
}

struct BinaryLayout {
    const unsigned char* bytes = nullptr;
    size_t size = 0;
    size_t offsetSize = 0;
    size_t refSize = 0;
    uint64_t objectCount = 0;
    uint64_t topObject = 0;
    uint64_t offsetTable = 0;
};

// True unless the object is a string holding a NUL character: libplist takes such a string as
// a dictionary key and then asserts (aborts) when the key is read. Other kinds of key are left to
// the parser, which refuses them; a string that runs past the objects is refused here as well.
bool keyWithoutNul(const BinaryLayout& b, uint64_t object)
{
    const uint64_t offset = readBigEndian(b.bytes + b.offsetTable + object * b.offsetSize, b.offsetSize);
    if (offset < kMagicSize || offset >= b.offsetTable)
        return false;
    const unsigned kind = b.bytes[offset] >> 4;
    if (kind != 0x5 && kind != 0x6)
        return true;
    uint64_t count = b.bytes[offset] & 0x0F;
    uint64_t pos = offset + 1;
    if (count == 0x0F) {
        if (pos >= b.offsetTable || (b.bytes[pos] >> 4) != 0x1)
            return false;
        const size_t width = size_t(1) << (b.bytes[pos] & 0x0F);
        if (width > 8 || pos + 1 + width > b.offsetTable)
            return false;
        count = readBigEndian(b.bytes + pos + 1, width);
        pos += 1 + width;
    }
    const uint64_t unit = kind == 0x5 ? 1 : 2;
    if (count > (b.offsetTable - pos) / unit)
        return false;
    for (uint64_t i = 0; i < count; ++i) {
        const unsigned char* at = b.bytes + pos + i * unit;
        if (at[0] == 0 && (unit == 1 || at[1] == 0))
            return false;
    }
    return true;
}

// The child references of a container object; false when the object is malformed or is a
// dictionary with a key keyWithoutNul refuses. A non-container gives an empty list.
bool childRefs(const BinaryLayout& b, uint64_t object, std::vector<uint64_t>& refs, bool& container)
{
    refs.clear();
    container = false;
    const uint64_t offset = readBigEndian(b.bytes + b.offsetTable + object * b.offsetSize, b.offsetSize);
    if (offset < kMagicSize || offset >= b.offsetTable)
        return false;
    const unsigned char marker = b.bytes[offset];
    const unsigned kind = marker >> 4;
    if (kind != 0xA && kind != 0xC && kind != 0xD)
        return true;
    container = true;
    uint64_t count = marker & 0x0F;
    uint64_t pos = offset + 1;
    if (count == 0x0F) {
        if (pos >= b.offsetTable || (b.bytes[pos] >> 4) != 0x1)
            return false;
        const size_t width = size_t(1) << (b.bytes[pos] & 0x0F);
        if (width > 8 || pos + 1 + width > b.offsetTable)
            return false;
        count = readBigEndian(b.bytes + pos + 1, width);
        pos += 1 + width;
    }
    const uint64_t perEntry = kind == 0xD ? 2 : 1;
    const uint64_t room = (b.offsetTable - pos) / b.refSize;
    if (count > room / perEntry)
        return false;
    const uint64_t total = count * perEntry;
    refs.reserve(total);
    for (uint64_t k = 0; k < total; ++k) {
        const uint64_t ref = readBigEndian(b.bytes + pos + k * b.refSize, b.refSize);
        if (ref >= b.objectCount)
            return false;
        if (kind == 0xD && k < count && !keyWithoutNul(b, ref))
            return false;
        refs.push_back(ref);
    }
    return true;
}

bool binaryNestingWithin(const char* data, size_t size, int limit)
{
    if (size < kMagicSize + kTrailerSize)
        return true; // too short to parse at all; the parser refuses it
    BinaryLayout b;
    b.bytes = reinterpret_cast<const unsigned char*>(data);
    b.size = size;
    const unsigned char* trailer = b.bytes + size - kTrailerSize;
    b.offsetSize = trailer[6];
    b.refSize = trailer[7];
    b.objectCount = readBigEndian(trailer + 8, 8);
    b.topObject = readBigEndian(trailer + 16, 8);
    b.offsetTable = readBigEndian(trailer + 24, 8);
    const uint64_t tableEnd = size - kTrailerSize;
    if (b.offsetSize < 1 || b.offsetSize > 8 || b.refSize < 1 || b.refSize > 8 || b.objectCount == 0 ||
        b.topObject >= b.objectCount || b.offsetTable < kMagicSize || b.offsetTable > tableEnd ||
        b.objectCount > (tableEnd - b.offsetTable) / b.offsetSize)
        return false;

    // Post-order walk with an explicit stack. height[i] is the number of container levels from
    // object i down; a shared object is walked once.
    enum : unsigned char { Unseen, OnStack, Done };
    std::vector<unsigned char> state(b.objectCount, Unseen);
    std::vector<int> height(b.objectCount, 0);
    struct Frame {
        uint64_t object;
        std::vector<uint64_t> refs;
        size_t next;
    };
    std::vector<Frame> stack;
    std::vector<uint64_t> refs;
    bool container = false;
    if (!childRefs(b, b.topObject, refs, container))
        return false;
    if (!container)
        return true;
    stack.push_back({b.topObject, refs, 0});
    state[b.topObject] = OnStack;
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next == top.refs.size()) {
            int h = 0;
            for (uint64_t child : top.refs)
                h = std::max(h, height[child]);
            height[top.object] = h + 1;
            state[top.object] = Done;
            stack.pop_back();
            continue;
        }
        const uint64_t child = top.refs[top.next++];
        if (state[child] == OnStack)
            return false;
        if (state[child] == Done) {
            if (static_cast<int64_t>(stack.size()) + height[child] > limit)
                return false;
            continue;
        }
        if (!childRefs(b, child, refs, container))
            return false;
        if (!container) {
            state[child] = Done; // height 0
            continue;
        }
        state[child] = OnStack;
        stack.push_back({child, refs, 0});
        if (static_cast<int64_t>(stack.size()) > limit)
            return false;
    }
    return true;
}

} // namespace

bool looksBinary(const char* data, size_t size)
{
    return size > kMagicSize && std::memcmp(data, kBinaryMagic, kMagicSize) == 0;
}

bool nestingWithinLimit(const char* data, size_t size, int limit)
{
    if (!data)
        return true;
    return looksBinary(data, size) ? binaryNestingWithin(data, size, limit) : xmlNestingWithin(data, size, limit);
}

plist_t parse(const char* data, size_t size)
{
    if (!data || size == 0 || size > std::numeric_limits<uint32_t>::max())
        return nullptr;
    if (!nestingWithinLimit(data, size))
        return nullptr;
    plist_t root = nullptr;
    if (looksBinary(data, size))
        plist_from_bin(data, static_cast<uint32_t>(size), &root);
    else
        plist_from_xml(data, static_cast<uint32_t>(size), &root);
    return root;
}

bool readDate(plist_t node, double* seconds)
{
    if (!node || plist_get_node_type(node) != PLIST_DATE)
        return false;
    // A lone date written as binary is the header, then the object at offset 8: marker 0x33
    // and the big-endian double.
    char* bin = nullptr;
    uint32_t length = 0;
    plist_to_bin(node, &bin, &length);
    bool ok = false;
    if (bin && length >= 17 && static_cast<unsigned char>(bin[8]) == 0x33) {
        const uint64_t bits = readBigEndian(reinterpret_cast<const unsigned char*>(bin) + 9, 8);
        double value = 0;
        std::memcpy(&value, &bits, sizeof value);
        if (seconds)
            *seconds = value;
        ok = true;
    }
    if (bin)
        plist_to_bin_free(bin);
    return ok;
}

plist_t newDate(double seconds)
{
    unsigned char bytes[kMagicSize + 9 + 1 + kTrailerSize] = {};
    std::memcpy(bytes, kBinaryMagic, kMagicSize);
    bytes[8] = 0x33;
    uint64_t bits = 0;
    std::memcpy(&bits, &seconds, sizeof bits);
    for (int i = 0; i < 8; ++i)
        bytes[9 + i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
    bytes[17] = 8; // offset table: the one object starts at 8
    unsigned char* trailer = bytes + 18;
    trailer[6] = 1;  // offset size
    trailer[7] = 1;  // reference size
    trailer[15] = 1; // one object
    trailer[31] = 17; // offset table position; the top object is 0
    plist_t node = nullptr;
    plist_from_bin(reinterpret_cast<const char*>(bytes), sizeof bytes, &node);
    return node;
}

} // namespace plistsafe
