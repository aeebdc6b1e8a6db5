#pragma once

#include <AbsMainForm.h>
#include <AbsTreeItemModel.h>

#include <QItemSelection>
#include <QList>
#include <QString>

#include <memory>

class AfcClient;
class ItemModelFileSys;
class MyTreeView;
class QModelIndex;
class QVBoxLayout;
class _FileItemNode;
class _IOSDevice;
class _RootDeviceItemNode;
struct _FileEntry;

// The device's files as a tree: for a connected device the user's applications (their
// containers) and the media area, listed one folder at a time as the user selects them; for a
// virtual device its folder "file-sys", read whole at construction. Exports files and folders to
// the computer, uploads into a device folder and deletes on the device. Every exchange with the
// device runs off the GUI thread (runOffGuiThread) over the page's one AFC connection, so the
// window keeps painting; workers under progress dialogs do exports and uploads. The page owns
// its entry tree; the model's rows point into it. GUI thread.
class FileSysMainForm : public AbsMainForm
{
    Q_OBJECT
public:
    // `source` is the device node (anything else leaves the tree empty).
    FileSysMainForm(AbsTreeItemModel::_ItemNode* source, _RootDeviceItemNode* devicesRoot, QWidget* parent = nullptr);
    ~FileSysMainForm() override;

    QList<QAction*> toolbarActions() override;

    // The page's AFC connection for the container of APPID (the media area for an empty id),
    // opened when the one held is for another id. An opening error goes to *error and the
    // connection is returned all the same (its requests then fail). Runs on the calling thread.
    AfcClient& openAfcService(void* device, const QString& appId, QString* error);
    // Entries and rows for a folder on disk and everything below it; links are not followed.
    void scanLocalFolder(const QString& folder, _FileItemNode* parentRow);
    void exportFiles(const QList<_FileEntry*>& entries);

    MyTreeView* tree() const { return m_tree; }
    ItemModelFileSys* model() const { return m_model; }
    const QList<_FileEntry*>& rootEntries() const { return m_roots; }

public slots:
    void dbClicked(const QModelIndex& index);
    void onFileSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
    void contextMenu();
    void miExport();
    void miToolbarExport();
    void miImport();
    void miDelete();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildWidgets();
    void buildDeviceTree();
    _IOSDevice* device() const;
    bool isVirtual() const;
    // Shows the no-connection error on a virtual device; true when the command may go on.
    bool requireConnection();
    // Lists a folder's entry on the device unless it has children already, then adds its rows.
    void listFolder(_FileItemNode* row);
    // Column 0 of the selection in selection order, without rows below another selected row.
    QList<_FileItemNode*> selectedTopRows() const;

    QVBoxLayout* m_layout = nullptr;
    MyTreeView* m_tree = nullptr;
    AbsTreeItemModel::_ItemNode* m_source;
    _RootDeviceItemNode* m_devicesRoot;
    ItemModelFileSys* m_model;
    QList<_FileEntry*> m_roots; // owned, with their subtrees
    std::shared_ptr<AfcClient> m_afc; // shared with an export that holds it across its dialogs
    QString m_afcAppId;
};

namespace pages {
// Puts the file system page into the page table.
void registerFileSysPage();
} // namespace pages
