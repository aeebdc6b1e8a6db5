/*
 * Builds the playlists page: a list view over m_model and a count label, backed by one playlist
 * store chosen by the page's source. A local database or a virtual device opens a LocalPlaylistDb
 * at the page's store path. The page also keeps that store as m_local, so Delete can reach it and
 * the destructor can close it. A connected device reads an IOSPlaylistDb over the media library
 * copied into its cache folder, fetched only while the device's PlaylistsLoaded stamp is unset.
 * reload() fills the model and count from the store, and backup writes chosen records into a new
 * local database through a worker under a progress dialog.
 */
#include "PlaylistMainForm.h"

#include "AfcClient.h"
#include "AfcFileCopy.h"
#include "BackupPlaylistsThread.h"
#include "IOSDevice.h"
#include "IOSPlaylistDb.h"
#include "ItemModelMain.h"
#include "ItemNodeType.h"
#include "LocalPlaylistDb.h"
#include "MessageBoxes.h"
#include "MyTreeView.h"
#include "OffGuiThread.h"
#include "PageTable.h"
#include "ProgressForm.h"
#include "WorkerRun.h"

#include <QDateTime>
#include <QDir>
#include <QItemSelectionModel>
#include <QLabel>
#include <QVBoxLayout>

#include <stdexcept>

PlaylistMainForm::PlaylistMainForm(AbsTreeItemModel::_ItemNode* sourceNode, AbsTreeItemModel::_ItemNode* devicesRoot,
                                   QWidget* parent)
    : DataMainForm(pagekinds::playlists(), sourceNode, devicesRoot, parent)
{
    // The base page builds the layout; its parent widget holds the list and the count label added
    // below.
    QVBoxLayout* rows = buildPageLayout(QStringLiteral("PlaylistMainForm"), QSize(779, 534));
    // This page keeps the platform's look.
    setStyleSheet(QString());
    m_list = createListView(QStringLiteral("listPl"), &m_model, 0, rows->parentWidget());
    m_list->setWordWrap(true);
    rows->addWidget(m_list);
    rows->addWidget(createCountLabel(rows->parentWidget()));

    // One store is made per source; with Source::None m_store stays null and reload() returns at
    // once, so the page shows nothing.
    switch (source()) {
    case Source::LocalDb:
    case Source::VirtualDevice: {
        // The unique_ptr owns the store and m_local is a second, non-owning pointer to the same
        // object, valid while m_store holds it.
        auto local = std::make_unique<LocalPlaylistDb>(storePath());
        m_local = local.get();
        m_store = std::move(local);
        break;
    }
    case Source::ConnectedDevice:
        m_store = std::make_unique<IOSPlaylistDb>(
            device()->cacheDir().absoluteFilePath(QString::fromLatin1(cacheLibraryName())));
        // An invalid stamp means no successful copy has been made for this device node. A failed
        // download leaves the stamp invalid, so the next page build tries again.
        if (!device()->loadedAt[_IOSDevice::PlaylistsLoaded].isValid())
            downloadLibrary();
        break;
    case Source::None:
        break;
    }
    // Runs after the store is made and any download is done, so a connected device reads the
    // freshly copied file.
    reload();
}

PlaylistMainForm::~PlaylistMainForm()
{
    // Only a local store is closed here; a device store is released by m_store alone.
    if (m_local)
        m_local->close();
}

void PlaylistMainForm::downloadLibrary()
{
    // The handle, cache folder and both paths are read up front; the lambda below captures them by
    // reference.
    _IOSDevice* d = device();
    void* handle = d->device;
    const QDir cache = d->cacheDir();
    const QString devicePath = QString::fromLatin1(deviceLibraryPath());
    const QString local = cache.absoluteFilePath(QString::fromLatin1(cacheLibraryName()));
    try {
        runOffGuiThread([&] {
            if (!QDir().mkpath(cache.absolutePath()))
                throw std::runtime_error(
                    QStringLiteral("Can not create folder %1.").arg(cache.absolutePath()).toStdString());
            bool copied = false;
            {
                AfcClient client(handle); // closed when it goes, whatever happened
                client.open();
                copied = downloadSqliteFile(client, devicePath, local);
            }
            // A false copy result becomes an exception, so it reaches the same message as folder
            // and AFC errors.
            if (!copied)
                throw std::runtime_error(QStringLiteral("Can not load %1.").arg(devicePath).toStdString());
        });
    } catch (const std::exception& e) {
        // On any failure the stamp stays unset and the page goes on with whatever the cache folder
        // already holds.
        showExceptionMessage(QString::fromUtf8(e.what()));
        return;
    }
    d->loadedAt[_IOSDevice::PlaylistsLoaded] = QDateTime::currentDateTime();
}

void PlaylistMainForm::reload()
{
    if (!m_store)
        return;
    try {
        // A store error leaves the model and count as they were and shows the message instead.
        const QList<_PlaylistRecord> list = m_store->getPlaylists();
        m_model.setPlaylists(list);
        showCount(list.size());
    } catch (const std::exception& e) {
        showExceptionMessage(QString::fromUtf8(e.what()));
    }
}

QList<_PlaylistRecord> PlaylistMainForm::selectedPlaylists() const
{
    QList<_PlaylistRecord> list;
    // A view with no selection model yet gives an empty list rather than dereferencing null.
    if (!m_list->selectionModel())
        return list;
    // One column-0 index is taken per selected row; rows whose node is not a playlist node are
    // skipped.
    for (const QModelIndex& index : m_list->selectionModel()->selectedRows(0))
        if (auto* node = dynamic_cast<_PlaylistItemNode*>(m_model.nodeOf(index)))
            list << node->playlist;
    return list;
}

bool PlaylistMainForm::hasSelectedRecords() const
{
    return !selectedPlaylists().isEmpty();
}

void PlaylistMainForm::backupRecords(Scope scope)
{
    // SelectedOrAll falls back to every shown playlist when nothing is selected; any other scope
    // backs up only the selection, which may be empty.
    if (scope == Scope::SelectedOrAll && selectedRowCount() == 0)
        backupPlaylists(m_model.playlists);
    else
        backupPlaylists(selectedPlaylists());
}

void PlaylistMainForm::backupPlaylists(const QList<_PlaylistRecord>& playlists)
{
    // The worker lives in an inner block so it is gone before the target database is closed; the
    // lambda's result tells the base whether the backup completed.
    backupToLocalDb([&](const QString& targetFile, ProgressForm& dialog) {
        LocalPlaylistDb target(targetFile);
        bool done = false;
        {
            BackupPlaylistsThread worker(&target, playlists, &dialog);
            done = runWorker(dialog, worker);
        }
        target.close();
        return done;
    });
}

void PlaylistMainForm::deleteSelectedRecords()
{
    // Deleting is only possible on a local store; a device page does nothing here.
    if (!m_local)
        return;
    const QList<_PlaylistRecord> chosen = selectedPlaylists();
    LocalPlaylistDb* store = m_local;
    // The base's deleteRecords gets the count and a callback that deletes the i-th chosen playlist
    // by id; the lambda holds its own copies of the list and the store pointer.
    deleteRecords(*store, {int(chosen.size()), [store, chosen](int i) { store->deletePlaylist(chosen.at(i).id); }, {}});
}

void PlaylistMainForm::deleteAllRecords()
{
    // The whole store file is removed rather than each playlist deleted.
    if (m_local)
        deleteWholeStore([this] { m_local->removeFile(); });
}

void pages::registerPlaylistsPage()
{
    PageEntry entry;
    // The page is built for the node's parent, the device or database node, not the playlists node
    // itself.
    entry.create = [](AbsTreeItemModel::_ItemNode* node, _RootDeviceItemNode* root, QWidget* window) -> AbsMainForm* {
        return new PlaylistMainForm(node->parent, root, window);
    };
    entry.backupFinished = true;
    pagetable::setEntry(NODE_PLAYLISTS, entry);
}
