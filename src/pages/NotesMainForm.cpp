/*
 * Lists the notes of a device or local database on the shared data page, set up by the notes
 * PageKind. The constructor lays out the list, opens a LocalNotesDb at storePath() when the page
 * has a source, loads the device cache for a connected device and then calls reload(), which
 * refills the model from the store. Backup, export and transfer turn a Scope into records through
 * notesFor and hand them to the NoteWorkers form of the recordworkers templates. Deletes go
 * through DataMainForm with callbacks on the store.
 */
#include "NotesMainForm.h"

#include "DataFolders.h"
#include "FileDialogs.h"
#include "ItemModelMain.h"
#include "ItemNodeType.h"
#include "KindWorkers.h"
#include "MessageBoxes.h"
#include "MyTreeView.h"
#include "NotesExport.h"
#include "PageTable.h"
#include "RecordWorkers.h"

#include <QLabel>
#include <QSaveFile>
#include <QVBoxLayout>

NotesMainForm::NotesMainForm(AbsTreeItemModel::_ItemNode* sourceNode, AbsTreeItemModel::_ItemNode* devicesRoot,
                             QWidget* parent)
    : DataMainForm(pagekinds::notes(), sourceNode, devicesRoot, parent)
{
    QVBoxLayout* rows = buildPageLayout(QStringLiteral("NotesMainForm"), QSize(881, 640));
    m_list = createListView(QStringLiteral("listNotes"), &m_model, 0, rows->parentWidget());
    rows->addWidget(m_list);
    rows->addWidget(createCountLabel(rows->parentWidget()));
    connect(m_list, &QAbstractItemView::doubleClicked, this, &NotesMainForm::noteDoubleClicked);

    // Without a source there is no store; reload(), the destructor and both delete methods check
    // m_store for that case.
    if (source() != Source::None) {
        m_store = std::make_unique<LocalNotesDb>(storePath());
        // Runs before the reload() below, so the first listing reads the store after the cache
        // load.
        if (source() == Source::ConnectedDevice)
            recordworkers::loadDeviceCache<NoteWorkers>(*this, *m_store);
    }
    reload();
}

NotesMainForm::~NotesMainForm()
{
    if (m_store)
        m_store->close();
}

void NotesMainForm::reload()
{
    if (!m_store)
        return;
    // A store error is shown in a box rather than escaping from the constructor or the caller; the
    // model then keeps the notes it had.
    try {
        const QList<_NoteRecord> notes = m_store->getNotes();
        m_model.setNotes(notes);
        showCount(notes.size());
    } catch (const std::exception& e) {
        showExceptionMessage(QString::fromUtf8(e.what()));
    }
}

QList<_NoteRecord> NotesMainForm::selectedNotes() const
{
    QList<_NoteRecord> notes;
    if (!m_list->selectionModel())
        return notes;
    // Column 0 only, so each selected row gives one note; rows whose node is not a _NotesItemNode
    // are skipped.
    for (const QModelIndex& index : m_list->selectionModel()->selectedRows(0))
        if (auto* node = dynamic_cast<_NotesItemNode*>(m_model.nodeOf(index)))
            notes << node->note;
    return notes;
}

bool NotesMainForm::hasSelectedRecords() const
{
    return !selectedNotes().isEmpty();
}

QList<_NoteRecord> NotesMainForm::notesFor(Scope scope) const
{
    // SelectedOrAll with no row selected gives every note in the model; otherwise, and always for
    // Selected, only the selected notes, which may be none.
    if (scope == Scope::SelectedOrAll && selectedRowCount() == 0)
        return m_model.notes;
    return selectedNotes();
}

void NotesMainForm::backupRecords(Scope scope)
{
    backupNotes(notesFor(scope));
}

void NotesMainForm::exportRecords(Scope scope)
{
    exportNotes(notesFor(scope));
}

void NotesMainForm::transferRecords(Scope scope)
{
    transferNotesToDevice(notesFor(scope));
}

void NotesMainForm::backupNotes(const QList<_NoteRecord>& notes)
{
    recordworkers::backup<NoteWorkers>(*this, notes);
}

void NotesMainForm::exportNotes(const QList<_NoteRecord>& notes)
{
    // The answer names the folder that receives one file per note.
    const QString folder = filedialogs::getSaveFileName(this, QString(), proposedExportPath());
    if (folder.isEmpty())
        return;
    recordworkers::exportTo<NoteWorkers>(*this, notes, folder, this);
}

void NotesMainForm::transferNotesToDevice(const QList<_NoteRecord>& notes)
{
    recordworkers::transfer<NoteWorkers>(*this, notes);
}

void NotesMainForm::deleteSelectedRecords()
{
    if (!m_store)
        return;
    const QList<_NoteRecord> notes = selectedNotes();
    LocalNotesDb* store = m_store.get();
    // The callback deletes the i-th selected note; it holds its own copy of the list and a raw
    // pointer to the store that m_store owns.
    deleteRecords(*store, {int(notes.size()), [store, notes](int i) { store->deleteNote(notes.at(i)); }, {}});
}

void NotesMainForm::deleteAllRecords()
{
    if (m_store)
        deleteWholeStore([this] { m_store->removeFile(); });
}

QString NotesMainForm::noteViewPath(const _NoteRecord& note)
{
    const QString cache = privateCacheDir();
    if (cache.isEmpty())
        return QString();
    // Example: devId "A" and srcId "7", if cleaning leaves them as they are, give "A-7.html", so
    // one note always maps to one file and opening it again overwrites it.
    const QString name =
        sanitizeFileName(note.devId) + QLatin1Char('-') + sanitizeFileName(note.srcId) + QStringLiteral(".html");
    return confinedPath(cache, name);
}

QString NotesMainForm::writeNoteView(const _NoteRecord& note)
{
    const QString path = noteViewPath(note);
    if (path.isEmpty())
        return QString();
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a short
    // write leaves any earlier view untouched.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    const QByteArray page = notePage(note).toUtf8();
    if (file.write(page) != page.size() || !file.commit())
        return QString();
    return path;
}

void NotesMainForm::noteDoubleClicked(const QModelIndex& index)
{
    // Column 0 of the clicked row holds the node, so a double click on any column finds the note.
    auto* node = dynamic_cast<_NotesItemNode*>(m_model.nodeOf(index.siblingAtColumn(0)));
    if (!node)
        return;
    // A note that cannot be written is not shown; there is nothing the user could do about it.
    const QString path = writeNoteView(node->note);
    if (!path.isEmpty())
        openInExplorer(path);
}

void pages::registerNotesPage()
{
    PageEntry entry;
    entry.create = [](AbsTreeItemModel::_ItemNode* node, _RootDeviceItemNode* root, QWidget* window) -> AbsMainForm* {
        // The page is built for the clicked node's parent, not for the notes node itself.
        return new NotesMainForm(node->parent, root, window);
    };
    entry.backupFinished = true;
    pagetable::setEntry(NODE_NOTES, entry);
}
