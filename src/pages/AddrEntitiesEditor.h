#pragma once

#include "Entity.h"
#include "EntityRows.h"

#include <QList>
#include <QWidget>

class QComboBox;
class QGridLayout;
class QLineEdit;
class QTextEdit;
class QToolButton;

// Postal addresses, four grid rows each: label and country; state and city; street; postcode.
// getChanges also fills "data1" with the address as one text.
class AddrEntitiesEditor : public QWidget
{
    Q_OBJECT
public:
    AddrEntitiesEditor(const QString& caption, int defaultCode, QWidget* parent = nullptr);

    void addAddressRow(const pim::_Entity& entity);
    QList<pim::_Entity> getChanges() const;

public slots:
    void add();
    void remove();

private:
    struct Row
    {
        _EntityKey key;
        QComboBox* label;
        QLineEdit* country;
        QLineEdit* state;
        QLineEdit* city;
        QTextEdit* street;
        QLineEdit* postcode;
        QToolButton* remove;
    };
    QGridLayout* m_grid;
    int m_defaultCode;
    int m_nextGridRow = 1;
    QList<Row> m_rows;
};
