#pragma once

#include <MsgMessage.h>

#include <QDir>
#include <QThread>

class BackupFilePlacer;
class IOS6MessageDb;
class ProgressForm;

// Merges chosen messages into the message database of an unencrypted iTunes backup folder: a
// work copy beside the cached target database is emptied, refilled with the backup's rows and the
// new messages in merge order, then put into the backup with the new messages' attachment files
// (under "MediaDomain") and a rewritten Manifest.mbdb through BackupFilePlacer, which keeps the
// previous sms.db and manifest under time-suffixed names, undoes every change to the backup folder
// on a failure before the new files are put in place, and leaves a killed run to the next open of
// the backup to finish or undo. Reports to the dialog only; the records, the target database and
// the dialog belong to the caller, who waits for the thread and then reads the counters.
class IOS6RestoreMessagesThread : public QThread
{
    Q_OBJECT
public:
    IOS6RestoreMessagesThread(const QString& homeMcc, const MsgMessageList& messages, IOS6MessageDb* target,
                              const QDir& backupFolder, ProgressForm* dialog, QObject* parent = nullptr);
    ~IOS6RestoreMessagesThread() override;

    int unresolvedChatCount = 0;
    int restoredCount = 0;

protected:
    void run() override;

private:
    void merge(const QString& workPath, MsgMessageList& withFiles);
    void updateBackup(BackupFilePlacer& placer, const QString& workPath, const MsgMessageList& withFiles);

    const QString m_homeMcc;
    const MsgMessageList m_messages;
    IOS6MessageDb* m_target;
    const QDir m_backup;
    ProgressForm* m_dialog;
};
