/*
 * Wraps one file-service connection to a device. open starts either the plain file service or, for
 * an app id, the house-arrest service that vends that app's container, and keeps the socket in
 * m_socket. Each operation runs through guarded, which turns a socket of 0 or any exception into
 * false. Opened files receive this connection's socket and their handle. Directory listings fetch
 * the info of each entry and keep only files and directories.
 */
#include "AfcClient.h"

#include "AfcFile.h"
#include "AfcProtocol.h"
#include "MobileDeviceSession.h"
#include "ServiceSocket.h"

#include <sys/socket.h>

namespace {

// Runs one request; a status error keeps the connection, any other error abandons it.
template <typename Request> bool guarded(int socket, Request request)
{
    // 0 means not open; close always resets the socket to 0.
    if (socket == 0)
        return false;
    try {
        request();
        return true;
    } catch (const AfcStatusError&) {
        return false;
    } catch (const std::exception&) {
        afc_abandon_connection(socket);
        return false;
    }
}

_AfcFileInfo fileInfoFrom(const QString& path, const QMap<QString, QString>& values)
{
    _AfcFileInfo info;
    info.name = path;
    info.type = values.value(QStringLiteral("st_ifmt"));
    info.size = values.value(QStringLiteral("st_size")).toLongLong();
    // st_mtime is read as nanoseconds: 1500000000123456789 becomes 1500000000123 ms in local time.
    // A non-numeric st_size reads as 0, and a missing st_ifmt gives an empty type.
    const auto mtime = values.constFind(QStringLiteral("st_mtime"));
    if (mtime != values.constEnd()) {
        bool ok = false;
        const qint64 nanoseconds = mtime->toLongLong(&ok);
        // A value that is no number stays null rather than passing for 1970.
        if (ok)
            info.modified = QDateTime::fromMSecsSinceEpoch(nanoseconds / 1000000, Qt::LocalTime);
    }
    return info;
}

} // namespace

void afc_abandon_connection(int socket)
{
    ::shutdown(socket, SHUT_RDWR);
}

AfcClient::AfcClient(void* device) : m_device(device) {}

AfcClient::~AfcClient()
{
    close();
}

void AfcClient::open(const QString& appId)
{
    // Any earlier connection is closed first, so a client holds one socket at a time; an empty app
    // id selects the plain file service.
    close();
    if (appId.isEmpty()) {
        mobiledevice_start_service(m_device, "com.apple.afc", m_socket);
        return;
    }
    mobiledevice_start_service(m_device, "com.apple.mobile.house_arrest", m_socket);
    mobiledevice_house_arrest_vend_container(m_socket, appId);
}

void AfcClient::close()
{
    if (m_socket != 0)
        mobiledevice_close_socket(m_socket);
    // Reset even when already 0, so close may run repeatedly, as it does again from the
    // destructor.
    m_socket = 0;
}

bool AfcClient::makeDirectory(const QString& path)
{
    return guarded(m_socket, [&] { afc_make_directory(m_socket, path); });
}

bool AfcClient::remove(const QString& path)
{
    return guarded(m_socket, [&] { afc_remove_path(m_socket, path); });
}

bool AfcClient::rename(const QString& source, const QString& target)
{
    return guarded(m_socket, [&] { afc_rename_path(m_socket, source, target); });
}

bool AfcClient::openFile(const QString& path, quint32 mode, AfcFile& file)
{
    quint64 handle = 0;
    // A handle of 0 counts as failure even without an exception; file is left untouched on any
    // failure.
    if (!guarded(m_socket, [&] { handle = afc_file_open(m_socket, path, mode); }) || handle == 0)
        return false;
    file.m_socket = m_socket;
    file.m_handle = handle;
    return true;
}

bool AfcClient::openForRead(const QString& path, AfcFile& file)
{
    return openFile(path, 1, file);
}

bool AfcClient::openForRead(const QString& path, AfcFile& file, _AfcFileInfo& info)
{
    quint64 handle = 0;
    QMap<QString, QString> values;
    if (!guarded(m_socket, [&] { handle = afc_file_open_with_info(m_socket, path, 1, values); }) || handle == 0)
        return false;
    info = fileInfoFrom(path, values);
    file.m_socket = m_socket;
    file.m_handle = handle;
    return true;
}

bool AfcClient::openForWrite(const QString& path, AfcFile& file)
{
    return openFile(path, 3, file);
}

_AfcFileInfo AfcClient::fileInfo(const QString& path)
{
    QMap<QString, QString> values;
    if (!guarded(m_socket, [&] { values = afc_get_file_info(m_socket, path); }))
        return {};
    return fileInfoFrom(path, values);
}

QList<_AfcFileInfo> AfcClient::entryInfoList(const QString& directory)
{
    QStringList names;
    if (!guarded(m_socket, [&] { names = afc_read_directory(m_socket, directory); }))
        return {};
    QList<_AfcFileInfo> entries;
    // Both "/Documents" and "/Documents/" give the prefix "/Documents/".
    const QString prefix = directory.endsWith(QLatin1Char('/')) ? directory : directory + QLatin1Char('/');
    for (const QString& name : names) {
        if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
            continue;
        // One info request per entry; only entries whose info says file or directory are kept.
        const _AfcFileInfo info = fileInfo(prefix + name);
        if (info.isFile() || info.isDir())
            entries.append(info);
    }
    return entries;
}
