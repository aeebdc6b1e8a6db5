// The file system page's commands: export, upload, delete, and their menus.
#include "FileSysMainForm.h"

#include <AfcClient.h>
#include <FileDialogs.h>
#include <FileEntry.h>
#include <IOSDevice.h>
#include <IOSDownloadAfcFilesThread.h>
#include <IOSLoadFilesSysThread.h>
#include <IOSUploadAfcFilesThread.h>
#include <ItemModelFileSys.h>
#include <MessageBoxes.h>
#include <MultiSelFileDialog.h>
#include <MyTreeView.h>
#include <OffGuiThread.h>
#include <ProgressForm.h>
#include <WorkerRun.h>

#include <QAction>
#include <QCursor>
#include <QDir>
#include <QMenu>

#include <algorithm>
#include <exception>

namespace {
// The name shown to the user for an entry: its label when it has one, otherwise its name.
QString displayName(const _FileEntry* entry)
{
    return entry->label.isEmpty() ? entry->name : entry->label;
}

// Walks the parent chain from the node's parent up to the root. It is true as soon as any ancestor
// is in the selected list, so the cost is the tree depth times the selection size.
bool hasSelectedAncestor(const AbsTreeItemModel::_ItemNode* node, const QList<AbsTreeItemModel::_ItemNode*>& selected)
{
    for (const AbsTreeItemModel::_ItemNode* up = node->parent; up; up = up->parent)
        if (selected.contains(up))
            return true;
    return false;
}
} // namespace

// selectedRows(0) gives one index per selected row, and indexes without a node are skipped. A row
// is dropped when one of its ancestors is also selected, so a command on that ancestor is not
// repeated on what lies below it. Example: selecting folder A, then A/b and C gives A and C.
QList<_FileItemNode*> FileSysMainForm::selectedTopRows() const
{
    QList<AbsTreeItemModel::_ItemNode*> selected;
    for (const QModelIndex& index : m_tree->selectionModel()->selectedRows(0))
        if (AbsTreeItemModel::_ItemNode* node = m_model->nodeOf(index))
            selected.append(node);
    QList<_FileItemNode*> rows;
    for (AbsTreeItemModel::_ItemNode* node : std::as_const(selected))
        if (!hasSelectedAncestor(node, selected))
            rows.append(static_cast<_FileItemNode*>(node));
    return rows;
}

// Each call makes three new actions owned by the page. The toolbar export goes through
// miToolbarExport, which falls back to the whole tree when nothing is selected.
QList<QAction*> FileSysMainForm::toolbarActions()
{
    auto make = [this](const char* icon, const char* key, void (FileSysMainForm::*slot)()) {
        auto* action = new QAction(QIcon(QString::fromLatin1(icon)), tr(key), this);
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    return {make(":res/mi_export-sms.png", "IDS_EXPORT_FILES", &FileSysMainForm::miToolbarExport),
            make(":res/import-files.png", "IDS_IMPORT_FILES", &FileSysMainForm::miImport),
            make(":res/mi_delete.png", "IDS_DELETE_FILES", &FileSysMainForm::miDelete)};
}

// The menu is modal at the cursor; the chosen command's slot runs while exec is still on the
// stack.
void FileSysMainForm::contextMenu()
{
    QMenu menu;
    menu.addAction(QIcon(QStringLiteral(":res/import-files.png")), tr("IDS_IMPORT_FILES"), this,
                   &FileSysMainForm::miImport);
    menu.addAction(QIcon(QStringLiteral(":res/mi_export-sms.png")), tr("IDS_EXPORT_FILES"), this,
                   &FileSysMainForm::miExport);
    menu.addAction(QIcon(QStringLiteral(":res/mi_delete.png")), tr("IDS_DELETE_FILES"), this,
                   &FileSysMainForm::miDelete);
    menu.exec(QCursor::pos());
}

// The clicked cell is mapped to column 0 of its row, where the row's node is looked up, and only
// that row's entry (file or folder) is exported.
void FileSysMainForm::dbClicked(const QModelIndex& index)
{
    if (auto* row = static_cast<_FileItemNode*>(m_model->nodeOf(m_model->index(index.row(), 0, index.parent()))))
        exportFiles({row->entry});
}

// An empty selection reaches exportFiles as an empty list.
void FileSysMainForm::miExport()
{
    QList<_FileEntry*> entries;
    for (_FileItemNode* row : selectedTopRows())
        entries.append(row->entry);
    exportFiles(entries);
}

// With no selected row, every root entry is exported, that is, the whole tree.
void FileSysMainForm::miToolbarExport()
{
    if (!m_tree->selectionModel()->selectedRows(0).isEmpty())
        miExport();
    else
        exportFiles(m_roots);
}

// First every entry is checked, and nothing happens unless all pass. The connection is required
// next, then a target folder is chosen. The connection for the entries' container is opened off
// the GUI thread. Two workers then run one after the other: the loading worker over the held
// client, and the download only when runWorker reported true for the first.
void FileSysMainForm::exportFiles(const QList<_FileEntry*>& entries)
{
    for (const _FileEntry* entry : entries) {
        // The first entry that may not be exported stops the whole command, naming that entry.
        if (!entry->canExport) {
            showWarningMessage(tr("IDS_CAN_EXPORT_FILE_DIR_%1").arg(plainTextToHtml(displayName(entry))));
            return;
        }
        // One AFC connection serves one container, so every entry must have the first entry's
        // appId. Example: two files of app X and one of app Y give a warning naming the Y file.
        if (entry->appId != entries.first()->appId) {
            showWarningMessage(tr("IDS_CANNOT_EXPORT_FILE_%1_TOGETHER").arg(plainTextToHtml(displayName(entry))));
            return;
        }
    }
    if (!requireConnection())
        return;
    // An empty folder means the dialog was cancelled. device() is asked again after the modal
    // dialog, and a null device ends the command.
    const QString folder = filedialogs::getExistingDirectory(this, QString(), QDir::home().absolutePath());
    if (folder.isEmpty() || !device())
        return;
    const QString appId = entries.isEmpty() ? QString() : entries.first()->appId;
    void* handle = device()->device;
    QString openError;
    // Held here: a folder of another application clicked while the error box is open opens the
    // page's next connection in place of this one.
    std::shared_ptr<AfcClient> client;
    // The lambda writes openError and client by reference; both are read only after
    // runOffGuiThread has returned.
    runOffGuiThread([&] {
        openAfcService(handle, appId, &openError);
        client = m_afc;
    });
    // An opening error is shown, but the export goes on with the connection returned.
    if (!openError.isEmpty())
        showExceptionMessage(openError);
    {
        // The inner scope destroys the loading dialog and its worker before the download dialog is
        // built.
        ProgressForm dialog(tr("IDS_LOADING_FILES_SCHEMA"), this);
        IOSLoadFilesSysThread worker(client.get(), entries, &dialog);
        if (!runWorker(dialog, worker))
            return;
    }
    ProgressForm dialog(tr("IDS_DOWNLOADING_FILES"), this);
    // The download worker takes the device rather than the held client, and its result is not
    // looked at.
    IOSDownloadAfcFilesThread worker(device(), entries, QDir(folder), &dialog);
    (void)runWorker(dialog, worker);
}

void FileSysMainForm::miImport()
{
    auto* target = static_cast<_FileItemNode*>(m_model->nodeOf(m_tree->currentIndex()));
    // A current cell in another column is resolved again through column 0 of the same row.
    if (target && target->entry && m_tree->currentIndex().column() != 0)
        target = static_cast<_FileItemNode*>(m_model->nodeOf(m_tree->currentIndex().siblingAtColumn(0)));
    // Uploads go only into a folder entry; no current row, a row without an entry and a file row
    // all give the same warning.
    if (!target || !target->entry || !target->entry->isFolder) {
        showWarningMessage(tr("IDS_PLEASE_SEL_FOLDER_TO_UPLOAD"));
        return;
    }
    _FileEntry* folder = target->entry;
    if (!folder->canImport) {
        showWarningMessage(tr("IDS_CANT_IMPORT_FILES_TO_DIR_%1").arg(plainTextToHtml(displayName(folder))));
        return;
    }
    if (!requireConnection())
        return;
    MultiSelFileDialog chooser;
    if (chooser.exec() != QDialog::Accepted)
        return;
    QList<QFileInfo> sources;
    for (const QString& path : chooser.selectedFiles())
        sources.append(QFileInfo(path));
    // device() is checked again after the modal file chooser.
    if (!device())
        return;
    {
        ProgressForm dialog(tr("IDS_TITLE_UPLOAD_FILES_TO_IOS"), this);
        IOSUploadAfcFilesThread worker(device(), folder->path, folder->appId, sources, &dialog);
        (void)runWorker(dialog, worker);
    }
    // The folder is listed again whatever the upload did.
    m_model->removeChildren(target);
    qDeleteAll(folder->children);
    // listFolder lists only a folder without children, so the list must be empty for the folder to
    // be read again from the device.
    folder->children.clear();
    // A listing error is shown, and the folder is left with no children.
    try {
        listFolder(target);
        m_model->notifyLayoutChanged();
        m_tree->expand(m_model->indexOfNode(target));
    } catch (const std::exception& e) {
        showExceptionMessage(QString::fromUtf8(e.what()));
    }
}

// Each top row is removed on the device with its own off-GUI-thread call, under the connection for
// that row's appId. A removed row leaves the model first and its entry second, then the entry
// leaves its parent's children or the roots and is deleted. Example: of three rows where the
// second fails, the first and third go and the warning names the second.
void FileSysMainForm::miDelete()
{
    const QList<_FileItemNode*> rows = selectedTopRows();
    if (rows.isEmpty()) {
        showWarningMessage(tr("IDS_NO_FILES_TO_DELETE"));
        return;
    }
    // Every row is checked before anything is removed, so one undeletable row stops the command
    // with nothing removed.
    for (const _FileItemNode* row : rows) {
        if (!row->entry->canDelete) {
            showWarningMessage(tr("IDS_CAN_NOT_DEL_FILE_%1").arg(plainTextToHtml(displayName(row->entry))));
            return;
        }
    }
    // The checks run in order: the connection rule first, then the confirmation, then the device.
    if (!requireConnection() || !askYesNo(tr("IDS_CONFIRM_TO_DELETE_SEL_FILES")) || !device())
        return;
    void* handle = device()->device;
    QStringList failed;
    for (_FileItemNode* row : rows) {
        _FileEntry* entry = row->entry;
        const QString appId = entry->appId;
        const QString path = entry->path;
        QString openError;
        bool removed = false;
        runOffGuiThread([&] {
            AfcClient& client = openAfcService(handle, appId, &openError);
            removed = IOSLoadFilesSysThread::removeTree(client, path);
        });
        // An opening error is shown and the removal is still attempted; removeTree's result alone
        // decides the outcome for the row.
        if (!openError.isEmpty())
            showExceptionMessage(openError);
        // A failed row keeps both its entry and its row.
        if (!removed) {
            failed.append(displayName(entry));
            continue;
        }
        m_model->removeNode(row);
        if (entry->parent)
            entry->parent->children.removeOne(entry);
        else
            m_roots.removeOne(entry);
        delete entry;
    }
    // Success only when every removal succeeded; the names that stayed are said.
    if (failed.isEmpty())
        showInfoMessage(tr("IDS_DELETE_FILES_SUC"));
    else
        showWarningMessage(tr("IDS_CAN_NOT_DEL_FILE_%1").arg(plainTextToHtml(failed.join(QStringLiteral(", ")))));
}
