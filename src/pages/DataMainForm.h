#pragma once

#include "AbsMainForm.h"
#include "AbsTreeItemModel.h"
#include "DeleteRecordsThread.h"
#include "PageKind.h"

#include <QString>

#include <functional>
#include <memory>

class AbsLocalDb;
class ProgressForm;
class MyTreeView;
class QAbstractItemModel;
class QLabel;
class QMenu;
class QTreeView;
class QVBoxLayout;
class _IOSDevice;
class _IOSDeviceItemNode;

// The shared base of the record and file pages (bookmarks, calendars, calls, notes, playlists,
// voicemail, ...). A page hands it its PageKind (keys, store file, stamp, widths as data) and its
// list view; the base then knows the source (local database, virtual device folder, connected
// device cache), builds the tool-bar actions and the context menu from one command list, maps the
// slot pairs (menu: the selection; tool bar: the selection or everything) to the page's hooks, and
// runs the standard workflows around the page's workers: device-cache load with its tip and
// stamp, backup into a local database, export, transfer to another device, delete. Worker errors
// are shown by their progress dialogs; store errors by the error box, the page staying usable.
// GUI thread only; every worker runs under its modal dialog on the stack of the command.
class DataMainForm : public AbsMainForm
{
    Q_OBJECT
public:
    enum class Source { None, LocalDb, VirtualDevice, ConnectedDevice };
    enum class Place { Toolbar, Menu };
    // Which records a command acts on: the selection, or the selection and all when there is none.
    enum class Scope { Selected, SelectedOrAll };

    // One tool-bar action or menu item: icon resource, shown text, enabled state, reaction.
    struct Command
    {
        QString icon;
        QString text;
        bool enabled = true;
        std::function<void()> run;
    };

    DataMainForm(const PageKind& kind, AbsTreeItemModel::_ItemNode* sourceNode,
                 AbsTreeItemModel::_ItemNode* devicesRoot, QWidget* parent);
    ~DataMainForm() override;

    const PageKind& kind() const { return m_kind; }
    AbsTreeItemModel::_ItemNode* sourceNode() const { return m_sourceNode; }
    AbsTreeItemModel::_ItemNode* devicesRoot() const { return m_devicesRoot; }
    Source source() const;
    bool isDevicePage() const;
    bool isLocalDbPage() const { return source() == Source::LocalDb; }
    // The source's device record (the node's own copy, where the stamps live); null otherwise.
    _IOSDevice* device() const;
    // The device nodes under the devices root.
    int deviceCount() const;
    // The kind's store file for this source: in the local database folder, the virtual device's
    // folder or the connected device's cache folder; empty for another source or no store file.
    QString storePath() const;

    // A key translated in the page's context.
    QString text(const char* key) const;

    // The tool bar: the actions of commands(Place::Toolbar), parented to the page.
    QList<QAction*> toolbarActions() override;
    // The context menu built from commands(Place::Menu) but not run; null when no menu may open
    // (no selected record, or a source that is neither a device nor a local database).
    std::unique_ptr<QMenu> buildContextMenu();
    // The commands of the kind for this source and device count, in order (rules of every page).
    QList<Command> standardCommands(Place place) const;

    // Reads the store again into the list and the count label.
    virtual void reload() = 0;

    // ---- Workflows, for the pages and their worker helpers (RecordWorkers.h) ----

    // Device-cache load of a connected device: the tip (always, or only when loading), then, unless
    // the kind's stamp is set, RUNLOADER under a dialog with an empty title; the stamp is set when
    // it returns true. True when a load ran and succeeded.
    bool loadDeviceCache(const std::function<bool(ProgressForm& dialog)>& runLoader);

    // Backup: proposes "<device name without \/:*?"<>|>-backup", asks LocalDbSelForm, then RUN
    // gets the kind's store file in the chosen folder and a dialog titled with the backup key.
    // Emits backupFinished(folder name) when RUN returns true.
    bool backupToLocalDb(const std::function<bool(const QString& targetFile, ProgressForm& dialog)>& run);

    // The export file proposed in the home folder: the kind's pattern with the local time.
    QString proposedExportPath() const;
    // PATH itself when it has a suffix; else PATH + SUFFIX, or the first free "name(n)" of it when
    // that name is taken (the save dialog only confirmed PATH).
    static QString withDefaultSuffix(const QString& path, const QString& suffix);
    // Runs RUN under a dialog titled with the kind's export key. True on success.
    bool runExport(const std::function<bool(ProgressForm& dialog)>& run, QWidget* dialogParent);

    // The transfer target: every device node in tree order but this page's own device, offered by
    // DataSourceSelForm with "IDS_SEL_ONE_IOS_DEVICE"; null when the user closed it.
    _IOSDeviceItemNode* chooseTargetDevice();
    // Transfer: choose the target, LOAD its data under a dialog with an empty title (its stamp
    // neither tested nor set), then only after a successful load RESTORE under a dialog titled
    // with the kind's transfer key. True when both succeeded.
    bool transferToDevice(const std::function<bool(_IOSDevice& target, ProgressForm& dialog)>& load,
                          const std::function<bool(_IOSDevice& target, ProgressForm& dialog)>& restore);

    // Delete of chosen records after the confirm box: DeleteRecordsThread deletes them from STORE
    // in one transaction, under a progress dialog with Cancel titled with the kind's Delete; then
    // the success box, a reload and reportLocalDbWrite. After an error or a Cancel the store holds
    // what it held, so the list stays as it is. True when deleted.
    bool deleteRecords(AbsLocalDb& store, const DeleteRecordsThread::Deletion& deletion);
    // Delete of the whole store after the delete-all box: REMOVEFILE, the success box, a reload
    // and reportLocalDbWrite.
    bool deleteWholeStore(const std::function<void()>& removeFile);
    // The last step of a command that wrote into the local database the page shows: emits
    // backupFinished with its folder name, so the tree counts it again. Nothing for other sources.
    void reportLocalDbWrite();

    // Column widths of the kind for a page width.
    static QList<int> columnWidths(const PageKind& kind, int width);

signals:
    void backupFinished(const QString& folderName);

public slots:
    void contextMenu();
    void miBackup();
    void miToolbarBackup();
    void miExport();
    void miToolbarExport();
    void miDelete();
    void miToolbarDelete();
    void miI2I();
    void miToolbarI2I();
    void miDB2I();
    void miToolbarDB2I();

protected:
    // The page's hooks. hasSelectedRecords: the selection maps to at least one record.
    virtual bool hasSelectedRecords() const = 0;
    virtual void backupRecords(Scope scope);
    virtual void exportRecords(Scope scope);
    virtual void transferRecords(Scope scope);
    virtual void deleteSelectedRecords();
    virtual void deleteAllRecords();
    // The page's commands; by default standardCommands. Pages add or replace entries here.
    virtual QList<Command> commands(Place place) const;

    // The common form: object name, size, title "Form", the style sheet, and the layout
    // "verticalLayout_2" (no spacing or margins) holding "widget" (wheel focus) whose layout
    // "verticalLayout" (no spacing or margins) is returned for the page's rows.
    QVBoxLayout* buildPageLayout(const QString& objectName, const QSize& size);
    // The list: a MyTreeView with this object name, "border:none;", extended selection, the
    // indentation and the model, made the page's list view.
    MyTreeView* createListView(const QString& objectName, QAbstractItemModel* model, int indentation, QWidget* parent);

    // The list whose selection the slots read and whose columns resizing sets; the base connects
    // its createContextMenu() when it is a MyTreeView.
    void setListView(QTreeView* view);
    QTreeView* listView() const { return m_view; }
    int selectedRowCount() const;

    // The count label "lbCount" (the kind's initial text, right and vertically centred).
    QLabel* createCountLabel(QWidget* parent);
    QLabel* countLabel() const { return m_countLabel; }
    void showCount(qint64 count);

    void resizeEvent(QResizeEvent* event) override;

private:
    const PageKind& m_kind;
    AbsTreeItemModel::_ItemNode* m_sourceNode;
    AbsTreeItemModel::_ItemNode* m_devicesRoot;
    QTreeView* m_view = nullptr;
    QLabel* m_countLabel = nullptr;
};
