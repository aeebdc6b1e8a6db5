// The local database commands of the main window: counting, deleting, importing an iTunes backup
// into a new or an existing local database, and the update check's offer and page.
#include "MainWindow.h"

#include "DataFolders.h"
#include "ItemModelMain.h"
#include "LocalDbFolders.h"
#include "LocalDbNames.h"
#include "LocalDbSelForm.h"
#include "LocalDbWriteLock.h"
#include "MessageBoxes.h"
#include "MyTreeView.h"
#include "ProgressForm.h"
#include "ShellLinks.h"
#include "UpdateCheck.h"
#include "WorkerRun.h"

#include <BackupChecks.h>
#include <BackupManifest.h>
#include <IOS6MessageDb.h>
#include <ITunesCacheSMSThread.h>
#include <ImportItunesBackupThread.h>
#include <LoadItunesBackupDlg.h>
#include <LocalBookmarkDb.h>
#include <LocalCalendarsDb.h>
#include <LocalCallHistoryDb.h>
#include <LocalContactsDb.h>
#include <LocalDbCombineRule.h>
#include <LocalNotesDb.h>
#include <LocalPlaylistDb.h>
#include <PasscodeDlg.h>

#include <QFileInfo>
#include <QPointer>

#include <exception>

namespace {

qint64 messageCount(const QDir& folder)
{
    try {
        IOS6MessageDb db(folder, QString(), true);
        return db.messageCount();
    } catch (const std::exception& e) {
        qWarning("Cannot count the messages of %s: %s", qUtf8Printable(folder.absolutePath()), e.what());
        return 0;
    }
}

std::array<qint64, _LocalDbItemNode::CountCount> countStores(const QDir& folder)
{
    const auto file = [&folder](const char* name) { return folder.absoluteFilePath(QString::fromLatin1(name)); };
    std::array<qint64, _LocalDbItemNode::CountCount> counts{};
    counts[_LocalDbItemNode::Messages] = messageCount(folder);
    counts[_LocalDbItemNode::Contacts] =
        LocalContactsDb(file("contacts.db"), QSharedPointer<AbsContactCombineRule>(new LocalDbCombineRule)).count();
    counts[_LocalDbItemNode::CalendarEvents] = LocalCalendarsDb(file("calendars.db")).count();
    counts[_LocalDbItemNode::Notes] = LocalNotesDb(file("notes.db")).count();
    counts[_LocalDbItemNode::Bookmarks] = LocalBookmarkDb(file("bookmarks.db")).count();
    counts[_LocalDbItemNode::Calls] = LocalCallHistoryDb(file("calls.db")).count();
    counts[_LocalDbItemNode::Playlists] = LocalPlaylistDb(file("playlists.db")).count();
    return counts;
}

} // namespace

void MainWindow::onBackupFinished(const QString& folderName)
{
    // The page that wrote has read its store again. Another page of that database, one the user
    // went to while the write ran, was built before it and is built again.
    const QPointer<QObject> writer = sender();
    deliver([this, folderName, writer] {
        if (const _LocalDbItemNode* node = updateLocalDbCounts(folderName);
            node && pageReadsFrom(node) && m_page != writer.data())
            showPageForCurrentNode();
    });
}

void MainWindow::importFinished(const QString& folderName)
{
    deliver([this, folderName] {
        // A page of this database was read before the import: it is built again from the store.
        if (const _LocalDbItemNode* node = updateLocalDbCounts(folderName); node && pageReadsFrom(node))
            showPageForCurrentNode();
    });
}

_LocalDbItemNode* MainWindow::updateLocalDbCounts(const QString& name)
{
    // Folder names differ in letter case on this system: only the exact name is the same database.
    _LocalDbItemNode* node = nullptr;
    for (AbsTreeItemModel::_ItemNode* child : m_model->rootLocalDb()->children) {
        auto* db = static_cast<_LocalDbItemNode*>(child);
        if (child->type == NODE_LOCALDB && db->folder.dirName() == name) {
            node = db;
            break;
        }
    }
    // A listed database is counted where it is listed, whatever its name holds.
    const QString path = node ? node->folder.absolutePath() : localdbnames::listedFolder(name);
    if (path.isEmpty()) {
        qWarning("No local database \"%s\"", qUtf8Printable(name));
        return nullptr;
    }
    // An unfinished database (a new one its failed command could not remove) is listed nowhere, as
    // the chooser does not offer it: the next start, or a new database of its name, removes it.
    if (!node && !localdbfolders::isWhole(path)) {
        qWarning("The local database \"%s\" is unfinished: not listed", qUtf8Printable(name));
        return nullptr;
    }
    const QDir folder(path);
    const auto counts = countStores(folder);
    if (node)
        node->counts = counts;
    else
        node = m_model->addLocalDb(folder, counts);
    // Categories shown already are recaptioned in place, so a page reading from one stays.
    m_model->addLocalDbCategories(node);
    return node;
}

void MainWindow::miRemoveLocalDb()
{
    AbsTreeItemModel::_ItemNode* current = m_model->nodeOf(m_tree->currentIndex());
    if (!current || current->type != NODE_LOCALDB)
        return;
    auto* node = static_cast<_LocalDbItemNode*>(current);
    if (!askYesNo(tr("IDS_CONFIRM_REMOVE_LOCAL_DB")))
        return;
    // Nothing may read the folder while it goes.
    showStartPage();
    m_nodeActions = contextActionsFor(NODE_LOCALDB);
    const QString path = node->folder.absolutePath();
    removeDirRecursive(path);
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) {
        showErrorMessage(tr("IDS_CANT_DEL_LOCAL_DB"));
        return;
    }
    showInfoMessage(tr("IDS_REMOVE_LOCALDB_SUC"));
    releaseNode(node);
}

QSharedPointer<BackupManifest> MainWindow::chooseBackup()
{
    LoadItunesBackupDlg chooser(this);
    if (chooser.exec() != QDialog::Accepted || !chooser.selectedBackup)
        return {};
    QSharedPointer<BackupManifest> backup = chooser.selectedBackup;
    if (backup->info.isEncrypted) {
        PasscodeDlg password(backup.data(), this);
        if (password.exec() != QDialog::Accepted)
            return {};
    }
    try {
        if (!loadBackupIndex(*backup))
            return {};
    } catch (const std::exception& e) {
        showExceptionMessage(QString::fromUtf8(e.what()));
        return {};
    }
    return backup;
}

bool MainWindow::importBackup(BackupManifest* backup, const QDir& folder, LocalDbSelForm* chooser)
{
    ProgressForm progress(tr("IMPORTING_ITUNES_BACKUP"), this);
    // A new database is whole once the import has stored its last kind and said so, before its
    // box waits for the user.
    if (chooser)
        chooser->keepNewWhenSucceeded(progress);
    ImportItunesBackupThread import(backup, folder, &progress);
    // The import reads messages only from this cache, in its own folder, which no other import
    // of the backup touches; a backup with neither a message folder nor a message database would
    // fail the cache step and with it every other kind, so it goes straight to the import.
    if (ITunesCacheSMSThread::holdsMessages(*backup)) {
        ProgressForm cacheProgress(QString(), this);
        ITunesCacheSMSThread cache(backup, import.cacheDir(), &cacheProgress);
        if (!runWorker(cacheProgress, cache))
            return false;
    }
    return runWorker(progress, import);
}

void MainWindow::loadItunesBackup()
{
    const QSharedPointer<BackupManifest> backup = chooseBackup();
    if (!backup)
        return;
    // A new database is marked before its folder is made and counts as made once the import has
    // reported success; a program ended before leaves the mark, and the next start removes it whole.
    LocalDbSelForm chooser(this, localdbnames::proposedName(backup->info.deviceName));
    if (chooser.exec() != QDialog::Accepted)
        return;
    const QDir folder = chooser.selectedDir;
    // A database this command made and did not complete goes whole, with what its finished steps
    // stored: it is neither listed nor left on disk.
    if (!importBackup(backup.data(), folder, &chooser) && chooser.createdDir && chooser.newDbMark.removeDatabase())
        return;
    importFinished(folder.dirName());
}

void MainWindow::loadItunesBackupToLocalDb()
{
    AbsTreeItemModel::_ItemNode* current = m_model->nodeOf(m_tree->currentIndex());
    if (!current || current->type != NODE_LOCALDB)
        return;
    const QDir folder = static_cast<_LocalDbItemNode*>(current)->folder;
    // One command writes into a database at a time, also across running copies of the program.
    LocalDbWriteLock writing;
    QString why;
    if (!writing.lock(folder.absolutePath(), &why)) {
        showWarningMessage(plainTextToHtml(why));
        return;
    }
    const QSharedPointer<BackupManifest> backup = chooseBackup();
    if (!backup)
        return;
    (void)importBackup(backup.data(), folder);
    // Also after a failure: the kinds imported before it stay and are shown.
    importFinished(folder.dirName());
}

void MainWindow::miCheckForUpdate()
{
    const QString address = shelllinks::webAddress(UpdateCheck::pathAndQuery(false));
    if (!address.isEmpty())
        shellOpen(address);
}

void MainWindow::offerUpdate(const QString& address)
{
    // The question is the program's own, not a translated text.
    if (!askYesNo(QStringLiteral("A new version of %1 is available. Would you like to download it now?")
                      .arg(productTitle().toHtmlEscaped())))
        return;
    shellOpen(address);
    close();
}
