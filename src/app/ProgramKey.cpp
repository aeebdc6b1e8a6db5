#include "ProgramKey.h"

#include "DataFolders.h"
#include "OwnFiles.h"
#include "RegularFile.h"
#include "WholeFile.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace programkey {

std::function<void()> afterLinkForTests;

namespace {

constexpr int kKeySize = 32;
const QString kTemporaryPrefix = QStringLiteral("program.key.new-");

// What the user can do about a key file the program cannot use, and what it costs.
const char kRemoveAdvice[] = "; remove that file to have a new key made (a write into a backup that the old key "
                             "sealed and that was cut off can then no longer be finished, only put back as the backup "
                             "was before it)";

// The key at PATH; false with *ERROR when the file is there but is not a key this program made.
bool readKey(const QString& path, QByteArray* key, QString* error)
{
    // Only read, so a second name changes nothing; another user's file is not this user's key.
    struct stat st = {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, qt_error_string(errno));
        return false;
    }
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        st.st_nlink = 1; // a second name is no reason here
        *error = QStringLiteral("%1 is not used as this program's key: %2%3")
                     .arg(path, ownKindRefusal(st), QLatin1String(kRemoveAdvice));
        return false;
    }
    RegularFile file;
    QByteArray bytes;
    if (!file.open(path) || !file.readAll(&bytes, kKeySize + 1)) {
        *error = file.errorString();
        return false;
    }
    if (bytes.size() != kKeySize) {
        *error = QStringLiteral("%1 is not used as this program's key: it holds %2 bytes, not %3%4")
                     .arg(path)
                     .arg(bytes.size())
                     .arg(kKeySize)
                     .arg(QLatin1String(kRemoveAdvice));
        return false;
    }
    *key = bytes;
    return true;
}

} // namespace

QString keyPath()
{
    return dataDir().absoluteFilePath(QStringLiteral("program.key"));
}

QByteArray key(bool make, QString* error, bool* missing)
{
    const QString path = keyPath();
    const QByteArray name = QFile::encodeName(path);
    QByteArray found;
    struct stat st = {};
    if (missing)
        *missing = false;
    if (::lstat(name.constData(), &st) == 0)
        return readKey(path, &found, error) ? found : QByteArray();
    if (missing)
        *missing = errno == ENOENT;
    if (errno != ENOENT || !make) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, qt_error_string(errno));
        return QByteArray();
    }
    // Made whole under another name, then given its own only where none is yet: two runs that
    // make a key at once both end with the one that got there first.
    QByteArray made(kKeySize, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(made.data()), kKeySize / sizeof(quint32));
    const QString temporary = dataDir().absoluteFilePath(kTemporaryPrefix + QString::number(::getpid()));
    QString why;
    const QByteArray temporaryName = QFile::encodeName(temporary);
    if (!writeWholeFile(temporary, made, &why, CopySync::PerFile) || ::chmod(temporaryName.constData(), 0600) != 0) {
        if (why.isEmpty())
            why = qt_error_string(errno);
        QFile::remove(temporary);
        *error = QStringLiteral("cannot make %1: %2").arg(path, why);
        return QByteArray();
    }
    bool linked = ::link(temporaryName.constData(), name.constData()) == 0;
    int linkError = errno;
    if (!linked && linkError != EEXIST) {
        // A file system without second names: a rename that never replaces does the same.
        linked = ::renameat2(AT_FDCWD, temporaryName.constData(), AT_FDCWD, name.constData(), RENAME_NOREPLACE) == 0;
        linkError = errno;
    }
    if (linked && afterLinkForTests)
        afterLinkForTests();
    QFile::remove(temporary);
    if (linked)
        return made;
    if (linkError != EEXIST) {
        *error = QStringLiteral("cannot make %1: %2").arg(path, qt_error_string(linkError));
        return QByteArray();
    }
    return readKey(path, &found, error) ? found : QByteArray();
}

void removeLeftovers()
{
    const QDir folder = dataDir();
    struct stat key = {};
    const bool keyThere = ::lstat(QFile::encodeName(keyPath()).constData(), &key) == 0;
    const QStringList names =
        folder.entryList({kTemporaryPrefix + QLatin1Char('*')}, QDir::Files | QDir::System | QDir::Hidden);
    for (const QString& name : names) {
        bool numbered = false;
        const qint64 pid = name.mid(kTemporaryPrefix.size()).toLongLong(&numbered);
        const QString path = folder.absoluteFilePath(name);
        struct stat st = {};
        if (!numbered || pid <= 0 || ::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != ::geteuid())
            continue;
        const bool secondNameOfKey = keyThere && st.st_dev == key.st_dev && st.st_ino == key.st_ino;
        // A maker still running may yet link its temporary name into place.
        const bool makerEnded = pid != ::getpid() && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
        if ((secondNameOfKey || makerEnded) && !QFile::remove(path))
            qWarning("Cannot remove %s", qUtf8Printable(path));
    }
}

} // namespace programkey
