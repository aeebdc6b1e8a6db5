#pragma once

// What the benchmarks that write files say of their work folder: whether what they time reaches a
// disk at all.

#include <QFile>
#include <QString>

#include <linux/magic.h>
#include <sys/statfs.h>

// Where PATH's bytes go: "in memory (tmpfs)" and the like, or "on disk".
inline QString storageOf(const QString& path)
{
    struct statfs info = {};
    if (::statfs(QFile::encodeName(path).constData(), &info) != 0)
        return QStringLiteral("of unknown kind");
    switch (static_cast<unsigned long>(info.f_type)) {
    case TMPFS_MAGIC:
        return QStringLiteral("in memory (tmpfs)");
    case RAMFS_MAGIC:
        return QStringLiteral("in memory (ramfs)");
    case EXT4_SUPER_MAGIC:
        return QStringLiteral("on disk (ext2/3/4)");
    case XFS_SUPER_MAGIC:
        return QStringLiteral("on disk (xfs)");
    case BTRFS_SUPER_MAGIC:
        return QStringLiteral("on disk (btrfs)");
    case OVERLAYFS_SUPER_MAGIC:
        return QStringLiteral("on an overlay (its upper folder decides: disk or memory)");
    default:
        return QStringLiteral("on disk (file system 0x%1)").arg(static_cast<unsigned long>(info.f_type), 0, 16);
    }
}
