#pragma once

#include <QByteArray>
#include <QList>

#include <cstdint>

// Raw property-list bytes for the bad-input tests, written here rather than by a library so the
// nesting can be as deep as the test needs.
namespace plistbytes {

// An XML plist of depth nested arrays, each opened by the given tag.
inline QByteArray nestedXmlArrays(int depth, const QByteArray& open = "<array>")
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">";
    xml.reserve(xml.size() + depth * (open.size() + 8) + 16);
    for (int i = 0; i < depth; ++i)
        xml += open;
    for (int i = 0; i < depth; ++i)
        xml += "</array>";
    xml += "</plist>\n";
    return xml;
}

inline void appendBigEndian(QByteArray& out, uint64_t value, int width)
{
    for (int i = width - 1; i >= 0; --i)
        out += char((value >> (8 * i)) & 0xFF);
}

// A binary plist of depth nested arrays: object i is an array holding object i + 1.
inline QByteArray nestedBinaryArrays(int depth)
{
    const int refSize = depth < 256 ? 1 : depth < 65536 ? 2 : 4;
    QByteArray out = "bplist00";
    QList<uint64_t> offsets;
    for (int i = 0; i < depth; ++i) {
        offsets.append(uint64_t(out.size()));
        if (i + 1 < depth) {
            out += char(0xA1);
            appendBigEndian(out, uint64_t(i + 1), refSize);
        } else {
            out += char(0xA0);
        }
    }
    const uint64_t tableAt = uint64_t(out.size());
    const int offsetSize = tableAt < 256 ? 1 : tableAt < 65536 ? 2 : 4;
    for (uint64_t offset : offsets)
        appendBigEndian(out, offset, offsetSize);
    out += QByteArray(6, '\0');
    out += char(offsetSize);
    out += char(refSize);
    appendBigEndian(out, uint64_t(depth), 8);
    appendBigEndian(out, 0, 8);
    appendBigEndian(out, tableAt, 8);
    return out;
}

// A one-object binary plist: an ASCII string object holding "a", 0xFF, "b" (not UTF-8).
inline QByteArray binaryStringWithBadByte()
{
    QByteArray out = "bplist00";
    out += QByteArray("\x53" "a\xff" "b", 4);
    out += char(8); // offset table
    out += QByteArray(6, '\0');
    out += char(1);
    out += char(1);
    appendBigEndian(out, 1, 8);
    appendBigEndian(out, 0, 8);
    appendBigEndian(out, 12, 8);
    return out;
}

} // namespace plistbytes
