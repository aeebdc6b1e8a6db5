#pragma once

#include "AbsTreeItemModel.h"

#include <functional>

class AbsMainForm;
class QWidget;
class _RootDeviceItemNode;

// Which page each node type of the navigation tree shows. One entry per type; a later page
// replaces its entry here. An entry without a factory stands for the start page.
struct PageEntry
{
    // (selected node, devices root, main window) -> the new page, parented to the window.
    std::function<AbsMainForm*(AbsTreeItemModel::_ItemNode*, _RootDeviceItemNode*, QWidget*)> create;
    // The page declares backupFinished(QString), which the window connects.
    bool backupFinished = false;
};

namespace pagetable {
// The entry of a node type; types without a page get an entry without a factory.
PageEntry entry(int type);
// Replaces one type's entry until it is restored with an empty entry (a page not yet in the table,
// or a test page).
void setEntry(int type, const PageEntry& entry);
} // namespace pagetable
