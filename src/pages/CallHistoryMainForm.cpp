/*
 * Shows call records in a list backed by an ICallHistoryDb chosen by the page's source. Local
 * databases and virtual devices use a LocalCallHistoryDb file. A connected device uses an
 * IOSCallHistoryDb over the device cache, which is filled from a full backup. reload copies every
 * call into the model and the count. Selection and scope give the call lists for backup into a new
 * local database, export to text or CSV, transfer to a device and, for local databases, an
 * iTunes-backup command. Deleting works only when the store is a LocalCallHistoryDb.
 */
#include "CallHistoryMainForm.h"

#include "BackupCallsThread.h"
#include "BackupChecks.h"
#include "BackupManifest.h"
#include "CallHistoryTransfer.h"
#include "DataFolders.h"
#include "ExportCallHistoryThread.h"
#include "FileDialogs.h"
#include "IOSCallHistoryDb.h"
#include "IOSDevice.h"
#include "IOSMobileBackupThread.h"
#include "ItemModelCall.h"
#include "ItemModelMain.h"
#include "ItemNodeType.h"
#include "LoadBkThread.h"
#include "LocalCallHistoryDb.h"
#include "MessageBoxes.h"
#include "MyTreeView.h"
#include "ProgressForm.h"
#include "WorkerRun.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLabel>
#include <QVBoxLayout>

#include <stdexcept>

const char CallHistoryMainForm::kItunesExportText[] = "Export Call History to iTunes Backup";

CallHistoryMainForm::CallHistoryMainForm(AbsTreeItemModel::_ItemNode* sourceNode,
                                         AbsTreeItemModel::_ItemNode* devicesRoot, QWidget* parent)
    : DataMainForm(pagekinds::callHistory(), sourceNode, devicesRoot, parent)
{
    QVBoxLayout* rows = buildPageLayout(QStringLiteral("CallHistoryMainForm"), QSize(709, 640));
    auto* container = rows->parentWidget();
    m_model = new ItemModelCall(this);
    m_list = createListView(QStringLiteral("listCalls"), m_model, 0, container);
    rows->addWidget(m_list);
    rows->addWidget(createCountLabel(container));
    loadSource();
}

CallHistoryMainForm::~CallHistoryMainForm() = default;

void CallHistoryMainForm::loadSource()
{
    switch (source()) {
    case Source::LocalDb:
    case Source::VirtualDevice:
        m_store.reset(new LocalCallHistoryDb(storePath()));
        break;
    case Source::ConnectedDevice:
        loadConnectedDevice();
        break;
    case Source::None:
        break;
    }
    // reload does nothing when no store was opened, as for Source::None.
    reload();
}

void CallHistoryMainForm::loadConnectedDevice()
{
    _IOSDevice& d = *device();
    // If makeFullBackup fails, no store is set and the list stays empty.
    if (!callstransfer::makeFullBackup(this, d, true))
        return;
    // What an earlier visit copied, when there is something: nothing else to say after the box.
    const auto showCache = [this, &d] {
        const QDir cache = d.cacheDir();
        // An IOSCallHistoryDb is opened over the cache when either of its two files is already
        // there.
        if (cache.exists(IOSCallHistoryDb::kStoreFileId) || cache.exists(IOSCallHistoryDb::kCallDbFileId))
            m_store.reset(new IOSCallHistoryDb(cache));
    };
    try {
        if (!callstransfer::openFullBackup(d)) {
            showCache(); // the password cancelled
            return;
        }
        ProgressForm dialog(text("IDS_LOADING_CALL_HISTORY"), this);
        LoadBkThread worker(d.backup.data(), callstransfer::callFileRecords(*d.backup), d.cacheDir(), &dialog);
        // The store is replaced only when the worker finishes successfully. Otherwise the previous
        // store, if any, is kept.
        if (runWorker(dialog, worker))
            m_store.reset(new IOSCallHistoryDb(d.cacheDir()));
    } catch (const std::exception& e) {
        showExceptionMessage(QString::fromUtf8(e.what()));
        showCache();
    }
}

void CallHistoryMainForm::reload()
{
    if (!m_store)
        return;
    try {
        // A failing read is reported in a box, and the model keeps its previous calls.
        QList<_CallRecord> calls = m_store->getCalls();
        m_model->setCalls(calls);
        showCount(calls.size());
    } catch (const std::exception& e) {
        showExceptionMessage(QString::fromUtf8(e.what()));
    }
}

QList<_CallRecord> CallHistoryMainForm::selectedCalls() const
{
    QList<_CallRecord> calls;
    if (!m_list->selectionModel())
        return calls;
    // Rows whose node lookup gives null are skipped.
    for (const QModelIndex& index : m_list->selectionModel()->selectedRows(0))
        if (auto* node = static_cast<ItemModelCall::_CallItemNode*>(m_model->nodeOf(index)))
            calls << node->call;
    return calls;
}

QList<_CallRecord> CallHistoryMainForm::allCalls() const
{
    return m_model->calls();
}

QList<_CallRecord> CallHistoryMainForm::callsFor(Scope scope) const
{
    // Unlike the calendar page, the selection is taken first. All calls replace it only when the
    // selection is empty and the scope is SelectedOrAll.
    QList<_CallRecord> calls = selectedCalls();
    if (calls.isEmpty() && scope == Scope::SelectedOrAll)
        calls = allCalls();
    return calls;
}

bool CallHistoryMainForm::hasSelectedRecords() const
{
    return !selectedCalls().isEmpty();
}

QList<DataMainForm::Command> CallHistoryMainForm::commands(Place place) const
{
    QList<Command> list = standardCommands(place);
    if (source() == Source::LocalDb) {
        // commands is const, but the command's action has to call non-const members.
        auto* self = const_cast<CallHistoryMainForm*>(this);
        // No icon, so the main window keeps it off the tool bar: the menu reaches it.
        list.prepend(Command{QString(), QString::fromLatin1(kItunesExportText), true, [self, place] {
                                 // The captured place decides the scope: a run from the tool bar
                                 // exports all calls, and any other place exports the selected
                                 // calls.
                                 if (place == Place::Toolbar)
                                     self->miAll2Itunes();
                                 else
                                     self->mi2Itunes();
                             }});
    }
    return list;
}

void CallHistoryMainForm::mi2Itunes()
{
    exportCallsToItunes(selectedCalls());
}

void CallHistoryMainForm::miAll2Itunes()
{
    exportCallsToItunes(allCalls());
}

void CallHistoryMainForm::backupRecords(Scope scope)
{
    backupCalls(callsFor(scope));
}

void CallHistoryMainForm::exportRecords(Scope scope)
{
    exportCalls(callsFor(scope));
}

void CallHistoryMainForm::transferRecords(Scope scope)
{
    transferCalls(callsFor(scope));
}

void CallHistoryMainForm::backupCalls(const QList<_CallRecord>& calls)
{
    // backupToLocalDb supplies the target file and dialog and receives done. The worker lives in
    // an inner scope, so it is destroyed before target.close().
    backupToLocalDb([&](const QString& targetFile, ProgressForm& dialog) {
        LocalCallHistoryDb target(targetFile);
        bool done = false;
        {
            BackupCallsThread worker(&target, calls, &dialog);
            done = runWorker(dialog, worker);
        }
        target.close();
        return done;
    });
}

void CallHistoryMainForm::exportCalls(const QList<_CallRecord>& calls)
{
    const QString textFilter = text("Text Files(*.txt)");
    const QString csvFilter = text("CSV Files(*.csv)");
    // CSV is preselected. Only the text filter gives ".txt"; anything else gives ".csv".
    QString selected = csvFilter;
    // Like the calendar export, the dialogs of this export have no parent.
    const QString chosen = filedialogs::getSaveFileName(nullptr, QString(), proposedExportPath(),
                                                        textFilter + QStringLiteral(";;") + csvFilter, &selected);
    if (chosen.isEmpty())
        return;
    const QString path =
        withDefaultSuffix(chosen, selected == textFilter ? QStringLiteral(".txt") : QStringLiteral(".csv"));
    // runExport runs the worker under the dialog it passes in. The lambda returns runWorker's
    // result.
    runExport(
        [&](ProgressForm& dialog) {
            ExportCallHistoryThread worker(calls, path, &dialog);
            return runWorker(dialog, worker);
        },
        nullptr);
}

void CallHistoryMainForm::transferCalls(const QList<_CallRecord>& calls)
{
    const _IOSDevice* own = device();
    // The page's own device id is passed, or an empty string when the page has no device.
    callstransfer::transferCalls(this, devicesRoot(), own ? own->uniqueDeviceId : QString(), calls);
}

void CallHistoryMainForm::exportCallsToItunes(const QList<_CallRecord>& calls)
{
    callstransfer::exportCallsToItunes(this, calls);
}

void CallHistoryMainForm::deleteSelectedRecords()
{
    // Only a LocalCallHistoryDb can delete. On an IOSCallHistoryDb store this returns without
    // doing anything.
    auto* store = dynamic_cast<LocalCallHistoryDb*>(m_store.data());
    if (!store)
        return;
    const QList<_CallRecord> calls = selectedCalls();
    // Each call is deleted by its id, narrowed to int. No final step follows, so the third part is
    // empty.
    deleteRecords(*store, {int(calls.size()), [store, calls](int i) { store->deleteCall(int(calls.at(i).id)); }, {}});
}

void CallHistoryMainForm::deleteAllRecords()
{
    auto* store = dynamic_cast<LocalCallHistoryDb*>(m_store.data());
    if (!store)
        return;
    // removeFile runs only through the callback that deleteWholeStore runs.
    deleteWholeStore([store] { store->removeFile(); });
}
