/*
 * Builds a grid of labelled date rows under a caption and an add button. addEntity appends one row
 * (label combo, date edit, remove button) for a stored date. add appends a blank row dated today,
 * and remove drops the row whose button sent the signal. getEntities reads every row back as an
 * entity. Each row keeps the edit's value as it stood right after loading, so getEntities can spot
 * an untouched date and return its stored text instead of a reformatted one.
 */
#include "DateEntitiesEditor.h"

#include "ContactRowText.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QLabel>
#include <QToolButton>

DateEntitiesEditor::DateEntitiesEditor(const QString& caption, const QMap<int, QString>& labels, int defaultCode,
                                       QWidget* parent)
    : QWidget(parent), m_grid(new QGridLayout(this)), m_labels(labels), m_defaultCode(defaultCode)
{
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->addWidget(new QLabel(caption, this), 0, 0);
    // Column 2 is the remove-button column of the rows below, so the add button lines up with
    // them. Row 0 is this header, which is why m_nextGridRow starts at 1.
    m_grid->addWidget(entityrows::iconButton(this, ":res/add.png", this, SLOT(add())), 0, 2);
}

void DateEntitiesEditor::addEntity(qint64 id, const QString& srcId, int code, const QString& custom,
                                   const QDateTime& when, const QString& storedText)
{
    Row row{{id, srcId},
            entityrows::labelCombo(this, m_labels, code, custom, 100),
            new QDateTimeEdit(this),
            entityrows::iconButton(this, ":res/remove.png", this, SLOT(remove())),
            storedText,
            {}};
    // The edit holds fields, not local instants: a day whose local midnight was skipped is a day
    // like any other.
    row.date->setTimeSpec(Qt::UTC);
    row.date->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    QDateTime shown = when;
    // A date without a year shows its day and month alone, and keeps its year when changed.
    const QDate yearless = pim::yearlessDate(storedText);
    if (yearless.isValid()) {
        // Clamping the range to the year the yearless date carries stops the user from moving to
        // another year while only month and day are shown.
        row.date->setDateRange(QDate(yearless.year(), 1, 1), QDate(yearless.year(), 12, 31));
        row.date->setDisplayFormat(QStringLiteral("MM-dd"));
        // When the passed value is invalid, the time falls back to midnight.
        shown = QDateTime(yearless, when.isValid() ? when.time() : QTime(0, 0), Qt::UTC);
    }
    if (shown.isValid())
        row.date->setDateTime(QDateTime(shown.date(), shown.time(), Qt::UTC));
    // Read back from the edit after setting it, so loaded is in the edit's own form and precision,
    // and getEntities compares the edit with itself. When nothing was set, this is the edit's
    // default value.
    row.loaded = row.date->dateTime();
    m_grid->addWidget(row.label, m_nextGridRow, 0);
    m_grid->addWidget(row.date, m_nextGridRow, 1);
    m_grid->addWidget(row.remove, m_nextGridRow, 2);
    ++m_nextGridRow;
    m_rows << row;
}

void DateEntitiesEditor::add()
{
    // New rows carry id 0 and no stored text, so getEntities writes their date as fields.
    addEntity(0, QString(), m_defaultCode, QString(), QDateTime(QDate::currentDate(), QTime(0, 0), Qt::UTC));
}

void DateEntitiesEditor::remove()
{
    for (int i = 0; i < m_rows.size(); ++i) {
        const Row& row = m_rows.at(i);
        // Rows are matched by the pressed remove button's pointer, which sender() returns inside
        // the slot.
        if (row.remove == sender()) {
            entityrows::discard({row.label, row.date, row.remove});
            m_rows.removeAt(i);
            return;
        }
    }
}

QList<pim::_Entity> DateEntitiesEditor::getEntities(const QString& typeColumn, const QString& labelColumn,
                                                    const QString& valueColumn) const
{
    QList<pim::_Entity> entities;
    for (const Row& row : m_rows) {
        pim::_Entity entity(row.key.id, row.key.srcId);
        int code = 0;
        QString custom;
        entityrows::readLabel(row.label, &code, &custom);
        entity.values.insert(typeColumn, code);
        entity.values.insert(labelColumn, custom);
        const QDateTime now = row.date->dateTime();
        // An empty storedText never counts as untouched, so a row without stored text is written
        // from its fields even when the user left it alone.
        const bool untouched = !row.storedText.isEmpty() && now == row.loaded;
        entity.values.insert(valueColumn,
                             untouched ? row.storedText : now.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")));
        entities << entity;
    }
    return entities;
}
