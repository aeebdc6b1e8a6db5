#pragma once

#include "DataMainForm.h"
#include "ItemModelNotes.h"
#include "NoteRecord.h"

#include <memory>

class LocalNotesDb;
class MyTreeView;

// The notes of a device or a local database as a list (modification date, title, summary). The
// store is always a LocalNotesDb: a connected device's cache (loaded from the device once per
// connection, the tip shown only when it loads), a virtual device's or a local database's file.
// A double click writes the note as an XHTML page into the private cache folder and opens it.
// Export writes one XHTML file per note into the chosen folder. GUI thread only.
class NotesMainForm : public DataMainForm
{
    Q_OBJECT
public:
    NotesMainForm(AbsTreeItemModel::_ItemNode* sourceNode, AbsTreeItemModel::_ItemNode* devicesRoot,
                  QWidget* parent = nullptr);
    ~NotesMainForm() override;

    void reload() override;
    void showTotal() { reload(); }
    QList<_NoteRecord> selectedNotes() const;
    LocalNotesDb* store() const { return m_store.get(); }

    void backupNotes(const QList<_NoteRecord>& notes);
    void exportNotes(const QList<_NoteRecord>& notes);
    void transferNotesToDevice(const QList<_NoteRecord>& notes);

    // The note view's file: "<device id>-<source id>.html", each part cleaned, in the private cache
    // folder; empty when that folder cannot be had.
    static QString noteViewPath(const _NoteRecord& note);
    // Writes the note's page there whole (or not at all); the path, or empty on failure.
    static QString writeNoteView(const _NoteRecord& note);

public slots:
    void noteDoubleClicked(const QModelIndex& index);

protected:
    bool hasSelectedRecords() const override;
    void backupRecords(Scope scope) override;
    void exportRecords(Scope scope) override;
    void transferRecords(Scope scope) override;
    void deleteSelectedRecords() override;
    void deleteAllRecords() override;

private:
    QList<_NoteRecord> notesFor(Scope scope) const;

    std::unique_ptr<LocalNotesDb> m_store;
    ItemModelNotes m_model;
    MyTreeView* m_list = nullptr;
};

namespace pages {
void registerNotesPage();
}
