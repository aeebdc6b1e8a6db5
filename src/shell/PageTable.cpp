/*
 * Maps each navigation-tree node type to a page factory. The device and local database types build
 * their pages from the node itself. The data kinds build a PlaceholderForm named by the node's
 * parent. Any other type gets an empty entry. Entries stored through setEntry sit in a
 * function-local table that entry() checks before the built-in switch, so a stored entry wins
 * until an entry without a factory removes it.
 */
#include "PageTable.h"

#include "IOSDeviceInfoForm.h"
#include "ItemModelMain.h"
#include "LocalDbDescForm.h"
#include "PlaceholderForm.h"

#include <QCoreApplication>
#include <QHash>

namespace {
// A data page that is not built yet: names its kind and its source (the node's parent).
PageEntry placeholder(const char* kind, bool backupFinished)
{
    PageEntry e;
    // The kind is kept as a const char* and translated only when the page is made, in the
    // "ItemModelMain" context; a node without a parent gives an empty source.
    e.create = [kind](AbsTreeItemModel::_ItemNode* node, _RootDeviceItemNode*, QWidget* window) -> AbsMainForm* {
        const QString source = node->parent ? node->parent->text : QString();
        return new PlaceholderForm(QCoreApplication::translate("ItemModelMain", kind), source, window);
    };
    e.backupFinished = backupFinished;
    return e;
}

QHash<int, PageEntry>& replaced()
{
    static QHash<int, PageEntry> entries;
    return entries;
}
} // namespace

void pagetable::setEntry(int type, const PageEntry& entry)
{
    // An entry without a factory cannot be stored as a replacement: passing one removes the stored
    // entry, and the built-in switch answers again.
    if (entry.create)
        replaced().insert(type, entry);
    else
        replaced().remove(type);
}

PageEntry pagetable::entry(int type)
{
    if (replaced().contains(type))
        return replaced().value(type);
    switch (type) {
    case NODE_IOS_DEVICE: {
        PageEntry e;
        e.create = [](AbsTreeItemModel::_ItemNode* node, _RootDeviceItemNode*, QWidget* window) -> AbsMainForm* {
            return new IOSDeviceInfoForm(&static_cast<_IOSDeviceItemNode*>(node)->device, window);
        };
        return e;
    }
    case NODE_LOCALDB: {
        PageEntry e;
        e.create = [](AbsTreeItemModel::_ItemNode* node, _RootDeviceItemNode*, QWidget* window) -> AbsMainForm* {
            const auto* db = static_cast<_LocalDbItemNode*>(node);
            return new LocalDbDescForm(db->folder, db->counts, window);
        };
        return e;
    }
    case NODE_SMS: return placeholder("Messages", true);
    case NODE_CONTACTS: return placeholder("Contacts", true);
    case NODE_VOICEMAIL: return placeholder("Voicemail", false);
    case NODE_CALENDAR: return placeholder("Calendar", true);
    case NODE_NOTES: return placeholder("Notes", true);
    case NODE_CALL_HISTORY: return placeholder("Call History", true);
    case NODE_RECORDINGS: return placeholder("Recordings", false);
    case NODE_BOOKMARKS: return placeholder("Bookmarks", true);
    case NODE_FILE_SYSTEM: return placeholder("File System", false);
    case NODE_PHOTOS: return placeholder("Photos", false);
    case NODE_VIDEOS: return placeholder("Videos", false);
    case NODE_MUSIC: return placeholder("Music", false);
    case NODE_PLAYLISTS: return placeholder("Playlists", true);
    case NODE_RINGTONES: return placeholder("Ringtones", false);
    // Any other type, including an unknown number, gets an entry without a factory, which the
    // header says stands for the start page.
    default: return {};
    }
}
