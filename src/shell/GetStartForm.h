#pragma once

#include "AbsMainForm.h"

class QLabel;

// The start page: the product picture, title and version. No actions.
class GetStartForm : public AbsMainForm
{
    Q_OBJECT
public:
    explicit GetStartForm(QWidget* parent = nullptr);
    QList<QAction*> toolbarActions() override { return {}; }
};
