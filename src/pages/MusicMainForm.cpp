/*
 * Shows the songs of one category, music or ringtones, for a device node; the category is fixed at
 * construction and chooses the source, the reader and the commands. Construction builds the
 * widgets and loads the list at once. A virtual device (one with a device folder) is read from a
 * text file there; a connected device is read over a fresh AFC connection off the GUI thread.
 * Export turns the songs into file entries for the shared device-file download. The transfer
 * command only shows a notice and then exports. Toolbar commands fall back to every song when
 * nothing is selected.
 */
#include "MusicMainForm.h"

#include "DeviceFileExport.h"

#include <AfcClient.h>
#include <FileEntry.h>
#include <IOSDevice.h>
#include <ItemModelMain.h>
#include <ItemModelMusic.h>
#include <ItemNodeType.h>
#include <MessageBoxes.h>
#include <MusicLibrary.h>
#include <MyTreeView.h>
#include <OffGuiThread.h>
#include <PageTable.h>

#include <QAction>
#include <QCursor>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <exception>
#include <memory>
#include <vector>

MusicMainForm::MusicMainForm(int category, AbsTreeItemModel::_ItemNode* source, _RootDeviceItemNode* devicesRoot,
                             QWidget* parent)
    : AbsMainForm(parent), m_category(category), m_source(source), m_devicesRoot(devicesRoot),
      m_model(new ItemModelMusic(category, this))
{
    buildWidgets();
    loadSongs();
}

// The view lets go of the model before the page's children, the model among them, are destroyed.
MusicMainForm::~MusicMainForm()
{
    m_list->setModel(nullptr);
}

void MusicMainForm::buildWidgets()
{
    setObjectName(QStringLiteral("MusicMainForm"));
    resize(794, 573);
    auto* outer = new QVBoxLayout(this);
    outer->setObjectName(QStringLiteral("verticalLayout_2"));
    outer->setSpacing(0);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* widget = new QWidget(this);
    widget->setObjectName(QStringLiteral("widget"));
    widget->setFocusPolicy(Qt::WheelFocus);
    outer->addWidget(widget);
    auto* inner = new QVBoxLayout(widget);
    inner->setObjectName(QStringLiteral("verticalLayout"));
    inner->setSpacing(0);
    inner->setContentsMargins(0, 0, 0, 0);
    m_list = new MyTreeView(widget);
    m_list->setObjectName(QStringLiteral("listMusic"));
    m_list->setStyleSheet(QStringLiteral("border:none;"));
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setIndentation(5);
    // The last column does not stretch; resizeEvent sizes all four columns itself.
    m_list->header()->setStretchLastSection(false);
    inner->addWidget(m_list);
    m_count = new QLabel(widget);
    m_count->setObjectName(QStringLiteral("lbCount"));
    m_count->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_count->setMinimumSize(25, 25);
    m_count->setSizeIncrement(25, 25);
    m_count->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Replaced by the real count in loadSongs.
    m_count->setText(QStringLiteral("Total:0"));
    inner->addWidget(m_count);
    setWindowTitle(tr("Dialog"));
    connect(m_list, &QAbstractItemView::doubleClicked, this, &MusicMainForm::dbClicked);
    connect(m_list, &MyTreeView::createContextMenu, this, &MusicMainForm::miContextMenu);
    m_list->setModel(m_model);
}

// Null unless the source is a device node.
_IOSDevice* MusicMainForm::device() const
{
    if (!m_source || m_source->type != NODE_IOS_DEVICE)
        return nullptr;
    return &static_cast<_IOSDeviceItemNode*>(m_source)->device;
}

// With no device the list is empty. A virtual device reads music.txt or ringtones.txt from its
// folder. A connected device opens its own AFC client inside the off-thread call and closes it
// there. Any exception is shown as a message, and the list comes back empty.
QList<_SongRecord> MusicMainForm::readSongs()
{
    _IOSDevice* source = device();
    if (!source)
        return {};
    if (!source->deviceFolder.isEmpty())
        return readVirtualSongs(
            QDir(source->deviceFolder)
                .filePath(m_category == NODE_MUSIC ? QStringLiteral("music.txt") : QStringLiteral("ringtones.txt")));
    void* handle = source->device;
    const QDir cache = source->cacheDir();
    // Everything the lambda needs is copied into locals first, so the off-thread code touches no
    // member.
    const bool music = m_category == NODE_MUSIC;
    QList<_SongRecord> songs;
    try {
        runOffGuiThread([&] {
            AfcClient client(handle);
            client.open();
            songs = music ? readDeviceMusic(client, cache) : readDeviceRingtones(client);
            client.close();
        });
    } catch (const std::exception& e) {
        showExceptionMessage(QString::fromUtf8(e.what()));
        return {};
    }
    return songs;
}

void MusicMainForm::loadSongs()
{
    // Old rows go before the read, so a failed read leaves an empty list and a count of 0.
    m_model->removeChildren(nullptr);
    const QList<_SongRecord> songs = readSongs();
    QList<_MusicItemNode*> nodes;
    for (const _SongRecord& song : songs)
        nodes.append(new _MusicItemNode(song));
    m_model->appendFiles(nodes);
    m_model->notifyLayoutChanged();
    m_count->setText(tr("Total:%1").arg(songs.size()));
}

QList<_SongRecord> MusicMainForm::selectedSongs() const
{
    QList<_SongRecord> songs;
    for (const QModelIndex& index : m_list->selectionModel()->selectedRows(0))
        if (auto* node = static_cast<_MusicItemNode*>(m_model->nodeOf(index)))
            songs.append(node->song);
    return songs;
}

// The model is flat, so its root nodes are every song.
QList<_SongRecord> MusicMainForm::allSongs() const
{
    QList<_SongRecord> songs;
    for (AbsTreeItemModel::_ItemNode* node : m_model->rootNodes())
        songs.append(static_cast<_MusicItemNode*>(node)->song);
    return songs;
}

// Nothing is exported when the folder choice is cancelled or the device is gone. The entries,
// built from each song's device path and songExportName, are owned here and destroyed on return.
void MusicMainForm::exportSongs(const QList<_SongRecord>& songs)
{
    const QString folder = devicefileexport::chooseFolder(this);
    if (folder.isEmpty() || !device())
        return;
    std::vector<std::unique_ptr<_FileEntry>> entries;
    for (const _SongRecord& song : songs)
        entries.push_back(std::make_unique<_FileEntry>(nullptr, false, song.path, songExportName(song), false, true,
                                                       false, QString()));
    devicefileexport::download(this, device(), entries, folder, tr("IDS_DOWNLOADING_FILES"));
}

// Songs are not copied from device to device: the notice is shown, and then the songs are exported
// to a folder on the computer.
void MusicMainForm::copySongsToDevice(const QList<_SongRecord>& songs)
{
    devicefileexport::showUseITunesNotice(tr("NOT_SUPPORT_MUSIC_TO_IOS_EXPORT_USE_ITUNES"));
    exportSongs(songs);
}

void MusicMainForm::dbClicked(const QModelIndex& index)
{
    // The node is looked up at column 0 of the clicked row.
    if (auto* node = static_cast<_MusicItemNode*>(m_model->nodeOf(index.siblingAtColumn(0))))
        exportSongs({node->song});
}

// The transfer needs at least two device nodes under the devices root: the source and one more.
// Example: one connected device disables it, and two enable it.
bool MusicMainForm::transferPossible() const
{
    return m_devicesRoot && m_devicesRoot->countChildren(NODE_IOS_DEVICE) > 1;
}

// Music gets the transfer action (only with a device, enabled as transferPossible says) and
// export. Ringtones get export only, and any other category gets no actions.
QList<QAction*> MusicMainForm::toolbarActions()
{
    auto make = [this](const char* icon, const char* key, void (MusicMainForm::*slot)(), bool enabled) {
        auto* action = new QAction(QIcon(QString::fromLatin1(icon)), tr(key), this);
        action->setEnabled(enabled);
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    QList<QAction*> actions;
    if (m_category == NODE_MUSIC) {
        if (device())
            actions << make(":res/i2i.png", "IDS_TRANSFER_TOOLBAR_MUSIC_I2I", &MusicMainForm::miToolbarI2I,
                            transferPossible());
        actions << make(":res/mi_export-sms.png", "IDS_EXPORT_TOOLBAR_MUSIC", &MusicMainForm::miToolbarExport, true);
    } else if (m_category == NODE_RINGTONES) {
        actions << make(":res/mi_export-sms.png", "IDS_EXPORT_TOOLBAR_RINGTONE", &MusicMainForm::miToolbarExport, true);
    }
    return actions;
}

void MusicMainForm::miContextMenu()
{
    // Without a device node there is no menu.
    if (!device())
        return;
    QMenu menu;
    if (m_category == NODE_MUSIC) {
        QAction* i2i = menu.addAction(QIcon(QStringLiteral(":res/i2i.png")), tr("IDS_TRANSFER_SEL_MUSIC_I2I"), this,
                                      &MusicMainForm::miI2I);
        i2i->setEnabled(transferPossible());
        menu.addAction(QIcon(QStringLiteral(":res/mi_export-sms.png")), tr("IDS_EXPORT_SEL_MUSIC"), this,
                       &MusicMainForm::miExport);
    } else {
        menu.addAction(QIcon(QStringLiteral(":res/mi_export-sms.png")), tr("IDS_EXPORT_SEL_RINGTONE"), this,
                       &MusicMainForm::miExport);
    }
    menu.exec(QCursor::pos());
}

void MusicMainForm::miExport()
{
    exportSongs(selectedSongs());
}

// With an empty selection every song is exported.
void MusicMainForm::miToolbarExport()
{
    const QList<_SongRecord> selected = selectedSongs();
    exportSongs(selected.isEmpty() ? allSongs() : selected);
}

void MusicMainForm::miI2I()
{
    copySongsToDevice(selectedSongs());
}

// With an empty selection every song goes to the notice-then-export path.
void MusicMainForm::miToolbarI2I()
{
    const QList<_SongRecord> selected = selectedSongs();
    copySongsToDevice(selected.isEmpty() ? allSongs() : selected);
}

void MusicMainForm::resizeEvent(QResizeEvent* event)
{
    AbsMainForm::resizeEvent(event);
    // 30 pixels are taken off the width, and the rest is split 50, 20, 15 and 15 percent. Example:
    // a width of 830 leaves 800, giving columns of 400, 160, 120 and 120.
    const double width = event->size().width() - 30;
    const double shares[] = {0.5, 0.2, 0.15, 0.15};
    for (int column = 0; column < 4; ++column)
        m_list->header()->resizeSection(column, int(width * shares[column]));
}

// One entry is set for each of the two categories. The page's source is the clicked node's parent,
// which device() accepts only when it is a device node.
void pages::registerMusicPage()
{
    for (const int category : {int(NODE_MUSIC), int(NODE_RINGTONES)}) {
        PageEntry entry;
        entry.create = [category](AbsTreeItemModel::_ItemNode* node, _RootDeviceItemNode* devicesRoot,
                                  QWidget* window) -> AbsMainForm* {
            return new MusicMainForm(category, node->parent, devicesRoot, window);
        };
        pagetable::setEntry(category, entry);
    }
}
