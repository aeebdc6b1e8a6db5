/*
 * Base page class whose retire defers its own deletion, together with the actions it handed out.
 */
#include "AbsMainForm.h"

#include "EventStack.h"

#include <QAction>
#include <QPointer>

AbsMainForm::AbsMainForm(QWidget* parent)
    : QWidget(parent)
{
}

AbsMainForm::~AbsMainForm() = default;

void AbsMainForm::retire(const QList<QAction*>& actions)
{
    hide();
    // QPointer turns an action deleted elsewhere meanwhile into null, and deleting null does
    // nothing.
    const QList<QPointer<QAction>> held(actions.cbegin(), actions.cend());
    eventstack::whenUnwound(this, [this, held] {
        for (const QPointer<QAction>& action : held)
            delete action.data();
        delete this;
    });
}
