#pragma once

#include "MainWindow.h"

#include <QAction>
#include <QTest>
#include <QToolBar>

// WINDOW's tool-bar action with this text; null when there is none.
inline QAction* visibleToolbarAction(const MainWindow& window, const QString& text)
{
    for (QAction* action : window.toolBar()->actions())
        // A replaced page's actions stay, hidden, until the page goes.
        if (action->text() == text && action->isVisible())
            return action;
    return nullptr;
}

// Clicks WINDOW's tool-bar button of the page action with this text; false when there is none or
// it is disabled.
inline bool clickToolbarButton(MainWindow& window, const QString& text)
{
    QAction* action = visibleToolbarAction(window, text);
    QWidget* button = action ? window.toolBar()->widgetForAction(action) : nullptr;
    if (!button || !button->isEnabled())
        return false;
    QTest::mouseClick(button, Qt::LeftButton);
    return true;
}
