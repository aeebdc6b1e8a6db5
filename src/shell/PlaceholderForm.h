#pragma once

#include "AbsMainForm.h"

// The page of a data kind whose view is not built yet: it names the kind and the source (such as
// "Messages · Lab phone") and says in one line that the view is not there yet. No actions.
class PlaceholderForm : public AbsMainForm
{
    Q_OBJECT
public:
    PlaceholderForm(const QString& kind, const QString& source, QWidget* parent = nullptr);
    QList<QAction*> toolbarActions() override { return {}; }
};
