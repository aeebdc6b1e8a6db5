/*
 * Copies a list of messages into the message database of a local folder on a worker thread,
 * reporting to a ProgressForm. The constructor sorts its own copy of the list once. run feeds each
 * message to an ExportMessagesDb between begin and end, checking for a cancel and posting progress
 * before each one.
 */
#include "BackupMMSThread.h"

#include <ExportMessagesDb.h>
#include <MsgHelpers.h>
#include <ProgressForm.h>
#include <WorkerRun.h>

#include <memory>

BackupMMSThread::BackupMMSThread(const QDir& folder, const QString& homeMcc, const MsgMessageList& messages,
                                 ProgressForm* dialog, QObject* parent)
    : QThread(parent), m_folder(folder), m_homeMcc(homeMcc), m_messages(messages), m_dialog(dialog)
{
    sortMessages(m_messages);
}

BackupMMSThread::~BackupMMSThread() = default;

void BackupMMSThread::run()
{
    guardWorkerRun(m_dialog, [this] {
        ProgressForm::postProgress(m_dialog, tr("IDS_BACKING_UP_MESSAGES"), 0, QString());
        // Destroying the exporter without end() drops the transaction and the copied files.
        auto exporter = std::make_unique<ExportMessagesDb>(m_folder, m_homeMcc);
        const int n = int(m_messages.size());
        exporter->begin();
        for (int i = 1; i <= n; ++i) {
            throwIfCanceled(m_dialog);
            // qint64 keeps i*100 from overflowing int; message 3 of 8 shows 37 percent.
            ProgressForm::postProgress(m_dialog, tr("IDS_BACKING_UP_MMS"), int(qint64(i) * 100 / n),
                                       tr("SMS: %1/%2").arg(i).arg(n));
            exporter->exportItem(*m_messages.at(i - 1));
        }
        exporter->end();
        ProgressForm::postSucceed(m_dialog, tr("IDS_SUC_BACKUP_%1_MMS").arg(n));
    });
}
