#include "RenameList.h"

#include "BackupWriteNames.h"
#include "MbdbFile.h"

#include <DataFolders.h>
#include <OwnFiles.h>
#include <ProgramKey.h>
#include <RegularFile.h>

#include <QFile>
#include <QFileInfo>
#include <QMessageAuthenticationCode>

#include <functional>

#include <sys/stat.h>

namespace renamelist {

namespace {

// The first line: the form's name and version, then the seal of every line after it. A list of an
// earlier version has no such line.
const QByteArray kForm = QByteArrayLiteral("renames ");
const QByteArray kHead = kForm + "2 ";
// No line of the program's is longer; a longer one is not read whole.
constexpr qsizetype kLongestLine = 1024;

// Calls LINE for each line of PATH (without its line end; a line longer than kLongestLine, or one
// the file ends in without a line end, as a null view) until it returns false. False when the
// file cannot be read as a regular file.
bool forEachLine(const QString& path, const std::function<bool(QByteArrayView line)>& line)
{
    RegularFile file;
    if (!file.open(path))
        return false;
    QByteArray buffer(1 << 16, Qt::Uninitialized);
    QByteArray carried;
    bool tooLong = false;
    for (;;) {
        const qint64 n = file.read(buffer.data(), buffer.size());
        if (n < 0)
            return false;
        if (n == 0) {
            if (!carried.isEmpty() || tooLong)
                line(QByteArrayView());
            return true;
        }
        QByteArrayView rest(buffer.constData(), n);
        for (qsizetype end = rest.indexOf('\n'); end >= 0; end = rest.indexOf('\n')) {
            bool goOn = true;
            if (tooLong || carried.size() + end > kLongestLine) {
                goOn = line(QByteArrayView());
            } else if (carried.isEmpty()) {
                goOn = line(rest.first(end));
            } else {
                carried.append(rest.first(end));
                goOn = line(carried);
            }
            carried.clear();
            tooLong = false;
            if (!goOn)
                return true;
            rest = rest.sliced(end + 1);
        }
        if (!tooLong && carried.size() + rest.size() <= kLongestLine)
            carried.append(rest);
        else
            tooLong = true;
    }
}

QByteArray lineOf(const Entry& entry)
{
    return entry.from.toUtf8() + ' ' + entry.to.toUtf8() + ' ' + QByteArray::number(entry.size) + ' ' +
           entry.sha1.toHex() + '\n';
}

// An entry of the program's form, or false: "<name>.new <name> <size> <40 hex digits>".
bool parseEntry(QByteArrayView line, Entry* entry)
{
    const QList<QByteArray> words = line.toByteArray().split(' ');
    if (words.size() != 4)
        return false;
    bool sized = false;
    entry->from = QString::fromUtf8(words.at(0));
    entry->to = QString::fromUtf8(words.at(1));
    entry->size = words.at(2).toLongLong(&sized);
    entry->sha1 = QByteArray::fromHex(words.at(3));
    return sized && entry->size >= 0 && words.at(3).size() == 40 && entry->sha1.toHex() == words.at(3) &&
           backupwritenames::isStoredName(entry->to) && entry->from == entry->to + QLatin1String(".new");
}

// Whether the seal on the first line of PATH is that of the rest, made with KEY.
bool sealMatches(const QString& path, const QByteArray& key)
{
    QMessageAuthenticationCode mac(QCryptographicHash::Sha256, key);
    QByteArray seal;
    bool first = true;
    bool whole = true;
    const bool readable = forEachLine(path, [&](QByteArrayView line) {
        if (line.isNull()) {
            whole = false;
            return false;
        }
        if (first) {
            first = false;
            if (!line.startsWith(kHead))
                return whole = false;
            seal = QByteArray::fromHex(line.sliced(kHead.size()).toByteArray());
            return true;
        }
        mac.addData(line.data(), line.size());
        mac.addData("\n", 1);
        return true;
    });
    if (!readable || !whole || seal.size() != 32)
        return false;
    // Compared in full whatever differs first: no timing tells how much of a seal was right.
    const QByteArray made = mac.result();
    char differs = 0;
    for (int i = 0; i < made.size(); ++i)
        differs |= char(made.at(i) ^ seal.at(i));
    return differs == 0;
}

// Why the file ENTRY names is not the one listed, beside its name or in place; empty when it is.
QString changedFile(const QDir& backup, const Entry& entry)
{
    const QString from = backup.absoluteFilePath(entry.from);
    const QString to = backup.absoluteFilePath(entry.to);
    const bool beside = pathTaken(from);
    const QString path = beside ? from : to;
    struct stat st = {};
    // Only a file of the program's own kind is renamed; one in place already just has to match.
    if (beside && !isOwnKindOfFile(from, &st))
        return QStringLiteral("%1 (the new file it lists) cannot be put in place: %2")
            .arg(QDir::toNativeSeparators(from), ownKindRefusal(st));
    if (QFileInfo(path).size() != entry.size || sha1OfFile(path) != entry.sha1)
        return beside ? QStringLiteral("%1 has changed since the list named it").arg(QDir::toNativeSeparators(from))
                      : QStringLiteral("%1 is gone and %2 is not the file the list put there")
                            .arg(QDir::toNativeSeparators(from), QDir::toNativeSeparators(to));
    return QString();
}

} // namespace

QByteArray sealed(const QList<Entry>& entries, QString* error)
{
    const QByteArray key = programkey::key(true, error);
    if (key.isEmpty())
        return QByteArray();
    QByteArray body;
    for (const Entry& entry : entries)
        body += lineOf(entry);
    return kHead + QMessageAuthenticationCode::hash(body, key, QCryptographicHash::Sha256).toHex() + '\n' + body;
}

Left read(const QDir& backup, const QString& list)
{
    Left left;
    struct stat st = {};
    QString keyError;
    if (!isOwnKindOfFile(list, &st)) {
        left.whyNot = QStringLiteral("of the list itself: %1").arg(ownKindRefusal(st));
    } else if (const QByteArray key = programkey::key(false, &keyError); key.isEmpty()) {
        // A list sealed with a key this user's program does not have (any more).
        left.otherKey = true;
        left.whyNot = QStringLiteral("this user's key cannot be read (%1), so the list cannot be proven the program's")
                          .arg(keyError);
    } else if (!sealMatches(list, key)) {
        left.otherKey = true;
        left.whyNot = QStringLiteral("the list is not sealed with this user's key: it is in another form, was "
                                     "written by this program as another user or on another computer, or by "
                                     "something else");
    } else {
        left.proven = true;
    }

    // What the write left, line by line; once proven, each file as the list names it. Lines of
    // other forms (an earlier version's, which had no first line of its own) still tell which
    // files are in place.
    QList<Entry> entries;
    bool first = true;
    forEachLine(list, [&](QByteArrayView line) {
        if (std::exchange(first, false) && line.startsWith(kForm))
            return true;
        Entry entry;
        const bool ours = !line.isNull() && parseEntry(line, &entry);
        if (!ours) {
            const QList<QByteArray> words = line.toByteArray().split(' ');
            entry.from = QString::fromUtf8(words.value(0));
            entry.to = QString::fromUtf8(words.value(1));
            if (!backupwritenames::isStoredName(entry.to) || entry.from != entry.to + QLatin1String(".new"))
                entry = Entry();
            if (left.proven)
                left.whyNot = QStringLiteral("the list is not in the form this version of the program writes");
            left.proven = false;
        }
        if (entry.to.isEmpty())
            return true;
        if (pathTaken(backup.absoluteFilePath(entry.from)))
            left.someBeside = true;
        else if (pathTaken(backup.absoluteFilePath(entry.to)))
            left.somePlaced = true;
        if (left.proven)
            entries.append(entry);
        return true;
    });
    if (left.proven && entries.isEmpty()) {
        left.proven = false;
        left.whyNot = QStringLiteral("the list names no file");
    }
    for (const Entry& entry : std::as_const(entries)) {
        const QString changed = changedFile(backup, entry);
        if (!changed.isEmpty()) {
            left.proven = false;
            left.whyNot = changed;
            break;
        }
        left.renames.append(qMakePair(backup.absoluteFilePath(entry.from), backup.absoluteFilePath(entry.to)));
    }
    if (!left.proven)
        left.renames.clear();
    return left;
}

} // namespace renamelist
