/*
 * Registers the page factories for call-history and voicemail tree nodes in the page table; each
 * factory builds its form from the node's parent, the devices root and the window.
 */
#include "CallHistoryMainForm.h"
#include "VoicemailMainForm.h"

#include <ItemModelMain.h>
#include <ItemNodeType.h>
#include <PageTable.h>

void pages::registerCallPages()
{
    PageEntry calls;
    calls.create = [](AbsTreeItemModel::_ItemNode* node, _RootDeviceItemNode* devicesRoot,
                      QWidget* window) -> AbsMainForm* {
        return new CallHistoryMainForm(node->parent, devicesRoot, window);
    };
    // Only the call history entry sets this flag; the voicemail entry keeps the default.
    calls.backupFinished = true;
    pagetable::setEntry(NODE_CALL_HISTORY, calls);

    PageEntry voicemail;
    voicemail.create = [](AbsTreeItemModel::_ItemNode* node, _RootDeviceItemNode* devicesRoot,
                          QWidget* window) -> AbsMainForm* {
        return new VoicemailMainForm(node->parent, devicesRoot, window);
    };
    pagetable::setEntry(NODE_VOICEMAIL, voicemail);
}
