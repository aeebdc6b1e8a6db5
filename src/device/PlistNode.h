#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QSharedPointer>
#include <QString>

#include <plist/plist.h>

class PlistNodeHolder;

// Qt-typed handle on one node of a libplist tree: parses XML and binary property lists, reads
// scalars, walks and builds arrays and dictionaries, and writes XML or binary. Copies share the
// node. Nothing throws: a wrong kind gives the neutral result, unparsable bytes a node-less value.
//
// Ownership: an owned holder frees its node (and subtree) when the last copy goes. Items read
// out of a container are borrowed; they also keep the container's holder alive, so they stay
// valid while held. A node put into a container is handed over (the container's tree frees it);
// a node that already sits in a tree is copied instead, so no node ever has two parents.
// One thread at a time uses a tree.
class PlistNode
{
public:
    PlistNode();
    explicit PlistNode(bool owned);
    PlistNode(plist_t node, bool owned);

    static PlistNode parse(const QByteArray& bytes, bool owned = true);
    static PlistNode fromBool(bool value, bool owned = true);
    static PlistNode fromUInt(quint64 value, bool owned = true);
    static PlistNode fromReal(double value, bool owned = true);
    static PlistNode fromByteArray(const QByteArray& bytes, bool owned = true);
    static PlistNode fromString(const QString& text, bool owned = true);
    static PlistNode fromKey(const QString& text, bool owned = true);
    static PlistNode fromDateTime(const QDateTime& dateTime, bool owned = true);
    static PlistNode newArray(bool owned = true);
    static PlistNode newDict(bool owned = true);
    static PlistNode copy(const PlistNode& other, bool owned = true);
    static PlistNode arrayItem(const PlistNode& array, int index);
    static PlistNode value(const PlistNode& dict, const QString& key);

    plist_t node() const;
    bool isBool() const;
    bool isUInt() const;
    bool isReal() const;
    bool isString() const;
    bool isArray() const;
    bool isDict() const;
    bool isDate() const;
    bool isData() const;
    bool isKey() const;
    bool isNone() const;

    bool toBool() const;
    quint64 toUInt() const;
    double toReal() const;
    QString toString() const;
    QString keyString() const;
    QByteArray toByteArray() const;
    QDateTime toDateTime() const;
    int arraySize() const;
    int dictSize() const;
    QMap<QString, PlistNode> toMap() const;
    QString toXml() const;
    QByteArray toBinary() const;

    PlistNode& append(const PlistNode& item);
    PlistNode& setValue(const QString& key, const PlistNode& value);
    void free();

private:
    bool hasKind(plist_type kind) const;
    // The node to insert into this container: the item's own node, handed over, or a deep copy
    // when it already has a parent or is this container or one of its ancestors.
    plist_t adopt(const PlistNode& item) const;

    QSharedPointer<PlistNodeHolder> m_holder;
};

// One wrapped libplist node, shared by the copies of a PlistNode.
class PlistNodeHolder
{
public:
    explicit PlistNodeHolder(plist_t node = nullptr, bool owned = false, QSharedPointer<PlistNodeHolder> container = {});
    ~PlistNodeHolder();
    Q_DISABLE_COPY(PlistNodeHolder)

    plist_t node() const { return m_node; }
    void free();

private:
    friend class PlistNode;
    plist_t m_node;
    bool m_owned;
    QSharedPointer<PlistNodeHolder> m_container; // the tree a borrowed or handed-over node lives in
};
