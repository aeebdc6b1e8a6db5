#pragma once

#include "DataMainForm.h"
#include "ItemModelPlaylist.h"
#include "PlaylistRecord.h"

#include <memory>

class IPlaylistDb;
class LocalPlaylistDb;
class MyTreeView;

// The music playlists of a device or a local database, one row per playlist (name, members). A
// local database and a virtual device keep theirs in "playlists.db"; a connected device's media
// library is copied into its cache folder once while its node exists (off the GUI thread) and
// read from there. A device offers Backup, a local database Delete; nothing else. GUI thread only.
class PlaylistMainForm : public DataMainForm
{
    Q_OBJECT
public:
    // Where the media library lives on the device and in the cache folder.
    static const char* deviceLibraryPath() { return "/iTunes_Control/iTunes/MediaLibrary.sqlitedb"; }
    static const char* cacheLibraryName() { return "MediaLibrary.sqlitedb"; }

    PlaylistMainForm(AbsTreeItemModel::_ItemNode* sourceNode, AbsTreeItemModel::_ItemNode* devicesRoot,
                     QWidget* parent = nullptr);
    ~PlaylistMainForm() override;

    void reload() override;
    void showTotal() { reload(); }
    // Copies of the records of the selected rows, in selection order.
    QList<_PlaylistRecord> selectedPlaylists() const;
    // The list shown, ordered by name without regard to case.
    const QList<_PlaylistRecord>& playlists() const { return m_model.playlists; }
    MyTreeView* list() const { return m_list; }

    void backupPlaylists(const QList<_PlaylistRecord>& playlists);

protected:
    bool hasSelectedRecords() const override;
    void backupRecords(Scope scope) override;
    void deleteSelectedRecords() override;
    void deleteAllRecords() override;

private:
    // Copies the device's media library with its companions into the cache (stale local ones
    // removed first); the stamp is set only when that succeeded. Errors are shown; the page goes
    // on with whatever the cache folder holds.
    void downloadLibrary();

    std::unique_ptr<IPlaylistDb> m_store;
    LocalPlaylistDb* m_local = nullptr; // m_store when it is a local store
    ItemModelPlaylist m_model;
    MyTreeView* m_list = nullptr;
};

namespace pages {
void registerPlaylistsPage();
}
