/*
 * Reads the photo or video albums of a device into albums. run opens an AFC client, downloads the
 * device's Photos.sqlite into the device cache folder, closes the client and opens the local copy.
 * PhotoLibrary::readAlbums then reads it and calls back per row; the callback checks for cancel
 * and reports progress. albums is assigned only after reading returns.
 */
#include "IOSLoadPhotosThread.h"

#include <AfcClient.h>
#include <AfcFileCopy.h>
#include <IOSDevice.h>
#include <PhotoLibrary.h>
#include <ProgressForm.h>
#include <RegularFile.h>
#include <WorkerRun.h>
#include <sqlite_qt.h>

#include <stdexcept>

IOSLoadPhotosThread::IOSLoadPhotosThread(int kind, _IOSDevice* device, ProgressForm* dialog, QObject* parent)
    : QThread(parent), m_kind(kind), m_device(device), m_dialog(dialog)
{
}

IOSLoadPhotosThread::~IOSLoadPhotosThread() = default;

void IOSLoadPhotosThread::run()
{
    guardWorkerRun(m_dialog, [this] {
        AfcClient client(m_device->device);
        client.open();
        const QString local = m_device->cacheDir().absoluteFilePath(QStringLiteral("Photos.sqlite"));
        // A failed download throws, so the dialog gets an error and albums keeps its old value.
        if (!downloadSqliteFile(client, QStringLiteral("/PhotoData/Photos.sqlite"), local))
            throw std::runtime_error("can not load /PhotoData/Photos.sqlite.");
        client.close();
        Sqlite3DB db;
        openDatabaseFile(db, local, 2);
        const auto kind = m_kind == kNodePhotos ? PhotoLibrary::Photos : PhotoLibrary::Videos;
        // One report per percent step: a library of many thousands of assets would otherwise
        // queue a call on the dialog for every row.
        int lastPercent = -1;
        const QList<_PhotoBucket> read = PhotoLibrary::readAlbums(db, kind, [&](int row, int count) {
            throwIfCanceled(m_dialog);
            // Example: row 250 of 1000 gives 25; a count of 0 gives 0.
            const int percent = count > 0 ? int(double(row) * 100 / double(count)) : 0;
            if (percent != lastPercent) {
                lastPercent = percent;
                ProgressForm::postProgress(m_dialog, QString(), percent, QString());
            }
        });
        // A cancel thrown from the callback skips this line, which leaves the previous albums in
        // place.
        albums = read;
        ProgressForm::postSucceed(m_dialog, QString());
    });
}

// Forwards the worker's albums to the overload that takes a list of albums.
QList<_PhotoRecord> flattenAlbumPhotos(const IOSLoadPhotosThread& worker)
{
    return flattenAlbumPhotos(worker.albums);
}
