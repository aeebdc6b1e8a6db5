/*
 * Decides what to do with a write into a backup folder that was cut off: finish it, put the folder
 * back as it was, or refuse the folder with an explanation. A Left is built from the folder's
 * rename list, read with this user's program key, and from the notes held in the write's lock. It
 * turns both into one Item per target name and checks what each name actually holds, by size and
 * SHA-1 or by file identity. judge then decides whether the write can be finished, whether the
 * folder reads whole, and whether kept copies allow putting it back. finishOrUndo,
 * refuseUnlessWhole and putBack act on that verdict, throwing UnfinishedBackupWrite when the
 * folder can be neither finished nor used.
 */
#include "LeftWrite.h"

#include "BackupFilePlacer.h"
#include "BackupWriteNames.h"
#include "MbdbFile.h"
#include "RenameList.h"

#include <DataFolders.h>
#include <FileLock.h>
#include <OwnFiles.h>
#include <ProgramKey.h>
#include <WholeFile.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QtDebug>

#include <optional>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace leftwrite {

namespace {

using backupwritenames::kIndexName;
using backupwritenames::kJournalName;
using backupwritenames::kStagedSuffix;

[[noreturn]] void fail(const QString& text)
{
    throw std::runtime_error(text.toUtf8().toStdString());
}

QString native(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

// True only when both paths exist, the first is a regular file (links are not followed), and both
// are one inode on one device. removeMade relies on this to remove a kept copy only while it is
// still a second name of its base.
bool sameFile(const QString& a, const QString& b)
{
    struct stat first = {};
    struct stat second = {};
    return ::lstat(QFile::encodeName(a).constData(), &first) == 0 &&
           ::lstat(QFile::encodeName(b).constData(), &second) == 0 && S_ISREG(first.st_mode) &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// One line of a lock's notes: a kind and a name, optionally with the size and SHA-1 of the noted
// content. A size of -1 with an empty sha1 means neither was given or they did not parse.
struct Note
{
    QString kind;
    QString name;
    qint64 size = -1;
    QByteArray sha1;
};

// Splits the notes on newlines and then on spaces; a line with fewer than two words or an empty
// kind is skipped. Only a four-word line carries a size and a digest: "k X 10 <40 hex>" gives size
// 10. A negative or unparsable size, or a digest that does not survive the fromHex/toHex round
// trip as 40 lowercase digits, drops both values but keeps the note.
QList<Note> notesOf(const QByteArray& bytes)
{
    QList<Note> notes;
    for (const QByteArray& line : bytes.split('\n')) {
        const QList<QByteArray> words = line.split(' ');
        if (words.size() < 2 || words.at(0).isEmpty())
            continue;
        Note note;
        note.kind = QString::fromUtf8(words.at(0));
        note.name = QString::fromUtf8(words.at(1));
        bool sized = false;
        if (words.size() == 4) {
            note.size = words.at(2).toLongLong(&sized);
            note.sha1 = QByteArray::fromHex(words.at(3));
            if (!sized || note.size < 0 || words.at(3).size() != 40 || note.sha1.toHex() != words.at(3)) {
                note.size = -1;
                note.sha1.clear();
            }
        }
        notes.append(note);
    }
    return notes;
}

// A three-way answer for content checks; Unknown means nothing recorded lets the name be judged.
enum class Tri { No, Yes, Unknown };

// One name a left write puts a file under, with what is known of it and what it holds now.
struct Item
{
    renamelist::Entry entry;
    // None means the name held nothing before the write. Kept means the previous file was kept
    // aside under entry.aside. Unknown means neither the list nor the notes tell.
    enum class Previous { Unknown, None, Kept } previous = Previous::Unknown;
    bool previousDigest = false; // entry.previousSize and previousSha1 say what was there
    // False for entries rebuilt from the notes. Such entries record no content or identity of the
    // new file, so isNew answers Unknown for them.
    bool fromList = false;
    // As found.
    bool beside = false;   // a file stands at entry.from
    bool besideOk = false; // ... and it is the new file the list names
    bool placed = false;   // none does, and one stands at entry.to
    // What entry.to holds now, set in judge: the previous file, the new file, something else, or
    // not known.
    enum class Holds { Before, New, Other, Unknown } holds = Holds::Unknown;
};

// What a left write left in a backup folder, judged by content.
class Left
{
public:
    Left(const QDir& backup, const QByteArray& notes, bool notesRead);

    bool nothingLeft() const { return !m_listed && m_items.isEmpty(); }
    bool listed() const { return m_listed; }
    bool canFinish() const { return m_canFinish; }
    bool isWhole() const { return m_whole; }
    bool canPutBack() const { return m_canPutBack; }
    QString whyNot() const { return m_whyNot; }
    QString advice() const { return m_advice; }
    QString journal() const { return m_backup.absoluteFilePath(kJournalName); }
    QString leftFiles() const;
    const QList<Item>& items() const { return m_items; }

private:
    struct FileState
    {
        bool present = false;
        struct stat st = {};
        std::optional<QByteArray> sha1;
    };
    FileState& state(const QString& name);
    QByteArray sha1Of(const QString& name);
    bool holdsContent(const QString& name, qint64 size, const QByteArray& sha1);
    Tri isNew(const Item& item);
    Tri isBefore(const Item& item);
    void collect(const QByteArray& notes, bool notesRead);
    void judge();
    QString notFinishedBecause(const Item& item);
    bool judgeWhole() const;

    QDir m_backup;
    bool m_listed = false;
    renamelist::List m_list;
    QByteArray m_key;
    QString m_keyError;
    bool m_keyMissing = false;
    QList<Item> m_items;
    QHash<QString, FileState> m_files;
    bool m_proven = false;
    bool m_canFinish = false;
    bool m_whole = true;
    bool m_canPutBack = false;
    QString m_whyNot;
    QString m_advice;
};

Left::Left(const QDir& backup, const QByteArray& notes, bool notesRead) : m_backup(backup)
{
    m_listed = pathTaken(journal());
    if (m_listed) {
        // The key is read together with the list, so the list's seal can be checked. Why the key
        // could not be had is kept for the reasons judge gives.
        m_key = programkey::key(false, &m_keyError, &m_keyMissing);
        m_list = renamelist::read(journal(), m_key);
    }
    collect(notes, notesRead);
    judge();
}

// Caches one lstat per name for the life of the Left, so each name is judged against a single
// snapshot; a missing file is cached as not present. The returned reference can be invalidated
// when a later call inserts into the hash.
Left::FileState& Left::state(const QString& name)
{
    auto it = m_files.find(name);
    if (it == m_files.end()) {
        FileState found;
        found.present = ::lstat(QFile::encodeName(m_backup.absoluteFilePath(name)).constData(), &found.st) == 0;
        it = m_files.insert(name, found);
    }
    return *it;
}

QByteArray Left::sha1Of(const QString& name)
{
    FileState& file = state(name);
    if (!file.sha1)
        file.sha1 = sha1OfFile(m_backup.absoluteFilePath(name));
    return *file.sha1;
}

bool Left::holdsContent(const QString& name, qint64 size, const QByteArray& sha1)
{
    const FileState& file = state(name);
    // The size is compared before the digest, so a file of the wrong size is never read. A link or
    // folder at the name never matches.
    return file.present && S_ISREG(file.st.st_mode) && file.st.st_size == size && sha1Of(name) == sha1;
}

// Yes when entry.to is the file the write put there. This is judged by size and SHA-1 when the
// entry records them, otherwise by the recorded device, inode, size and modification time. Unknown
// when the entry has neither.
Tri Left::isNew(const Item& item)
{
    const renamelist::Entry& entry = item.entry;
    if (!entry.sha1.isEmpty())
        return holdsContent(entry.to, entry.size, entry.sha1) ? Tri::Yes : Tri::No;
    if (entry.hasIdentity) {
        // A rename keeps the file and its content, and changes only its change time.
        const FileState& file = state(entry.to);
        const MadeFileIdentity found = MadeFileIdentity::of(file.st);
        return file.present && S_ISREG(file.st.st_mode) && found.device == entry.identity.device &&
                       found.inode == entry.identity.inode && found.size == entry.identity.size &&
                       found.modifiedNs == entry.identity.modifiedNs
                   ? Tri::Yes
                   : Tri::No;
    }
    return Tri::Unknown;
}

// Yes when entry.to still holds what it held before the write. For None, that means nothing stands
// there. For Kept, it means the recorded previous size and digest match, or, failing a digest, the
// kept copy itself matches.
Tri Left::isBefore(const Item& item)
{
    const renamelist::Entry& entry = item.entry;
    switch (item.previous) {
    case Item::Previous::None:
        return state(entry.to).present ? Tri::No : Tri::Yes;
    case Item::Previous::Kept: {
        if (item.previousDigest)
            return holdsContent(entry.to, entry.previousSize, entry.previousSha1) ? Tri::Yes : Tri::No;
        // The kept copy is the previous file: the name holds it still when both are one file,
        // or two of the same content (a copy that did not keep second names).
        // Copies: a later state() may grow the table under a reference.
        const FileState kept = state(entry.aside);
        const FileState now = state(entry.to);
        if (!kept.present || !S_ISREG(kept.st.st_mode))
            return Tri::Unknown;
        if (now.present && now.st.st_dev == kept.st.st_dev && now.st.st_ino == kept.st.st_ino)
            return Tri::Yes;
        if (!now.present || !S_ISREG(now.st.st_mode) || now.st.st_size != kept.st.st_size)
            return Tri::No;
        // Same size but a different inode: the contents are compared, using the kept copy's digest
        // as the reference.
        return holdsContent(entry.to, kept.st.st_size, sha1Of(entry.aside)) ? Tri::Yes : Tri::No;
    }
    case Item::Previous::Unknown:
        break;
    }
    return Tri::Unknown;
}

// Builds m_items from the list first and then from the notes, where each staged "X.new" note and
// each kept-aside note yields an entry from X.new to X. Items are deduplicated by target with the
// first source winning, so a listed entry keeps its full record and the notes only add names the
// list lacks.
void Left::collect(const QByteArray& notes, bool notesRead)
{
    using namespace backupwritenames;
    QHash<QString, Note> kept; // by the name it was kept from
    QList<Note> staged;
    for (const Note& note : notesOf(notes)) {
        // Only the first aside note per base is used; later notes for the same name are ignored.
        if (note.kind == QLatin1String(kAside) && isAsideName(note.name) && !kept.contains(asideBase(note.name)))
            kept.insert(asideBase(note.name), note);
        else if (note.kind == QLatin1String(kNew) && isStagedName(note.name))
            staged.append(note);
    }
    QHash<QString, qsizetype> byName;
    const auto add = [&](const renamelist::Entry& entry, bool fromList) {
        if (byName.contains(entry.to))
            return;
        Item item;
        item.entry = entry;
        item.fromList = fromList;
        // The list's own word on the previous file takes precedence over the notes. With it, a
        // Kept previous file always comes with the list's recorded size and digest.
        if (entry.previousKnown) {
            item.previous = entry.aside.isEmpty() ? Item::Previous::None : Item::Previous::Kept;
            item.previousDigest = !entry.aside.isEmpty();
        } else if (kept.contains(entry.to)) {
            const Note& note = kept.value(entry.to);
            item.previous = Item::Previous::Kept;
            item.entry.aside = note.name;
            // A note without a size and digest leaves previousDigest false, so isBefore falls back
            // to comparing against the kept copy.
            item.previousDigest = note.size >= 0;
            item.entry.previousSize = note.size;
            item.entry.previousSha1 = note.sha1;
        } else if (notesRead && !notes.isEmpty()) {
            // The notes name every file a run kept aside: none was kept for this name.
            item.previous = Item::Previous::None;
        }
        byName.insert(entry.to, m_items.size());
        m_items.append(item);
    };
    if (m_listed) {
        for (const renamelist::Entry& entry : std::as_const(m_list.entries))
            add(entry, true);
    }
    // What the notes name besides: a write whose list is gone, or not of the program's form.
    for (const Note& note : std::as_const(staged)) {
        renamelist::Entry entry;
        entry.from = note.name;
        entry.to = note.name.chopped(kStagedSuffix.size());
        add(entry, false);
    }
    for (auto it = kept.cbegin(); it != kept.cend(); ++it) {
        renamelist::Entry entry;
        entry.from = it.key() + kStagedSuffix;
        entry.to = it.key();
        add(entry, false);
    }
    // The index goes last, as a write puts it in place last.
    const qsizetype index = byName.value(kIndexName, -1);
    // The other items keep their order. For example, with the index at position 0 of three items,
    // it moves to position 2 and the rest shift down.
    if (index >= 0 && index != m_items.size() - 1)
        m_items.move(index, m_items.size() - 1);
}

// First fills each item's observed state, then sets the verdicts. canFinish requires a proven list
// with every listed item still finishable. Wholeness comes from judgeWhole. canPutBack applies
// only to a folder that is not whole whose index holds a known version.
void Left::judge()
{
    using Holds = Item::Holds;
    const bool sealed =
        m_list.form == renamelist::Form::Sealed || m_list.form == renamelist::Form::SealedWithoutPrevious;
    // Proven means either a sealed list whose seal checks with this user's key, or any list in the
    // Identities form.
    m_proven = m_listed && ((sealed && m_list.sealMatches) || m_list.form == renamelist::Form::Identities);
    for (Item& item : m_items) {
        const QString from = item.entry.from;
        item.beside = state(from).present;
        // Nothing stands at from, but something stands at to.
        item.placed = !item.beside && state(item.entry.to).present;
        if (item.beside && item.fromList) {
            if (!item.entry.sha1.isEmpty()) {
                // The staged file must still have the size and digest that the list recorded.
                item.besideOk = holdsContent(from, item.entry.size, item.entry.sha1);
            } else if (item.entry.hasIdentity) {
                // The earlier version's own proof: still the very file it made.
                MadeFileIdentity found;
                item.besideOk =
                    ownFileIdentity(m_backup.absoluteFilePath(from), &found) && found == item.entry.identity;
            }
        }
        const Tri before = isBefore(item);
        // A name proven to hold its previous content is not checked as new, so when the previous
        // and new contents are equal, Before wins.
        const Tri fresh = before == Tri::Yes ? Tri::No : isNew(item);
        // Other requires a definite No from isBefore. When isBefore is Unknown and isNew is not
        // Yes, the name is Unknown.
        item.holds = before == Tri::Yes  ? Holds::Before
                     : fresh == Tri::Yes ? Holds::New
                     : before == Tri::No ? Holds::Other
                                         : Holds::Unknown;
    }

    // The reasons below are tried in order and the first that applies is kept. The per-item
    // reasons further down only fill m_whyNot when none of these applied.
    if (m_listed) {
        if (!m_list.readable) {
            m_whyNot = QStringLiteral("the list itself cannot be read (%1)").arg(m_list.unreadable);
        } else if (m_list.form == renamelist::Form::Other) {
            m_whyNot = QStringLiteral("the list is not in a form this program writes");
        } else if (sealed && m_key.isEmpty() && m_keyMissing) {
            m_whyNot = QStringLiteral("the key that sealed the list, this user's %1, is missing, so the list cannot be "
                                      "proven the program's own")
                           .arg(native(programkey::keyPath()));
            m_advice = QStringLiteral("If that key file is kept elsewhere (a copy of the program's data folder from "
                                      "before that write), put it back as %1 and open the backup again: that "
                                      "finishes the write.")
                           .arg(native(programkey::keyPath()));
        } else if (sealed && m_key.isEmpty()) {
            m_whyNot = QStringLiteral("this user's key cannot be used (%1)").arg(m_keyError);
            m_advice = QStringLiteral("If the key file that sealed the list is kept elsewhere (a copy of the program's "
                                      "data folder from before that write), put it in place of %1 and open the "
                                      "backup again: that finishes the write.")
                           .arg(native(programkey::keyPath()));
        } else if (sealed && !m_list.sealMatches) {
            // When the key file is newer than the list, the reason adds that the key was made
            // after the list was written.
            const QDateTime made = QFileInfo(programkey::keyPath()).lastModified();
            const QString madeSince = made.isValid() && m_list.modified.isValid() && made > m_list.modified
                                          ? QStringLiteral(", which was made after the list was written")
                                          : QString();
            m_whyNot = QStringLiteral("the list is not sealed with this user's key (%1%2): it was written by this "
                                      "program as another user, on another computer or with a key this user's "
                                      "program no longer has, or by something else")
                           .arg(native(programkey::keyPath()), madeSince);
            m_advice = QStringLiteral("If this program wrote it as another user or on another computer, open the "
                                      "backup with this program as that user, on that computer: that finishes the "
                                      "write. If it was written with this user's earlier key, put that key file back "
                                      "as %1 and open the backup again.")
                           .arg(native(programkey::keyPath()));
        }
        // Starts from proof alone; any listed item that can no longer be brought into place
        // withdraws it.
        m_canFinish = m_proven;
        for (const Item& item : std::as_const(m_items)) {
            if (!item.fromList)
                continue;
            const QString why = notFinishedBecause(item);
            if (!why.isEmpty()) {
                m_canFinish = false;
                if (m_whyNot.isEmpty())
                    m_whyNot = why;
                break;
            }
        }
        if (m_items.isEmpty()) {
            m_canFinish = false;
            if (m_whyNot.isEmpty())
                m_whyNot = QStringLiteral("the list names no file");
        }
    }

    m_whole = judgeWhole();
    // A whole folder needs no putting back, and with no items there is nothing to put back, so
    // canPutBack stays false.
    if (m_whole || m_items.isEmpty())
        return;
    // The index must hold a known version, either the previous or the new one. It is looked for
    // only as the last item, where collect moved it.
    const Holds index = m_items.last().entry.to == kIndexName ? m_items.last().holds : Holds::Unknown;
    m_canPutBack = index == Holds::Before || index == Holds::New;
    for (const Item& item : std::as_const(m_items)) {
        // Names that already hold their previous content, or held nothing before, need no kept
        // copy. Every other name needs a kept copy that still matches its recorded size and
        // digest.
        if (item.holds == Holds::Before || item.previous == Item::Previous::None)
            continue;
        if (item.previous != Item::Previous::Kept || !item.previousDigest ||
            !holdsContent(item.entry.aside, item.entry.previousSize, item.entry.previousSha1))
            m_canPutBack = false;
    }
}

// Empty when the item's rename can still be done or is already done. That means either its staged
// file still matches the list and the target does not hold some other file, or the staged file is
// gone and the target holds the new one. Otherwise returns a clause naming the file at fault.
QString Left::notFinishedBecause(const Item& item)
{
    using Holds = Item::Holds;
    const QString from = native(m_backup.absoluteFilePath(item.entry.from));
    const QString to = native(m_backup.absoluteFilePath(item.entry.to));
    if (item.beside && !item.besideOk)
        return item.entry.hasIdentity
                   ? QStringLiteral("%1 is not the file the list names (it has been changed, copied or moved since)")
                         .arg(from)
                   : QStringLiteral("%1 has changed since the list named it").arg(from);
    if (item.beside && item.holds == Holds::Other)
        return QStringLiteral("%1 holds neither the file it held when that write began nor the one the write puts "
                              "there: the backup has been written since")
            .arg(to);
    if (!item.beside && item.holds != Holds::New)
        return QStringLiteral("%1 is gone and %2 is not the file the list put there").arg(from, to);
    return QString();
}

// When the index is not the last item, the folder is whole unless some new files are in place
// while others still wait beside their names. When it is, the folder is whole if the index and
// every name agree: all at their previous state, all new, or the index overwritten since.
bool Left::judgeWhole() const
{
    using Holds = Item::Holds;
    if (m_items.isEmpty())
        return true;
    bool somePlaced = false;
    bool someBeside = false;
    for (const Item& item : m_items) {
        someBeside = someBeside || item.beside;
        somePlaced = somePlaced || item.placed;
    }
    const Item& last = m_items.last();
    if (last.entry.to != kIndexName)
        return !(somePlaced && someBeside);
    switch (last.holds) {
    case Holds::Before:
        // The index describes what was there before: so must every name the write replaced.
        for (const Item& item : m_items) {
            // An Unknown name whose staged file is still beside it was not replaced, so it counts
            // as before. Names that held nothing before do not count against wholeness.
            if (item.previous != Item::Previous::None && item.holds != Holds::Before &&
                !(item.holds == Holds::Unknown && item.beside))
                return false;
        }
        return true;
    case Holds::New:
        for (const Item& item : m_items) {
            // An Unknown name whose staged file is already gone counts as new.
            if (item.holds != Holds::New && !(item.holds == Holds::Unknown && item.placed))
                return false;
        }
        return true;
    case Holds::Other:
        // The index has been written since, by whatever wrote the backup anew: it describes it.
        return true;
    case Holds::Unknown:
        break;
    }
    // When the index's state is unknown, falls back to the test for mixed placement.
    return !(somePlaced && someBeside);
}

// One clause naming the list, when there is one, and the staged files still standing: a single
// file by its path, or several by their count and a first example.
QString Left::leftFiles() const
{
    QStringList beside;
    for (const Item& item : m_items) {
        if (item.beside)
            beside.append(item.entry.from);
    }
    QString left = m_listed ? native(journal()) : QString();
    if (beside.isEmpty())
        return left;
    const QString files = beside.size() == 1
                              ? native(m_backup.absoluteFilePath(beside.first()))
                              : QStringLiteral("the %1 files ending in \".new\" beside the names it lists, such as %2")
                                    .arg(beside.size())
                                    .arg(native(m_backup.absoluteFilePath(beside.first())));
    return left.isEmpty() ? files : left + QStringLiteral(" and ") + files;
}

const char kPutBackOffer[] = " Or have it put back as it was before that write, from the previous files the write "
                             "kept: this program offers that when it opens the backup (Import from iTunes, or an "
                             "export into the backup).";
const char kNoWayBack[] = "restore the backup folder from a copy made before that write, or make a new backup of "
                          "the device.";

// The refusal of a backup that a left write leaves not whole, BECAUSE (a clause) it cannot be
// finished; ADVICE says what finishes it.
[[noreturn]] void refuseNotWhole(const QDir& backup, const QString& because, const QString& advice, bool canPutBack,
                                 bool otherWayOn)
{
    // ask holds the refusal and any advice; text may extend it. The exception carries both texts
    // and marks the folder as partly placed.
    QString ask = QStringLiteral("%1 cannot be read as a whole backup: a write into it was cut off when some of its "
                                 "files were in place and others not, and this program cannot finish it, because %2.")
                      .arg(native(backup.absolutePath()), because);
    if (!advice.isEmpty())
        ask += QLatin1Char(' ') + advice;
    QString text = ask;
    // Adds the put-back offer when the kept files allow it. Otherwise adds the last resort, unless
    // OTHERWAYON says the caller's ADVICE already gives the way on.
    if (canPutBack)
        text += QLatin1String(kPutBackOffer);
    else if (!otherWayOn)
        text += (advice.isEmpty() ? QStringLiteral(" To go on, ") : QStringLiteral(" Otherwise ")) +
                QLatin1String(kNoWayBack);
    throw UnfinishedBackupWrite(text, ask, true, canPutBack);
}

// The refusal of a write whose list LEFT does not finish, while the backup reads whole as it
// stands (a writer cannot take the list's name for its own).
[[noreturn]] void refuseUnfinished(const Left& left)
{
    QString text = QStringLiteral("%1 lists the renames of a write into the backup that was cut off, and this program "
                                  "does not finish that write, because %2. The backup reads as its index describes it. "
                                  "To write into it, remove that list: the write is then given up, and what it left "
                                  "can be removed too (%3).")
                       .arg(native(left.journal()), left.whyNot(), left.leftFiles());
    if (!left.advice().isEmpty())
        text += QStringLiteral(" Or, to have that write finished instead: ") + left.advice().at(0).toLower() +
                left.advice().mid(1);
    // Not partly placed and nothing to put back: the backup reads whole, and only the list stands
    // in the way of a new write.
    throw UnfinishedBackupWrite(text, text, false, false);
}

// Renames every listed staged file that still stands beside its name over its target, in list
// order with the index last. A name whose staged file is gone was already renamed and is skipped.
// The folder is synced before the list is removed, so the list disappears only after the renames
// are on the disk.
void finish(const QDir& backup, const Left& left)
{
    for (const Item& item : left.items()) {
        if (!item.fromList)
            continue;
        const QString source = backup.absoluteFilePath(item.entry.from);
        const QString target = backup.absoluteFilePath(item.entry.to);
        BackupFilePlacer::reachStep(BackupFilePlacer::Step::Apply, target);
        if (item.beside && !replaceWith(source, target))
            fail(QStringLiteral("can not overwrite %1: %2").arg(target, qt_error_string(errno)));
    }
    syncFolder(backup);
    BackupFilePlacer::reachStep(BackupFilePlacer::Step::Finish, left.journal());
    if (!QFile::remove(left.journal()))
        fail(QStringLiteral("can not remove %1.").arg(left.journal()));
}

// The notes of LOCK's run go: its new files and work files, and its kept copies that are still
// second names of the files they were kept from (KEEPASIDES: none, once the write took effect).
void removeNoted(const QDir& backup, FileLock& lock, bool keepAsides)
{
    // The notes are undone newest first. The lock's notes are cleared only after every noted file
    // is gone, so a failure leaves them in place for the next attempt.
    BackupFilePlacer::reachStep(BackupFilePlacer::Step::Done, lock.path());
    const QList<Note> made = notesOf(lock.content());
    for (auto it = made.crbegin(); it != made.crend(); ++it) {
        if (keepAsides && it->kind == QLatin1String(kAside))
            continue;
        if (!removeMade(backup, it->kind, it->name))
            fail(QStringLiteral("can not remove %1.").arg(backup.absoluteFilePath(it->name)));
    }
    removeAbandonedTemporaries(backup.absolutePath());
    if (!lock.clear())
        fail(QStringLiteral("can not write %1: %2").arg(native(lock.path()), lock.errorString()));
}

// A free "<name>-<time>[-<n>]" beside NAME.
QString freeKeptName(const QString& path)
{
    // For example, "X" at second 100 gives "X-100", then "X-100-1", "X-100-2" and so on while
    // those are taken. This is the form isAsideName accepts.
    const QString stamp = QString::number(QDateTime::currentSecsSinceEpoch());
    QString name = path + QLatin1Char('-') + stamp;
    for (int n = 1; pathTaken(name); ++n)
        name = path + QLatin1Char('-') + stamp + QLatin1Char('-') + QString::number(n);
    return name;
}

} // namespace

// The size and digest are written only together and only with a 20-byte SHA-1, which is the form
// notesOf reads back. Otherwise the line holds the kind and name alone.
QByteArray noteLine(const char* kind, const QString& name, qint64 size, const QByteArray& sha1)
{
    QByteArray line = QByteArray(kind) + ' ' + name.toUtf8();
    if (size >= 0 && sha1.size() == 20)
        line += ' ' + QByteArray::number(size) + ' ' + sha1.toHex();
    return line + '\n';
}

UnfinishedBackupWrite::UnfinishedBackupWrite(const QString& text, const QString& askText, bool partlyPlaced,
                                             bool canPutBack)
    : std::runtime_error(text.toUtf8().toStdString()), m_askText(askText), m_partlyPlaced(partlyPlaced),
      m_canPutBack(canPutBack)
{
}

bool replaceWith(const QString& from, const QString& to)
{
    // rename(2) replaces TO in one step; on failure, errno says why.
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// True when nothing of the note needs removing or the file is gone. Names outside the program's
// forms, an aside that is no longer a second name of its base, and a new or scratch file that
// isOwnKindOfFile rejects are all left alone and count as done.
bool removeMade(const QDir& backup, const QString& kind, const QString& name)
{
    using namespace backupwritenames;
    const QString path = backup.absoluteFilePath(name);
    if (kind == QLatin1String(kAside)) {
        if (!isAsideName(name) || !sameFile(path, backup.absoluteFilePath(asideBase(name))))
            return true;
    } else if ((kind == QLatin1String(kNew) && isStagedName(name)) ||
               (kind == QLatin1String(kScratch) && isScratchName(name))) {
        if (!isOwnKindOfFile(path))
            return true;
    } else {
        return true;
    }
    // A name that is already gone counts as removed.
    return !pathTaken(path) || QFile::remove(path);
}

void syncFolder(const QDir& folder)
{
    // An fsync on the folder itself makes its renames and removals durable. A folder that cannot
    // be opened is skipped silently, and a failed sync is only logged.
    const int fd = ::open(QFile::encodeName(folder.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    if (::fsync(fd) != 0)
        qWarning("Cannot sync %s: %s", qUtf8Printable(folder.absolutePath()), qUtf8Printable(qt_error_string(errno)));
    ::close(fd);
}

void finishOrUndo(const QDir& backup, FileLock& lock)
{
    const QByteArray notes = lock.content();
    // No notes and no list means no write was left in the folder.
    if (notes.isEmpty() && !pathTaken(backup.absoluteFilePath(kJournalName)))
        return;
    const Left left(backup, notes, true);
    // In order: finish a proven list; refuse a folder that is not whole; refuse a listed but
    // unfinishable write while the folder reads whole; otherwise undo what an unlisted run noted,
    // kept copies included.
    if (left.canFinish()) {
        finish(backup, left);
        removeNoted(backup, lock, true);
        return;
    }
    if (!left.isWhole())
        refuseNotWhole(backup, left.whyNot().isEmpty() ? QStringLiteral("its list of renames is gone") : left.whyNot(),
                       left.advice(), left.canPutBack(), false);
    if (left.listed())
        refuseUnfinished(left);
    // No list: the run was cut off before it wrote one, and nothing it wrote took effect.
    removeNoted(backup, lock, false);
}

void refuseUnlessWhole(const QDir& backup, const QString& because, const QString& next)
{
    // Judged with no notes, so previous states come only from the list. BECAUSE and NEXT are the
    // caller's own text.
    const Left left(backup, QByteArray(), false);
    if (left.isWhole())
        return;
    refuseNotWhole(backup, because, next, false, true);
}

void putBack(const QDir& backup, FileLock& lock)
{
    using Holds = Item::Holds;
    const Left left(backup, lock.content(), true);
    // There is nothing to undo when the folder is whole or the write can be finished instead.
    if (left.isWhole() || left.canFinish())
        return;
    if (!left.canPutBack())
        fail(QStringLiteral("%1 cannot be put back as it was before the write that was cut off in it: the previous "
                            "files that write kept are not all there as it kept them.")
                 .arg(native(backup.absolutePath())));
    // The index first, then the other names, the reverse of the order the write put them in.
    for (auto it = left.items().crbegin(); it != left.items().crend(); ++it) {
        // Names already at their previous content, and names with no kept copy (which canPutBack
        // guarantees held nothing before), are left as they are.
        if (it->holds == Holds::Before || it->previous != Item::Previous::Kept)
            continue;
        const QString target = backup.absoluteFilePath(it->entry.to);
        BackupFilePlacer::reachStep(BackupFilePlacer::Step::PutBack, target);
        if (pathTaken(target)) {
            // What stands there now is kept too: a second name of it, or a copy.
            const QString kept = freeKeptName(target);
            // A hard link keeps the current file under the new name without copying it. Where
            // linking fails, the file is copied whole with CopySync::PerFile.
            if (::link(QFile::encodeName(target).constData(), QFile::encodeName(kept).constData()) != 0)
                copyWholeFile(target, kept, CopySync::PerFile);
        }
        if (!replaceWith(backup.absoluteFilePath(it->entry.aside), target))
            fail(QStringLiteral("can not put %1 back as %2: %3")
                     .arg(native(backup.absoluteFilePath(it->entry.aside)), native(target), qt_error_string(errno)));
    }
    syncFolder(backup);
    // Staged files still beside their names are removed only after the folder has been synced with
    // the previous files back in place.
    for (const Item& item : left.items()) {
        if (item.beside && !removeMade(backup, QLatin1String(kNew), item.entry.from))
            fail(QStringLiteral("can not remove %1.").arg(backup.absoluteFilePath(item.entry.from)));
    }
    if (left.listed()) {
        BackupFilePlacer::reachStep(BackupFilePlacer::Step::Finish, left.journal());
        if (!QFile::remove(left.journal()))
            fail(QStringLiteral("can not remove %1.").arg(left.journal()));
    }
    removeNoted(backup, lock, true);
    qInfo("Put %s back as it was before a write that was cut off in it", qUtf8Printable(backup.absolutePath()));
}

} // namespace leftwrite
