#pragma once

#include "Entity.h"
#include "EntityRows.h"

#include <QDateTime>
#include <QList>
#include <QWidget>

class QComboBox;
class QDateTimeEdit;
class QGridLayout;
class QToolButton;

// Rows of one labelled date each. A stored date shows by its date and time fields as written,
// never moved between zones (the edits hold fields labelled UTC); a row whose date the user left
// as loaded gives back its stored text unchanged, so a yearless or zoned date survives a save of
// other fields, and a changed one is written as its fields without zone.
class DateEntitiesEditor : public QWidget
{
    Q_OBJECT
public:
    DateEntitiesEditor(const QString& caption, const QMap<int, QString>& labels, int defaultCode,
                       QWidget* parent = nullptr);

    // when: the stored value's fields (pim::dateFields); storedText: the row's stored value,
    // returned as it stands while the date is untouched.
    void addEntity(qint64 id, const QString& srcId, int code, const QString& custom, const QDateTime& when,
                   const QString& storedText = QString());
    QList<pim::_Entity> getEntities(const QString& typeColumn, const QString& labelColumn,
                                    const QString& valueColumn) const;

public slots:
    void add();
    void remove();

private:
    struct Row
    {
        _EntityKey key;
        QComboBox* label;
        QDateTimeEdit* date;
        QToolButton* remove;
        QString storedText;
        QDateTime loaded;
    };
    QGridLayout* m_grid;
    QMap<int, QString> m_labels;
    int m_defaultCode;
    int m_nextGridRow = 1;
    QList<Row> m_rows;
};
