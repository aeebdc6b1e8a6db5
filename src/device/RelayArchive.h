#pragma once

#include <QString>

#include <functional>

// Unpacks an archive of the file_relay service (a gzip'd cpio, or any format libarchive reads)
// into FOLDER, which must exist. The archive is read as RegularFile reads (never through a link,
// a pipe or a device). Entries are confined to the folder: absolute names, drive
// letters and ".." are skipped, leading "./" and the characters \ : * ? " < > | are dropped, and
// only folders and regular files are made (links, devices and pipes never). Files get the
// entry's access and modification times.
//
// PROGRESS, when given, is called before each entry with EXTRACTED -1, then before each block
// of a file with the bytes written so far and the entry's size; it may throw to stop (a cancel).
// Throws std::runtime_error naming the archive or the file on a damaged archive or a failed
// write; what was written so far stays in FOLDER for the caller to remove.
using RelayArchiveProgress = std::function<void(const QString& name, qint64 extracted, qint64 size)>;
void unpackRelayArchive(const QString& archivePath, const QString& folder,
                        const RelayArchiveProgress& progress = RelayArchiveProgress());
