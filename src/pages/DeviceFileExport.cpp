/*
 * Export helpers for the media pages. chooseFolder asks for a destination and creates it. download
 * runs the device-file download worker over the given entries under a modal progress dialog.
 * showUseITunesNotice adds a tutorial link to a warning.
 */
#include "DeviceFileExport.h"

#include <DataFolders.h>
#include <FileDialogs.h>
#include <FileEntry.h>
#include <IOSDownloadAfcFilesThread.h>
#include <MessageBoxes.h>
#include <ProgressForm.h>
#include <ShellLinks.h>
#include <WorkerRun.h>

#include <QDir>

QString devicefileexport::chooseFolder(QWidget* page)
{
    const QString folder = filedialogs::getExistingDirectory(page, QString(), QDir::home().absolutePath());
    if (folder.isEmpty())
        return {};
    QString reason;
    // On failure, makeFolderPath fills reason, and reason is shown together with the folder in an
    // error box.
    if (!makeFolderPath(folder, &reason)) {
        showExceptionMessage(QStringLiteral("Can not create folder %1. %2").arg(folder, reason));
        return {};
    }
    return folder;
}

void devicefileexport::download(QWidget* page, _IOSDevice* device,
                                const std::vector<std::unique_ptr<_FileEntry>>& entries, const QString& folder,
                                const QString& title)
{
    QList<_FileEntry*> list;
    // The worker gets raw pointers, while entries keeps ownership for as long as the worker runs.
    list.reserve(qsizetype(entries.size()));
    for (const std::unique_ptr<_FileEntry>& entry : entries)
        list.append(entry.get());
    ProgressForm dialog(title, page);
    IOSDownloadAfcFilesThread worker(device, list, QDir(folder), &dialog);
    (void)runWorker(dialog, worker);
}

void devicefileexport::showUseITunesNotice(const QString& text)
{
    const QString link = shelllinks::linkHtml(
        shelllinks::webAddress(QStringLiteral("/tutorial/sync-music-video-photo-from-computer-to-iphone.html")),
        QStringLiteral("Here"));
    showWarningMessage(text + QLatin1Char(' ') + link);
}
