// Property lists, XML and binary, through PlistNode (the libplist guards): parsed, every node
// read, written as XML and binary and those parsed again.
#include "FuzzSupport.h"

#include <PlistNode.h>

namespace {

// The guards refuse nesting deeper than their limit, so this recursion is bounded.
void walk(const PlistNode& node)
{
    (void)node.toBool();
    (void)node.toUInt();
    (void)node.toReal();
    (void)node.toString();
    (void)node.keyString();
    (void)node.toByteArray();
    (void)node.toDateTime();
    if (node.isArray()) {
        const int count = node.arraySize();
        for (int i = 0; i < count; ++i)
            walk(PlistNode::arrayItem(node, i));
        (void)PlistNode::arrayItem(node, count);
    }
    if (node.isDict()) {
        const QMap<QString, PlistNode> items = node.toMap();
        for (auto it = items.cbegin(); it != items.cend(); ++it) {
            walk(it.value());
            (void)PlistNode::value(node, it.key());
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const PlistNode root = PlistNode::parse(fuzzBytes(data, size));
    if (root.isNone())
        return 0;
    walk(root);
    walk(PlistNode::parse(root.toXml().toUtf8()));
    walk(PlistNode::parse(root.toBinary()));
    PlistNode array = PlistNode::newArray();
    array.append(root);
    (void)array.toBinary();
    return 0;
}
