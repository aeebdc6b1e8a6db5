/*
 * Shows a device's voice memos in a three-column list and exports their files. Construction builds
 * the widgets, then reads the memo database. A virtual device is read straight from the copy in
 * its folder. A connected one gets "/Recordings/Recordings.db" copied into its cache folder off
 * the GUI thread and read there. The model holds the records in row order, so selection,
 * double-click and export map view rows straight to m_model->recordings. Exports turn each memo
 * path into a file entry and hand them to the shared device-file download, with a folder the user
 * picks.
 */
#include "RecordingMainForm.h"

#include "DeviceFileExport.h"

#include <AfcClient.h>
#include <AfcFileCopy.h>
#include <FileDialogs.h>
#include <FileEntry.h>
#include <IOSDevice.h>
#include <IOSRecordingDb.h>
#include <ItemModelMain.h>
#include <ItemModelRecording.h>
#include <ItemNodeType.h>
#include <MessageBoxes.h>
#include <MyTreeView.h>
#include <OffGuiThread.h>
#include <PageTable.h>
#include <StyleSheet.h>

#include <QAction>
#include <QCursor>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <exception>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {
// MediaDomain "Media/Recordings/Recordings.db" under its backup file name.
const char kVirtualRecordingsDb[] = "303e04f2a5b473c5ca2127d65365db4c3e055c05";
} // namespace

RecordingMainForm::RecordingMainForm(AbsTreeItemModel::_ItemNode* source, _RootDeviceItemNode* devicesRoot,
                                     QWidget* parent)
    : AbsMainForm(parent), m_source(source), m_devicesRoot(devicesRoot), m_model(new ItemModelRecording(this))
{
    // The widgets must exist first, since loading writes into the model and the count label.
    buildWidgets();
    loadRecordings();
}

RecordingMainForm::~RecordingMainForm()
{
    // Detaches the model from the view before the child widgets are destroyed.
    m_list->setModel(nullptr);
}

void RecordingMainForm::buildWidgets()
{
    resize(816, 640);
    auto* outer = new QVBoxLayout(this);
    outer->setObjectName(QStringLiteral("verticalLayout_2"));
    outer->setSpacing(0);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* widget = new QWidget(this);
    widget->setObjectName(QStringLiteral("widget"));
    outer->addWidget(widget);
    auto* inner = new QVBoxLayout(widget);
    inner->setObjectName(QStringLiteral("verticalLayout"));
    inner->setSpacing(0);
    inner->setContentsMargins(0, 0, 0, 0);
    m_list = new MyTreeView(widget);
    m_list->setObjectName(QStringLiteral("listRecordings"));
    m_list->setStyleSheet(QStringLiteral("border:none;"));
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setIndentation(0);
    // With the last section not stretched, resizeEvent alone sets the widths of all three columns.
    m_list->header()->setStretchLastSection(false);
    inner->addWidget(m_list);
    m_count = new QLabel(widget);
    m_count->setObjectName(QStringLiteral("lbCount"));
    m_count->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_count->setText(tr("Total: 0"));
    inner->addWidget(m_count);
    setWindowTitle(tr("Form"));
    setStyleSheet(loadStyleSheet());
    connect(m_list, &QAbstractItemView::doubleClicked, this, &RecordingMainForm::recordingDoubleClicked);
    connect(m_list, &MyTreeView::createContextMenu, this, &RecordingMainForm::contextMenu);
    m_list->setModel(m_model);
}

_IOSDevice* RecordingMainForm::device() const
{
    // Only a device node has a device; any other node leaves the page empty.
    if (!m_source || m_source->type != NODE_IOS_DEVICE)
        return nullptr;
    return &static_cast<_IOSDeviceItemNode*>(m_source)->device;
}

void RecordingMainForm::loadRecordings()
{
    _IOSDevice* source = device();
    if (!source)
        return;
    try {
        QList<_RecordingRecord> recordings;
        // A non-empty device folder marks a virtual device: its copy is read in place, with no AFC
        // connection.
        if (!source->deviceFolder.isEmpty()) {
            m_db = QSharedPointer<IOSRecordingDb>::create(
                QDir(source->deviceFolder).filePath(QString::fromLatin1(kVirtualRecordingsDb)));
            recordings = m_db->getRecordings();
        } else {
            // The lambda captures the handle, cache folder, local path and recordings by reference
            // and runs off the GUI thread.
            void* handle = source->device;
            const QDir cache = source->cacheDir();
            const QString local = cache.filePath(QStringLiteral("Recordings.db"));
            QSharedPointer<IRecordingDb> db = QSharedPointer<IOSRecordingDb>::create(local);
            runOffGuiThread([&] {
                // The cache folder is made on first use; failing to make it aborts the load with a
                // message.
                if (!cache.exists() && !QDir().mkpath(cache.absolutePath()))
                    throw std::runtime_error(
                        QStringLiteral("Can not create folder %1.").arg(cache.absolutePath()).toUtf8().toStdString());
                AfcClient client(handle);
                client.open();
                const bool copied = downloadSqliteFile(client, QStringLiteral("/Recordings/Recordings.db"), local);
                // The client is closed as soon as the copy ends, before the result is checked.
                client.close();
                if (!copied)
                    throw std::runtime_error("can not load /Recordings/Recordings.db.");
                // The read also runs off the GUI thread, right after a successful copy.
                recordings = db->getRecordings();
            });
            // m_db is set only after both the copy and the read succeeded.
            m_db = db;
        }
        // Any exception above skips these lines, so the model and count keep what they held.
        m_model->setRecordings(recordings);
        m_count->setText(tr("Total:%1").arg(recordings.size()));
    } catch (const std::exception& e) {
        showExceptionMessage(QString::fromUtf8(e.what()));
    }
}

QList<_RecordingRecord> RecordingMainForm::selectedRecordings() const
{
    QList<_RecordingRecord> recordings;
    // Rows at or beyond the model's list size are skipped; selection order is kept.
    for (const QModelIndex& index : m_list->selectionModel()->selectedRows(0))
        if (index.row() < m_model->recordings.size())
            recordings.append(m_model->recordings.at(index.row()));
    return recordings;
}

void RecordingMainForm::exportRecordings(const QList<_RecordingRecord>& recordings)
{
    const QString folder = filedialogs::getExistingDirectory(this, QString(), QDir::home().absolutePath());
    // A cancelled folder dialog or a page without a device ends here, before any entry is built.
    if (folder.isEmpty() || !device())
        return;
    std::vector<std::unique_ptr<_FileEntry>> entries;
    for (const _RecordingRecord& recording : recordings) {
        // A memo without a path has no file to copy.
        if (!recording.path.isEmpty())
            entries.push_back(
                std::make_unique<_FileEntry>(nullptr, false, recording.path, QString(), false, true, false, QString()));
    }
    devicefileexport::download(this, device(), entries, folder, tr("IDS_TITLE_EXPORT_RECORDINGS"));
}

void RecordingMainForm::recordingDoubleClicked(const QModelIndex& index)
{
    // A double-click exports just that memo, after the same folder prompt.
    if (index.isValid() && index.row() < m_model->recordings.size())
        exportRecordings({m_model->recordings.at(index.row())});
}

void RecordingMainForm::contextMenu()
{
    // No menu opens without a selection, since its only action exports the selection.
    if (m_list->selectionModel()->selectedRows(0).isEmpty())
        return;
    QMenu menu(this);
    menu.addAction(QIcon(QStringLiteral(":res/mi_export-sms.png")), tr("IDS_MI_EXPORT_RECORDINGS"), this,
                   &RecordingMainForm::miExport);
    menu.exec(QCursor::pos());
}

void RecordingMainForm::miExport()
{
    exportRecordings(selectedRecordings());
}

void RecordingMainForm::miToolbarExport()
{
    const QList<_RecordingRecord> selected = selectedRecordings();
    // With nothing selected, the toolbar exports every listed memo.
    exportRecordings(selected.isEmpty() ? m_model->recordings : selected);
}

QList<QAction*> RecordingMainForm::toolbarActions()
{
    // A new action, parented to the page, is made at each call.
    auto* action = new QAction(QIcon(QStringLiteral(":res/mi_export-sms.png")), tr("IDS_EXPORT_RECORDINGS"), this);
    connect(action, &QAction::triggered, this, &RecordingMainForm::miToolbarExport);
    return {action};
}

void RecordingMainForm::resizeEvent(QResizeEvent* event)
{
    AbsMainForm::resizeEvent(event);
    // 23 pixels are kept back before sharing. For example, width 823 gives 800, so the columns get
    // 320, 320 and 160.
    const double width = event->size().width() - 23;
    const double shares[] = {0.4, 0.4, 0.2};
    for (int column = 0; column < 3; ++column)
        m_list->header()->resizeSection(column, int(width * shares[column]));
}

void pages::registerRecordingPage()
{
    PageEntry entry;
    entry.create = [](AbsTreeItemModel::_ItemNode* node, _RootDeviceItemNode* devicesRoot,
                      QWidget* window) -> AbsMainForm* {
        // Built for the node's parent, the device node.
        return new RecordingMainForm(node->parent, devicesRoot, window);
    };
    pagetable::setEntry(NODE_RECORDINGS, entry);
}
