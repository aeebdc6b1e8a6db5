#include "DeleteRecordsThread.h"

#include "AbsLocalDb.h"
#include "ProgressForm.h"
#include "WorkerRun.h"

#include <exception>
#include <utility>

DeleteRecordsThread::DeleteRecordsThread(AbsLocalDb* store, Deletion deletion, const QString& success,
                                         ProgressForm* dialog, QObject* parent)
    : QThread(parent), m_store(store), m_deletion(std::move(deletion)), m_success(success), m_dialog(dialog)
{
}

void DeleteRecordsThread::run()
{
    guardWorkerRun(m_dialog, [this] {
        const int n = m_deletion.count;
        m_store->beginTran();
        try {
            for (int i = 0; i < n; ++i) {
                throwIfCanceled(m_dialog);
                ProgressForm::postProgress(m_dialog, QString(), int(qint64(i + 1) * 100 / n),
                                           QStringLiteral("%1/%2").arg(i + 1).arg(n));
                m_deletion.deleteOne(i);
            }
            if (n > 0 && m_deletion.afterAll)
                m_deletion.afterAll();
            // A Cancel that came before this point is still honoured: nothing is stored then.
            if (!m_dialog->disableCancel())
                throw 1;
            m_store->endTran(true);
        } catch (...) {
            try {
                m_store->endTran(false);
            } catch (const std::exception&) {
                // The connection is gone; closing it rolled the transaction back. The first
                // failure is the one to report.
            }
            throw;
        }
        ProgressForm::postSucceed(m_dialog, m_success);
    });
}
