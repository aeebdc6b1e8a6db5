#pragma once

#include <QString>
#include <QThread>

#include <functional>

class AbsLocalDb;
class ProgressForm;

// Deletes chosen records of a local store in one transaction: per record, in order, a look at
// Cancel, a progress report and deleteOne; then, when there was any, afterAll, the statements
// whose work is done once for the whole deletion; then Cancel is turned off, the transaction
// committed and the success text posted. An error or a Cancel rolls the whole transaction back,
// so the store keeps every record and the page's list stays true. The store, the functions and
// the dialog are the caller's, who waits for the thread (runWorker) and leaves the store alone
// meanwhile.
class DeleteRecordsThread : public QThread
{
    Q_OBJECT
public:
    struct Deletion
    {
        int count = 0;
        std::function<void(int index)> deleteOne; // throws on failure
        std::function<void()> afterAll;           // may be empty
    };

    DeleteRecordsThread(AbsLocalDb* store, Deletion deletion, const QString& success, ProgressForm* dialog,
                        QObject* parent = nullptr);

protected:
    void run() override;

private:
    AbsLocalDb* m_store;
    const Deletion m_deletion;
    const QString m_success;
    ProgressForm* m_dialog;
};
