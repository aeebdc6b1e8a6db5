#include "LoadMessagesThread.h"

#include <AbsIOSMessageDb.h>
#include <ProgressForm.h>
#include <WorkerRun.h>

#include <QCoreApplication>

std::function<void(qint64)> LoadMessagesThread::rowHookForTest;

namespace {

// SQLite's virtual machine steps between two looks at the flag: a few microseconds of work.
constexpr int kStepsBetweenChecks = 1000;

// For as long as it lives, the database's rows report to the dialog and Cancel stops the read:
// at the next row, and inside a statement that runs long without giving one (a scan of millions
// of rows for a few handles), which then fails as SQLite's "interrupted".
class WatchedRead
{
public:
    WatchedRead(AbsIOSMessageDb& db, ProgressForm* dialog) : m_db(db), m_dialog(dialog)
    {
        db.setRowHook([this](qint64 read, qint64 expected) {
            if (LoadMessagesThread::rowHookForTest)
                LoadMessagesThread::rowHookForTest(read);
            throwIfCanceled(m_dialog);
            report(int(read * 100 / expected));
        });
        sqlite3_progress_handler(
            db.handle, kStepsBetweenChecks,
            [](void* d) { return static_cast<const ProgressForm*>(d)->canceled ? 1 : 0; }, dialog);
    }
    ~WatchedRead()
    {
        m_db.setRowHook({});
        if (m_db.handle)
            sqlite3_progress_handler(m_db.handle, 0, nullptr, nullptr);
    }
    WatchedRead(const WatchedRead&) = delete;
    WatchedRead& operator=(const WatchedRead&) = delete;

    // One report per percent step: millions of rows would otherwise queue a call each.
    void report(int percent)
    {
        if (percent == m_percent)
            return;
        m_percent = percent;
        ProgressForm::postProgress(m_dialog, QString(), percent, QString());
    }

private:
    AbsIOSMessageDb& m_db;
    ProgressForm* m_dialog;
    int m_percent = 0;
};

} // namespace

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
        // Opening a local database may bring it up to date: that runs whole.
        m_db->open();
        {
            WatchedRead watched(*m_db, m_dialog);
            try {
                m_db->messages(m_store, 0);
            } catch (const std::exception&) {
                throwIfCanceled(m_dialog); // the interrupted statement
                throw;
            }
            // The row count was an estimate.
            watched.report(100);
        }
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
