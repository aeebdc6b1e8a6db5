#pragma once

#include <MsgMessage.h>

#include <QDir>
#include <QThread>

class ProgressForm;

// Copies chosen messages (of any source) into a local database folder's message database
// through ExportMessagesDb, in message order and in one transaction; messages already there
// are skipped but counted. Reports to the dialog only; an error or a cancel keeps no row and
// no copied file of the run. The records and the dialog belong to the caller, who waits.
class BackupMMSThread : public QThread
{
    Q_OBJECT
public:
    BackupMMSThread(const QDir& folder, const QString& homeMcc, const MsgMessageList& messages, ProgressForm* dialog,
                    QObject* parent = nullptr);
    ~BackupMMSThread() override;

protected:
    void run() override;

private:
    const QDir m_folder;
    const QString m_homeMcc;
    MsgMessageList m_messages;
    ProgressForm* m_dialog;
};
