// The messages page's actions that stay on this computer, and its tool bar and context menus.

#include "SMSMainForm.h"

#include "BubbleViewMgr.h"

#include <AttachmentExtractThread.h>
#include <BackupMMSThread.h>
#include <DataFolders.h>
#include <DeleteMMSThread.h>
#include <ExportMessagesThread.h>
#include <FileDialogs.h>
#include <IOS6MessageDb.h>
#include <ItemModelMain.h>
#include <ItemModelSMSHandle.h>
#include <ItemModelSms.h>
#include <ItemNodeType.h>
#include <LocalDbSelForm.h>
#include <MMSPrinter.h>
#include <MessageBoxes.h>
#include <MyTreeView.h>
#include <ProgressForm.h>
#include <WorkerRun.h>

#include <QAction>
#include <QCursor>
#include <QDateTime>
#include <QFileInfo>
#include <QMenu>
#include <QRegularExpression>
#include <QSet>

namespace {

// Local time to the second, with only digits and one hyphen, so it can go straight into a file or
// folder name; two calls in the same second give the same text.
QString stamp()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
}

} // namespace

// For text and CSV, "/home/u/mms" with filter 0 becomes "/home/u/mms.txt", and a name that already
// has any suffix is kept as it is, so "a.txt" chosen with CSV stays "a.txt". For PDF and HTML,
// "/home/u/out.pdf" with filter 2 becomes "/home/u/out-pdf".
int messageExportTarget(const QString& chosen, int filterIndex, QString* path)
{
    const QFileInfo info(chosen);
    switch (filterIndex) {
    case 0:
    case 1:
        *path = info.suffix().isEmpty() ? chosen + (filterIndex == 0 ? QStringLiteral(".txt") : QStringLiteral(".csv"))
                                        : chosen;
        return filterIndex;
    case 2:
    case 3: {
        // baseName stops at the first dot, so "/x/a.b.pdf" gives "/x/a" before the ending is
        // added; a name without a suffix is used whole.
        const QString base = info.suffix().isEmpty() ? chosen : info.dir().filePath(info.baseName());
        *path = base + (filterIndex == 2 ? QStringLiteral("-pdf") : QStringLiteral("-html"));
        return filterIndex;
    }
    // This covers any other index, including -1 when the filter text the dialog returned matches
    // none of the list.
    default:
        return -1;
    }
}

// This is zero when the page was built without a devices root, which leaves every transfer action
// disabled.
int SMSMainForm::deviceCount() const
{
    return m_devicesRoot ? m_devicesRoot->countChildren(NODE_IOS_DEVICE) : 0;
}

QList<QAction*> SMSMainForm::toolbarActions()
{
    return menuActions(Menu::Toolbar);
}

// This builds new QAction objects on each call, parented to the page. The same order serves all
// three menus, and m picks the matching text and slot from each three-entry table. So the Menu
// enumerators and every table must stay in the order tool bar, conversation, message.
QList<QAction*> SMSMainForm::menuActions(Menu menu)
{
    const bool device = m_source->type == NODE_IOS_DEVICE;
    const bool local = m_source->type == NODE_LOCALDB;
    const int m = int(menu);
    QList<QAction*> actions;
    // One entry: the icon, the text of each menu (tool bar, conversation, message) and the slots.
    const auto addText = [&](const char* icon, const QString& text, void (SMSMainForm::*target)(), bool enabled) {
        auto* action = new QAction(icon ? QIcon(QString::fromLatin1(icon)) : QIcon(), text, this);
        action->setEnabled(enabled);
        connect(action, &QAction::triggered, this, target);
        actions.append(action);
    };
    // keys[m] and targets[m] come from tables that callers write inline as braced lists, one entry
    // per Menu value.
    const auto add = [&](const char* icon, const char* const(&keys)[3], void (SMSMainForm::*const(&targets)[3])(),
                         bool enabled) { addText(icon, tr(keys[m]), targets[m], enabled); };
    if (device) {
        add(":/res/save-to-database.png",
            {"IDS_MI_BACKUP_TOOLBAR_MMS", "IDS_MI_BACKUP_HANDLE_MMS", "IDS_MI_BACKUP_SEL_MMS"},
            {&SMSMainForm::miToolbarBackup, &SMSMainForm::miBackupHandle, &SMSMainForm::miBackupMMS}, true);
        // A transfer from device to device needs this device and at least one other, hence two.
        add(":/res/i2i.png",
            {"IDS_MI_TRANSFER_TOOLBAR_MMS_I2I", "IDS_MI_TRANSFER_HANDLE_MMS_I2I", "IDS_MI_TRANSFER_SEL_MMS_I2I"},
            {&SMSMainForm::miToolbarI2I, &SMSMainForm::miHandleI2I, &SMSMainForm::miMMSI2I}, deviceCount() >= 2);
    }
    if (local) {
        // Without an icon: the tool bar leaves it out, the menus offer it.
        addText(nullptr, QStringLiteral("Export SMS to iTunes Backup"),
                menu == Menu::Message ? &SMSMainForm::miMMS2Itunes : &SMSMainForm::miHandle2Itunes, true);
        // From a local database, one connected device is enough as a target.
        add(":/res/db2i.png",
            {"IDS_MI_TRANSFER_TOOLBAR_MMS_DB2I", "IDS_MI_TRANSFER_HANDLE_MMS_DB2I", "IDS_MI_TRANSFER_SEL_MMS_DB2I"},
            {&SMSMainForm::miToolbarDB2I, &SMSMainForm::miHandleDB2I, &SMSMainForm::miMMSDB2I}, deviceCount() >= 1);
    }
    add(":/res/extract_meida_files.png",
        {"IDS_MI_EXTRACT_TOOLBAR_MMS_MEDIA_FILES", "IDS_MI_EXTRACT_HANDLE_MMS_MEDIA_FILES",
         "IDS_MI_EXTRACT_SEL_MMS_MEDIA_FILES"},
        {&SMSMainForm::miToolbarExtractMedia, &SMSMainForm::miExtractHandleMedia, &SMSMainForm::miExtractMMSMedia},
        true);
    add(":/res/mi_export-sms.png", {"IDS_MI_EXPORT_TOOLBAR_MMS", "IDS_MI_EXPORT_HANDLE_MMS", "IDS_MI_EXPORT_SEL_MMS"},
        {&SMSMainForm::miToolbarExport, &SMSMainForm::miExportHandle, &SMSMainForm::miExportMMS}, true);
    add(":/res/mi_print.png", {"IDS_MI_PRINT_TOOLBAR_MMS", "IDS_MI_PRINT_HANDLE_MMS", "IDS_MI_PRINT_SEL_MMS"},
        {&SMSMainForm::miToolbarPrint, &SMSMainForm::miPrintHandle, &SMSMainForm::miPrintMMS}, true);
    // Deletion is offered only for local databases; runDelete and deleteAll also refuse any other
    // source.
    if (local) {
        add(":/res/mi_delete.png", {"IDS_MI_DEL_TOOLBAR_MMS", "IDS_MI_DEL_HANDLE_MMS", "IDS_MI_DEL_SEL_MMS"},
            {&SMSMainForm::miToolbarDel, &SMSMainForm::miDelHandle, &SMSMainForm::miDelMMS}, true);
    }
    return actions;
}

void SMSMainForm::handleContextMenu()
{
    if (m_handleList->selectionModel()->selectedRows().isEmpty())
        return;
    // The actions exist only for this menu. exec blocks until the menu closes, so a triggered slot
    // has already run when they are freed below.
    QMenu menu(this);
    menu.addActions(menuActions(Menu::Conversation));
    menu.exec(QCursor::pos());
    qDeleteAll(menu.actions());
}

void SMSMainForm::SMSContextMenu()
{
    if (m_smsList->selectionModel()->selectedRows().isEmpty())
        return;
    // The same create, run and free pattern as the conversation menu, with the message texts and
    // slots.
    QMenu menu(this);
    menu.addActions(menuActions(Menu::Message));
    menu.exec(QCursor::pos());
    qDeleteAll(menu.actions());
}

// The tool bar acts on the selected messages, and only when none are selected on everything listed
// in the message pane.
MsgMessageList SMSMainForm::toolbarMessages() const
{
    const MsgMessageList selected = selectedMessages();
    return selected.isEmpty() ? listedMessages() : selected;
}

void SMSMainForm::miBackupMMS()
{
    backupMessages(selectedMessages());
}
void SMSMainForm::miBackupHandle()
{
    backupMessages(listedMessages());
}
void SMSMainForm::miToolbarBackup()
{
    backupMessages(toolbarMessages());
}
void SMSMainForm::miExtractMMSMedia()
{
    extractMedia(selectedMessages());
}
void SMSMainForm::miExtractHandleMedia()
{
    extractMedia(listedMessages());
}
void SMSMainForm::miToolbarExtractMedia()
{
    extractMedia(toolbarMessages());
}
void SMSMainForm::miPrintMMS()
{
    printMessages(selectedMessages());
}
void SMSMainForm::miPrintHandle()
{
    printMessages(listedMessages());
}
void SMSMainForm::miToolbarPrint()
{
    printMessages(toolbarMessages());
}
void SMSMainForm::miExportMMS()
{
    exportMessages(selectedMessages());
}
void SMSMainForm::miExportHandle()
{
    exportMessages(listedMessages());
}
void SMSMainForm::miToolbarExport()
{
    exportMessages(toolbarMessages());
}

void SMSMainForm::backupMessages(const MsgMessageList& messages)
{
    QString name;
    QString homeMcc;
    if (m_source->type == NODE_IOS_DEVICE) {
        const _IOSDevice& device = static_cast<_IOSDeviceItemNode*>(m_source)->device;
        name = device.deviceName;
        // Runs of characters not allowed in Windows file names are stripped, e.g. "My: phone?"
        // becomes "My phone", suggested as "My phone-backup". A local database page suggests just
        // "-backup" and passes an empty home MCC.
        name.remove(QRegularExpression(QStringLiteral("[\\\\/:*?\"<>|]+")));
        homeMcc = device.mcc;
    }
    LocalDbSelForm chooser(this, name + QStringLiteral("-backup"));
    if (chooser.exec() != QDialog::Accepted)
        return;
    const QDir folder = chooser.selectedDir;
    ProgressForm dialog(tr("IDS_TITLE_BACKUPING_MMS"), this);
    chooser.keepNewWhenSucceeded(dialog);
    BackupMMSThread worker(folder, homeMcc, messages, &dialog);
    // The folder name lets the tree count the new or updated database; it is emitted only when the
    // worker reports success.
    if (runWorker(dialog, worker))
        emit backupFinished(folder.dirName());
}

void SMSMainForm::extractMedia(const MsgMessageList& messages)
{
    const QString chosen = filedialogs::getExistingDirectory(
        this, tr("IDS_TITLE_SEL_OUTPUT_FOLDER_EXTRACT_MEDIA_FILES"), QDir::home().absolutePath());
    if (chosen.isEmpty())
        return;
    // Each extraction gets its own subfolder named after the time stamp inside the chosen folder,
    // so repeated runs do not mix unless two start in the same second.
    const QString target = QDir(chosen).filePath(QStringLiteral("attachments(%1)").arg(stamp()));
    ProgressForm dialog(tr("IDS_TITLE_EXTRACT_MEDIA_FILES"), this);
    AttachmentExtractThread worker(&dialog, messages, target);
    (void)runWorker(dialog, worker);
}

void SMSMainForm::printMessages(const MsgMessageList& messages)
{
    // Printing runs in the GUI thread through MMSPrinter, with no worker or progress dialog.
    MMSPrinter printer(this);
    printer.print(messages);
}

void SMSMainForm::exportMessages(const MsgMessageList& messages)
{
    const QStringList filters{tr("Text Files(*.txt)"), tr("CSV Files(*.csv)"), tr("PDF Files(*.pdf)"),
                              tr("HTML Files(*.html)")};
    // selected starts as the text filter and receives the one the user picked. Its position in
    // filters is the format number that messageExportTarget and the worker expect, so the list
    // order must match.
    QString selected = filters.first();
    const QString chosen = filedialogs::getSaveFileName(this, tr("IDS_SEL_EXPORT_MMS_PATH"),
                                                        QDir::home().filePath(QStringLiteral("mms(%1)").arg(stamp())),
                                                        filters.join(QStringLiteral(";;")), &selected);
    if (chosen.isEmpty())
        return;
    QString path;
    const int format = messageExportTarget(chosen, int(filters.indexOf(selected)), &path);
    if (format < 0)
        return;
    ProgressForm dialog(QString(), this);
    ExportMessagesThread worker(messages, path, format, &dialog);
    (void)runWorker(dialog, worker);
}

bool SMSMainForm::runDelete(const MsgMessageList& messages)
{
    // This returns false without touching anything unless the page's database is an IOS6MessageDb
    // and the source is a local database. Callers then leave the store and panes as they were.
    auto* db = dynamic_cast<IOS6MessageDb*>(m_db.data());
    if (!db || m_source->type != NODE_LOCALDB)
        return false;
    const QDir folder = static_cast<_LocalDbItemNode*>(m_source)->folder;
    ProgressForm dialog(QString(), this);
    DeleteMMSThread worker(&folder, &messages, &dialog);
    return runWorker(dialog, worker);
}

void SMSMainForm::reportLocalDbWrite()
{
    if (m_source->type == NODE_LOCALDB)
        emit backupFinished(static_cast<_LocalDbItemNode*>(m_source)->folder.dirName());
}

// Frees deleted records after every pane that points at them has let them go.
void SMSMainForm::forgetMessages(const MsgMessageList& messages)
{
    emptyMessagePane();
    // A message may sit in more than one chat's map.
    const QSet<_MsgMessage*> gone(messages.cbegin(), messages.cend());
    for (_MsgChat* chat : std::as_const(m_store->chats)) {
        for (auto it = chat->chatMessages.begin(); it != chat->chatMessages.end();)
            it = gone.contains(it.value()) ? chat->chatMessages.erase(it) : std::next(it);
    }
    // The store's map is keyed by rowid, so each freed record is dropped from it before its memory
    // goes.
    for (_MsgMessage* m : gone) {
        m_store->messages.remove(m->rowid);
        delete m;
    }
}

void SMSMainForm::miDelMMS()
{
    const MsgMessageList messages = selectedMessages();
    if (messages.isEmpty() || !askYesNo(tr("IDS_CONFIRM_DEL_SEL_MMS")) || !runDelete(messages))
        return;
    // A persistent index follows the conversation row through model changes and becomes invalid if
    // the row goes away before the queued call runs.
    const QPersistentModelIndex conversation = m_handleList->currentIndex();
    forgetMessages(messages);
    if (conversation.isValid()) {
        // Clearing the current index first makes the later setCurrentIndex a real change, so the
        // selection handler runs again.
        m_handleList->setCurrentIndex(QModelIndex());
        // Selected again once this slot has returned, so its remaining messages are shown.
        QMetaObject::invokeMethod(
            m_handleList,
            [list = m_handleList, conversation] {
                if (conversation.isValid())
                    list->setCurrentIndex(conversation);
            },
            Qt::QueuedConnection);
    } else {
        // With no conversation current, the pane shows every message left in the store.
        MsgMessageList all;
        for (_MsgMessage* m : std::as_const(m_store->messages))
            all.append(m);
        showConversation(all, nullptr);
    }
    reportLocalDbWrite();
}

void SMSMainForm::miDelHandle()
{
    // The conversation shown when the user asked is the one deleted, also when another one is
    // clicked while the box is open.
    const QModelIndex current = m_handleList->currentIndex();
    auto* node = static_cast<ItemModelSMSHandle::_HandleItemNode*>(current.internalPointer());
    if (!current.isValid() || !node)
        return;
    const MsgMessageList messages = listedMessages();
    if (!askYesNo(tr("IDS_CONFIRM_DEL_HANDEL_MMS")) || !runDelete(messages))
        return;
    forgetMessages(messages);
    m_handleList->setCurrentIndex(QModelIndex());
    // The list is copied before the node leaves the model, so the loop needs nothing from the node
    // afterwards.
    const QList<_MsgChat*> chats = node->chats;
    m_handleModel->removeNode(node);
    // Chats are freed only after their messages have left every chat map and the model no longer
    // holds the node.
    for (_MsgChat* chat : chats) {
        m_store->chats.remove(chat->rowid);
        delete chat;
    }
    // As after any full reload, the pane falls back to all remaining messages with no
    // conversation.
    MsgMessageList all;
    for (_MsgMessage* m : std::as_const(m_store->messages))
        all.append(m);
    showConversation(all, nullptr);
    reportLocalDbWrite();
}

void SMSMainForm::miToolbarDel()
{
    // This picks the narrowest scope: selected messages, then the selected conversation, and only
    // when nothing is selected the whole database.
    if (!m_smsList->selectionModel()->selectedRows().isEmpty())
        miDelMMS();
    else if (!m_handleList->selectionModel()->selectedRows().isEmpty())
        miDelHandle();
    else
        deleteAll();
}

void SMSMainForm::deleteAll()
{
    if (m_source->type != NODE_LOCALDB || !askYesNo(tr("IDS_DELETE_ALL_MMS")))
        return;
    const QDir folder = static_cast<_LocalDbItemNode*>(m_source)->folder;
    // The database is closed before its files are removed.
    if (m_db)
        m_db->close();
    removeDirRecursive(folder.filePath(QStringLiteral("file-relay")));
    // Success is judged by whether sms.db is gone after the removal, not by what
    // removeDirRecursive returns.
    if (QFileInfo::exists(folder.filePath(QStringLiteral("file-relay/var/mobile/Library/SMS/sms.db")))) {
        showWarningMessage(tr("IDS_DELETE_ALL_MMS_FAIL"));
        // On failure the lists keep what they showed and the tree is not told.
        return;
    }
    showInfoMessage(tr("IDS_DELETE_ALL_MMS_SUC"));
    // The handle list and message pane are emptied, and the tree is then told that the folder
    // changed.
    m_handleModel->setHandles({});
    emptyMessagePane();
    reportLocalDbWrite();
}
