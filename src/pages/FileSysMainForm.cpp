/*
 * Shows a device's file system as a tree. For a connected device, an applications root and a media
 * root are filled on construction, and a folder is listed the first time it is selected, through a
 * cached AFC client. For a virtual device, a local folder copy is scanned recursively up front.
 * The form owns the _FileEntry objects (top ones in m_roots, the others under their parents), and
 * the model's rows point into them, so teardown order matters. Device calls run through
 * runOffGuiThread, and their results are attached to the model on the GUI thread.
 */
#include "FileSysMainForm.h"

#include <AfcClient.h>
#include <FileEntry.h>
#include <IOSLoadFilesSysThread.h>
#include <InstalledApps.h>
#include <ItemModelFileSys.h>
#include <ItemModelMain.h>
#include <ItemNodeType.h>
#include <MessageBoxes.h>
#include <MobileDeviceSession.h>
#include <MyTreeView.h>
#include <OffGuiThread.h>
#include <PageTable.h>

#include <QDir>
#include <QHeaderView>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

FileSysMainForm::FileSysMainForm(AbsTreeItemModel::_ItemNode* source, _RootDeviceItemNode* devicesRoot, QWidget* parent)
    : AbsMainForm(parent), m_source(source), m_devicesRoot(devicesRoot), m_model(new ItemModelFileSys(this))
{
    buildWidgets();
    // A source that is not a device node leaves the tree empty.
    if (!device())
        return;
    if (isVirtual()) {
        scanLocalFolder(QDir(device()->deviceFolder).filePath(QStringLiteral("file-sys")), nullptr);
        return;
    }
    buildDeviceTree();
}

FileSysMainForm::~FileSysMainForm()
{
    // The rows point into the entries: they go first.
    m_tree->setModel(nullptr);
    delete m_model;
    m_afc.reset();
    qDeleteAll(m_roots);
}

void FileSysMainForm::buildWidgets()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("FileSysMainForm"));
    resize(907, 640);
    m_layout = new QVBoxLayout(this);
    m_layout->setObjectName(QStringLiteral("verticalLayout"));
    m_layout->setSpacing(0);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_tree = new MyTreeView(this);
    m_tree->setObjectName(QStringLiteral("treeFiles"));
    m_tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_tree->setIndentation(20);
    // The widths of the resize rule, the last one included.
    m_tree->header()->setStretchLastSection(false);
    m_layout->addWidget(m_tree);
    setWindowTitle(tr("Form"));
    connect(m_tree, &QAbstractItemView::doubleClicked, this, &FileSysMainForm::dbClicked);
    connect(m_tree, &MyTreeView::onSelectionChanged, this, &FileSysMainForm::onFileSelectionChanged);
    connect(m_tree, &MyTreeView::createContextMenu, this, &FileSysMainForm::contextMenu);
    m_tree->setModel(m_model);
}

_IOSDevice* FileSysMainForm::device() const
{
    if (!m_source || m_source->type != NODE_IOS_DEVICE)
        return nullptr;
    return &static_cast<_IOSDeviceItemNode*>(m_source)->device;
}

bool FileSysMainForm::isVirtual() const
{
    // A non-empty deviceFolder marks a virtual device backed by a local copy.
    return device() && !device()->deviceFolder.isEmpty();
}

bool FileSysMainForm::requireConnection()
{
    // No device, or a device with a handle, passes. Only a device without a handle is stopped.
    if (!device() || device()->device)
        return true;
    // A virtual device has no handle: nothing may reach the device library.
    showExceptionMessage(mobiledevice_no_connection_text());
    return false;
}

void FileSysMainForm::buildDeviceTree()
{
    // The Applications root has no path. Its app children use path / plus their bundle id as
    // appId, so listing one opens the AFC service for that app.
    auto* applications = new _FileEntry(nullptr, true, QString(), tr("Applications"), false, false, false, QString());
    auto* media = new _FileEntry(nullptr, true, QStringLiteral("/"), tr("Media"), true, true, false, QString());
    m_roots << applications << media;
    _FileItemNode* applicationsRow = m_model->addFileNode(nullptr, applications);
    // Marked as filled so that selecting a root never sends it to listFolder.
    applicationsRow->childrenAdded = true;
    _FileItemNode* mediaRow = m_model->addFileNode(nullptr, media);
    mediaRow->childrenAdded = true;

    void* handle = device()->device;
    QList<_InstalledApp> apps;
    QList<_FileEntry*> top;
    QString openError;
    // The results land in locals and are read after runOffGuiThread returns, and the model is
    // changed only on the GUI thread.
    runOffGuiThread([&] {
        apps = browseUserApplications(handle);
        // An open failure is recorded in openError instead of thrown, and the listing still runs
        // on that client.
        AfcClient& client = openAfcService(handle, QString(), &openError);
        top = IOSLoadFilesSysThread::listDirectory(client, QStringLiteral("/"), nullptr, QString());
    });
    for (const _InstalledApp& app : std::as_const(apps)) {
        auto* entry =
            new _FileEntry(applications, true, QStringLiteral("/"), app.displayName, false, true, false, app.bundleId);
        applications->children.append(entry);
    }
    m_model->addFileNodes(applicationsRow, applications->children);
    if (!openError.isEmpty())
        showExceptionMessage(openError);
    // The media area's top level keeps the device's order.
    for (_FileEntry* entry : std::as_const(top)) {
        entry->parent = media;
        media->children.append(entry);
    }
    m_model->addFileNodes(mediaRow, media->children);
    m_model->notifyLayoutChanged();
}

AfcClient& FileSysMainForm::openAfcService(void* handle, const QString& appId, QString* error)
{
    // The client is reused only while the same app id is asked for. Moving between the media area
    // (empty id) and an app replaces it with a new client.
    if (m_afc && m_afcAppId == appId)
        return *m_afc;
    m_afc = std::make_shared<AfcClient>(handle);
    m_afcAppId = appId;
    try {
        m_afc->open(appId);
    } catch (const std::exception& e) {
        if (error)
            *error = QString::fromUtf8(e.what());
    }
    return *m_afc;
}

void FileSysMainForm::scanLocalFolder(const QString& folder, _FileItemNode* parentRow)
{
    // Links are not descended: a link loop would never end, and a link may leave the folder.
    const QFileInfoList items =
        QDir(folder).entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
    // Top-level items go to m_roots, and nested ones go under their parent entry.
    _FileEntry* parentEntry = parentRow ? parentRow->entry : nullptr;
    for (const QFileInfo& item : items) {
        auto* entry =
            new _FileEntry(parentEntry, item.isDir(), item.absoluteFilePath(), QString(), true, true, true, QString());
        entry->size = item.isDir() ? 0 : item.size();
        entry->modified = item.lastModified();
        (parentEntry ? parentEntry->children : m_roots).append(entry);
        _FileItemNode* row = m_model->addFileNode(parentRow, entry);
        if (entry->isFolder)
            scanLocalFolder(entry->path, row);
    }
}

void FileSysMainForm::listFolder(_FileItemNode* row)
{
    _FileEntry* entry = row->entry;
    // An entry that already has children is not asked of the device again; it is only sorted and
    // attached.
    if (entry->children.isEmpty()) {
        void* handle = device()->device;
        const QString appId = entry->appId;
        const QString path = entry->path;
        QList<_FileEntry*> listed;
        QString openError;
        runOffGuiThread([&] {
            AfcClient& client = openAfcService(handle, appId, &openError);
            listed = IOSLoadFilesSysThread::listDirectory(client, path, nullptr, appId);
        });
        if (!openError.isEmpty())
            showExceptionMessage(openError);
        for (_FileEntry* child : std::as_const(listed)) {
            child->parent = entry;
            entry->children.append(child);
        }
    }
    // stable_sort keeps the listed order among entries that fileEntryLessThan ranks equal.
    std::stable_sort(entry->children.begin(), entry->children.end(), fileEntryLessThan);
    m_model->addFileNodes(row, entry->children);
    row->childrenAdded = true;
}

void FileSysMainForm::onFileSelectionChanged(const QItemSelection& selected, const QItemSelection&)
{
    // A virtual tree is complete from the scan, so only device trees are listed on demand.
    if (selected.indexes().isEmpty() || !device() || isVirtual())
        return;
    auto* row = static_cast<_FileItemNode*>(m_model->nodeOf(selected.indexes().first()));
    if (!row || row->childrenAdded)
        return;
    if (row->entry->isFolder)
        listFolder(row);
    // Set for files too, so each row is examined only once.
    row->childrenAdded = true;
    m_model->notifyLayoutChanged();
}

void FileSysMainForm::resizeEvent(QResizeEvent* event)
{
    AbsMainForm::resizeEvent(event);
    // Example: a width of 1023 leaves 1000, split into sections of 450, 200, 200 and 150.
    const double width = event->size().width() - 23;
    const double shares[] = {0.45, 0.2, 0.2, 0.15};
    for (int column = 0; column < 4; ++column)
        m_tree->header()->resizeSection(column, int(width * shares[column]));
}

void pages::registerFileSysPage()
{
    PageEntry entry;
    entry.create = [](AbsTreeItemModel::_ItemNode* node, _RootDeviceItemNode* devicesRoot,
                      QWidget* window) -> AbsMainForm* {
        // The file-system node's parent is passed as the source, and device() accepts it only when
        // it is a device node.
        return new FileSysMainForm(node->parent, devicesRoot, window);
    };
    pagetable::setEntry(NODE_FILE_SYSTEM, entry);
}
