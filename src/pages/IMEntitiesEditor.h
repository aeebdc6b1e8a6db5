#pragma once

#include "Entity.h"
#include "EntityRows.h"

#include <QList>
#include <QWidget>

class QComboBox;
class QGridLayout;
class QLineEdit;
class QToolButton;

// Rows of instant messaging accounts: a label, a service and a user name per row ("data2" and
// "data3", "data5" and "data6", "data1").
class IMEntitiesEditor : public QWidget
{
    Q_OBJECT
public:
    IMEntitiesEditor(const QString& caption, int defaultCode, int defaultService, QWidget* parent = nullptr);

    void addEntity(const pim::_Entity& entity);
    QList<pim::_Entity> getEntities() const;

public slots:
    void add();
    void remove();

private:
    struct Row
    {
        _EntityKey key;
        QComboBox* label;
        QComboBox* service;
        QLineEdit* user;
        QToolButton* remove;
    };
    QGridLayout* m_grid;
    int m_defaultCode;
    int m_defaultService;
    int m_nextGridRow = 1;
    QList<Row> m_rows;
};
