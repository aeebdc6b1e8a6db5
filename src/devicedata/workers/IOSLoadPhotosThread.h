#pragma once

#include <PhotoBucket.h>

#include <QList>
#include <QThread>

class ProgressForm;
class _IOSDevice;

// Lists the photo or video albums of a device: fetches "/PhotoData/Photos.sqlite" with its
// companions into the device cache folder and reads it with PhotoLibrary. albums is written
// once, at the end of a successful run; after an error or a cancel it keeps what it held. The
// device and dialog belong to the caller, who waits.
class IOSLoadPhotosThread : public QThread
{
    Q_OBJECT
public:
    // KIND is the page's node type: 15 lists photos, any other value videos.
    IOSLoadPhotosThread(int kind, _IOSDevice* device, ProgressForm* dialog, QObject* parent = nullptr);
    ~IOSLoadPhotosThread() override;

    static constexpr int kNodePhotos = 15;

    QList<_PhotoBucket> albums;

protected:
    void run() override;

private:
    const int m_kind;
    _IOSDevice* m_device;
    ProgressForm* m_dialog;
};

// The records of all the worker's albums in one list, latest first.
QList<_PhotoRecord> flattenAlbumPhotos(const IOSLoadPhotosThread& worker);
