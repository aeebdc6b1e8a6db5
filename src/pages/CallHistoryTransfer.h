#pragma once

#include "AbsTreeItemModel.h"
#include "CallRecord.h"

#include <QDir>
#include <QList>
#include <QString>

class BackupManifest;
class QWidget;
class _IOSDevice;
struct _ManifestNode;

// Writes calls into other call databases: into a device, through a fresh full backup that is
// merged and restored, and into an iTunes backup on the computer. GUI thread; each worker runs
// under its own modal progress dialog parented to the page, and every outcome is shown in a box
// or by the worker's dialog. Nothing here changes the page.
namespace callstransfer {

// The device nodes under the devices root, in tree order, without the one whose UDID is
// ownUdid (empty: none left out), as the device chooser's entries.
QList<AbsTreeItemModel::_ItemNode*> targets(AbsTreeItemModel::_ItemNode* devicesRoot, const QString& ownUdid);

// Lets the user choose one of the targets and transfers the calls to it.
void transferCalls(QWidget* page, AbsTreeItemModel::_ItemNode* devicesRoot, const QString& ownUdid,
                   const QList<_CallRecord>& calls);

// Backs the target device up, merges the calls into the backup and restores it to the device.
// A virtual target fails with the device layer's "No device connection." before anything else.
// Once the backup has run (whatever came of it: it rewrote or removed the folder the target's
// pages opened, and a restore gives the device calls that folder lacks), the target's full-backup
// stamps are cleared and its opened backup dropped: its pages back the device up again and show
// what it holds now.
void transferToDevice(QWidget* page, _IOSDevice& target, const QList<_CallRecord>& calls);

// Lets the user choose an iTunes backup and merges the calls into it; an encrypted one is
// refused with a warning and left untouched.
void exportCallsToItunes(QWidget* page, const QList<_CallRecord>& calls);

// The backup's call database (the iOS 8 store when listed, else call_history.db) and its
// address book; a file the backup lacks is a null entry.
QList<_ManifestNode*> callFileRecords(const BackupManifest& backup);

// The private cache folder of the backup's call files: <private cache>/<cache key>. Empty when
// the private cache folder cannot be made.
QString cacheFolder(const BackupManifest& backup);

// The full-backup road of a connected device, shared by the call history and voicemail pages:
// the backup once per device node (stamp 0; after the iCloud check when checkICloud), false when
// it was refused or failed. Then openFullBackup opens it once (stamp 1, asking for a password; a
// record whose backup was dropped opens it again): false when the user cancelled the password.
// A backup that cannot be read (its Manifest files, or a stored file its list names, missing or
// damaged) is not kept: the stamps are cleared, the opened backup dropped and the device's folder
// removed; std::runtime_error then says so in words for the user, the reason after them.
bool makeFullBackup(QWidget* page, _IOSDevice& device, bool checkICloud);
[[nodiscard]] bool openFullBackup(_IOSDevice& device);

} // namespace callstransfer
