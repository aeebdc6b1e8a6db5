/*
 * Merges chosen messages into the IOS6MessageDb of a backup folder and writes the result back into
 * that backup. run copies the database file to a uniquely named work copy. merge empties that copy
 * and refills it with the backup's chats, handles, joins and attachments, then inserts the
 * backup's messages and the chosen ones in one interleaved sorted order. updateBackup then puts
 * the copy and the chosen messages' attachment files into the backup through BackupFilePlacer.
 * Each run resets unresolvedChatCount and restoredCount, and merge counts them.
 */
#include "IOS6RestoreMessagesThread.h"

#include <BackupFilePlacer.h>
#include <IOS6MessageDb.h>
#include <MsgHelpers.h>
#include <ProgressForm.h>
#include <WholeFile.h>
#include <WorkerRun.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMultiHash>
#include <QtDebug>

#include <algorithm>
#include <stdexcept>

namespace {

// A chat rowid at or below this marks a message whose chat is unknown; merge skips that message
// and counts it in unresolvedChatCount.
constexpr qint64 kPlaceholderChat = -2047483647;

// One message to place in the merged table: a row of the backup (backupRow set) or a chosen
// message (message set), with the key and date that order it.
struct Entry
{
    qint64 key = 0;
    qint32 date = 0;
    int backupRow = -1; // index into the backup's message rows, or -1
    const _MsgMessage* message = nullptr;
};

// Entries with positive keys within 20 of each other and dates within 120 are ordered by key, and
// all others by date; on a tie the backup's row goes first. Keys 100 and 110 with dates 5000 and
// 5100 go by key, but dates 5000 and 5200 go by date. Being near is not transitive, so neither is
// this order, hence mergeSort.
bool entryLess(const Entry& a, const Entry& b)
{
    const bool aBackup = a.backupRow >= 0;
    const bool bBackup = b.backupRow >= 0;
    if (a.key > 0 && b.key > 0 && qAbs(a.key - b.key) <= 20 && qAbs(qint64(a.date) - qint64(b.date)) <= 120) {
        if (a.key != b.key)
            return a.key < b.key;
        return aBackup && !bBackup;
    }
    if (a.date != b.date)
        return a.date < b.date;
    return aBackup && !bBackup;
}

// A merge sort: stays in bounds and keeps every entry once whatever the comparison answers.
void mergeSort(QList<Entry>& list)
{
    // Bottom-up: each pass merges runs of width entries pairwise into buffer and then swaps buffer
    // into list. With 5 entries the passes use widths 1, 2 and 4; an empty or one-entry list is
    // left as it is.
    QList<Entry> buffer(list.size());
    for (qsizetype width = 1; width < list.size(); width *= 2) {
        for (qsizetype lo = 0; lo < list.size(); lo += 2 * width) {
            const qsizetype mid = std::min(lo + width, list.size());
            const qsizetype hi = std::min(lo + 2 * width, list.size());
            qsizetype i = lo, j = mid, k = lo;
            while (i < mid && j < hi)
                buffer[k++] = entryLess(list.at(j), list.at(i)) ? list.at(j++) : list.at(i++);
            while (i < mid)
                buffer[k++] = list.at(i++);
            while (j < hi)
                buffer[k++] = list.at(j++);
        }
        std::swap(list, buffer);
    }
}

[[noreturn]] void fail(const QString& text)
{
    throw std::runtime_error(text.toStdString());
}

// Returns the work database's rowid for the handle, inserting it when handleRowid gives 0. It also
// joins the handle to the chat unless hasChatHandle finds that join already there.
qint64 resolveHandle(IOS6MessageDb& db, qint64 chat, const _MsgHandle& handle)
{
    qint64 row = db.handleRowid(handle);
    if (row == 0) {
        row = db.insertHandle(handle);
        db.joinChatHandle(chat, row);
    } else if (!db.hasChatHandle(chat, row)) {
        db.joinChatHandle(chat, row);
    }
    return row;
}

} // namespace

IOS6RestoreMessagesThread::IOS6RestoreMessagesThread(const QString& homeMcc, const MsgMessageList& messages,
                                                     IOS6MessageDb* target, const QDir& backupFolder,
                                                     ProgressForm* dialog, QObject* parent)
    : QThread(parent), m_homeMcc(homeMcc), m_messages(messages), m_target(target), m_backup(backupFolder),
      m_dialog(dialog)
{
}

IOS6RestoreMessagesThread::~IOS6RestoreMessagesThread() = default;

void IOS6RestoreMessagesThread::run()
{
    ProgressForm::postProgress(m_dialog, tr("IDS_MERGING_IOS6_MESSAGES"), 0, QString());
    unresolvedChatCount = 0;
    restoredCount = 0;
    m_target->close();
    QString workPath;
    guardWorkerRun(m_dialog, [&] {
        // Refuses a backup it cannot write into (no or a damaged manifest, encryption) before
        // anything is written.
        BackupFilePlacer placer(m_backup);
        // A cancel is honoured up to the first change to the backup folder; from there the run
        // goes to its end, so a cancelled run never leaves a changed backup.
        placer.beforeFirstWrite = [this] {
            // When disableCancel answers false, an int exception stops the run before any write to
            // the backup.
            if (!m_dialog->disableCancel())
                throw 1;
        };
        // The work copy's name is the database path plus the current seconds since the epoch. If
        // that name exists, even as a dangling link, a counter is appended: P500, then P500-1,
        // P500-2, reading the clock again on each try.
        QString path = m_target->dbPath + QString::number(QDateTime::currentSecsSinceEpoch());
        for (int n = 1; QFileInfo::exists(path) || QFileInfo(path).isSymLink(); ++n)
            path = m_target->dbPath + QString::number(QDateTime::currentSecsSinceEpoch()) + QLatin1Char('-') +
                   QString::number(n);
        // A work copy, removed after the run: what goes into the backup is copied there with a
        // sync of its own.
        try {
            copyWholeFile(m_target->dbPath, path, CopySync::Deferred);
        } catch (const std::exception& e) {
            fail(QStringLiteral("copy database to %1 failed. %2").arg(path, QString::fromUtf8(e.what())));
        }
        // Set only after the copy returns, so a failed copy leaves workPath empty and nothing is
        // removed after the run.
        workPath = path;
        MsgMessageList withFiles;
        merge(workPath, withFiles);
        updateBackup(placer, workPath, withFiles);
        ProgressForm::postSucceed(m_dialog, QString());
    });
    // The work copy is only a step of the run, whatever its outcome.
    if (!workPath.isEmpty())
        for (const char* suffix : {"", "-journal", "-wal", "-shm"})
            if (QFileInfo::exists(workPath + QLatin1String(suffix)) && !QFile::remove(workPath + QLatin1String(suffix)))
                qWarning().noquote() << QStringLiteral("can not remove %1.").arg(workPath + QLatin1String(suffix));
}

void IOS6RestoreMessagesThread::merge(const QString& workPath, MsgMessageList& withFiles)
{
    IOS6MessageDb work(m_target->folder, m_homeMcc, false);
    work.setDbPath(workPath);
    work.open();
    // Empties the tables the merge refills and restarts the rowid counters of handle, chat,
    // message and attachment. SQLite's vacuum cannot run inside a transaction, so this comes
    // before beginTransaction.
    for (const char* sql :
         {"delete from attachment", "delete from chat", "delete from handle", "delete from message",
          "delete from message_attachment_join", "delete from chat_message_join", "delete from chat_handle_join",
          "update sqlite_sequence set seq=0 where name in ('handle', 'chat', 'message', 'attachment')", "vacuum"})
        work.executeThrow(Sqlite3Sql(sql));
    work.beginTransaction();

    // Copies the backup's chats, handles, chat members and attachments as they are, except that a
    // chat's properties column (matched without case) is set to null.
    for (const QString& table : {QStringLiteral("chat"), QStringLiteral("handle"), QStringLiteral("chat_handle_join"),
                                 QStringLiteral("attachment")}) {
        for (Sqlite3Row row : m_target->readTable(table)) {
            if (table == QLatin1String("chat"))
                for (const QString& name : row.names())
                    if (name.compare(QLatin1String("properties"), Qt::CaseInsensitive) == 0)
                        row[name] = QVariant();
            work.insertRow(row, table);
        }
    }

    // The backup's joins, keyed by message guid because backup messages get new rowids below: each
    // guid's attachment ids and chat ids.
    QHash<QString, QList<qint64>> attachmentsOf;
    QHash<QString, QList<qint64>> chatsOf;
    Sqlite3Cursor c = m_target->queryThrow(Sqlite3Sql("select ma.*, m.guid from message_attachment_join as ma "
                                                      "inner join message as m on ma.message_id=m.rowid"));
    while (c.moveNext())
        attachmentsOf[c.getText(QStringLiteral("guid"))].append(c.getInt64(QStringLiteral("attachment_id")));
    c = m_target->queryThrow(Sqlite3Sql("select cm.*, m.guid from chat_message_join as cm "
                                        "inner join message as m on cm.message_id=m.rowid"));
    while (c.moveNext())
        chatsOf[c.getText(QStringLiteral("guid"))].append(c.getInt64(QStringLiteral("chat_id")));

    const QList<Sqlite3Row> backupRows = m_target->readTable(QStringLiteral("message"));
    QList<Entry> entries;
    for (int i = 0; i < backupRows.size(); ++i) {
        const Sqlite3Row& row = backupRows.at(i);
        Entry e;
        e.key = row.val(QStringLiteral("rowid")).toLongLong();
        e.date = qint32(row.val(QStringLiteral("date")).toLongLong());
        e.backupRow = i;
        entries.append(e);
    }
    m_target->close();

    const bool hasItemType = work.hasItemType();
    for (const _MsgMessage* m : m_messages) {
        if (!m->msgChat || m->msgChat->rowid <= kPlaceholderChat) {
            qDebug().noquote() << QStringLiteral("IOS6RestoreMessagesThread skip message with unknown chat.");
            ++unresolvedChatCount;
            continue;
        }
        // A message with a nonzero item_type is left out when the work database has no item_type
        // column, and it counts neither as restored nor as unresolved.
        if (m->item_type != 0 && !hasItemType)
            continue;
        ++restoredCount;
        if (!sortMessageIds(m).isEmpty())
            withFiles.append(const_cast<_MsgMessage*>(m));
        Entry e;
        // A chosen message's src_rowid is the key that places it among backup rows of close rowid
        // and date.
        e.key = m->src_rowid;
        e.date = m->date;
        e.message = m;
        entries.append(e);
    }
    // When every chosen message was skipped, the run fails before the backup is touched, and the
    // count of messages with unknown chats goes into the error text.
    if (restoredCount == 0)
        fail(tr("IDS_NO_VALID_MESSAGE_RESTORE_TO_IOS_%1_UNKNOWN_CHAT_MSG").arg(unresolvedChatCount));
    mergeSort(entries);

    const int n = int(entries.size());
    for (int i = 1; i <= n; ++i) {
        throwIfCanceled(m_dialog);
        // Progress tops out at 99: with 200 entries, the 100th shows 49.
        ProgressForm::postProgress(m_dialog, QString(), int(qint64(i) * 99 / n), QString());
        const Entry& e = entries.at(i - 1);
        if (e.backupRow >= 0) {
            Sqlite3Row row = backupRows.at(e.backupRow);
            const QString guid = row.val(QStringLiteral("guid")).toString();
            qint64 rowid = work.messageRowidByGuid(guid);
            // A guid not yet in the work copy is inserted without its rowid column (matched
            // without case), so rows take fresh rowids in sorted entry order. The backup's joins
            // are then made for the row, whether new or found.
            if (rowid == 0) {
                for (const QString& name : row.names())
                    if (name.compare(QLatin1String("rowid"), Qt::CaseInsensitive) == 0)
                        row.remove(name);
                rowid = work.insertRow(row, QStringLiteral("message"));
            }
            for (const qint64 chat : chatsOf.value(guid))
                work.joinChatMessage(chat, rowid);
            for (const qint64 attachment : attachmentsOf.value(guid))
                work.joinMessageAttachment(rowid, attachment);
            continue;
        }
        const _MsgMessage* m = e.message;
        qint64 chat = work.chatRowidByGuid(m->msgChat->guid);
        if (chat == 0)
            chat = work.insertChat(*m->msgChat);
        qint64 rowid = work.messageRowidByGuid(m->guid);
        if (rowid == 0) {
            // Only a message that is inserted may add a handle or a chat member.
            const qint64 handle = m->msgHandle ? resolveHandle(work, chat, *m->msgHandle) : 0;
            const qint64 other = m->otherMsgHandle ? resolveHandle(work, chat, *m->otherMsgHandle) : 0;
            rowid = work.insertMessage(*m, handle, other, QString());
            work.joinChatMessage(chat, rowid);
            work.updateChatLast(chat, m->date);
        }
        if (m->msgChat->isGroup() && m->msgHandle)
            work.setLastAddressedHandle(chat, m->msgHandle->id);
        for (const _MsgAttachment* a : sortMessageIds(m)) {
            qint64 attachment = work.attachmentRowidByGuid(a->guid);
            if (attachment == 0)
                attachment = work.insertAttachment(*a);
            work.joinMessageAttachment(rowid, attachment);
        }
    }
    work.endTransaction(true);
    work.close();
}

void IOS6RestoreMessagesThread::updateBackup(BackupFilePlacer& placer, const QString& workPath,
                                             const MsgMessageList& withFiles)
{
    // The work copy replaces the backup's database. Each attachment file then goes in under its
    // device path, the part of filename from the first "Library/" on:
    // ".../Library/SMS/Attachments/a.jpg" becomes "Library/SMS/Attachments/a.jpg".
    placer.replaceFile(workPath, QStringLiteral("HomeDomain"), QStringLiteral("Library/SMS/sms.db"));
    for (const _MsgMessage* m : withFiles) {
        for (const _MsgAttachment* a : sortMessageIds(m)) {
            const int at = a->filename.indexOf(QLatin1String("Library/"));
            // Skips an attachment with no "Library/" in its filename, or with no regular file at
            // its local path.
            if (at < 0 || a->localPath.isEmpty() || !QFileInfo(a->localPath).isFile())
                continue;
            const QString devicePath = a->filename.mid(at);
            if (devicePath.split(QLatin1Char('/')).contains(QStringLiteral("..")))
                continue; // a path that climbs out is no device path
            placer.addFile(a->localPath, QStringLiteral("MediaDomain"), devicePath);
        }
    }
    placer.commit();
}
