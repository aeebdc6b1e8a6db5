#pragma once

#include "AfcFileInfo.h"

#include <QList>
#include <QString>

class AfcFile;

// One AFC connection: the media area, or an app's container through house_arrest. Owns its
// socket. Used by one thread at a time with one request outstanding.
//
// Only open throws. The other operations answer false, an invalid record or an empty list. A
// non-zero status from the device is a whole reply and the connection goes on; any other
// failure (short or malformed reply, a send that stopped midway) leaves the packet stream out
// of step, so the connection is shut down and every later request fails at once.
class AfcClient
{
public:
    explicit AfcClient(void* device);
    ~AfcClient();
    AfcClient(const AfcClient&) = delete;
    AfcClient& operator=(const AfcClient&) = delete;

    void* device() const { return m_device; }
    int socket() const { return m_socket; }

    // An empty app id: "com.apple.afc"; otherwise house_arrest for that app's container. The
    // socket is kept before the container command, so a refused client still closes it. A
    // client that is already open closes its old socket first.
    void open(const QString& appId = QString());
    // Closes the socket (when open); the client can be opened again.
    void close();

    bool makeDirectory(const QString& path);
    bool remove(const QString& path);
    bool rename(const QString& source, const QString& target);

    // False when the open failed or gave no handle; the out file is then left as it was.
    bool openFile(const QString& path, quint32 mode, AfcFile& file);
    bool openForRead(const QString& path, AfcFile& file);
    // Also fetches the file's record, in the same round trip as the open; a refused record
    // leaves INFO invalid.
    bool openForRead(const QString& path, AfcFile& file, _AfcFileInfo& info);
    bool openForWrite(const QString& path, AfcFile& file);

    _AfcFileInfo fileInfo(const QString& path);
    // The files and folders of a folder, in the device's order.
    QList<_AfcFileInfo> entryInfoList(const QString& directory);

private:
    void* m_device;
    int m_socket = 0;
};

// Shuts an AFC connection down after an error that leaves its stream out of step; the socket
// stays open (its owner closes it) but every later exchange fails at once.
void afc_abandon_connection(int socket);
