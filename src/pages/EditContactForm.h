#pragma once

#include "Contact.h"
#include "EntityChange.h"

#include <QDialog>
#include <memory>

class AbsContactCombineRule;
class ContactEditor;
class LocalContactsDb;
class QLabel;
class QPushButton;
class WinMovable;

// The widgets of the contact edit dialog.
struct Ui_EditContactForm
{
    QLabel* lbTitle = nullptr;
    ContactEditor* wdEditContact = nullptr;
    QPushButton* btnSave = nullptr;
    QPushButton* btnCancel = nullptr;
    void setupUi(QDialog* dialog);
};

// The modal dialog in which a contact is added or edited. "Apply" accepts only with a first or
// last name (or, on a company card, a company) and, when a store is given (a new contact), a full
// name the store does not hold yet; a store error during that check shows the error box and keeps
// the dialog open with its input. getChanges compares the edited rows with the unedited contact
// by the combine rule's columns; an edited row keeps every column of its stored row that the user
// did not change, so a row left alone is no change and a changed one loses nothing the editor
// does not show. GUI thread only.
class EditContactForm : public QDialog
{
    Q_OBJECT
public:
    EditContactForm(const pim::_Contact* contact, LocalContactsDb* contactsDb, QWidget* parent = nullptr);
    ~EditContactForm() override;

    QList<_EntityChange> getChanges(const AbsContactCombineRule* rule, const pim::_Contact& unedited) const;
    ContactEditor* editor() const { return ui->wdEditContact; }

public slots:
    void onBtnSavePressed();
    void onBtnCancelPressed();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The editor's rows by type, as getChanges reads them (the name row apart).
    QMap<int, QList<pim::_Entity>> collectRows() const;

    std::unique_ptr<Ui_EditContactForm> ui;
    LocalContactsDb* contactsDb;
    std::unique_ptr<WinMovable> movable;
    // What the editor gave back before the user touched it: a stored row's columns that still read
    // so are kept as stored, whatever form the editor would write them in.
    pim::_Entity loadedName;
    QMap<int, QList<pim::_Entity>> loadedRows;
    // A company card: its company stands in for the names.
    bool companyCard = false;
};
