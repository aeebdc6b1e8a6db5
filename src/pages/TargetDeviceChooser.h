#pragma once

#include <AbsTreeItemModel.h>

class QWidget;
class _IOSDeviceItemNode;

// Asks which device a transfer writes to: every device node under ROOT except the one with the
// UDID of SOURCE when SOURCE is a device node, offered in DataSourceSelForm. The chosen node, or
// null when the user cancelled. GUI thread.
_IOSDeviceItemNode* chooseTargetDevice(QWidget* parent, const AbsTreeItemModel::_ItemNode* root,
                                       const AbsTreeItemModel::_ItemNode* source);
