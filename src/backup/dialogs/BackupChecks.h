#pragma once

#include <QString>

class BackupManifest;
class _IOSDevice;

// The checks around a full device backup. They belong with the device record, but they show
// boxes and the password dialog, so they live here, beside the dialogs, and take the record.

// Reads the device's backup settings; false, after one warning box, when the device backs up to
// iCloud (checked first) or encrypts its backups. A query that fails lets the backup go ahead
// (and is logged).
bool checkBackupSettings(_IOSDevice& device, bool checkICloud, bool checkEncryption);

// Opens the device's backup once per record (a second call reopens the first folder), asking for
// the password when it is encrypted, and reads its index as loadBackupIndex() does. False when the
// password dialog was cancelled or the user kept a cut-off write; reading errors pass on as
// std::runtime_error.
bool openBackup(_IOSDevice& device, const QString& backupDir);

// Reads the index of BACKUP (BackupManifest::loadMbdb) for a command of the window. When a write
// into the backup was cut off part-way and this program cannot finish it, but the files it kept can
// put the backup back as it was before it, a Yes/No box says why and offers that; on Yes the
// backup is put back and read. False when the user answers No; every other failure passes on as a
// std::runtime_error, as from loadMbdb.
bool loadBackupIndex(BackupManifest& backup);

// For transfers that write plain files into a fresh backup: false, after the encryption box,
// when the opened backup is encrypted (its settings query may have failed before the backup).
bool refuseEncryptedBackup(const BackupManifest& backup);
