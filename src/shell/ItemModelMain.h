#pragma once

#include "AbsTreeItemModel.h"
#include "IOSDevice.h"
#include "ItemNodeType.h"

#include <QDir>
#include <array>

// The devices root of the navigation tree.
class _RootDeviceItemNode : public AbsTreeItemModel::_ItemNode
{
public:
    _RootDeviceItemNode();
};

// One connected or virtual device; holds its own copy of the device record, where the pages keep
// per-device state for as long as the node lives.
class _IOSDeviceItemNode : public AbsTreeItemModel::_ItemNode
{
public:
    _IOSDeviceItemNode(const _IOSDevice& record, _ItemNode* parent);
    _IOSDevice device;
};

// One local database folder with its seven item counts (messages, contacts, calendar events,
// notes, bookmarks, calls, playlists).
class _LocalDbItemNode : public AbsTreeItemModel::_ItemNode
{
public:
    enum Count { Messages, Contacts, CalendarEvents, Notes, Bookmarks, Calls, Playlists, CountCount };
    _LocalDbItemNode(const QDir& dir, const std::array<qint64, CountCount>& itemCounts, _ItemNode* parent);
    QDir folder;
    std::array<qint64, CountCount> counts;
};

// The model of the main window's navigation tree: two fixed roots (devices, local databases),
// device nodes with fourteen categories, local database nodes with seven. Every append and
// removal is announced row by row, so views and persistent indexes follow. GUI thread only.
class ItemModelMain : public AbsTreeItemModel
{
    Q_OBJECT
public:
    explicit ItemModelMain(QObject* parent = nullptr);

    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    _IOSDeviceItemNode* addDevice(const _IOSDevice& record);
    // Does nothing when the node already has its categories.
    void addDeviceCategories(_IOSDeviceItemNode* node);
    _LocalDbItemNode* addLocalDb(const QDir& folder, const std::array<qint64, _LocalDbItemNode::CountCount>& counts);
    // Gives the node its seven categories whose captions carry the counts. Categories it has
    // already are kept and recaptioned; other children are replaced.
    void addLocalDbCategories(_LocalDbItemNode* node);

    _RootDeviceItemNode* rootDevice() const { return m_rootDevice; }
    _ItemNode* rootLocalDb() const { return m_rootLocalDb; }
    QList<_IOSDeviceItemNode*> deviceNodes() const;

    // The order of the categories under a device and under a local database.
    static QList<int> deviceCategoryOrder();
    static QList<int> localDbCategoryOrder();

private:
    _RootDeviceItemNode* m_rootDevice;
    _ItemNode* m_rootLocalDb;
};
