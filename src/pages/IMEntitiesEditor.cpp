/*
 * Builds a grid editor for instant messaging accounts. Row 0 holds the caption and, in column 3,
 * an add button. Each account takes the next grid row with a label combo, a service combo, a user
 * name field and a remove button. addEntity fills a row from an entity's columns: the label from
 * data2 and data3, the service from data5 and data6, the user from data1. add makes an entity with
 * only the two default codes set. getEntities writes the same columns back, keeping each row's id
 * and source id.
 */
#include "IMEntitiesEditor.h"

#include "ContactLabels.h"
#include "ContactOps.h"
#include "FieldMaps.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

IMEntitiesEditor::IMEntitiesEditor(const QString& caption, int defaultCode, int defaultService, QWidget* parent)
    : QWidget(parent), m_grid(new QGridLayout(this)), m_defaultCode(defaultCode), m_defaultService(defaultService)
{
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->addWidget(new QLabel(caption, this), 0, 0);
    m_grid->addWidget(entityrows::iconButton(this, ":res/add.png", this, SLOT(add())), 0, 3);
}

void IMEntitiesEditor::addEntity(const pim::_Entity& entity)
{
    // Reads one column's value from the entity and turns it into a label code with pim::fieldCode.
    auto code = [&](const char* column) { return pim::fieldCode(entity.values.value(QString::fromLatin1(column))); };
    Row row{{entity.id, entity.srcId},
            entityrows::labelCombo(this, pim::imTypeLabels(), code("data2"), pim::columnText(entity, "data3"), 60),
            entityrows::labelCombo(this, pim::imProtocolLabels(), code("data5"), pim::columnText(entity, "data6"), 100,
                                   false),
            new QLineEdit(pim::columnText(entity, "data1"), this),
            entityrows::iconButton(this, ":res/remove.png", this, SLOT(remove()))};
    m_grid->addWidget(row.label, m_nextGridRow, 0);
    m_grid->addWidget(row.service, m_nextGridRow, 1);
    m_grid->addWidget(row.user, m_nextGridRow, 2);
    m_grid->addWidget(row.remove, m_nextGridRow, 3);
    // The next grid row only grows; a removed row's grid row stays empty and is not reused.
    ++m_nextGridRow;
    m_rows << row;
}

void IMEntitiesEditor::add()
{
    pim::_Entity entity;
    // Only the two codes are set, so the new row shows the default label and service with empty
    // custom texts and an empty user name.
    entity.values.insert(QStringLiteral("data2"), m_defaultCode);
    entity.values.insert(QStringLiteral("data5"), m_defaultService);
    addEntity(entity);
}

void IMEntitiesEditor::remove()
{
    for (int i = 0; i < m_rows.size(); ++i) {
        const Row& row = m_rows.at(i);
        // The row is found by the button that sent the signal.
        if (row.remove == sender()) {
            entityrows::discard({row.label, row.service, row.user, row.remove});
            m_rows.removeAt(i);
            return;
        }
    }
}

QList<pim::_Entity> IMEntitiesEditor::getEntities() const
{
    QList<pim::_Entity> entities;
    for (const Row& row : m_rows) {
        pim::_Entity entity(row.key.id, row.key.srcId);
        int code = 0;
        QString custom;
        entityrows::readLabel(row.label, &code, &custom);
        entity.values.insert(QStringLiteral("data2"), code);
        entity.values.insert(QStringLiteral("data3"), custom);
        // code and custom are reused for the service combo once the label's values have been
        // stored.
        entityrows::readLabel(row.service, &code, &custom);
        entity.values.insert(QStringLiteral("data5"), code);
        entity.values.insert(QStringLiteral("data6"), custom);
        // The user name is trimmed before it is stored.
        entity.values.insert(QStringLiteral("data1"), row.user->text().trimmed());
        entities << entity;
    }
    return entities;
}
