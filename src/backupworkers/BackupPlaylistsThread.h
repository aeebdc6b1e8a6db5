#pragma once

#include "PlaylistRecord.h"

#include <QList>
#include <QThread>

class LocalPlaylistDb;
class ProgressForm;

// Backs shown playlists up into a local database's playlist store, in one transaction; a playlist
// already stored (same hash) is left as it is. Reports to the dialog only; a cancel rolls back
// silently. The store and the dialog belong to the caller, who waits for the thread.
class BackupPlaylistsThread : public QThread
{
    Q_OBJECT
public:
    BackupPlaylistsThread(LocalPlaylistDb* store, const QList<_PlaylistRecord>& playlists, ProgressForm* dialog,
                          QObject* parent = nullptr);

protected:
    void run() override;

private:
    LocalPlaylistDb* m_store;
    const QList<_PlaylistRecord> m_playlists;
    ProgressForm* m_dialog;
};
