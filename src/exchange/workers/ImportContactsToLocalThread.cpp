/*
 * Reads contacts from one file on the worker thread. run picks a reader by the format code; for an
 * unknown code it posts an error and returns. It then loads the file, walks the records with
 * hasNext and next, and keeps in m_contacts only contacts that have a full name. The reader is
 * closed on both the normal and the throwing path before the success report, which carries the
 * skip count only when a record was skipped.
 */
#include "ImportContactsToLocalThread.h"

#include <CSVImport.h>
#include <ProgressForm.h>
#include <VCardImport.h>
#include <WorkerRun.h>

#include <memory>

std::function<void(int)> ImportContactsToLocalThread::itemHookForTest;

ImportContactsToLocalThread::ImportContactsToLocalThread(const QString& path, int format, ProgressForm* dialog,
                                                         QObject* parent)
    : QThread(parent), m_path(path), m_format(format), m_dialog(dialog)
{
}

void ImportContactsToLocalThread::run()
{
    std::unique_ptr<AbsImport> reader;
    switch (m_format) {
    case 1:
        reader = std::make_unique<VCardImport>();
        break;
    case 2:
        reader = std::make_unique<CSVImport>();
        break;
    default:
        ProgressForm::postError(m_dialog, QString());
        return;
    }

    guardWorkerRun(m_dialog, [&] {
        reader->load(m_path);
        int total = 0;
        int skipped = 0;
        try {
            // The reader's count fixes the total shown in the progress line; hasNext, not this
            // total, ends the loop.
            total = reader->count();
            int lastPercent = -1;
            int n = 0;
            while (reader->hasNext()) {
                if (itemHookForTest)
                    itemHookForTest(n + 1);
                throwIfCanceled(m_dialog);
                ++n;
                // The qint64 product keeps n times 100 from overflowing int for very large files.
                const int percent = int(qint64(n) * 100 / total);
                if (percent != lastPercent) {
                    ProgressForm::postProgress(m_dialog, QString(), percent, tr("Contacts:%1/%2").arg(n).arg(total));
                    lastPercent = percent;
                }
                pim::_Contact contact = reader->next();
                if (!contact.fullName.isEmpty())
                    m_contacts.append(std::move(contact));
                else
                    ++skipped;
            }
        } catch (...) {
            reader->close();
            throw;
        }
        reader->close();
        // A record with nothing to name it by is not imported: the final report says so.
        ProgressForm::postSucceed(
            m_dialog, skipped ? tr("IDS_SKIPPED_%1_OF_%2_NAMELESS_CONTACTS").arg(skipped).arg(total) : QString());
    });
}
