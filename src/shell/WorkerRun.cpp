#include "WorkerRun.h"

#include "ProgressForm.h"

#include <QThread>
#include <exception>

bool runWorker(ProgressForm& dialog, QThread& worker)
{
    worker.start();
    const int result = dialog.exec();
    worker.wait();
    return result == QDialog::Accepted && !dialog.canceled;
}

void guardWorkerRun(ProgressForm* dialog, const std::function<void()>& body)
{
    try {
        body();
    } catch (const std::exception& e) {
        ProgressForm::postException(dialog, QString::fromUtf8(e.what()));
    } catch (int) {
        // A cancelled step unwinding: the dialog is already closed.
    }
}

void throwIfCanceled(const ProgressForm* dialog)
{
    if (dialog->canceled)
        throw 1;
}
