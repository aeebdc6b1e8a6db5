#pragma once

#include <AfcClient.h>
#include <DataFolders.h>

#include <QByteArray>
#include <QDir>
#include <QList>
#include <QStringList>
#include <QThread>

class ProgressForm;
class _IOSDevice;
struct _FileEntry;

// Copies device files and folders (folders with everything below them) into one local folder
// over one AFC connection: the media area, or the container of the first entry's app. Device
// names become local names through localPathForDeviceName, so none lands outside the folder.
// Each file is committed whole: an error or a cancel removes the partial copy of the current
// file and keeps what was there before under that name; files and folders done before stay.
// A file that cannot be copied (gone from the device, a name the disk refuses, a local file the
// user made read-only) does not stop the others: the closing box then says how many were copied
// and names those that failed, with the reason. A full or read-only disk ends the run at once.
// A file name already written in this run gets the numbered form ("Intro(1).mp3", RunFileNames),
// so two entries of one run never end in one file; a file left by an earlier run is replaced.
// The entries, device and dialog belong to the caller, who waits.
class IOSDownloadAfcFilesThread : public QThread
{
    Q_OBJECT
public:
    IOSDownloadAfcFilesThread(_IOSDevice* device, const QList<_FileEntry*>& entries, const QDir& target,
                              ProgressForm* dialog, QObject* parent = nullptr);
    ~IOSDownloadAfcFilesThread() override;

protected:
    void run() override;

private:
    void downloadEntry(const _FileEntry* entry, const QDir& folder);
    void downloadFile(const _FileEntry* entry, const QString& localPath);

    _IOSDevice* m_device;
    const QList<_FileEntry*> m_entries;
    const QDir m_target;
    ProgressForm* m_dialog;
    AfcClient m_client;
    qint64 m_totalFiles = 0;
    qint64 m_filesDone = 0;
    qint64 m_filesFailed = 0;
    QStringList m_failures; // "what: why", in run order
    QByteArray m_buffer;
    RunFileNames m_names; // local files of this run
};
