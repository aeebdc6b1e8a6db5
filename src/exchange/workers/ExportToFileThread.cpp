/*
 * Exports contacts to one file on the worker thread. run first picks an exporter by the format
 * code; for an unknown code it posts an error and returns. Inside guardWorkerRun it then calls
 * begin, exportItem for each contact and end, posting progress only when the whole percent
 * changes. On any std::exception it marks the exporter failed, calls end to close it while
 * ignoring a second error, and rethrows so guardWorkerRun reports the failure.
 */
#include "ExportToFileThread.h"

#include <CSVExport.h>
#include <DataFolders.h>
#include <ExportFile.h>
#include <HtmlExport.h>
#include <PdfExport.h>
#include <ProgressForm.h>
#include <TxtExport.h>
#include <VCardExport.h>
#include <WorkerRun.h>

#include <QDir>
#include <QFileInfo>

#include <memory>

std::function<void(int)> ExportToFileThread::itemHookForTest;

ExportToFileThread::ExportToFileThread(const QList<pim::_Contact>& contacts, int format, const QString& path,
                                       ProgressForm* dialog, QObject* parent)
    : QThread(parent), m_contacts(contacts), m_format(format), m_path(path), m_dialog(dialog)
{
}

void ExportToFileThread::run()
{
    std::unique_ptr<AbsFormatExport<const pim::_Contact>> exporter;
    QString pageFolder;
    switch (m_format) {
    case 1:
        exporter = std::make_unique<VCardExport>(m_path);
        break;
    case 2:
        exporter = std::make_unique<CSVExport>(m_path, &m_contacts);
        break;
    case 3:
        exporter = std::make_unique<TxtExport>(m_path, &m_contacts);
        break;
    case 4: {
        // The page goes inside a folder of its own name, beside its photos.
        pageFolder = m_path;
        // For HTML the path names both the folder and the page: a path D/N gives pageFolder D/N
        // and the page D/N/N, made absolute.
        m_path = QFileInfo(QDir(m_path).filePath(QFileInfo(m_path).fileName())).absoluteFilePath();
        exporter = std::make_unique<HtmlExport>(m_path);
        break;
    }
    case 5:
        exporter = std::make_unique<PdfExport>(m_path);
        break;
    default:
        ProgressForm::postError(m_dialog, QString());
        return;
    }

    guardWorkerRun(m_dialog, [&] {
        try {
            QString reason;
            // Only the HTML case sets pageFolder, so only that case creates a folder, and it does
            // so before begin.
            if (!pageFolder.isEmpty() && !makeFolderPath(pageFolder, &reason))
                throwCreateFileError(reason);
            exporter->begin();
            const int total = int(m_contacts.size());
            // Starting at -1 makes the first contact always post, since no computed percent is
            // negative.
            int lastPercent = -1;
            int n = 0;
            for (const pim::_Contact& contact : m_contacts) {
                if (itemHookForTest)
                    itemHookForTest(n + 1);
                // A cancel unwinds without end(): destroying the exporter drops its output.
                throwIfCanceled(m_dialog);
                ++n;
                // The whole percent comes from truncation: with 3 contacts the steps post 33, 66
                // and 100.
                const int percent = int(double(n) / total * 100);
                if (percent != lastPercent) {
                    ProgressForm::postProgress(m_dialog, QString(), percent, tr("Contacts:%1/%2").arg(n).arg(total));
                    lastPercent = percent;
                }
                exporter->exportItem(contact);
            }
            exporter->end();
        } catch (const std::exception&) {
            // After a failure end() commits nothing; it only closes.
            exporter->markFailed();
            try {
                exporter->end();
            } catch (const std::exception&) {
            }
            throw;
        }
        ProgressForm::postSucceed(m_dialog, tr("IDS_SUC_EXPORT_%1_CONTACTS_TO_FILE").arg(m_contacts.size()));
    });
}
