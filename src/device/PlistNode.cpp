/*
 * Wraps libplist nodes in PlistNode values that share one PlistNodeHolder through a
 * QSharedPointer, and the holder frees its node on destruction only when owned. The factories
 * build owned scalars and containers. The readers check the node's kind before converting and fall
 * back to a neutral value. Items borrowed through arrayItem and value keep the container's holder
 * as m_container. append and setValue pass each item through adopt, which either hands the node to
 * the container's tree or inserts a deep copy.
 */
#include "PlistNode.h"

#include "PlistSafety.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

// Seconds between 1970-01-01 and 2001-01-01, both UTC.
constexpr qint64 kAppleEpochOffset = 978307200;

// Copies a libplist output buffer into a QByteArray and releases it with the matching free
// function. A null buffer gives an empty array. A length above INT_MAX also gives an empty array,
// but the buffer is still freed.
template <class Free>
QByteArray takeBuffer(char* buffer, uint32_t length, Free freeBuffer)
{
    if (!buffer)
        return QByteArray();
    QByteArray bytes;
    if (length <= uint32_t(std::numeric_limits<int>::max()))
        bytes = QByteArray(buffer, static_cast<int>(length));
    freeBuffer(buffer);
    return bytes;
}

} // namespace

PlistNodeHolder::PlistNodeHolder(plist_t node, bool owned, QSharedPointer<PlistNodeHolder> container)
    : m_node(node), m_owned(owned), m_container(std::move(container))
{
}

// Only an owned holder frees its node. A borrowed or handed-over node belongs to its container's
// tree, and m_container keeps that tree alive until after this body, because members are destroyed
// after it.
PlistNodeHolder::~PlistNodeHolder()
{
    if (m_owned && m_node)
        plist_free(m_node);
    m_node = nullptr;
}

// Frees the node whatever m_owned says and then clears it, so the destructor does not free it
// again. Every copy sharing this holder sees a node-less value afterwards.
void PlistNodeHolder::free()
{
    if (m_node)
        plist_free(m_node);
    m_node = nullptr;
}

// A node-less value that would own a node if it had one.
PlistNode::PlistNode() : m_holder(QSharedPointer<PlistNodeHolder>::create(nullptr, true)) {}

PlistNode::PlistNode(bool owned) : m_holder(QSharedPointer<PlistNodeHolder>::create(nullptr, owned)) {}

PlistNode::PlistNode(plist_t node, bool owned) : m_holder(QSharedPointer<PlistNodeHolder>::create(node, owned)) {}

PlistNode PlistNode::parse(const QByteArray& bytes, bool owned)
{
    return PlistNode(plistsafe::parse(bytes.constData(), size_t(bytes.size())), owned);
}

PlistNode PlistNode::fromBool(bool value, bool owned)
{
    return PlistNode(plist_new_bool(value ? 1 : 0), owned);
}

PlistNode PlistNode::fromUInt(quint64 value, bool owned)
{
    return PlistNode(plist_new_uint(value), owned);
}

PlistNode PlistNode::fromReal(double value, bool owned)
{
    return PlistNode(plist_new_real(value), owned);
}

PlistNode PlistNode::fromByteArray(const QByteArray& bytes, bool owned)
{
    return PlistNode(plist_new_data(bytes.constData(), uint64_t(bytes.size())), owned);
}

PlistNode PlistNode::fromString(const QString& text, bool owned)
{
    return PlistNode(plist_new_string(text.toUtf8().constData()), owned);
}

PlistNode PlistNode::fromKey(const QString& text, bool owned)
{
    plist_t node = plist_new_string("");
    plist_set_key_val(node, text.toUtf8().constData());
    return PlistNode(node, owned);
}

PlistNode PlistNode::fromDateTime(const QDateTime& dateTime, bool owned)
{
    // An invalid date gives a node-less value of the requested ownership. Example:
    // 2001-01-01T00:00:00Z is 978307200 seconds after 1970, so the node stores 0.
    if (!dateTime.isValid())
        return PlistNode(owned);
    // Whole seconds; the node takes any range, not only libplist's 32-bit seconds.
    return PlistNode(plistsafe::newDate(double(dateTime.toSecsSinceEpoch() - kAppleEpochOffset)), owned);
}

PlistNode PlistNode::newArray(bool owned)
{
    return PlistNode(plist_new_array(), owned);
}

PlistNode PlistNode::newDict(bool owned)
{
    return PlistNode(plist_new_dict(), owned);
}

PlistNode PlistNode::copy(const PlistNode& other, bool owned)
{
    // A node-less source gives a node-less copy. Otherwise the copy is deep and no longer depends
    // on OTHER's tree.
    plist_t node = other.node();
    return PlistNode(node ? plist_copy(node) : nullptr, owned);
}

PlistNode PlistNode::arrayItem(const PlistNode& array, int index)
{
    // An index out of range, or a value that is not an array, gives a node-less unowned value.
    if (!array.isArray() || index < 0 || index >= array.arraySize())
        return PlistNode(false);
    PlistNode item(false);
    // The item is borrowed, not owned, and holds the array's holder. The array's tree therefore
    // outlives the item even when every other copy of the array is gone.
    item.m_holder = QSharedPointer<PlistNodeHolder>::create(plist_array_get_item(array.node(), uint32_t(index)), false,
                                                            array.m_holder);
    return item;
}

PlistNode PlistNode::value(const PlistNode& dict, const QString& key)
{
    if (!dict.isDict())
        return PlistNode(false);
    plist_t found = plist_dict_get_item(dict.node(), key.toUtf8().constData());
    PlistNode item(false);
    // A missing key leaves ITEM node-less and unowned.
    if (found)
        item.m_holder = QSharedPointer<PlistNodeHolder>::create(found, false, dict.m_holder);
    return item;
}

plist_t PlistNode::node() const
{
    return m_holder ? m_holder->node() : nullptr;
}

bool PlistNode::hasKind(plist_type kind) const
{
    // A node-less value matches no kind, so every is* test except isNone is false for it.
    const plist_t n = node();
    return n && plist_get_node_type(n) == kind;
}

bool PlistNode::isBool() const { return hasKind(PLIST_BOOLEAN); }
bool PlistNode::isUInt() const { return hasKind(PLIST_UINT); }
bool PlistNode::isReal() const { return hasKind(PLIST_REAL); }
bool PlistNode::isString() const { return hasKind(PLIST_STRING); }
bool PlistNode::isArray() const { return hasKind(PLIST_ARRAY); }
bool PlistNode::isDict() const { return hasKind(PLIST_DICT); }
bool PlistNode::isDate() const { return hasKind(PLIST_DATE); }
bool PlistNode::isData() const { return hasKind(PLIST_DATA); }
bool PlistNode::isKey() const { return hasKind(PLIST_KEY); }

bool PlistNode::isNone() const
{
    // True both when there is no node at all and when the node is of kind PLIST_NONE.
    return !node() || hasKind(PLIST_NONE);
}

bool PlistNode::toBool() const
{
    if (!isBool())
        return false;
    uint8_t value = 0;
    plist_get_bool_val(node(), &value);
    return value != 0;
}

quint64 PlistNode::toUInt() const
{
    if (!isUInt())
        return 0;
    uint64_t value = 0;
    plist_get_uint_val(node(), &value);
    return value;
}

double PlistNode::toReal() const
{
    if (!isReal())
        return 0.0;
    double value = 0;
    plist_get_real_val(node(), &value);
    return value;
}

QString PlistNode::toString() const
{
    if (!isString())
        return QString();
    uint64_t length = 0;
    const char* text = plist_get_string_ptr(node(), &length);
    // Reads the string in place without a copy. A text longer than INT_MAX bytes cannot go into
    // QString::fromUtf8 with an int length, so it gives an empty string.
    if (!text || length > uint64_t(std::numeric_limits<int>::max()))
        return QString();
    return QString::fromUtf8(text, static_cast<int>(length));
}

QString PlistNode::keyString() const
{
    if (!isKey())
        return QString();
    char* key = nullptr;
    // libplist hands back its own allocation, which is freed with std::free once converted.
    plist_get_key_val(node(), &key);
    const QString text = QString::fromUtf8(key ? key : "");
    std::free(key);
    return text;
}

QByteArray PlistNode::toByteArray() const
{
    if (!isData())
        return QByteArray();
    uint64_t length = 0;
    const char* bytes = plist_get_data_ptr(node(), &length);
    if (length > uint64_t(std::numeric_limits<int>::max()))
        return QByteArray();
    return QByteArray(bytes ? bytes : "", static_cast<int>(length));
}

QDateTime PlistNode::toDateTime() const
{
    double seconds = 0;
    // The limit of 1e14 seconds keeps seconds * 1000 well inside qint64 before llround. Example: 0
    // seconds gives 978307200000 ms, which is 2001-01-01T00:00:00Z shown in local time.
    if (!plistsafe::readDate(node(), &seconds) || !std::isfinite(seconds) || std::fabs(seconds) > 1e14)
        return QDateTime();
    const qint64 ms = std::llround(seconds * 1000.0);
    return QDateTime::fromMSecsSinceEpoch(ms + kAppleEpochOffset * 1000, Qt::LocalTime);
}

int PlistNode::arraySize() const
{
    return isArray() ? static_cast<int>(plist_array_get_size(node())) : 0;
}

int PlistNode::dictSize() const
{
    return isDict() ? static_cast<int>(plist_dict_get_size(node())) : 0;
}

QMap<QString, PlistNode> PlistNode::toMap() const
{
    QMap<QString, PlistNode> map;
    if (!isDict())
        return map;
    // libplist allocates the iterator, and it is freed with std::free once the walk ends.
    plist_dict_iter it = nullptr;
    plist_dict_new_iter(node(), &it);
    if (!it)
        return map;
    for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(node(), it, &key, &value);
        // A null value marks the end of the dictionary; the key of that last round is still freed.
        if (!value) {
            std::free(key);
            break;
        }
        // Each entry is a deep, owned copy, so the map stays valid after the dictionary changes or
        // goes away.
        map.insert(QString::fromUtf8(key ? key : ""), PlistNode(plist_copy(value), true));
        std::free(key);
    }
    std::free(it);
    return map;
}

QString PlistNode::toXml() const
{
    // No node, or a PLIST_NONE node, gives empty text without calling libplist.
    if (isNone())
        return QString();
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(node(), &xml, &length);
    return QString::fromUtf8(takeBuffer(xml, length, plist_to_xml_free));
}

QByteArray PlistNode::toBinary() const
{
    if (isNone())
        return QByteArray();
    char* bin = nullptr;
    uint32_t length = 0;
    plist_to_bin(node(), &bin, &length);
    return takeBuffer(bin, length, plist_to_bin_free);
}

plist_t PlistNode::adopt(const PlistNode& item) const
{
    const plist_t child = item.node();
    if (!child)
        return nullptr;
    // A node that already has a parent is copied, and so is a node that is this container or one
    // of its ancestors. Inserting it as it is would give it two parents or make the tree contain
    // itself. Example: a.append(a) finds child == a.node() and inserts a copy.
    bool shared = plist_get_parent(child) != nullptr;
    for (plist_t up = node(); up && !shared; up = plist_get_parent(up))
        shared = up == child;
    if (shared)
        return plist_copy(child);
    // Handing over: the item's holder stops freeing the node and keeps this container's holder
    // alive. The item therefore stays usable while its node lives in this tree.
    item.m_holder->m_owned = false;
    item.m_holder->m_container = m_holder;
    return child;
}

PlistNode& PlistNode::append(const PlistNode& item)
{
    if (!isArray())
        return *this;
    // Nothing is appended when the item has no node; the same holds for setValue.
    if (plist_t child = adopt(item))
        plist_array_append_item(node(), child);
    return *this;
}

PlistNode& PlistNode::setValue(const QString& key, const PlistNode& value)
{
    if (!isDict())
        return *this;
    if (plist_t child = adopt(value))
        plist_dict_set_item(node(), key.toUtf8().constData(), child); // replaces an equal key
    return *this;
}

void PlistNode::free()
{
    // Frees through the shared holder, so every copy of this value loses the node.
    if (m_holder)
        m_holder->free();
}
