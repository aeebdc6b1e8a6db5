#include "ProgramKey.h"

#include "DataFolders.h"
#include "OwnFiles.h"
#include "RegularFile.h"
#include "WholeFile.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace programkey {

namespace {

constexpr int kKeySize = 32;

// What the user can do about a key file the program cannot use, and what it costs.
const char kRemoveAdvice[] = "; remove that file to have a new key made (writes into backups that were cut off and "
                             "that the old key sealed can then not be finished)";

// The key at PATH; false with *ERROR when the file is there but is not a key this program made.
bool readKey(const QString& path, QByteArray* key, QString* error)
{
    struct stat st = {};
    if (!isOwnKindOfFile(path, &st)) {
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

QByteArray key(bool make, QString* error)
{
    const QString path = keyPath();
    const QByteArray name = QFile::encodeName(path);
    QByteArray found;
    struct stat st = {};
    if (::lstat(name.constData(), &st) == 0)
        return readKey(path, &found, error) ? found : QByteArray();
    if (errno != ENOENT || !make) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, qt_error_string(errno));
        return QByteArray();
    }
    // Made whole under another name, then given its own only where none is yet: two runs that
    // make a key at once both end with the one that got there first.
    QByteArray made(kKeySize, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(made.data()), kKeySize / sizeof(quint32));
    const QString temporary = path + QStringLiteral(".new-%1").arg(::getpid());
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
    QFile::remove(temporary);
    if (linked)
        return made;
    if (linkError != EEXIST) {
        *error = QStringLiteral("cannot make %1: %2").arg(path, qt_error_string(linkError));
        return QByteArray();
    }
    return readKey(path, &found, error) ? found : QByteArray();
}

} // namespace programkey
