#pragma once

#include <MsgMessage.h>

#include <QDir>
#include <QThread>

#include <functional>

class IOS6MessageDb;
class ProgressForm;

// Merges chosen messages into the message database of an unencrypted iTunes backup folder: a
// work copy beside the cached target database is emptied, refilled with the backup's rows and the
// new messages in merge order, then put into the backup with the new messages' attachment files
// (under "MediaDomain") and a rewritten Manifest.mbdb. The backup's previous sms.db and manifest
// stay beside them under time-suffixed names. Until the new manifest is in place a failure undoes
// every change to the backup folder. Reports to the dialog only; the records, the target database
// and the dialog belong to the caller, who waits for the thread and then reads the counters.
class IOS6RestoreMessagesThread : public QThread
{
    Q_OBJECT
public:
    IOS6RestoreMessagesThread(const QString& homeMcc, const MsgMessageList& messages, IOS6MessageDb* target,
                              const QDir& backupFolder, ProgressForm* dialog, QObject* parent = nullptr);
    ~IOS6RestoreMessagesThread() override;

    int unresolvedChatCount = 0;
    int restoredCount = 0;

    // Test seam: called after the database and attachments are in the backup, before the manifest.
    static std::function<void()> afterWriteBack;

protected:
    void run() override;

private:
    void merge(const QString& workPath, MsgMessageList& withFiles);
    void updateBackup(const QString& workPath, const MsgMessageList& withFiles);

    const QString m_homeMcc;
    const MsgMessageList m_messages;
    IOS6MessageDb* m_target;
    const QDir m_backup;
    ProgressForm* m_dialog;
};
