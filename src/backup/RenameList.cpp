#include "RenameList.h"

#include "BackupWriteNames.h"

#include <RegularFile.h>

#include <QFileInfo>
#include <QMessageAuthenticationCode>

#include <functional>

namespace renamelist {

namespace {

// The first line of a sealed list: the form's name and version, then the seal of every line after
// it. A list of the earliest form has no such line.
const QByteArray kForm = QByteArrayLiteral("renames ");
const QByteArray kHead = kForm + "3 ";
const QByteArray kHeadWithoutPrevious = kForm + "2 ";
const QByteArray kNone = QByteArrayLiteral("-");
// No line of the program's is longer; a longer one is not read whole.
constexpr qsizetype kLongestLine = 1024;

// Calls LINE for each line of PATH (without its line end; a line longer than kLongestLine, or one
// the file ends in without a line end, as a null view). False, with the reason in *ERROR, when the
// file cannot be read as a regular file.
bool forEachLine(const QString& path, const std::function<void(QByteArrayView line)>& line, QString* error)
{
    RegularFile file;
    if (!file.open(path)) {
        *error = file.errorString();
        return false;
    }
    QByteArray buffer(1 << 16, Qt::Uninitialized);
    QByteArray carried;
    bool tooLong = false;
    for (;;) {
        const qint64 n = file.read(buffer.data(), buffer.size());
        if (n < 0) {
            *error = file.errorString();
            return false;
        }
        if (n == 0) {
            if (!carried.isEmpty() || tooLong)
                line(QByteArrayView());
            return true;
        }
        QByteArrayView rest(buffer.constData(), n);
        for (qsizetype end = rest.indexOf('\n'); end >= 0; end = rest.indexOf('\n')) {
            if (tooLong || carried.size() + end > kLongestLine) {
                line(QByteArrayView());
            } else if (carried.isEmpty()) {
                line(rest.first(end));
            } else {
                carried.append(rest.first(end));
                line(carried);
            }
            carried.clear();
            tooLong = false;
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
    QByteArray line =
        entry.from.toUtf8() + ' ' + entry.to.toUtf8() + ' ' + QByteArray::number(entry.size) + ' ' + entry.sha1.toHex();
    if (entry.aside.isEmpty())
        return line + ' ' + kNone + ' ' + kNone + ' ' + kNone + '\n';
    return line + ' ' + entry.aside.toUtf8() + ' ' + QByteArray::number(entry.previousSize) + ' ' +
           entry.previousSha1.toHex() + '\n';
}

bool parseSize(const QByteArray& word, qint64* size)
{
    bool ok = false;
    *size = word.toLongLong(&ok);
    return ok && *size >= 0;
}

bool parseSha1(const QByteArray& word, QByteArray* sha1)
{
    *sha1 = QByteArray::fromHex(word);
    return word.size() == 40 && sha1->toHex() == word;
}

// The names of a line: a new file beside the name it goes under, both of the program's forms.
bool parseNames(const QList<QByteArray>& words, Entry* entry)
{
    if (words.size() < 2)
        return false;
    entry->from = QString::fromUtf8(words.at(0));
    entry->to = QString::fromUtf8(words.at(1));
    return backupwritenames::isStoredName(entry->to) && entry->from == entry->to + QLatin1String(".new");
}

// An entry of FORM, or false.
bool parseEntry(QByteArrayView line, Form form, Entry* entry)
{
    const QList<QByteArray> words = line.toByteArray().split(' ');
    if (!parseNames(words, entry))
        return false;
    switch (form) {
    case Form::Sealed:
        if (words.size() != 7 || !parseSize(words.at(2), &entry->size) || !parseSha1(words.at(3), &entry->sha1))
            return false;
        entry->previousKnown = true;
        if (words.at(4) == kNone)
            return words.at(5) == kNone && words.at(6) == kNone;
        entry->aside = QString::fromUtf8(words.at(4));
        return backupwritenames::isAsideName(entry->aside) && backupwritenames::asideBase(entry->aside) == entry->to &&
               parseSize(words.at(5), &entry->previousSize) && parseSha1(words.at(6), &entry->previousSha1);
    case Form::SealedWithoutPrevious:
        return words.size() == 4 && parseSize(words.at(2), &entry->size) && parseSha1(words.at(3), &entry->sha1);
    case Form::Identities:
        entry->hasIdentity = words.size() == 7 && MadeFileIdentity::parse(words.mid(2).join(' '), &entry->identity);
        return entry->hasIdentity;
    case Form::Other:
        return true;
    }
    return false;
}

} // namespace

QByteArray sealed(const QList<Entry>& entries, const QByteArray& key)
{
    QByteArray body;
    for (const Entry& entry : entries)
        body += lineOf(entry);
    return kHead + QMessageAuthenticationCode::hash(body, key, QCryptographicHash::Sha256).toHex() + '\n' + body;
}

List read(const QString& path, const QByteArray& key)
{
    List list;
    list.modified = QFileInfo(path).lastModified();
    QMessageAuthenticationCode mac(QCryptographicHash::Sha256, key.isEmpty() ? QByteArray(1, '\0') : key);
    QByteArray seal;
    bool first = true;
    bool whole = true;
    list.readable = forEachLine(
        path,
        [&](QByteArrayView line) {
            if (std::exchange(first, false)) {
                if (line.startsWith(kHead) || line.startsWith(kHeadWithoutPrevious)) {
                    list.form = line.startsWith(kHead) ? Form::Sealed : Form::SealedWithoutPrevious;
                    seal = QByteArray::fromHex(line.sliced(kHead.size()).toByteArray());
                    return;
                }
                // The earliest form has no first line of its own: this one is a rename too.
                list.form = Form::Identities;
            }
            if (line.isNull()) {
                whole = false;
                list.form = Form::Other;
                return;
            }
            if (list.form == Form::Sealed || list.form == Form::SealedWithoutPrevious) {
                mac.addData(line.data(), line.size());
                mac.addData("\n", 1);
            }
            Entry entry;
            if (parseEntry(line, list.form, &entry)) {
                list.entries.append(entry);
                return;
            }
            // A line of another form: what is left tells only which files are beside their names.
            list.form = Form::Other;
            if (parseEntry(line, Form::Other, &entry))
                list.entries.append(entry);
        },
        &list.unreadable);
    if (!list.readable) {
        list.form = Form::Other;
        list.entries.clear();
        return list;
    }
    if (list.entries.isEmpty())
        list.form = Form::Other;
    if (list.form != Form::Sealed && list.form != Form::SealedWithoutPrevious)
        return list;
    // Compared in full whatever differs first: no timing tells how much of a seal was right.
    const QByteArray made = mac.result();
    char differs = seal.size() == made.size() ? 0 : 1;
    for (int i = 0; i < made.size() && i < seal.size(); ++i)
        differs |= char(made.at(i) ^ seal.at(i));
    list.sealMatches = whole && !key.isEmpty() && differs == 0;
    return list;
}

} // namespace renamelist
