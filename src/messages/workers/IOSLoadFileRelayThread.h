#pragma once

#include <QThread>

class ProgressForm;
class _IOSDevice;

// Fetches a device's user databases through its file_relay service into the device cache
// folder: the archive as "file-relay.cpio", unpacked into a staging folder that replaces
// "file-relay" only when the whole archive arrived and unpacked. A stall, an early close, an
// empty stream or a damaged archive is an error; a failure or a cancel removes the archive and
// the staging folder and keeps the previous "file-relay". Entries are confined to the folder:
// absolute names and ".." are refused, links and devices never created. Reports to the dialog
// only; the device record and the dialog belong to the caller, who waits for the thread.
class IOSLoadFileRelayThread : public QThread
{
    Q_OBJECT
public:
    IOSLoadFileRelayThread(_IOSDevice* device, ProgressForm* dialog, QObject* parent = nullptr);

    // How long the device may stay silent before the load fails; tests shorten it.
    static int waitMs;

protected:
    void run() override;

private:
    void receive(int socket, const QString& archivePath);
    void unpack(const QString& archivePath, const QString& folder);

    _IOSDevice* m_device;
    ProgressForm* m_dialog;
};
