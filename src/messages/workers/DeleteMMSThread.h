#pragma once

#include <MsgMessage.h>

#include <QDir>
#include <QThread>

class ProgressForm;

// Deletes chosen messages from a local database folder's message database in one transaction,
// then, after the commit, the files of their attachments that no remaining attachment row maps
// to (by local path, whatever its guid) and that lie inside the folder's "file-relay". An error or a cancel rolls back and deletes no file.
// The folder, the list and the dialog belong to the caller, who waits for the thread.
class DeleteMMSThread : public QThread
{
    Q_OBJECT
public:
    DeleteMMSThread(const QDir* folder, const MsgMessageList* messages, ProgressForm* dialog,
                    QObject* parent = nullptr);

protected:
    void run() override;

private:
    const QDir* m_folder;
    const MsgMessageList* m_messages;
    ProgressForm* m_dialog;
};
