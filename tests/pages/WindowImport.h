#pragma once

#include "BoxCatcher.h"
#include "MainWindow.h"
#include "WindowSettle.h"

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

// Menu > Import from iTunes in WINDOW, answered as a user does: the first backup the chooser
// lists, PASSWORD (when not empty) in the password box, OK on the proposed database name. Returns
// the texts of the boxes that came (the first ends the wait, at most 120 s: on success the
// command's final box), once the window has taken in the import.
inline QStringList importFirstBackup(MainWindow& window, const QString& password = QString())
{
    BoxCatcher boxes;
    boxes.handlers << [](QWidget* dialog) {
        auto* view = dialog->findChild<QTreeView*>(QStringLiteral("listBackups"));
        view->setCurrentIndex(view->model()->index(0, 0));
        QTest::mousePress(dialog->findChild<QPushButton*>(QStringLiteral("btnLoad")), Qt::LeftButton);
    };
    if (!password.isEmpty())
        boxes.handlers << [password](QWidget* dialog) {
            QTest::keyClicks(dialog->findChild<QLineEdit*>(QStringLiteral("txtPasscode")), password);
            QTest::mousePress(dialog->findChild<QPushButton*>(QStringLiteral("btnOK")), Qt::LeftButton);
        };
    boxes.handlers << [](QWidget* dialog) {
        QTest::mousePress(dialog->findChild<QPushButton*>(QStringLiteral("btnOK")), Qt::LeftButton);
    };
    window.findChild<QAction*>(QStringLiteral("miLoadItunesBackup"))->trigger();
    if (QTest::qWaitFor([&boxes] { return !boxes.texts.isEmpty(); }, 120000))
        settleWindow(window);
    return boxes.texts;
}
