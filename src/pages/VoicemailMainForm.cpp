/*
 * Shows a device's voicemail list and copies chosen voicemails' audio files out of a backup. The
 * constructor builds the list, then loadSource opens the backup for the page's source and sets
 * m_manifest and m_store; reload then fills the model from m_store. When a load fails, m_store
 * stays null and the list stays empty. Exports turn each record's audio reference back into a
 * manifest node and hand the nodes to ExportBKFileThread.
 */
#include "VoicemailMainForm.h"

#include "BackupChecks.h"
#include "BackupManifest.h"
#include "CallHistoryTransfer.h"
#include "DataFolders.h"
#include "ExportBKFileThread.h"
#include "FileDialogs.h"
#include "IOSDevice.h"
#include "IOSMobileBackupThread.h"
#include "IOSVoicemailDb.h"
#include "ItemModelVoicemail.h"
#include "LoadBkThread.h"
#include "MessageBoxes.h"
#include "MyTreeView.h"
#include "ProgressForm.h"
#include "WorkerRun.h"

#include <QCoreApplication>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLocale>
#include <QVBoxLayout>

#include <stdexcept>

const PageKind& VoicemailMainForm::kind()
{
    static const PageKind kind = [] {
        PageKind k;
        k.context = "VoicemailMainForm";
        k.loadedCategory = _IOSDevice::FullBackupMade;
        k.exportTitleKey = "IDS_TITLE_EXPORT_VOICEMAILS";
        k.toolbarExportKey = "IDS_EXPORT_VOICEMAIL";
        k.menuExportKey = "IDS_MI_EXPORT_VOICEMAILS";
        k.transfers = false;
        k.columnShares = {0.3, 0.25, 0.25, 0.2};
        return k;
    }();
    return kind;
}

VoicemailMainForm::VoicemailMainForm(AbsTreeItemModel::_ItemNode* sourceNode, AbsTreeItemModel::_ItemNode* devicesRoot,
                                     QWidget* parent)
    : DataMainForm(kind(), sourceNode, devicesRoot, parent)
{
    QVBoxLayout* rows = buildPageLayout(QStringLiteral("VoicemailMainForm"), QSize(822, 640));
    auto* container = rows->parentWidget();
    m_model = new ItemModelVoicemail(this);
    m_list = createListView(QStringLiteral("listVoicemails"), m_model, 0, container);
    connect(m_list, &QAbstractItemView::doubleClicked, this, &VoicemailMainForm::voicemailDbClick);
    rows->addWidget(m_list);
    rows->addWidget(createCountLabel(container));
    // loadSource must come first: reload reads nothing until a load has set m_store.
    loadSource();
    reload();
}

VoicemailMainForm::~VoicemailMainForm()
{
    // The records point into the manifest: drop them and the reader first.
    m_model->setVoicemails({});
    m_store.reset();
}

void VoicemailMainForm::loadSource()
{
    // Any other source loads nothing, so m_store stays null.
    if (source() == Source::VirtualDevice)
        loadVirtualDevice();
    else if (source() == Source::ConnectedDevice)
        loadConnectedDevice();
}

void VoicemailMainForm::loadVirtualDevice()
{
    _IOSDevice& d = *device();
    // The device record takes this manifest before it is read, so it keeps it even when reading
    // fails below.
    const QSharedPointer<BackupManifest> manifest(new BackupManifest(d.deviceFolder));
    d.backup = manifest;
    try {
        manifest->loadManifestPlist();
        // No password is asked for a virtual device: its audio could not be decrypted.
        if (manifest->info.isEncrypted)
            throw std::runtime_error("The voicemail of this virtual device is in an encrypted backup, which cannot be "
                                     "read without its password.");
        // A false return leaves m_manifest and m_store unset, so the page shows nothing and export
        // does nothing.
        if (!loadBackupIndex(*manifest))
            return;
        // Set only once the index is loaded, so exportVoicemails never copies from a half-read
        // backup.
        m_manifest = manifest;
        // A virtual device's store reads straight from its own folder, not from a cache.
        m_store.reset(new IOSVoicemailDb(manifest.data(), QDir(d.deviceFolder)));
    } catch (const std::exception& e) {
        showExceptionMessage(QString::fromUtf8(e.what()));
    }
}

void VoicemailMainForm::loadConnectedDevice()
{
    _IOSDevice& d = *device();
    // Unlike the call history page, no settings check comes first.
    if (!callstransfer::makeFullBackup(this, d, false))
        return;
    try {
        if (!callstransfer::openFullBackup(d))
            return; // the password cancelled
        const QSharedPointer<BackupManifest> manifest = d.backup;
        ProgressForm dialog(text("IDS_LOADING_VOICEMAIL"), this);
        LoadBkThread worker(manifest.data(), {manifest->voicemailDb}, d.cacheDir(), &dialog);
        if (!runWorker(dialog, worker))
            return;
        m_manifest = manifest;
        // This store reads the voicemail.db that LoadBkThread just copied into the device cache.
        m_store.reset(new IOSVoicemailDb(manifest.data(), d.cacheDir()));
    } catch (const std::exception& e) {
        showExceptionMessage(QString::fromUtf8(e.what()));
    }
}

void VoicemailMainForm::reload()
{
    if (!m_store)
        return;
    try {
        // If getVoicemails throws, setVoicemails is never reached and the model keeps its previous
        // list.
        const QList<_VoicemailRecord> voicemails = m_store->getVoicemails();
        m_model->setVoicemails(voicemails);
        showCount(voicemails.size());
    } catch (const std::exception& e) {
        showExceptionMessage(QString::fromUtf8(e.what()));
    }
}

QList<_VoicemailRecord> VoicemailMainForm::selectedVoicemails() const
{
    QList<_VoicemailRecord> voicemails;
    // With no selection model, no voicemails count as selected.
    if (!m_list->selectionModel())
        return voicemails;
    // Only fully selected rows are listed, each resolved through its column-0 index; rows without
    // a node are skipped.
    for (const QModelIndex& index : m_list->selectionModel()->selectedRows(0))
        if (auto* node = static_cast<ItemModelVoicemail::_VoicemailItemNode*>(m_model->nodeOf(index)))
            voicemails << node->voicemail;
    return voicemails;
}

bool VoicemailMainForm::hasSelectedRecords() const
{
    // Builds the whole selected list only to test it for emptiness.
    return !selectedVoicemails().isEmpty();
}

QList<DataMainForm::Command> VoicemailMainForm::commands(Place place) const
{
    // One export command whatever the source.
    auto* self = const_cast<VoicemailMainForm*>(this);
    // const_cast because commands is const while the lambda calls non-const slots. The command is
    // always enabled.
    const bool toolbar = place == Place::Toolbar;
    return {Command{QStringLiteral(":res/mi_export-sms.png"),
                    text(toolbar ? "IDS_EXPORT_VOICEMAIL" : "IDS_MI_EXPORT_VOICEMAILS"), true,
                    [self, toolbar] { toolbar ? self->miToolbarExport() : self->miExport(); }}};
}

void VoicemailMainForm::exportRecords(Scope scope)
{
    QList<_VoicemailRecord> voicemails = selectedVoicemails();
    // An empty selection falls back to every loaded voicemail only for SelectedOrAll. Under any
    // other scope an empty list goes on, and a folder is still asked for.
    if (voicemails.isEmpty() && scope == Scope::SelectedOrAll)
        voicemails = m_model->voicemails;
    exportVoicemails(voicemails);
}

void VoicemailMainForm::voicemailDbClick(const QModelIndex& index)
{
    // A double-click on any column resolves to the row's column-0 node, so it exports that one
    // voicemail.
    if (auto* node = static_cast<ItemModelVoicemail::_VoicemailItemNode*>(m_model->nodeOf(index.siblingAtColumn(0))))
        exportVoicemails({node->voicemail});
}

void VoicemailMainForm::exportVoicemails(const QList<_VoicemailRecord>& voicemails)
{
    // An empty folder means the dialog was cancelled.
    const QString folder = filedialogs::getExistingDirectory(this, QString(), QDir::home().absolutePath());
    // Without a read backup there is nothing to copy from.
    if (folder.isEmpty() || !isDevicePage() || !m_manifest)
        return;
    QList<_ManifestNode*> nodes;
    for (const _VoicemailRecord& record : voicemails) {
        // The audio reference is a manifest node address held as decimal text. Empty or
        // non-numeric text parses to 0, and then the whole export stops with nothing copied.
        const qint64 address = record.audioNode.toLongLong();
        if (address == 0) {
            const QString which =
                QStringLiteral("'date:%1, sender:%2'")
                    .arg(QLocale::system().toString(record.date, QLocale::ShortFormat), record.sender);
            showExceptionMessage(text("IDS_CAN_NOT_FIND_VOICEMAIL_%1").arg(which));
            return;
        }
        // The address stays valid only while m_manifest keeps alive the manifest the records came
        // from.
        nodes << reinterpret_cast<_ManifestNode*>(quintptr(address));
    }
    ProgressForm dialog(text("IDS_TITLE_EXPORT_VOICEMAILS"), this);
    ExportBKFileThread worker(m_manifest.data(), nodes, QDir(folder), &dialog);
    // On failure or cancel no message is shown here; success reports the worker's count of copied
    // files.
    if (runWorker(dialog, worker))
        showInfoMessage(text("SUC_EXPORT_%1_FILES").arg(worker.copiedFiles()));
}
