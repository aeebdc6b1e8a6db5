#pragma once

#include <AbsMainForm.h>
#include <AbsTreeItemModel.h>
#include <SongRecord.h>

#include <QList>

class ItemModelMusic;
class MyTreeView;
class QLabel;
class QModelIndex;
class _IOSDevice;
class _RootDeviceItemNode;

// The songs (category 17) or ringtones (19) of a device, read afresh each time the page is
// built: over AFC from the media library or the ringtone list for a connected device (off the
// GUI thread, see runOffGuiThread), from "music.txt" or "ringtones.txt" for a virtual one.
// Exports the chosen files into a folder through the AFC download worker. GUI thread.
class MusicMainForm : public AbsMainForm
{
    Q_OBJECT
public:
    // `source` is the device node.
    MusicMainForm(int category, AbsTreeItemModel::_ItemNode* source, _RootDeviceItemNode* devicesRoot,
                  QWidget* parent = nullptr);
    ~MusicMainForm() override;

    QList<QAction*> toolbarActions() override;

    void loadSongs();
    QList<_SongRecord> selectedSongs() const;
    QList<_SongRecord> allSongs() const;
    void exportSongs(const QList<_SongRecord>& songs);
    void copySongsToDevice(const QList<_SongRecord>& songs);

    MyTreeView* list() const { return m_list; }
    QLabel* countLabel() const { return m_count; }

public slots:
    void dbClicked(const QModelIndex& index);
    void miContextMenu();
    void miExport();
    void miToolbarExport();
    void miI2I();
    void miToolbarI2I();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildWidgets();
    _IOSDevice* device() const;
    QList<_SongRecord> readSongs();
    bool transferPossible() const;

    MyTreeView* m_list = nullptr;
    QLabel* m_count = nullptr;
    const int m_category;
    AbsTreeItemModel::_ItemNode* m_source;
    _RootDeviceItemNode* m_devicesRoot;
    ItemModelMusic* m_model;
};

namespace pages {
// Puts the music page into the page table for the music and ringtone nodes.
void registerMusicPage();
} // namespace pages
