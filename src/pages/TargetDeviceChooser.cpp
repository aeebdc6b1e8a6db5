/*
 * Collects the direct children of ROOT that are iOS device nodes, each offered with the phone icon
 * and its device name and carrying its own node pointer. DataSourceSelForm hands back the pointer
 * of the item picked, which is cast back to a device node.
 */
#include "TargetDeviceChooser.h"

#include <DataSourceSelForm.h>
#include <ItemModelMain.h>
#include <ItemNodeType.h>

#include <QObject>

_IOSDeviceItemNode* chooseTargetDevice(QWidget* parent, const AbsTreeItemModel::_ItemNode* root,
                                       const AbsTreeItemModel::_ItemNode* source)
{
    // Only a source that is itself a device node removes anything from the list; any other source,
    // or none, leaves every device child offered.
    const bool fromDevice = source && source->type == NODE_IOS_DEVICE;
    const QString own = fromDevice ? static_cast<const _IOSDeviceItemNode*>(source)->device.uniqueDeviceId : QString();
    QList<_DataSourceItem> choices;
    for (AbsTreeItemModel::_ItemNode* node : std::as_const(root->children)) {
        if (node->type != NODE_IOS_DEVICE)
            continue;
        auto* deviceNode = static_cast<_IOSDeviceItemNode*>(node);
        if (fromDevice && deviceNode->device.uniqueDeviceId == own)
            continue;
        choices << _DataSourceItem(QStringLiteral(":res/iphone.png"), deviceNode->device.deviceName, deviceNode);
    }
    DataSourceSelForm chooser(parent);
    // The cast holds because every item added above carries a _IOSDeviceItemNode.
    return static_cast<_IOSDeviceItemNode*>(chooser.setSources(QObject::tr("IDS_SEL_ONE_IOS_DEVICE"), choices));
}
