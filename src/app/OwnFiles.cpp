/*
 * Decides whether a file's status shows a regular, single-named file owned by the effective user,
 * and explains in words why a file falls short. isOwnKindOfFileAt reads status without following
 * links and passes it to isOwnKindOfFile. ownFileIdentity pairs that check with
 * MadeFileIdentity::of, and toText and parse round-trip the five identity fields as
 * space-separated decimals.
 */
#include "OwnFiles.h"

#include <QFile>
#include <QList>

#include <fcntl.h>
#include <unistd.h>

bool isOwnKindOfFile(const struct stat& st)
{
    return S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == ::geteuid();
}

QString ownKindRefusal(const struct stat& st)
{
    // A link is reported before "not regular", since a link is also not a regular file.
    if (S_ISLNK(st.st_mode))
        return QStringLiteral("it is a symbolic link");
    if (!S_ISREG(st.st_mode))
        return QStringLiteral("it is not a regular file");
    if (st.st_nlink != 1)
        return QStringLiteral("it has a second name (a hard link, as a copy made with \"cp -al\" leaves), "
                              "so writing it could change another file");
    if (st.st_uid != ::geteuid())
        return QStringLiteral("it belongs to another user (uid %1; this program runs as uid %2)")
            .arg(st.st_uid)
            .arg(::geteuid());
    return QString();
}

bool isOwnKindOfFileAt(int dirfd, const char* name, struct stat* st)
{
    struct stat info = {};
    // AT_SYMLINK_NOFOLLOW makes a link report as a link, so it fails the regular-file test.
    if (::fstatat(dirfd, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    // *st is filled even when the check fails, so the caller can pass it to ownKindRefusal.
    if (st)
        *st = info;
    return isOwnKindOfFile(info);
}

bool isOwnKindOfFile(const QString& path, struct stat* st)
{
    return isOwnKindOfFileAt(AT_FDCWD, QFile::encodeName(path).constData(), st);
}

MadeFileIdentity MadeFileIdentity::of(const struct stat& st)
{
    MadeFileIdentity identity;
    identity.device = quint64(st.st_dev);
    identity.inode = quint64(st.st_ino);
    identity.size = qint64(st.st_size);
    // Seconds become nanoseconds: tv_sec 2 with tv_nsec 5 gives 2000000005.
    identity.modifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    identity.changedNs = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return identity;
}

QByteArray MadeFileIdentity::toText() const
{
    return QByteArray::number(device) + ' ' + QByteArray::number(inode) + ' ' + QByteArray::number(size) + ' ' +
           QByteArray::number(modifiedNs) + ' ' + QByteArray::number(changedNs);
}

bool MadeFileIdentity::parse(const QByteArray& text, MadeFileIdentity* identity)
{
    // Splitting on single spaces means a doubled space yields an empty part, which fails to parse.
    const QList<QByteArray> parts = text.split(' ');
    if (parts.size() != 5)
        return false;
    bool ok[5] = {};
    MadeFileIdentity read;
    read.device = parts.at(0).toULongLong(&ok[0]);
    read.inode = parts.at(1).toULongLong(&ok[1]);
    read.size = parts.at(2).toLongLong(&ok[2]);
    read.modifiedNs = parts.at(3).toLongLong(&ok[3]);
    read.changedNs = parts.at(4).toLongLong(&ok[4]);
    // Any bad field or a negative size leaves *identity untouched.
    if (!ok[0] || !ok[1] || !ok[2] || !ok[3] || !ok[4] || read.size < 0)
        return false;
    *identity = read;
    return true;
}

bool ownFileIdentity(const QString& path, MadeFileIdentity* identity)
{
    struct stat st = {};
    if (!isOwnKindOfFile(path, &st))
        return false;
    *identity = MadeFileIdentity::of(st);
    return true;
}
