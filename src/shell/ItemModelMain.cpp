/*
 * Implements the navigation tree model on top of AbsTreeItemModel. The constructor creates the two
 * root nodes and lists them in m_roots. addDevice and addLocalDb hang new nodes under those roots,
 * and the category methods fill them in through appendNode, appendNodes, removeChildren and
 * notifyNodeChanged. data serves a single column: the node text for display and tool tip, a cached
 * icon per type, and a fixed row height. Device categories take their captions from itemnodetype,
 * while local database captions carry the counts.
 */
#include "ItemModelMain.h"

#include <QCoreApplication>
#include <QHash>
#include <QImage>
#include <QSize>

#include <iterator>

// The caption is translated once, here, and stored as the node's text.
_RootDeviceItemNode::_RootDeviceItemNode()
    : _ItemNode(NODE_ROOT_DEVICE, QCoreApplication::translate("ItemModelMain", "IDS_ROOT_DEVICE"), nullptr)
{
}

// The record is copied into the node's own device member.
_IOSDeviceItemNode::_IOSDeviceItemNode(const _IOSDevice& record, _ItemNode* parentNode)
    : _ItemNode(NODE_IOS_DEVICE, record.deviceName, parentNode)
    , device(record)
{
}

_LocalDbItemNode::_LocalDbItemNode(const QDir& dir, const std::array<qint64, CountCount>& itemCounts,
                                   _ItemNode* parentNode)
    : _ItemNode(NODE_LOCALDB, dir.dirName(), parentNode)
    , folder(dir)
    , counts(itemCounts)
{
}

ItemModelMain::ItemModelMain(QObject* parent)
    : AbsTreeItemModel(parent)
    , m_rootDevice(new _RootDeviceItemNode)
    , m_rootLocalDb(new _ItemNode(NODE_ROOT_LOCALDB, QCoreApplication::translate("ItemModelMain", "IDS_ROOT_LOCALDB"),
                                  nullptr))
{
    m_roots << m_rootDevice << m_rootLocalDb;
}

int ItemModelMain::columnCount(const QModelIndex&) const
{
    return 1;
}

namespace {
// Loaded and scaled once; QImage, unlike QPixmap, may outlive the application object.
QImage typeIcon(int type)
{
    static const QHash<int, QImage> icons = [] {
        QHash<int, QImage> out;
        // Types without a resource get no entry, so value() returns a null image for them.
        for (int t = 1; t <= NODE_TYPE_LAST; ++t) {
            const QString name = itemnodetype::iconResource(t);
            if (!name.isEmpty())
                out.insert(t, QImage(name).scaledToWidth(18, Qt::FastTransformation));
        }
        return out;
    }();
    return icons.value(type);
}
} // namespace

QVariant ItemModelMain::data(const QModelIndex& index, int role) const
{
    const _ItemNode* node = nodeOf(index);
    // When there is no node for the index, every role is empty.
    if (!node)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return node->text;
    case Qt::DecorationRole: {
        const QImage icon = typeIcon(node->type);
        return icon.isNull() ? QVariant() : QVariant(icon);
    }
    case Qt::SizeHintRole:
        // A width of 0 leaves the width to the view; only the 25-pixel height is asked for.
        return QSize(0, 25);
    default:
        return {};
    }
}

QVariant ItemModelMain::headerData(int, Qt::Orientation, int) const
{
    return {};
}

_IOSDeviceItemNode* ItemModelMain::addDevice(const _IOSDevice& record)
{
    auto* node = new _IOSDeviceItemNode(record, m_rootDevice);
    appendNode(node);
    return node;
}

QList<int> ItemModelMain::deviceCategoryOrder()
{
    // Fourteen types; this order is the row order that addDeviceCategories creates.
    return {NODE_PHOTOS, NODE_MUSIC,   NODE_VIDEOS,       NODE_PLAYLISTS,  NODE_SMS,       NODE_CONTACTS,  NODE_VOICEMAIL,
            NODE_CALENDAR, NODE_NOTES, NODE_CALL_HISTORY, NODE_RECORDINGS, NODE_BOOKMARKS, NODE_RINGTONES, NODE_FILE_SYSTEM};
}

QList<int> ItemModelMain::localDbCategoryOrder()
{
    // Must stay in step with the categories table in addLocalDbCategories, which lists the same
    // seven types in the same order.
    return {NODE_SMS, NODE_CONTACTS, NODE_CALENDAR, NODE_CALL_HISTORY, NODE_NOTES, NODE_BOOKMARKS, NODE_PLAYLISTS};
}

void ItemModelMain::addDeviceCategories(_IOSDeviceItemNode* node)
{
    // Any existing child counts as categories being present, so a second call adds nothing.
    if (!node || !node->children.isEmpty())
        return;
    QList<_ItemNode*> nodes;
    for (int type : deviceCategoryOrder())
        nodes << new _ItemNode(type, QCoreApplication::translate("ItemModelMain", itemnodetype::deviceCaption(type)), node);
    appendNodes(node, nodes);
}

_LocalDbItemNode* ItemModelMain::addLocalDb(const QDir& folder,
                                            const std::array<qint64, _LocalDbItemNode::CountCount>& counts)
{
    auto* node = new _LocalDbItemNode(folder, counts, m_rootLocalDb);
    appendNode(node);
    return node;
}

void ItemModelMain::addLocalDbCategories(_LocalDbItemNode* node)
{
    if (!node)
        return;
    // Plain texts: these captions are not translated.
    const struct
    {
        int type;
        const char* format;
        // An index into counts; the table order differs from the Count enum (Calls is listed
        // fourth but is enum value 5).
        _LocalDbItemNode::Count count;
    } categories[] = {
        {NODE_SMS, "SMS(%1)", _LocalDbItemNode::Messages},
        {NODE_CONTACTS, "Contacts(%1)", _LocalDbItemNode::Contacts},
        {NODE_CALENDAR, "Calendar(%1)", _LocalDbItemNode::CalendarEvents},
        {NODE_CALL_HISTORY, "Call History(%1)", _LocalDbItemNode::Calls},
        {NODE_NOTES, "Notes(%1)", _LocalDbItemNode::Notes},
        {NODE_BOOKMARKS, "Bookmarks(%1)", _LocalDbItemNode::Bookmarks},
        {NODE_PLAYLISTS, "Playlists(%1)", _LocalDbItemNode::Playlists},
    };
    // For example, counts[Messages] of 12 gives "SMS(12)".
    const auto caption = [node](const auto& c) { return QString::fromLatin1(c.format).arg(node->counts[c.count]); };
    // Categories in place keep their nodes, and with them the current index and the page that reads
    // from one of them: only their captions change.
    bool inPlace = node->children.size() == qsizetype(std::size(categories));
    for (qsizetype i = 0; inPlace && i < node->children.size(); ++i)
        inPlace = node->children.at(i)->type == categories[i].type;
    if (inPlace) {
        for (qsizetype i = 0; i < node->children.size(); ++i) {
            _ItemNode* child = node->children.at(i);
            const QString text = caption(categories[i]);
            // An unchanged caption sends no change notification.
            if (child->text != text) {
                child->text = text;
                notifyNodeChanged(child);
            }
        }
        return;
    }
    // Otherwise every child is removed and the seven categories are built anew.
    removeChildren(node);
    QList<_ItemNode*> nodes;
    for (const auto& c : categories)
        nodes << new _ItemNode(c.type, caption(c), node);
    appendNodes(node, nodes);
}

QList<_IOSDeviceItemNode*> ItemModelMain::deviceNodes() const
{
    QList<_IOSDeviceItemNode*> out;
    for (_ItemNode* child : m_rootDevice->children)
        if (child->type == NODE_IOS_DEVICE)
            out << static_cast<_IOSDeviceItemNode*>(child);
    return out;
}
