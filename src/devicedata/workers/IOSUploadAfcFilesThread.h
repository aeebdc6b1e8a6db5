#pragma once

#include <AfcClient.h>

#include <QByteArray>
#include <QFileInfo>
#include <QList>
#include <QThread>

class ProgressForm;
class _IOSDevice;

// Copies local files and folders (folders with their listing, see listLocalFolder) into one
// device folder over AFC: the media area, or the container of APPID. Each file goes to a hidden
// temporary name beside its target and is renamed over it only when complete, so an error or a
// cancel leaves the device's file of that name as it was and no partial file; files and folders
// sent before stay. The device and dialog belong to the caller, who waits.
class IOSUploadAfcFilesThread : public QThread
{
    Q_OBJECT
public:
    IOSUploadAfcFilesThread(_IOSDevice* device, const QString& targetPath, const QString& appId,
                            const QList<QFileInfo>& sources, ProgressForm* dialog, QObject* parent = nullptr);
    ~IOSUploadAfcFilesThread() override;

    // The hidden name a file is written under before it replaces DEVICEPATH.
    static QString partialPath(const QString& devicePath);

protected:
    void run() override;

private:
    void uploadEntry(const QString& deviceFolder, const QFileInfo& local);
    void uploadFile(const QString& devicePath, const QFileInfo& local);

    _IOSDevice* m_device;
    const QString m_targetPath;
    const QString m_appId;
    const QList<QFileInfo> m_sources;
    ProgressForm* m_dialog;
    QByteArray m_buffer;
    int m_totalFiles = 0;
    int m_filesDone = 0;
    AfcClient m_client;
};
