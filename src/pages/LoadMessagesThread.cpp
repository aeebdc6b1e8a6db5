#include "LoadMessagesThread.h"

#include <AbsIOSMessageDb.h>
#include <ProgressForm.h>
#include <WorkerRun.h>

#include <QCoreApplication>

LoadMessagesThread::LoadMessagesThread(QSharedPointer<AbsIOSMessageDb> db, MsgStorePtr store, bool descending,
                                       ProgressForm* dialog, QObject* parent)
    : QThread(parent), m_db(std::move(db)), m_store(std::move(store)), m_descending(descending), m_dialog(dialog)
{
}

LoadMessagesThread::~LoadMessagesThread() = default;

void LoadMessagesThread::run()
{
    guardWorkerRun(m_dialog, [this] {
        ProgressForm::postProgress(m_dialog, QCoreApplication::translate("SMSMainForm", "IDS_LOADING_MESSAGES"), 0,
                                   QString());
        m_db->messages(m_store, 0);
        throwIfCanceled(m_dialog);
        QList<_MsgChatGroup> groups = groupChatsByIdentifier(m_store);
        MsgMessageList all;
        all.reserve(m_store->messages.size());
        for (_MsgMessage* m : std::as_const(m_store->messages))
            all.append(m);
        sortMessages(all, m_descending);
        throwIfCanceled(m_dialog);
        m_groups = std::move(groups);
        m_messages = std::move(all);
        ProgressForm::postSucceed(m_dialog, QString());
    });
}
