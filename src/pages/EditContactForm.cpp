/*
 * Hosts the contact editor in a frameless dialog and turns its edits into per-row changes for the
 * store. The constructor fills the editor, then snapshots what the editor reads back (loadedName,
 * loadedRows) before any user input. getChanges compares the current rows with that snapshot to
 * find the columns the user actually changed and lays only those over the stored rows. It then
 * compares the result with the stored rows by the combine rule's columns. Stored rows whose id is
 * not kept become deletions. collectRows reads both the snapshot and the current state, so both
 * sides come out formatted alike.
 */
#include "EditContactForm.h"

#include "AbsContactCombineRule.h"
#include "AddrEntitiesEditor.h"
#include "ContactEditor.h"
#include "ContactOps.h"
#include "DateEntitiesEditor.h"
#include "EntityType.h"
#include "FieldMaps.h"
#include "GenericEntitiesEditor.h"
#include "IMEntitiesEditor.h"
#include "LocalContactsDb.h"
#include "MessageBoxes.h"
#include "StyleSheet.h"
#include "SyncContactRecords.h"
#include "WinMovable.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <set>

void Ui_EditContactForm::setupUi(QDialog* dialog)
{
    dialog->resize(500, 660);
    auto* layout = new QVBoxLayout(dialog);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    layout->setSpacing(5);
    layout->setContentsMargins(12, 12, 12, 12);
    lbTitle = new QLabel(dialog);
    lbTitle->setObjectName(QStringLiteral("lbTitle"));
    lbTitle->setTextFormat(Qt::PlainText);
    lbTitle->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    lbTitle->setMinimumHeight(25);
    wdEditContact = new ContactEditor(dialog);
    wdEditContact->setObjectName(QStringLiteral("wdEditContact"));
    auto* row = new QWidget(dialog);
    row->setObjectName(QStringLiteral("widget"));
    auto* buttons = new QHBoxLayout(row);
    buttons->setObjectName(QStringLiteral("horizontalLayout"));
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addSpacerItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    btnSave = new QPushButton(QCoreApplication::translate("EditContactForm", "Apply"), row);
    btnSave->setObjectName(QStringLiteral("btnSave"));
    btnCancel = new QPushButton(QCoreApplication::translate("EditContactForm", "Cancel"), row);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    buttons->addWidget(btnSave);
    buttons->addWidget(btnCancel);
    layout->addWidget(lbTitle);
    layout->addWidget(wdEditContact);
    layout->addWidget(row);
    dialog->setWindowTitle(QCoreApplication::translate("EditContactForm", "Add Contact"));
}

EditContactForm::EditContactForm(const pim::_Contact* contact, LocalContactsDb* db, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui_EditContactForm>()), contactsDb(db)
{
    setObjectName(QStringLiteral("EditContactForm"));
    movable = std::make_unique<WinMovable>(this);
    ui->setupUi(this);
    // The frameless flag drops the window decorations, which is why the title is repeated in
    // lbTitle below.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setStyleSheet(loadStyleSheet());
    connect(ui->btnSave, &QPushButton::pressed, this, &EditContactForm::onBtnSavePressed);
    connect(ui->btnCancel, &QPushButton::pressed, this, &EditContactForm::onBtnCancelPressed);
    if (contact) {
        ui->wdEditContact->setContact(*contact);
        setWindowTitle(contact->fullName.isEmpty() ? tr("IDS_NEW_CONTACT")
                                                   : tr("IDS_EDIT_CONTACT_%1").arg(contact->fullName));
        // Remembered so that Apply accepts a company name in place of first and last names.
        companyCard = pim::isCompanyCard(*contact);
    }
    ui->lbTitle->setText(windowTitle());
    // Taken after setContact, so the snapshot holds the editor's own rendering of the stored rows.
    // A new contact snapshots the empty editor.
    loadedName = ui->wdEditContact->nameFields.toEntity();
    loadedRows = collectRows();
}

EditContactForm::~EditContactForm() = default;

void EditContactForm::keyPressEvent(QKeyEvent* event)
{
    // Escape and Enter are swallowed so neither closes the dialog and skips the Apply checks or
    // the Cancel question.
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Enter)
        return;
    QDialog::keyPressEvent(event);
}

void EditContactForm::onBtnSavePressed()
{
    const ContactEditor::_NameFields& name = ui->wdEditContact->nameFields;
    // Example: a company card with an empty company and blank names is refused. On a person card
    // the company field is never consulted.
    const bool noCompany = !companyCard || ui->wdEditContact->organizationFields.company->text().trimmed().isEmpty();
    if (name.firstName->text().trimmed().isEmpty() && name.lastName->text().trimmed().isEmpty() && noCompany) {
        showWarningMessage(tr("IDS_ENTER_FIRSTNAME_OR_LASTNAME"));
        return;
    }
    if (contactsDb) {
        const QString fullName = pim::fullName(name.toEntity());
        try {
            if (contactsDb->findContactByName(fullName) != 0) {
                showWarningMessage(tr("IDS_CONTACT_NAME_%1_EXIST").arg(plainTextToHtml(fullName)));
                return;
            }
        } catch (const std::exception& e) {
            // The check could not run: the dialog stays open with its input.
            showExceptionMessage(QString::fromUtf8(e.what()));
            return;
        }
    }
    accept();
}

void EditContactForm::onBtnCancelPressed()
{
    if (askYesNo(tr("IDS_CANCEL_EDIT_CONTACT_WILL_LOST_CHANGES_CONTINUE")))
        reject();
}

QMap<int, QList<pim::_Entity>> EditContactForm::collectRows() const
{
    const ContactEditor* editor = ui->wdEditContact;
    QMap<int, QList<pim::_Entity>> edited;
    // A photo row is collected only when bytes exist, so an empty photo never becomes an added
    // row.
    if (!editor->photoFields.bytes.isEmpty())
        edited[pim::ENTITY_PHOTO] << editor->photoFields.toEntity();
    edited[pim::ENTITY_NICKNAME] << editor->nicknameFields.toEntity();
    edited[pim::ENTITY_ORGANIZATION] << editor->organizationFields.toEntity();
    edited[pim::ENTITY_NOTE] << editor->noteFields.toEntity();
    // data2 carries the label code, data3 the custom label and data1 the value, in the order
    // getEntities takes them.
    const QString code = QStringLiteral("data2"), label = QStringLiteral("data3"), value = QStringLiteral("data1");
    edited[pim::ENTITY_PHONE] = editor->phoneEditor->getEntities(code, label, value);
    edited[pim::ENTITY_EMAIL] = editor->emailEditor->getEntities(code, label, value);
    edited[pim::ENTITY_EVENT] = editor->dateEditor->getEntities(code, label, value);
    edited[pim::ENTITY_IM] = editor->imEditor->getEntities();
    edited[pim::ENTITY_RELATION] = editor->relationEditor->getEntities(code, label, value);
    // Postal and IM rows come from their own readers instead of the column-name form.
    edited[pim::ENTITY_POSTAL] = editor->addressEditor->getChanges();
    edited[pim::ENTITY_WEBSITE] = editor->websiteEditor->getEntities(code, label, value);
    return edited;
}

namespace {

// The result points into rows and is valid only while that list lives.
const pim::_Entity* rowWithId(const QList<pim::_Entity>& rows, qint64 id)
{
    for (const pim::_Entity& row : rows)
        if (row.id == id)
            return &row;
    return nullptr;
}

// The columns of an editor row that read otherwise than when the editor was filled: the ones the
// user changed.
QStringList changedColumns(const pim::_Entity& edited, const pim::_Entity& loaded)
{
    QStringList columns;
    // Only the edited row's columns are visited. A column missing from the loaded row compares
    // against a default-constructed value.
    for (auto it = edited.values.cbegin(); it != edited.values.cend(); ++it)
        if (!pim::fieldValuesEqual(it.value(), loaded.values.value(it.key())))
            columns << it.key();
    return columns;
}

// The stored row with the columns the user changed: every other column, shown or not, keeps its
// stored value and form.
pim::_Entity withChangedColumns(const pim::_Entity& edited, const pim::_Entity& loaded, const pim::_Entity& stored)
{
    // id and srcId come from the edited row, and all values start from the stored row. Example:
    // stored {data1:"A", data2:2, data9:"x"}, loaded data1 reads "a", and the user changed only
    // data2 to 3. The result is the stored values with data2 set to 3, so data1 keeps its stored
    // form and data9 survives.
    pim::_Entity row = edited;
    row.values = stored.values;
    for (const QString& column : changedColumns(edited, loaded))
        row.values.insert(column, edited.values.value(column));
    return row;
}

} // namespace

QList<_EntityChange> EditContactForm::getChanges(const AbsContactCombineRule* rule, const pim::_Contact& unedited) const
{
    QList<_EntityChange> changes;
    const ContactEditor* editor = ui->wdEditContact;

    pim::_Entity name = editor->nameFields.toEntity();
    const QList<pim::_Entity> storedNames = unedited.entities.value(pim::ENTITY_NAME);
    static const QStringList nameColumns{QStringLiteral("data5"), QStringLiteral("data2"), QStringLiteral("data4"),
                                         QStringLiteral("data3"), QStringLiteral("data6")};
    // Read only for logging. Whether the name counts as updated rests on the five nameColumns.
    const QString fullName = pim::columnText(name, "data1");
    if (storedNames.isEmpty()) {
        changes.append({pim::ENTITY_NAME, _EntityChange::ACTION_ADDED, name});
        qDebug("action=ACTION_ADDED, type=pim::ENTITY_NAME, fullName=%s", fullName.toLocal8Bit().constData());
    } else {
        // The merge runs against loadedName, so name parts the user left alone keep their stored
        // spelling.
        name = withChangedColumns(name, loadedName, storedNames.first());
        if (!compareFieldMaps(name.values, storedNames.first().values, nameColumns)) {
            changes.append({pim::ENTITY_NAME, _EntityChange::ACTION_UPDATED, name});
            qDebug("action=ACTION_UPDATED, type=pim::ENTITY_NAME, fullName=%s", fullName.toLocal8Bit().constData());
        }
    }

    const QMap<int, QList<pim::_Entity>> edited = collectRows();
    // Ids of rows that survive, either untouched, updated or added. Every stored row of a
    // non-name, non-group type whose id is not here is deleted below.
    std::set<qint64> kept;
    for (auto it = edited.constBegin(); it != edited.constEnd(); ++it) {
        const int type = it.key();
        const QStringList keys = rule->keyColumns(type);
        const QStringList values = rule->valueColumns(type);
        const QList<pim::_Entity> storedRows = unedited.entities.value(type);
        const QList<pim::_Entity> loadedOfType = loadedRows.value(type);
        for (pim::_Entity row : it.value()) {
            // New rows (id 0), and rows whose id is missing on either side, skip the merge and are
            // judged as the editor reads them.
            const pim::_Entity* stored = row.id != 0 ? rowWithId(storedRows, row.id) : nullptr;
            const pim::_Entity* loaded = row.id != 0 ? rowWithId(loadedOfType, row.id) : nullptr;
            if (stored && loaded) {
                // A row left alone stays as stored, even one that reads as empty.
                if (changedColumns(row, *loaded).isEmpty()) {
                    kept.insert(row.id);
                    continue;
                }
                row = withChangedColumns(row, *loaded, *stored);
            }
            // Emptiness is judged by the rule's key columns. A new empty row is dropped. A stored
            // row the user emptied is left out of kept and so is deleted below.
            if (isFieldMapEmpty(row.values, keys)) {
                qDebug("EditContactForm::getChanges, Empty Entity: type=%d, _id=%d, srcId=%s", type, int(row.id),
                       row.srcId.toLocal8Bit().constData());
                continue;
            }
            kept.insert(row.id);
            if (row.id == 0) {
                changes.append({type, _EntityChange::ACTION_ADDED, row});
                qDebug("action=ACTION_ADDED, type=%d", type);
                continue;
            }
            // Only the rule's value columns are compared, so a difference in any other column does
            // not make an update.
            if (stored && !compareFieldMaps(row.values, stored->values, values)) {
                changes.append({type, _EntityChange::ACTION_UPDATED, row});
                qDebug("action=ACTION_UPDATED, type=%d {", type);
                for (const QString& column : values) {
                    qDebug("%s(cur)=%s", qPrintable(column),
                           pim::fieldText(row.values.value(column)).toLocal8Bit().constData());
                    qDebug("%s(src)=%s", qPrintable(column),
                           pim::fieldText(stored->values.value(column)).toLocal8Bit().constData());
                }
                qDebug("}");
            }
        }
    }

    // Group rows are neither shown nor edited here: they stay as stored.
    for (auto it = unedited.entities.constBegin(); it != unedited.entities.constEnd(); ++it) {
        const int type = it.key();
        // The name row was handled above, and groups are not shown, so neither is deleted here.
        if (type == pim::ENTITY_NAME || type == pim::ENTITY_GROUP)
            continue;
        for (const pim::_Entity& stored : it.value()) {
            // Example: stored phones with ids 5 and 7, and the user removed row 7. Only 5 is in
            // kept, so 7 becomes ACTION_DELETED.
            if (kept.count(stored.id))
                continue;
            changes.append({type, _EntityChange::ACTION_DELETED, stored});
            qDebug("action=ACTION_DELETED, type=%d, _id=%d, srcId=%s", type, int(stored.id),
                   stored.srcId.toLocal8Bit().constData());
        }
    }
    return changes;
}
