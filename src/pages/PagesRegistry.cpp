/*
 * Fills the page table once at start-up. The bubble view's scheme is registered first, then each
 * page's entry, each tying a tree node type to a factory.
 */
#include "PagesRegistry.h"

#include "BookmarksMainForm.h"
#include "BubbleScheme.h"
#include "CalendarMainForm.h"
#include "CallHistoryMainForm.h"
#include "ContactsMainForm.h"
#include "FileSysMainForm.h"
#include "MusicMainForm.h"
#include "NotesMainForm.h"
#include "PlaylistMainForm.h"
#include "PhotosMainForm.h"
#include "RecordingMainForm.h"
#include "SMSMainForm.h"

#include <ItemNodeType.h>
#include <PageTable.h>

void pages::registerPages()
{
    bubblescheme::registerScheme();
    registerCallPages();

    PageEntry messages;
    messages.create = [](AbsTreeItemModel::_ItemNode* node, _RootDeviceItemNode* devicesRoot,
                         QWidget* window) -> AbsMainForm* {
        // The messages page is registered here directly; like the others, it is built for the
        // clicked node's parent.
        return new SMSMainForm(node->parent, devicesRoot, window);
    };
    messages.backupFinished = true;
    pagetable::setEntry(NODE_SMS, messages);

    registerContactsPage();
    registerBookmarksPage();
    registerCalendarPage();
    registerNotesPage();
    registerFileSysPage();
    registerMusicPage();
    registerRecordingPage();
    registerPlaylistsPage();
    registerPhotosPage();
}
