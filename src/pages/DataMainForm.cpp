/*
 * Shared base of the record pages. A page supplies its PageKind, the tree node it shows and the
 * devices root, and the base works out the source from the node's type and device folder. One
 * command list (standardCommands, or a page's commands override) becomes both the tool-bar actions
 * and the context menu. Menu slots pass Scope::Selected and tool-bar slots pass SelectedOrAll to
 * the page's virtual hooks. The workflow helpers run the page's callbacks under ProgressForm
 * dialogs on the caller's stack.
 */
#include "DataMainForm.h"

#include "AbsLocalDb.h"
#include "DataFolders.h"
#include "DataSourceSelForm.h"
#include "IOSDevice.h"
#include "ItemModelMain.h"
#include "ItemNodeType.h"
#include "LocalDbNames.h"
#include "LocalDbSelForm.h"
#include "MessageBoxes.h"
#include "MyTreeView.h"
#include "ProgressForm.h"
#include "StyleSheet.h"
#include "WorkerRun.h"

#include <QAction>
#include <QCoreApplication>
#include <QCursor>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QResizeEvent>
#include <QVBoxLayout>

// The kind is held by reference, so the PageKind passed in must outlive the page. The node
// pointers are not owned.
DataMainForm::DataMainForm(const PageKind& kind, AbsTreeItemModel::_ItemNode* sourceNode,
                           AbsTreeItemModel::_ItemNode* devicesRoot, QWidget* parent)
    : AbsMainForm(parent), m_kind(kind), m_sourceNode(sourceNode), m_devicesRoot(devicesRoot)
{
}

DataMainForm::~DataMainForm() = default;

DataMainForm::Source DataMainForm::source() const
{
    // A device node with an empty device folder is the connected device, whose files sit in its
    // cache folder. A non-empty folder means a virtual device. Any other node type, or no node,
    // gives None.
    if (!m_sourceNode)
        return Source::None;
    if (m_sourceNode->type == NODE_LOCALDB)
        return Source::LocalDb;
    if (m_sourceNode->type != NODE_IOS_DEVICE)
        return Source::None;
    return static_cast<_IOSDeviceItemNode*>(m_sourceNode)->device.deviceFolder.isEmpty() ? Source::ConnectedDevice
                                                                                         : Source::VirtualDevice;
}

bool DataMainForm::isDevicePage() const
{
    const Source s = source();
    return s == Source::VirtualDevice || s == Source::ConnectedDevice;
}

_IOSDevice* DataMainForm::device() const
{
    // Returns the address of the device record inside the tree node, so stamps set through it stay
    // on that node.
    return isDevicePage() ? &static_cast<_IOSDeviceItemNode*>(m_sourceNode)->device : nullptr;
}

int DataMainForm::deviceCount() const
{
    // Counts only device children of the root, and zero without a root. The transfer commands'
    // enabled state depends on this count.
    return m_devicesRoot ? m_devicesRoot->countChildren(NODE_IOS_DEVICE) : 0;
}

QString DataMainForm::storePath() const
{
    if (!m_kind.storeFile)
        return QString();
    const QString file = QString::fromLatin1(m_kind.storeFile);
    switch (source()) {
    case Source::LocalDb:
        return static_cast<_LocalDbItemNode*>(m_sourceNode)->folder.absoluteFilePath(file);
    case Source::VirtualDevice:
        return QDir(device()->deviceFolder).absoluteFilePath(file);
    case Source::ConnectedDevice:
        return device()->cacheDir().absoluteFilePath(file);
    case Source::None:
        break;
    }
    return QString();
}

QString DataMainForm::text(const char* key) const
{
    return QCoreApplication::translate(m_kind.context, key);
}

QList<DataMainForm::Command> DataMainForm::standardCommands(Place place) const
{
    const bool toolbar = place == Place::Toolbar;
    // The run closures call non-const slots later, so this const method binds them through a
    // non-const pointer. Each closure captures the page pointer, so the list must not outlive the
    // page.
    auto* self = const_cast<DataMainForm*>(this);
    auto slot = [self](void (DataMainForm::*member)()) { return [self, member] { (self->*member)(); }; };
    QList<Command> list;
    const Source s = source();
    if (s == Source::None)
        return list;
    const char* backupKey = toolbar ? m_kind.toolbarBackupKey : m_kind.menuBackupKey;
    const char* exportKey = toolbar ? m_kind.toolbarExportKey : m_kind.menuExportKey;
    // The menu always uses the generic delete text; the tool bar uses the kind's own key.
    const char* deleteKey = toolbar ? m_kind.toolbarDeleteKey : "IDS_MI_DELETE";
    // Device sources offer backup when the kind has a key, and device-to-device transfer, enabled
    // only when more than one device node exists. A local database offers transfer to a device
    // instead, enabled with at least one device node.
    if (s != Source::LocalDb) {
        if (backupKey)
            list << Command{QStringLiteral(":res/save-to-database.png"), text(backupKey), true,
                            slot(toolbar ? &DataMainForm::miToolbarBackup : &DataMainForm::miBackup)};
        if (m_kind.transfers)
            list << Command{QStringLiteral(":res/i2i.png"),
                            text(toolbar ? "IDS_MI_TOOLBAR_TRANSFER_I2I" : "IDS_MI_TRANSFER_I2I"), deviceCount() > 1,
                            slot(toolbar ? &DataMainForm::miToolbarI2I : &DataMainForm::miI2I)};
    } else if (m_kind.transfers) {
        list << Command{QStringLiteral(":res/db2i.png"),
                        text(toolbar ? "IDS_MI_TOOLBAR_TRANSFER_DB2I" : "IDS_MI_TRANSFER_DB2I"), deviceCount() > 0,
                        slot(toolbar ? &DataMainForm::miToolbarDB2I : &DataMainForm::miDB2I)};
    }
    if (exportKey)
        list << Command{QStringLiteral(":res/mi_export-sms.png"), text(exportKey), true,
                        slot(toolbar ? &DataMainForm::miToolbarExport : &DataMainForm::miExport)};
    // Delete is offered only on a local database, and only when the kind has a tool-bar delete
    // key, even for the menu.
    if (s == Source::LocalDb && m_kind.toolbarDeleteKey)
        list << Command{QStringLiteral(":res/mi_delete.png"), text(deleteKey), true,
                        slot(toolbar ? &DataMainForm::miToolbarDelete : &DataMainForm::miDelete)};
    return list;
}

QList<DataMainForm::Command> DataMainForm::commands(Place place) const
{
    return standardCommands(place);
}

QList<QAction*> DataMainForm::toolbarActions()
{
    QList<QAction*> actions;
    // Each action is parented to the page, and its trigger runs the command's closure directly.
    for (const Command& command : commands(Place::Toolbar)) {
        auto* action = new QAction(QIcon(command.icon), command.text, this);
        action->setEnabled(command.enabled);
        connect(action, &QAction::triggered, this, command.run);
        actions << action;
    }
    return actions;
}

std::unique_ptr<QMenu> DataMainForm::buildContextMenu()
{
    // Returning null lets contextMenu skip exec, so no empty menu opens when a page's commands
    // give no entries.
    if (source() == Source::None || !hasSelectedRecords())
        return nullptr;
    const QList<Command> list = commands(Place::Menu);
    if (list.isEmpty())
        return nullptr;
    auto menu = std::make_unique<QMenu>(this);
    for (const Command& command : list) {
        QAction* action = menu->addAction(QIcon(command.icon), command.text);
        action->setEnabled(command.enabled);
        connect(action, &QAction::triggered, this, command.run);
    }
    return menu;
}

void DataMainForm::contextMenu()
{
    // The menu and its actions are destroyed when exec returns and the pointer leaves scope.
    if (std::unique_ptr<QMenu> menu = buildContextMenu())
        menu->exec(QCursor::pos());
}

// Each slot pair differs only in scope. A tool-bar click with nothing selected may therefore act
// on every record.
void DataMainForm::miBackup()
{
    backupRecords(Scope::Selected);
}

void DataMainForm::miToolbarBackup()
{
    backupRecords(Scope::SelectedOrAll);
}

void DataMainForm::miExport()
{
    exportRecords(Scope::Selected);
}

void DataMainForm::miToolbarExport()
{
    exportRecords(Scope::SelectedOrAll);
}

void DataMainForm::miI2I()
{
    transferRecords(Scope::Selected);
}

void DataMainForm::miToolbarI2I()
{
    transferRecords(Scope::SelectedOrAll);
}

// Both transfer directions reach the same hook; the page tells them apart by its source.
void DataMainForm::miDB2I()
{
    transferRecords(Scope::Selected);
}

void DataMainForm::miToolbarDB2I()
{
    transferRecords(Scope::SelectedOrAll);
}

void DataMainForm::miDelete()
{
    if (isLocalDbPage())
        deleteSelectedRecords();
}

void DataMainForm::miToolbarDelete()
{
    if (!isLocalDbPage())
        return;
    // An empty selection turns the tool-bar delete into delete-all. Without a list view the count
    // is zero too.
    if (selectedRowCount() > 0)
        deleteSelectedRecords();
    else
        deleteAllRecords();
}

// The default hooks do nothing, so a command whose hook a page does not override has no effect.
void DataMainForm::backupRecords(Scope) {}
void DataMainForm::exportRecords(Scope) {}
void DataMainForm::transferRecords(Scope) {}
void DataMainForm::deleteSelectedRecords() {}
void DataMainForm::deleteAllRecords() {}

QVBoxLayout* DataMainForm::buildPageLayout(const QString& objectName, const QSize& size)
{
    setObjectName(objectName);
    resize(size);
    setWindowTitle(text("Form"));
    // The outer layout belongs to the page itself and holds one container widget. The returned
    // inner layout is where the page adds its rows.
    auto* pageLayout = new QVBoxLayout(this);
    pageLayout->setObjectName(QStringLiteral("verticalLayout_2"));
    pageLayout->setSpacing(0);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    auto* container = new QWidget(this);
    container->setObjectName(QStringLiteral("widget"));
    container->setFocusPolicy(Qt::WheelFocus);
    pageLayout->addWidget(container);
    auto* rows = new QVBoxLayout(container);
    rows->setObjectName(QStringLiteral("verticalLayout"));
    rows->setSpacing(0);
    rows->setContentsMargins(0, 0, 0, 0);
    setStyleSheet(loadStyleSheet());
    return rows;
}

MyTreeView* DataMainForm::createListView(const QString& objectName, QAbstractItemModel* model, int indentation,
                                         QWidget* parent)
{
    auto* view = new MyTreeView(parent);
    view->setObjectName(objectName);
    view->setStyleSheet(QStringLiteral("border:none;"));
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setIndentation(indentation);
    view->setModel(model);
    // Registering the view connects its context-menu signal and makes resizing and selection
    // counting use it.
    setListView(view);
    return view;
}

void DataMainForm::setListView(QTreeView* view)
{
    m_view = view;
    if (auto* tree = qobject_cast<MyTreeView*>(view))
        connect(tree, &MyTreeView::createContextMenu, this, &DataMainForm::contextMenu);
}

int DataMainForm::selectedRowCount() const
{
    if (!m_view || !m_view->selectionModel())
        return 0;
    // selectedRows(0) gives one index per row whose columns are all selected.
    return int(m_view->selectionModel()->selectedRows(0).size());
}

QLabel* DataMainForm::createCountLabel(QWidget* parent)
{
    m_countLabel = new QLabel(QString::fromLatin1(m_kind.countInitial), parent);
    m_countLabel->setObjectName(QStringLiteral("lbCount"));
    m_countLabel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_countLabel->setStyleSheet(QString());
    m_countLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return m_countLabel;
}

void DataMainForm::showCount(qint64 count)
{
    if (!m_countLabel)
        return;
    // A translated format is looked up in the page's context; otherwise the kind's format is used
    // as is. arg fills its lowest-numbered placeholder with the count. Nothing is shown before the
    // label exists.
    const QString format = m_kind.countTranslated ? text(m_kind.countFormat) : QString::fromLatin1(m_kind.countFormat);
    m_countLabel->setText(format.arg(count));
}

QList<int> DataMainForm::columnWidths(const PageKind& kind, int width)
{
    QList<int> widths;
    const int rest = width - kind.widthMargin;
    // The width left after the margin is split and truncated. For example, width 1000, margin 20
    // and four equal columns give 245 each. Shares 0.25 and 0.75 give 245 and 735. Pixels lost to
    // truncation stay unassigned.
    if (kind.equalColumns > 0) {
        for (int i = 0; i < kind.equalColumns; ++i)
            widths << rest / kind.equalColumns;
        return widths;
    }
    for (double share : kind.columnShares)
        widths << int(double(rest) * share);
    return widths;
}

void DataMainForm::resizeEvent(QResizeEvent* event)
{
    AbsMainForm::resizeEvent(event);
    if (!m_view)
        return;
    const QList<int> widths = columnWidths(m_kind, event->size().width());
    // Only as many columns as there are widths are set; later columns keep their width.
    for (int column = 0; column < widths.size(); ++column)
        m_view->setColumnWidth(column, widths.at(column));
}

bool DataMainForm::loadDeviceCache(const std::function<bool(ProgressForm& dialog)>& runLoader)
{
    _IOSDevice* d = device();
    // Nothing loads for any source but a connected device.
    if (source() != Source::ConnectedDevice || !d)
        return false;
    // A tip not tied to loading is shown on every call, before the stamp is checked.
    if (m_kind.tipKey && !m_kind.tipOnlyWhenLoading)
        showInfoMessage(text(m_kind.tipKey));
    if (m_kind.loadedCategory < 0 || m_kind.loadedCategory >= _IOSDevice::LoadedCategoryCount)
        return false;
    // This is a reference into the tree node's device record. Setting it marks the category
    // loaded, so later calls for the same device skip the load.
    QDateTime& stamp = d->loadedAt[size_t(m_kind.loadedCategory)];
    if (stamp.isValid())
        return false;
    if (m_kind.tipKey && m_kind.tipOnlyWhenLoading)
        showInfoMessage(text(m_kind.tipKey));
    ProgressForm dialog(QString(), this);
    if (!runLoader(dialog))
        return false;
    // The stamp is set only after success, so a failed load runs again on the next call.
    stamp = QDateTime::currentDateTime();
    return true;
}

bool DataMainForm::backupToLocalDb(const std::function<bool(const QString& targetFile, ProgressForm& dialog)>& run)
{
    // localdbnames::proposedName gives "-backup" alone for an empty name.
    const QString proposed = localdbnames::proposedName(isDevicePage() ? device()->deviceName : QString());
    LocalDbSelForm chooser(this, proposed);
    if (chooser.exec() != QDialog::Accepted)
        return false;
    const QString target = chooser.selectedDir.absoluteFilePath(QString::fromLatin1(m_kind.storeFile));
    bool done = false;
    {
        // The dialog is scoped so it is destroyed before backupFinished is emitted. The signal is
        // emitted only on success, with the chosen folder's name.
        ProgressForm dialog(text(m_kind.backupTitleKey), this);
        chooser.keepNewWhenSucceeded(dialog);
        done = run(target, dialog);
    }
    if (done)
        emit backupFinished(chooser.selectedDir.dirName());
    return done;
}

QString DataMainForm::proposedExportPath() const
{
    // A 14-digit local timestamp fills the pattern's lowest-numbered placeholder, so exports made
    // in different seconds get different names.
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmss"));
    return QDir::home().absoluteFilePath(QString::fromLatin1(m_kind.exportNamePattern).arg(stamp));
}

QString DataMainForm::withDefaultSuffix(const QString& path, const QString& suffix)
{
    // A path that already has a suffix is returned unchanged, even if that file exists. Only a
    // path without one gets SUFFIX and goes through uniqueFilePath: "report" with ".csv" becomes
    // "report.csv".
    if (!QFileInfo(path).suffix().isEmpty())
        return path;
    return uniqueFilePath(path + suffix);
}

bool DataMainForm::runExport(const std::function<bool(ProgressForm& dialog)>& run, QWidget* dialogParent)
{
    ProgressForm dialog(text(m_kind.exportTitleKey), dialogParent);
    return run(dialog);
}

_IOSDeviceItemNode* DataMainForm::chooseTargetDevice()
{
    QList<_DataSourceItem> items;
    const _IOSDevice* own = device();
    if (m_devicesRoot) {
        for (AbsTreeItemModel::_ItemNode* child : m_devicesRoot->children) {
            if (child->type != NODE_IOS_DEVICE)
                continue;
            auto* node = static_cast<_IOSDeviceItemNode*>(child);
            // This page's own device is left out by unique device id. From a local database page
            // there is no own device, so every device node is offered.
            if (own && node->device.uniqueDeviceId == own->uniqueDeviceId)
                continue;
            items << _DataSourceItem(QStringLiteral(":res/iphone.png"), node->device.deviceName, node);
        }
    }
    DataSourceSelForm chooser(this);
    // The chooser returns the node pointer stored with the chosen item, or null, so casting back
    // to a device node matches what was added.
    return static_cast<_IOSDeviceItemNode*>(
        chooser.setSources(QCoreApplication::translate("QObject", "IDS_SEL_ONE_IOS_DEVICE"), items));
}

bool DataMainForm::transferToDevice(const std::function<bool(_IOSDevice& target, ProgressForm& dialog)>& load,
                                    const std::function<bool(_IOSDevice& target, ProgressForm& dialog)>& restore)
{
    _IOSDeviceItemNode* target = chooseTargetDevice();
    if (!target)
        return false;
    {
        // The load dialog closes in its own scope before the restore dialog opens. A failed load
        // ends the transfer without restoring.
        ProgressForm dialog(QString(), this);
        if (!load(target->device, dialog))
            return false;
    }
    ProgressForm dialog(text(m_kind.transferTitleKey), this);
    return restore(target->device, dialog);
}

bool DataMainForm::deleteRecords(AbsLocalDb& store, const DeleteRecordsThread::Deletion& deletion)
{
    if (!askYesNo(text(m_kind.confirmDeleteKey)))
        return false;
    {
        ProgressForm dialog(text(m_kind.toolbarDeleteKey), this);
        DeleteRecordsThread worker(&store, deletion, text(m_kind.deletedKey), &dialog);
        if (!runWorker(dialog, worker))
            return false;
    }
    // Only a completed worker leads here. After a refusal, a worker failure or a cancel, the list
    // is left as it is.
    reload();
    reportLocalDbWrite();
    return true;
}

bool DataMainForm::deleteWholeStore(const std::function<void()>& removeFile)
{
    if (!askYesNo(text(m_kind.confirmDeleteAllKey)))
        return false;
    // An exception from removeFile is shown in the error box, and the page is not reloaded.
    try {
        removeFile();
    } catch (const std::exception& e) {
        showExceptionMessage(QString::fromUtf8(e.what()));
        return false;
    }
    showInfoMessage(text(m_kind.deletedAllKey));
    reload();
    reportLocalDbWrite();
    return true;
}

void DataMainForm::reportLocalDbWrite()
{
    if (isLocalDbPage())
        emit backupFinished(static_cast<_LocalDbItemNode*>(m_sourceNode)->folder.dirName());
}
