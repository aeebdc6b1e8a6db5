#include "BackupRun.h"

#include "AbsLocalDb.h"
#include "ProgressForm.h"

#include <cmath>
#include <exception>

void BackupRun::run(AbsLocalDb& store, ProgressForm* dialog) const
{
    const auto weightOf = [this](int index) { return weight ? weight(index) : 1; };
    int total = 0;
    for (int i = 0; i < count; ++i)
        total += weightOf(i);

    bool begun = false;
    try {
        store.beginTran();
        begun = true;
        int done = 0;
        bool cancelled = false;
        for (int i = 0; i < count; ++i) {
            if (dialog->canceled) {
                cancelled = true;
                break;
            }
            done += weightOf(i);
            // Only empty folders: 0 of 0 is no percentage at all.
            const double percent = total > 0 ? double(done) * 100.0 / double(total) : -1.0;
            ProgressForm::postProgress(dialog, title, int(std::trunc(percent)), text(done, total));
            write(i);
        }
        if (cancelled && !commitOnCancel) {
            store.endTran(false);
            return;
        }
        store.endTran(true);
        begun = false;
        ProgressForm::postSucceed(dialog, success(done));
    } catch (const std::exception& e) {
        if (begun) {
            // A store call that failed inside a transaction of its own leaves it open: unwind
            // every level, so the store is fit for its next user.
            try {
                do
                    store.endTran(false);
                while (store.db.tranDepth() > 0);
            } catch (const std::exception&) {
                // The original error is the one to report.
            }
        }
        ProgressForm::postException(dialog, QString::fromUtf8(e.what()));
    }
}
