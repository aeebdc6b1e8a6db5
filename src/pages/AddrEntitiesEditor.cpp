/*
 * Edits a contact's postal addresses as groups of grid widgets. addAddressRow builds one group
 * from an entity's dataN columns and places it below the last group. add makes an empty group with
 * the default label code, and remove drops the group whose remove button was clicked. getChanges
 * reads every remaining group back into entities, in the order the groups were added. Grid row 0
 * holds the caption and the add button.
 */
#include "AddrEntitiesEditor.h"

#include "ContactLabels.h"
#include "ContactOps.h"
#include "FieldMaps.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTextEdit>
#include <QToolButton>

AddrEntitiesEditor::AddrEntitiesEditor(const QString& caption, int defaultCode, QWidget* parent)
    : QWidget(parent), m_grid(new QGridLayout(this)), m_defaultCode(defaultCode)
{
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->addWidget(new QLabel(caption, this), 0, 0);
    // Column 3 holds this add button and each group's remove button.
    m_grid->addWidget(entityrows::iconButton(this, ":res/add.png", this, SLOT(add())), 0, 3);
}

void AddrEntitiesEditor::addAddressRow(const pim::_Entity& entity)
{
    auto text = [&](const char* column) { return pim::columnText(entity, column); };
    auto line = [&](const char* column, const char* placeholder) {
        auto* edit = new QLineEdit(text(column), this);
        edit->setPlaceholderText(tr(placeholder));
        return edit;
    };
    // key keeps the entity's id and srcId, so getChanges returns the same identity. The label
    // combo starts from the "data2" code and the "data3" custom label.
    Row row{{entity.id, entity.srcId},
            entityrows::labelCombo(this, pim::postalTypeLabels(),
                                   pim::fieldCode(entity.values.value(QStringLiteral("data2"))), text("data3"), 60),
            line("data10", "Country"),
            line("data8", "State"),
            line("data7", "City"),
            new QTextEdit(this),
            line("data9", "Postcode"),
            entityrows::iconButton(this, ":res/remove.png", this, SLOT(remove()))};
    row.state->setFixedWidth(60);
    row.state->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row.street->setAcceptRichText(false);
    row.street->setPlainText(text("data4"));
    row.street->setMaximumHeight(60);
    row.street->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Grid rows only grow, and removed groups leave empty rows. E.g. the first group takes rows
    // 1–4 and the second takes rows 5–8, even after the first is removed.
    const int r = m_nextGridRow;
    m_grid->addWidget(row.label, r, 0);
    m_grid->addWidget(row.country, r, 1, 1, 2);
    m_grid->addWidget(row.remove, r, 3);
    m_grid->addWidget(row.state, r + 1, 1);
    m_grid->addWidget(row.city, r + 1, 2);
    m_grid->addWidget(row.street, r + 2, 1, 1, 2);
    m_grid->addWidget(row.postcode, r + 3, 1, 1, 2);
    m_nextGridRow += 4;
    m_rows << row;
}

void AddrEntitiesEditor::add()
{
    pim::_Entity entity;
    entity.values.insert(QStringLiteral("data2"), m_defaultCode);
    addAddressRow(entity);
}

void AddrEntitiesEditor::remove()
{
    // Finds the group by the clicked button through sender(). When the slot is not called from a
    // signal, sender() is null, no row matches and nothing happens.
    for (int i = 0; i < m_rows.size(); ++i) {
        const Row& row = m_rows.at(i);
        if (row.remove == sender()) {
            entityrows::discard({row.label, row.country, row.state, row.city, row.street, row.postcode, row.remove});
            m_rows.removeAt(i);
            return;
        }
    }
}

QList<pim::_Entity> AddrEntitiesEditor::getChanges() const
{
    QList<pim::_Entity> entities;
    for (const Row& row : m_rows) {
        pim::_Entity entity(row.key.id, row.key.srcId);
        int code = 0;
        QString custom;
        // The combo gives either a code or a custom label text; both are stored.
        entityrows::readLabel(row.label, &code, &custom);
        entity.values.insert(QStringLiteral("data2"), code);
        entity.values.insert(QStringLiteral("data3"), custom);
        entity.values.insert(QStringLiteral("data10"), row.country->text().trimmed());
        entity.values.insert(QStringLiteral("data8"), row.state->text().trimmed());
        entity.values.insert(QStringLiteral("data7"), row.city->text().trimmed());
        entity.values.insert(QStringLiteral("data4"), row.street->toPlainText().trimmed());
        entity.values.insert(QStringLiteral("data9"), row.postcode->text().trimmed());
        // Built after the other fields are set, so the one-text address uses the trimmed values.
        entity.values.insert(QStringLiteral("data1"), pim::postalAddressText(entity));
        entities << entity;
    }
    return entities;
}
