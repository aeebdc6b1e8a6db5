#pragma once

#include <QString>

#include <functional>

class AbsLocalDb;
class ProgressForm;

// The run shared by the backup-into-local-database workers, in the worker thread: one transaction
// on the store; per record, in order, a check of the dialog's cancelled flag, a progress report
// (done x 100 / total, cut toward zero; a negative percent, which keeps the bar, when the total is
// 0) and the write; then commit and the success report. A cancel rolls back and reports nothing,
// unless commitOnCancel, which commits what was written and reports success as after the last
// record. A std::exception rolls back, then posts its text as the error. Reports go only through
// the dialog's posters.
struct BackupRun
{
    int count = 0;                        // records handed in
    std::function<int(int index)> weight; // units a record adds to done (default 1)
    std::function<void(int index)> write; // stores one record; throws on failure
    QString title;                        // empty keeps the dialog's title
    std::function<QString(int done, int total)> text;
    std::function<QString(int done)> success;
    bool commitOnCancel = false;

    void run(AbsLocalDb& store, ProgressForm* dialog) const;
};
