#pragma once

#include <PhotoRecord.h>

#include <QDir>
#include <QList>
#include <QThread>

#include <atomic>

class _IOSDevice;

// Makes the 128 by 128 JPEG previews of the photos page in "thumbnails" of the device cache
// folder, one file per photo named by the MD5 of its device path; a file that exists is never
// made again. Runs without a dialog: it reports only refresh(index) per new file and is
// stopped by stopAndWait. A source that cannot be read or decoded, or above 64 MiB, leaves no
// file, so the next run tries again; files are written under a temporary name and renamed, so
// none is ever half-written. The page sets photos only while the worker is stopped.
class IOSLoadThumbnailsThread : public QThread
{
    Q_OBJECT
public:
    explicit IOSLoadThumbnailsThread(_IOSDevice* device, QObject* parent = nullptr);
    ~IOSLoadThumbnailsThread() override;

    static constexpr qint64 kMaxSourceBytes = 64 * 1024 * 1024;

    QString thumbnailPath(const _PhotoRecord& photo) const;
    // GUI thread: asks the run to end, waits for it without limit, clears the request.
    void stopAndWait();

    QList<_PhotoRecord> photos;

signals:
    void refresh(int index);

protected:
    void run() override;

private:
    _IOSDevice* m_device;
    std::atomic<bool> m_stop{false};
    QDir m_folder;
    QByteArray m_buffer;
};
