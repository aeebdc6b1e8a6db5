/*
 * Builds a grid editor. Row 0 holds the caption and, in column 2, an add button. Each entity then
 * takes the next grid row with a label combo, a value field and a remove button. The add slot
 * appends a row with the default label code. The remove slot finds the row whose button sent the
 * signal. getEntities turns the remaining rows into entities under the column names the caller
 * gives, keeping each row's id and source id.
 */
#include "GenericEntitiesEditor.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

GenericEntitiesEditor::GenericEntitiesEditor(const QString& caption, const QString& placeholder,
                                             const QMap<int, QString>& labels, int defaultCode, QWidget* parent)
    : QWidget(parent), m_grid(new QGridLayout(this)), m_placeholder(placeholder), m_labels(labels),
      m_defaultCode(defaultCode)
{
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->addWidget(new QLabel(caption, this), 0, 0);
    // Column 2 puts the add button above the rows' remove buttons.
    m_grid->addWidget(entityrows::iconButton(this, ":res/add.png", this, SLOT(add())), 0, 2);
}

void GenericEntitiesEditor::addEntity(qint64 id, const QString& srcId, int code, const QString& custom,
                                      const QString& value)
{
    Row row{{id, srcId},
            entityrows::labelCombo(this, m_labels, code, custom, 100),
            new QLineEdit(value, this),
            entityrows::iconButton(this, ":res/remove.png", this, SLOT(remove()))};
    row.value->setPlaceholderText(m_placeholder);
    m_grid->addWidget(row.label, m_nextGridRow, 0);
    m_grid->addWidget(row.value, m_nextGridRow, 1);
    m_grid->addWidget(row.remove, m_nextGridRow, 2);
    // The next grid row only grows, so a removed row leaves its grid row empty. Example: three
    // adds fill rows 1 to 3; after removing row 2, the next add goes to row 4.
    ++m_nextGridRow;
    m_rows << row;
}

void GenericEntitiesEditor::add()
{
    // A row added here gets id 0 and an empty source id, as no data row filled it.
    addEntity(0, QString(), m_defaultCode, QString(), QString());
}

void GenericEntitiesEditor::remove()
{
    for (int i = 0; i < m_rows.size(); ++i) {
        const Row& row = m_rows.at(i);
        // The row is found by the button that sent the signal; a call with no sender matches no
        // row.
        if (row.remove != sender())
            continue;
        entityrows::discard({row.label, row.value, row.remove});
        m_rows.removeAt(i);
        return;
    }
}

QList<pim::_Entity> GenericEntitiesEditor::getEntities(const QString& typeColumn, const QString& labelColumn,
                                                       const QString& valueColumn) const
{
    QList<pim::_Entity> entities;
    for (const Row& row : m_rows) {
        pim::_Entity entity(row.key.id, row.key.srcId);
        int code = 0;
        QString custom;
        // The combo yields a code and a custom text, stored under the type and label columns; the
        // value is trimmed.
        entityrows::readLabel(row.label, &code, &custom);
        entity.values.insert(typeColumn, code);
        entity.values.insert(labelColumn, custom);
        entity.values.insert(valueColumn, row.value->text().trimmed());
        entities << entity;
    }
    return entities;
}
