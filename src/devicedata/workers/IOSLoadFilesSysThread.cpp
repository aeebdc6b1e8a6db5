/*
 * Completes a device folder tree and provides static listing and removal of device paths over an
 * AFC client. run walks each root depth first with loadTree, which checks for cancel at every
 * entry. loadTree lists a folder with listDirectory only when the folder has no children yet, then
 * descends into the children. removeTree clears everything below a path before removing the path
 * itself.
 */
#include "IOSLoadFilesSysThread.h"

#include <AfcClient.h>
#include <AfcProtocol.h>
#include <FileEntry.h>
#include <ProgressForm.h>
#include <WorkerRun.h>

IOSLoadFilesSysThread::IOSLoadFilesSysThread(AfcClient* client, const QList<_FileEntry*>& roots, ProgressForm* dialog,
                                             QObject* parent)
    : QThread(parent), m_client(client), m_roots(roots), m_dialog(dialog)
{
}

IOSLoadFilesSysThread::~IOSLoadFilesSysThread() = default;

QList<_FileEntry*> IOSLoadFilesSysThread::listDirectory(AfcClient& client, const QString& path, _FileEntry* parent,
                                                        const QString& appId)
{
    QList<_FileEntry*> entries;
    for (const _AfcFileInfo& info : client.entryInfoList(path)) {
        const bool folder = info.isDir();
        // The entry takes the name as listed; the parent, when given, becomes its owner through
        // its children list.
        auto* entry = new _FileEntry(parent, folder, info.name, QString(), true, true, true, appId);
        // A name that is not UTF-8 is shown, and exported, in its readable form.
        const QString readable = afc_readable_name(entry->name);
        // label is set only when the readable form differs, so a plain UTF-8 name keeps an empty
        // label.
        if (readable != entry->name)
            entry->label = readable;
        // Folders keep no size or modification time.
        if (!folder) {
            entry->size = info.size;
            entry->modified = info.modified;
        }
        if (parent)
            parent->children.append(entry);
        entries.append(entry);
    }
    return entries;
}

bool IOSLoadFilesSysThread::removeTree(AfcClient& client, const QString& path)
{
    for (const _AfcFileInfo& info : client.entryInfoList(path)) {
        // Each listed item is removed before PATH, so a folder is empty by the time client.remove
        // is called on it.
        if (!removeTree(client, info.name))
            return false;
    }
    return client.remove(path);
}

void IOSLoadFilesSysThread::run()
{
    guardWorkerRun(m_dialog, [this] {
        ProgressForm::postProgress(m_dialog, QString(), 99, QString());
        for (_FileEntry* root : m_roots)
            loadTree(root);
        ProgressForm::postSucceed(m_dialog, QString());
    });
}

void IOSLoadFilesSysThread::loadTree(_FileEntry* entry)
{
    // Checked before the folder test, so a cancel stops the walk even while files are being
    // visited.
    throwIfCanceled(m_dialog);
    if (!entry->isFolder)
        return;
    // Percent -1 goes out with the folder path as the detail text.
    ProgressForm::postProgress(m_dialog, QString(), -1, tr("Loading:%1").arg(entry->path));
    // A folder that is already filled is not listed again, but its children are still walked.
    if (entry->children.isEmpty())
        listDirectory(*m_client, entry->path, entry, entry->appId);
    for (_FileEntry* child : entry->children)
        loadTree(child);
}
