#pragma once

#include "Entity.h"
#include "EntityRows.h"

#include <QList>
#include <QWidget>

class QComboBox;
class QGridLayout;
class QLineEdit;
class QToolButton;

// Rows of one labelled value each (phones, e-mail addresses, related names, web pages): a label
// combo, a value and a remove button per row. Each row keeps the id of the data row it was filled
// from, so the edit dialog can match it; a removed row is simply absent from getEntities.
class GenericEntitiesEditor : public QWidget
{
    Q_OBJECT
public:
    GenericEntitiesEditor(const QString& caption, const QString& placeholder, const QMap<int, QString>& labels,
                          int defaultCode, QWidget* parent = nullptr);

    void addEntity(qint64 id, const QString& srcId, int code, const QString& custom, const QString& value);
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
        QLineEdit* value;
        QToolButton* remove;
    };
    QGridLayout* m_grid;
    QString m_placeholder;
    QMap<int, QString> m_labels;
    int m_defaultCode;
    int m_nextGridRow = 1;
    QList<Row> m_rows;
};
