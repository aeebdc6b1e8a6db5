/*
 * Shows the photos or videos (NODE_PHOTOS or NODE_VIDEOS) of a device as an album list beside an
 * icon grid. loadPhotos fills both models. For a connected device an IOSLoadPhotosThread reads the
 * albums under a progress dialog; for a virtual device they are read from its photos or videos
 * folder off the GUI thread. Picking an album shows its photos sorted by photoLaterThan, and
 * export copies device files into a chosen folder through devicefileexport. A thumbnail worker,
 * made on the first connected load, fills in icons; it is stopped before any change to the grid's
 * rows and in the destructor.
 */
#include "PhotosMainForm.h"
#include "DeviceFileExport.h"
#include "VirtualPhotoAlbums.h"

#include <FileEntry.h>
#include <IOSDevice.h>
#include <IOSLoadPhotosThread.h>
#include <IOSLoadThumbnailsThread.h>
#include <ItemModelBucket.h>
#include <ItemModelMain.h>
#include <ItemModelPhotoIcon.h>
#include <ItemNodeType.h>
#include <MessageBoxes.h>
#include <MyListView.h>
#include <OffGuiThread.h>
#include <PageTable.h>
#include <PhotoLibrary.h>
#include <ProgressForm.h>
#include <ThumbnailMemory.h>
#include <WorkerRun.h>

#include <QCursor>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QResizeEvent>
#include <QSet>
#include <QSplitter>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <vector>

namespace {
const char kContext[] = "PhotosMainForm";

// One text of the command table: the photos key or the videos key.
struct Keys
{
    const char* photos;
    const char* videos;
};
} // namespace

// Only a context, an export title and the initial count are set. With no store file and no backup,
// export or delete keys, the shared page offers none of those commands, and this page supplies its
// own through commands().
const PageKind& PhotosMainForm::pageKind()
{
    static const PageKind kind = [] {
        PageKind k;
        k.context = kContext;
        k.exportTitleKey = "IDS_DOWNLOADING_FILES";
        k.countInitial = "Total:0";
        return k;
    }();
    return kind;
}

// Both models are children of this page, so Qt deletes them with it; the load itself runs as the
// page is created.
PhotosMainForm::PhotosMainForm(int category, AbsTreeItemModel::_ItemNode* source,
                               AbsTreeItemModel::_ItemNode* devicesRoot, QWidget* parent)
    : DataMainForm(pageKind(), source, devicesRoot, parent), m_category(category), m_buckets(new ItemModelBucket(this)),
      m_items(new ItemModelPhotoIcon(this))
{
    buildWidgets();
    loadPhotos();
}

PhotosMainForm::~PhotosMainForm()
{
    qDebug("~PhotosMainForm begin");
    // The worker is stopped and destroyed before the views drop their models, so no refresh
    // reaches the icon model from a running thread.
    stopWorker();
    m_worker.reset();
    m_grid->setModel(nullptr);
    m_bucketList->setModel(nullptr);
    qDebug("~PhotosMainForm ");
}

void PhotosMainForm::buildWidgets()
{
    QVBoxLayout* rows = buildPageLayout(QStringLiteral("PhotosMainForm"), QSize(954, 640));
    rows->setObjectName(QStringLiteral("verticalLayout_3"));
    QWidget* container = rows->parentWidget();
    m_splitter = new QSplitter(Qt::Horizontal, container);
    m_splitter->setObjectName(QStringLiteral("splitter"));
    m_splitter->setHandleWidth(1);
    m_splitter->setChildrenCollapsible(false);
    rows->addWidget(m_splitter);

    m_bucketList = new MyListView(m_splitter);
    m_bucketList->setObjectName(QStringLiteral("listBucket"));
    m_bucketList->setStyleSheet(QStringLiteral("border:none;"));
    m_bucketList->setSpacing(0);
    m_splitter->addWidget(m_bucketList);

    auto* right = new QWidget(m_splitter);
    right->setObjectName(QStringLiteral("widget_2"));
    right->setFocusPolicy(Qt::WheelFocus);
    m_splitter->addWidget(right);
    auto* column = new QVBoxLayout(right);
    column->setObjectName(QStringLiteral("verticalLayout"));
    column->setSpacing(0);
    column->setContentsMargins(0, 0, 0, 0);
    m_title = new QLabel(right);
    m_title->setObjectName(QStringLiteral("lbBucketTitle"));
    m_title->setAlignment(Qt::AlignCenter);
    column->addWidget(m_title);

    m_grid = new MyListView(right);
    m_grid->setObjectName(QStringLiteral("iconPhotos"));
    setUpGrid(m_grid);
    column->addWidget(m_grid);

    QLabel* count = createCountLabel(right);
    count->setMinimumSize(25, 25);
    count->setSizeIncrement(25, 25);
    // The count reads "Total:0" until loadPhotos sets the real figure.
    count->setText(text("Total:0"));
    column->addWidget(count);

    connect(m_grid, &MyListView::createContextMenu, this, &PhotosMainForm::photoItemContextMenu);
    connect(m_bucketList, &MyListView::onSelectionChanged, this, &PhotosMainForm::bucketActivated);
    connect(m_grid, &QAbstractItemView::doubleClicked, this, &PhotosMainForm::dbClicked);
    connect(m_bucketList, &MyListView::createContextMenu, this, &PhotosMainForm::bucketContextMenu);
    m_bucketList->setModel(m_buckets);
    m_grid->setModel(m_items);
}

void PhotosMainForm::setUpGrid(QListView* grid)
{
    grid->setStyleSheet(QStringLiteral("border:none;"));
    grid->setLineWidth(0);
    grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    grid->setIconSize(QSize(128, 128));
    grid->setViewMode(QListView::IconMode);
    grid->setMovement(QListView::Static);
    grid->setResizeMode(QListView::Adjust);
    grid->setLayoutMode(QListView::Batched);
    grid->setSpacing(10);
    grid->setWordWrap(true);
    // Every icon is 128 x 128: without this each layout asks every row for its decoration.
    grid->setUniformItemSizes(true);
}

void PhotosMainForm::stopWorker()
{
    if (m_worker)
        m_worker->stopAndWait();
}

// With a worker (connected device) the worker names the thumbnail file; otherwise the record's own
// thumbnailPath is used.
QString PhotosMainForm::thumbnailFileOf(const _PhotoRecord& photo) const
{
    return m_worker ? m_worker->thumbnailPath(photo) : photo.thumbnailPath;
}

void PhotosMainForm::showPhotos(const QList<_PhotoRecord>& sorted)
{
    // The worker numbers its reports by its list: it must not run while the rows change.
    stopWorker();
    m_items->removeChildren(nullptr);
    QList<ItemModelPhotoIcon::_PhotoIconItemNode*> nodes;
    nodes.reserve(sorted.size());
    for (const _PhotoRecord& photo : sorted)
        nodes.append(new ItemModelPhotoIcon::_PhotoIconItemNode(photo, thumbnailFileOf(photo)));
    m_items->appendPhotos(nodes);
    // The worker gets the same list in the same order as the rows and then restarts; with an empty
    // list or no worker, nothing runs.
    if (m_worker && !sorted.isEmpty()) {
        m_worker->photos = sorted;
        m_worker->start(QThread::InheritPriority);
    }
}

void PhotosMainForm::showAllLabel(qint64 count)
{
    m_title->setText(text(m_category == NODE_PHOTOS ? "IDS_ALL_PHOTOS" : "IDS_ALL_VIDEOS"));
    showCount(count);
}

QList<_PhotoBucket> PhotosMainForm::loadConnected()
{
    // Made once per page and kept across reloads; its refresh signal updates icons in the grid's
    // model.
    if (!m_worker) {
        m_worker = std::make_unique<IOSLoadThumbnailsThread>(device());
        connect(m_worker.get(), &IOSLoadThumbnailsThread::refresh, m_items, &ItemModelPhotoIcon::updateThumbnail);
    }
    ProgressForm dialog(text(m_category == NODE_PHOTOS ? "IDS_LOADING_IOS_IMAGES" : "IDS_LOADING_IOS_VIDEOS"), this);
    IOSLoadPhotosThread loader(m_category, device(), &dialog);
    // When runWorker reports failure, the page gets no albums and shows a count of 0.
    if (!runWorker(dialog, loader))
        return {};
    QList<_PhotoBucket> albums;
    // The videos page leaves out albums without videos; the photos page lists every album.
    for (const _PhotoBucket& album : loader.albums)
        if (!album.photos.isEmpty() || m_category == NODE_PHOTOS)
            albums.append(album);
    return albums;
}

QList<_PhotoBucket> PhotosMainForm::loadVirtual()
{
    // The albums are read from "photos" or "videos" inside the virtual device's folder.
    const QString folder =
        QDir(device()->deviceFolder)
            .absoluteFilePath(m_category == NODE_PHOTOS ? QStringLiteral("photos") : QStringLiteral("videos"));
    QList<_PhotoBucket> albums;
    try {
        // albums is assigned only after readAlbums returns, so when it throws, the list stays
        // empty and the error is shown.
        runOffGuiThread([&] { albums = virtualphotos::readAlbums(folder); });
    } catch (const std::exception& e) {
        showExceptionMessage(QString::fromUtf8(e.what()));
    }
    return albums;
}

void PhotosMainForm::loadPhotos()
{
    // Memory for the first screens' thumbnails, made ready beside the load, not in the paint.
    thumbnailmemory::reserveInBackground(thumbnailmemory::MaxKept);
    // The worker is stopped before both models are cleared, for the same reason as in showPhotos.
    stopWorker();
    m_buckets->removeChildren(nullptr);
    m_items->removeChildren(nullptr);
    QList<_PhotoBucket> albums;
    // A page of any other source gets no albums and shows an empty grid with a count of 0.
    if (source() == Source::ConnectedDevice)
        albums = loadConnected();
    else if (source() == Source::VirtualDevice)
        albums = loadVirtual();
    QList<ItemModelBucket::_BucketItemNode*> rows;
    for (const _PhotoBucket& album : albums)
        rows.append(new ItemModelBucket::_BucketItemNode(album));
    m_buckets->appendBuckets(rows);
    // The grid starts with the photos of all albums together.
    const QList<_PhotoRecord> all = flattenAlbumPhotos(albums);
    showPhotos(all);
    showAllLabel(all.size());
}

void PhotosMainForm::bucketActivated(const QItemSelection& selected, const QItemSelection&)
{
    const QModelIndexList indexes = selected.indexes();
    // Only the first selected index is used; pages for which isDevicePage() is false ignore the
    // album choice.
    if (indexes.isEmpty() || !isDevicePage())
        return;
    const auto* node = static_cast<const ItemModelBucket::_BucketItemNode*>(m_buckets->nodeOf(indexes.first()));
    if (!node)
        return;
    QList<_PhotoRecord> photos = node->bucket.photos;
    // The album's list is copied and then sorted; stable_sort keeps album order among photos that
    // photoLaterThan ranks equal.
    std::stable_sort(photos.begin(), photos.end(), photoLaterThan);
    showPhotos(photos);
    m_title->setText(node->bucket.name);
    showCount(photos.size());
}

QList<_PhotoRecord> PhotosMainForm::selectedPhotos() const
{
    QList<_PhotoRecord> photos;
    // Only column-0 indexes count, so each selected icon gives one record.
    for (const QModelIndex& index : m_grid->selectionModel()->selectedIndexes()) {
        if (index.column() != 0)
            continue;
        if (const auto* node = static_cast<const ItemModelPhotoIcon::_PhotoIconItemNode*>(m_items->nodeOf(index)))
            photos.append(node->photo);
    }
    return photos;
}

QList<_PhotoRecord> PhotosMainForm::shownPhotos() const
{
    // The grid's current rows: every album after a load, one album after a choice.
    return m_items->photos();
}

bool PhotosMainForm::hasSelectedRecords() const
{
    return m_grid->selectionModel() && m_grid->selectionModel()->hasSelection();
}

void PhotosMainForm::exportPhotos(const QList<_PhotoRecord>& photos)
{
    // The folder is asked for first, even for an empty list; an empty answer ends the export.
    const QString folder = devicefileexport::chooseFolder(this);
    if (folder.isEmpty())
        return;
    // A photo in two albums is one device file: it is copied once.
    QSet<QString> paths;
    std::vector<std::unique_ptr<_FileEntry>> entries;
    for (const _PhotoRecord& photo : photos) {
        // Records without a path are skipped. Example: three records, two of them with the path
        // "/DCIM/a.jpg", give two entries.
        if (photo.path.isEmpty() || paths.contains(photo.path))
            continue;
        paths.insert(photo.path);
        entries.push_back(
            std::make_unique<_FileEntry>(nullptr, false, photo.path, QString(), true, true, true, QString()));
    }
    devicefileexport::download(this, device(), entries, folder, text("IDS_DOWNLOADING_FILES"));
}

void PhotosMainForm::copyPhotosToDevice(const QList<_PhotoRecord>& photos)
{
    // Photos are not copied onto the device here: after the notice, they are exported to a folder
    // instead.
    devicefileexport::showUseITunesNotice(text("NOT_SUPPORT_PHOTOS_TO_IOS_EXPORT_USE_ITUNES"));
    exportPhotos(photos);
}

void PhotosMainForm::exportRecords(Scope scope)
{
    if (!isDevicePage())
        return;
    const QList<_PhotoRecord> selected = selectedPhotos();
    // SelectedOrAll with nothing selected exports the shown photos; Selected with nothing selected
    // passes an empty list.
    exportPhotos(scope == Scope::SelectedOrAll && selected.isEmpty() ? shownPhotos() : selected);
}

void PhotosMainForm::transferRecords(Scope scope)
{
    if (!isDevicePage())
        return;
    const QList<_PhotoRecord> selected = selectedPhotos();
    copyPhotosToDevice(scope == Scope::SelectedOrAll && selected.isEmpty() ? shownPhotos() : selected);
}

void PhotosMainForm::miSelExport()
{
    exportRecords(Scope::Selected);
}

void PhotosMainForm::miBucketExport()
{
    // Exports every photo in the grid, which after bucketActivated is the chosen album's.
    if (isDevicePage())
        exportPhotos(shownPhotos());
}

void PhotosMainForm::miSelI2I()
{
    transferRecords(Scope::Selected);
}

void PhotosMainForm::miBucketI2I()
{
    if (isDevicePage())
        copyPhotosToDevice(shownPhotos());
}

void PhotosMainForm::dbClicked(const QModelIndex& index)
{
    if (!isDevicePage())
        return;
    // A double click exports just that photo to a chosen folder.
    if (const auto* node = static_cast<const ItemModelPhotoIcon::_PhotoIconItemNode*>(m_items->nodeOf(index)))
        exportPhotos({node->photo});
}

QList<DataMainForm::Command> PhotosMainForm::menuCommands(Menu menu) const
{
    if (!isDevicePage())
        return {};
    // Commands hold callables that call non-const slots, hence the const_cast; slot turns a member
    // pointer into such a callable.
    auto* self = const_cast<PhotosMainForm*>(this);
    auto slot = [self](void (PhotosMainForm::*member)()) { return [self, member] { (self->*member)(); }; };
    const bool photos = m_category == NODE_PHOTOS;
    auto pick = [this, photos](Keys keys) { return text(photos ? keys.photos : keys.videos); };
    // Transfer needs more than one device: with deviceCount() of 1 or less it is listed but
    // disabled, while export is always enabled.
    const bool transfer = deviceCount() > 1;
    // Menu::Photos acts on the selected icons; the other menu acts on the whole album shown.
    if (menu == Menu::Photos)
        return {Command{QStringLiteral(":res/i2i.png"),
                        pick({"IDS_TRANSFER_SEL_IMAGES_I2I", "IDS_TRANSFER_SEL_VIDEOS_I2I"}), transfer,
                        slot(&PhotosMainForm::miSelI2I)},
                Command{QStringLiteral(":res/mi_export-sms.png"),
                        pick({"IDS_EXPORT_SEL_IMAGES", "IDS_EXPORT_SEL_VIDEOS"}), true,
                        slot(&PhotosMainForm::miSelExport)}};
    return {Command{QStringLiteral(":res/i2i.png"),
                    pick({"IDS_TRANSFER_BUCKET_IMAGES_I2I", "IDS_TRANSFER_BUCKET_VIDEOS_I2I"}), transfer,
                    slot(&PhotosMainForm::miBucketI2I)},
            Command{QStringLiteral(":res/mi_export-sms.png"),
                    pick({"IDS_EXPORT_BUCKET_IMAGES", "IDS_EXPORT_BUCKET_VIDEOS"}), true,
                    slot(&PhotosMainForm::miBucketExport)}};
}

QList<DataMainForm::Command> PhotosMainForm::commands(Place place) const
{
    // The menu place gets the photo menu; the tool bar gets its own texts and tool-bar slots.
    if (place == Place::Menu)
        return menuCommands(Menu::Photos);
    if (!isDevicePage())
        return {};
    auto* self = const_cast<PhotosMainForm*>(this);
    const bool photos = m_category == NODE_PHOTOS;
    return {Command{QStringLiteral(":res/i2i.png"),
                    text(photos ? "IDS_TRANSFER_TOOLBAR_IMAGES_I2I" : "IDS_TRANSFER_TOOLBAR_VIDEOS_I2I"),
                    deviceCount() > 1, [self] { self->miToolbarI2I(); }},
            Command{QStringLiteral(":res/mi_export-sms.png"),
                    text(photos ? "IDS_EXPORT_TOOLBAR_IMAGES" : "IDS_EXPORT_TOOLBAR_VIDEOS"), true,
                    [self] { self->miToolbarExport(); }}};
}

std::unique_ptr<QMenu> PhotosMainForm::menuOf(const QList<Command>& list)
{
    // No commands means no menu at all, so an empty menu is never shown.
    if (list.isEmpty())
        return nullptr;
    auto menu = std::make_unique<QMenu>();
    for (const Command& command : list) {
        QAction* action = menu->addAction(QIcon(command.icon), command.text);
        action->setEnabled(command.enabled);
        // this is the context object, so no slot runs once the page is gone.
        connect(action, &QAction::triggered, this, command.run);
    }
    return menu;
}

std::unique_ptr<QMenu> PhotosMainForm::buildPhotoMenu()
{
    // The photo menu appears only when icons are selected.
    return hasSelectedRecords() ? menuOf(menuCommands(Menu::Photos)) : nullptr;
}

std::unique_ptr<QMenu> PhotosMainForm::buildBucketMenu()
{
    // The album menu appears only when an album is chosen.
    const bool chosen = m_bucketList->selectionModel() && m_bucketList->selectionModel()->hasSelection();
    return chosen ? menuOf(menuCommands(Menu::Bucket)) : nullptr;
}

void PhotosMainForm::photoItemContextMenu()
{
    // exec() blocks until the menu closes; the menu is destroyed when the if statement ends.
    if (std::unique_ptr<QMenu> menu = buildPhotoMenu())
        menu->exec(QCursor::pos());
}

void PhotosMainForm::bucketContextMenu()
{
    if (std::unique_ptr<QMenu> menu = buildBucketMenu())
        menu->exec(QCursor::pos());
}

void PhotosMainForm::resizeEvent(QResizeEvent* event)
{
    AbsMainForm::resizeEvent(event);
    const double width = event->size().width();
    // Album list 20%, grid 80%, truncated: a page 954 wide gives 190 and 763.
    m_splitter->setSizes({int(width * 0.2), int(width * 0.8)});
}

void pages::registerPhotosPage()
{
    // One entry per category, each capturing its category, so one class serves both the photos and
    // the videos nodes.
    for (const int category : {int(NODE_PHOTOS), int(NODE_VIDEOS)}) {
        PageEntry entry;
        entry.create = [category](AbsTreeItemModel::_ItemNode* node, _RootDeviceItemNode* devicesRoot,
                                  QWidget* window) -> AbsMainForm* {
            return new PhotosMainForm(category, node->parent, devicesRoot, window);
        };
        pagetable::setEntry(category, entry);
    }
}
