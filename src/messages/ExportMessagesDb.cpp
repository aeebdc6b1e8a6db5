/*
 * Merges each message into the folder's message database inside one transaction, looking up its
 * chat, handles, message row and attachments before inserting, so a record already stored only
 * gains the links it lacks. begin() notes whether the database file existed and opens the
 * transaction; exportItem() then runs once per message; end() syncs the copied files and the
 * folders made for them, then commits. Until end() marks the run committed, every copied file and
 * made folder stays listed, so the destructor can remove them, and the database file too when
 * begin() found none.
 */
#include "ExportMessagesDb.h"
#include "MsgHelpers.h"

#include <WholeFile.h>

#include <QFile>
#include <QFileInfo>
#include <QtDebug>

#include <algorithm>
#include <stdexcept>

namespace {
// exportItem() skips every message whose chat rowid is at or below this value.
constexpr qint64 kPlaceholderChat = -2047483647;
}

ExportMessagesDb::ExportMessagesDb(const QDir& folder, const QString& homeMcc) : db(folder, homeMcc, true) {}

ExportMessagesDb::~ExportMessagesDb()
{
    // Only an uncommitted run is undone. Closing first drops the open transaction, so no row
    // survives. The database file and its journal are removed only when this run created them, so
    // an existing database is kept.
    if (!committed) {
        db.close(); // drops the open transaction
        discardCopies();
        if (createdDb) {
            QFile::remove(db.dbPath);
            QFile::remove(db.dbPath + QStringLiteral("-journal"));
        }
    }
}

void ExportMessagesDb::begin()
{
    // Read before the transaction opens, so it reflects the folder as it was before this run.
    createdDb = !QFileInfo::exists(db.dbPath);
    db.beginTransaction();
}

void ExportMessagesDb::end()
{
    // The copies and the folders made for them, not the whole disk, before the rows naming them.
    if (!copied.isEmpty())
        syncFiles(createdDirs + copied);
    // committed is set only after the commit returns; if endTransaction() throws, the destructor
    // still discards the copies.
    db.endTransaction(true);
    committed = true;
    db.close();
}

void ExportMessagesDb::discardCopies()
{
    // A failed removal is only logged, so the remaining files and folders are still tried.
    for (const QString& file : std::as_const(copied))
        if (!QFile::remove(file))
            qWarning().noquote() << QStringLiteral("ExportMessagesDb, can not remove %1.").arg(file);
    // Children go before parents because rmdir removes only an empty folder; a folder that
    // something else has since filled stays.
    for (auto it = createdDirs.crbegin(); it != createdDirs.crend(); ++it)
        QDir().rmdir(*it);
    copied.clear();
    createdDirs.clear();
}

qint64 ExportMessagesDb::linkHandle(qint64 chat, const _MsgHandle& handle)
{
    // 0 means the handle is not stored yet, so each handle is inserted once per database.
    qint64 row = db.handleRowid(handle);
    if (row == 0) {
        row = db.insertHandle(handle);
    } else if (!handle._ct_name.isEmpty() && !namedHandles.contains(row)) {
        // A name stored by an earlier run that found none (or an older one) is corrected, once
        // per handle and run.
        db.updateHandleContact(row, handle);
        namedHandles.insert(row);
    }
    // The join is added only when absent, so repeated exports do not duplicate it.
    if (!db.hasChatHandle(chat, row))
        db.joinChatHandle(chat, row);
    return row;
}

void ExportMessagesDb::exportItem(const _MsgMessage& message)
{
    // When db.hasItemType() is false, a message with a nonzero item_type is dropped.
    if (message.item_type != 0 && !db.hasItemType())
        return;
    const _MsgChat* chat = message.msgChat;
    if (!chat) {
        qDebug().noquote() << QStringLiteral("IOS6RestoreMessagesThread skip message with empty chat.");
        return;
    }
    if (chat->rowid <= kPlaceholderChat) {
        qDebug().noquote() << QStringLiteral("IOS6RestoreMessagesThread skip message with unknown chat.");
        return;
    }
    // Chats are matched by guid; 0 means none, and the newly inserted rowid is then used for every
    // join below.
    qint64 chatRow = db.chatRowidByGuid(chat->guid);
    if (chatRow == 0)
        chatRow = db.insertChat(*chat);
    const qint64 handleRow = message.msgHandle ? linkHandle(chatRow, *message.msgHandle) : 0;

    // Duplicates are found first by logic hash, then by guid. Only a message that neither finds is
    // inserted, joined to its chat and allowed to advance the chat's last date; its other handle
    // is linked only then.
    const QString logicHash = msgLogicHash(&message);
    qint64 messageRow = db.messageRowidByLogicHash(logicHash);
    if (messageRow == 0)
        messageRow = db.messageRowidByGuid(message.guid);
    if (messageRow == 0) {
        const qint64 otherRow = message.otherMsgHandle ? linkHandle(chatRow, *message.otherMsgHandle) : 0;
        messageRow = db.insertMessage(message, handleRow, otherRow, logicHash);
        db.joinChatMessage(chatRow, messageRow);
        db.updateChatLast(chatRow, message.date);
    }
    // Runs for new and already stored messages alike, in chats with more than one handle.
    if (chat->chatHandles.size() > 1 && message.msgHandle)
        db.setLastAddressedHandle(chatRow, message.msgHandle->id);

    // Copied and sorted with rowidLessThan, so the joins happen in the same order whatever the
    // container's iteration order.
    QList<_MsgAttachment*> attachments(message.msgAttachments.cbegin(), message.msgAttachments.cend());
    std::stable_sort(attachments.begin(), attachments.end(), rowidLessThan);
    for (const _MsgAttachment* a : std::as_const(attachments)) {
        // The copy comes first. If it throws, the remaining attachments of this message get no
        // joins.
        copyAttachment(*a);
        qint64 attachmentRow = db.attachmentRowidByGuid(a->guid);
        if (attachmentRow == 0)
            attachmentRow = db.insertAttachment(*a);
        db.joinMessageAttachment(messageRow, attachmentRow);
    }
}

void ExportMessagesDb::copyAttachment(const _MsgAttachment& attachment)
{
    const QFileInfo source(attachment.localPath);
    // Only an existing regular file is copied; an empty path or a missing file still gets its row.
    if (attachment.localPath.isEmpty() || !source.isFile())
        return;
    // A name that would leave file-relay gets no copy; its row is still written.
    const QString destination = attachmentLocalPath(db.fileRelayDir, attachment.filename);
    // A file already at the destination is never overwritten and is not listed in copied, so
    // discardCopies() leaves it alone.
    if (destination.isEmpty() || QFileInfo::exists(destination))
        return;
    QStringList missing;
    // Walks up from the destination's folder until one exists, prepending each missing folder, so
    // parents come first. For a/b/c with only a present, missing is a/b, then a/b/c.
    for (QDir dir = QFileInfo(destination).dir(); !dir.exists(); dir = QDir(QFileInfo(dir.absolutePath()).path()))
        missing.prepend(dir.absolutePath());
    for (const QString& dir : std::as_const(missing)) {
        // Each folder is listed as soon as it is made, so a later failure still leaves it for
        // discardCopies().
        if (!QDir().mkdir(dir))
            throw std::runtime_error(QStringLiteral("can not create %1.").arg(dir).toStdString());
        createdDirs.append(dir);
    }
    try {
        // Synced all together, before the rows naming them commit (end()).
        copyWholeFile(attachment.localPath, destination, CopySync::Deferred);
    } catch (const std::exception& e) {
        throw std::runtime_error(QStringLiteral("can not copy %1 to %2. %3")
                                     .arg(attachment.localPath, destination, QString::fromUtf8(e.what()))
                                     .toStdString());
    }
    // Listed only after the whole copy succeeds.
    copied.append(destination);
}
