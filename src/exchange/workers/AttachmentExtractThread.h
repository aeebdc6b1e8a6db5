#pragma once

#include <MsgMessage.h>

#include <QDir>
#include <QStringList>
#include <QThread>

#include <functional>

class ProgressForm;

// Copies the attachment files of messages into one folder (made with its parents when missing),
// each under its device file name made safe and free, dated by its message. Files whose copy on
// this computer is missing, not a regular file or a link are skipped. Reports to the dialog
// exactly once, nothing after a cancel. A failed copy or a cancel removes the copies of this run
// and the folders this run made when they are left empty; what was there before stays. The
// messages and the dialog belong to the caller, who waits for the thread.
class AttachmentExtractThread : public QThread
{
    Q_OBJECT
public:
    AttachmentExtractThread(ProgressForm* dialog, const MsgMessageList& messages, const QString& targetFolder,
                            QObject* parent = nullptr);

    // Tests only: replaces the copy; returns false with ERROR set to fail it.
    using CopyFunction = std::function<bool(const QString& from, const QString& to, QString* error)>;
    static CopyFunction copyForTest;

protected:
    void run() override;

private:
    void extract();
    void removeCreated();

    ProgressForm* m_dialog;
    const MsgMessageList m_messages;
    const QDir m_targetFolder;
    QStringList m_copied;
    QStringList m_createdFolders; // outermost first
};
