#include "PagesRegistry.h"

#include "BubbleScheme.h"
#include "ContactsMainForm.h"
#include "FileSysMainForm.h"
#include "MusicMainForm.h"
#include "RecordingMainForm.h"
#include "SMSMainForm.h"

#include <ItemNodeType.h>
#include <PageTable.h>

void pages::registerPages()
{
    bubblescheme::registerScheme();

    PageEntry messages;
    messages.create = [](AbsTreeItemModel::_ItemNode* node, _RootDeviceItemNode* devicesRoot,
                         QWidget* window) -> AbsMainForm* {
        return new SMSMainForm(node->parent, devicesRoot, window);
    };
    messages.backupFinished = true;
    pagetable::setEntry(NODE_SMS, messages);

    registerContactsPage();
    registerFileSysPage();
    registerMusicPage();
    registerRecordingPage();
}
