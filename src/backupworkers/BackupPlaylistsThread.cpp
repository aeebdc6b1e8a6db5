/*
 * Fills a BackupRun with the per-playlist insert and the progress and success texts, then runs it
 * on the worker thread against the caller's store and dialog.
 */
#include "BackupPlaylistsThread.h"

#include "BackupRun.h"
#include "LocalPlaylistDb.h"

BackupPlaylistsThread::BackupPlaylistsThread(LocalPlaylistDb* store, const QList<_PlaylistRecord>& playlists,
                                             ProgressForm* dialog, QObject* parent)
    : QThread(parent), m_store(store), m_playlists(playlists), m_dialog(dialog)
{
}

void BackupPlaylistsThread::run()
{
    BackupRun backup;
    backup.count = int(m_playlists.size());
    backup.write = [this](int i) { m_store->insertPlaylist(m_playlists.at(i)); };
    // No title is set, so the dialog keeps the title it already shows.
    backup.text = [](int done, int total) { return tr("Playlists:%1 / %2").arg(done).arg(total); };
    backup.success = [](int done) { return tr("IDS_SUC_BACKUP_%1_PLAYLISTS").arg(done); };
    backup.run(*m_store, m_dialog);
}
