#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QString>

#include <functional>
#include <stdexcept>

class AfcClient;
class AfcFile;

// Copies between the device's file service and local disk, shared by the file workers and the
// loaders that fetch device databases. Local files are written through QSaveFile: a failed or
// cancelled copy leaves no partial file and keeps one that was there before.

// The local path for a name that came from the device (a file or folder name, an app's label):
// cleaned by sanitizeFileName, "", "." and ".." replaced by a fixed placeholder, then confined
// to FOLDER. Throws "invalid file name %1." when the name would still leave the folder.
QString localPathForDeviceName(const QDir& folder, const QString& deviceName);

// A local file that cannot be written because its disk is full or read-only: every later copy
// to that disk would fail the same way.
class TargetFullError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Hooks of one copy; both may be empty. canceled is asked before every chunk; progress gets the
// bytes copied so far after each chunk.
struct AfcCopyHooks
{
    std::function<bool()> canceled;
    std::function<void(qint64)> progress;
};

// Copies the opened device file into LOCALPATH through BUFFER (sized to 524288 bytes when
// smaller) and commits it. False when cancelled (nothing committed). Throws "create %1 error. %2"
// (also for an existing LOCALPATH the user may not write, which is left as it is),
// "read device file %1 error." (DEVICEPATH) or "write file %1 failed. %2"; a full or read-only
// disk as TargetFullError. A valid MODIFIED sets the committed file's access and modification
// times, in whole seconds.
bool copyDeviceFileTo(AfcFile& file, const QString& devicePath, const QString& localPath, QByteArray& buffer,
                      const AfcCopyHooks& hooks = {}, const QDateTime& modified = {});

// Copies one device file to LOCALPATH. False, having created nothing, when the device file
// cannot be opened; throws as copyDeviceFileTo otherwise.
bool downloadAfcFile(AfcClient& client, const QString& devicePath, const QString& localPath);

// Copies a device SQLite database with its "-shm" and "-wal" companions that the device has.
// Local companions of an older copy are removed first, so SQLite never replays a stale log over
// the fresh file. False when the database or a companion cannot be opened on the device.
bool downloadSqliteFile(AfcClient& client, const QString& devicePath, const QString& localPath);

// Joins a device folder path and one name with a single "/".
QString joinDevicePath(const QString& folder, const QString& name);
