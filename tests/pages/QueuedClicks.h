#pragma once

#include "ContactEditor.h"
#include "EditContactForm.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>

#include <functional>

// Posts a left click at POS of W; it is delivered, after what was posted before it, in the next
// pass of the event loop.
inline void postClick(QWidget* w, QPoint pos)
{
    const QPointF local(pos);
    const QPointF global(w->mapToGlobal(pos));
    QCoreApplication::postEvent(
        w, new QMouseEvent(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(
        w, new QMouseEvent(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
}

inline void postKey(QWidget* w, Qt::Key key)
{
    QCoreApplication::postEvent(w, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier));
    QCoreApplication::postEvent(w, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier));
}

inline QString readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The files under FOLDER, at any depth.
inline QStringList filesUnder(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

// The local database chooser's answer: the database NAME, then OK.
inline QWidget* chooseDatabase(QWidget* w, const QString& name)
{
    w->findChild<QComboBox*>(QStringLiteral("cbLocalDbNames"))->setCurrentText(name);
    return w->findChild<QPushButton*>(QStringLiteral("btnOK"));
}

// The device chooser's answer: the device NAME, then OK.
inline QWidget* chooseDevice(QWidget* w, const QString& name)
{
    auto* devices = w->findChild<QComboBox*>(QStringLiteral("cbDevice"));
    devices->setCurrentIndex(devices->findText(name));
    return w->findChild<QPushButton*>(QStringLiteral("btnOK"));
}

// The contact editor's answer: the FIRST and LAST names, then Apply.
inline QWidget* fillEditor(QWidget* w, const QString& first, const QString& last)
{
    auto* dialog = qobject_cast<EditContactForm*>(w);
    dialog->editor()->nameFields.firstName->setText(first);
    dialog->editor()->nameFields.lastName->setText(last);
    return dialog->findChild<QPushButton*>(QStringLiteral("btnSave"));
}

// A save, open or folder dialog's answer: PATH, in the name filter FILTER when one is given, then
// Save (or Open, or Choose).
inline QWidget* fillFileDialog(QWidget* w, const QString& path, const QString& filter = QString())
{
    auto* dialog = qobject_cast<QFileDialog*>(w);
    if (!filter.isEmpty())
        dialog->selectNameFilter(filter);
    dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(path);
    auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    QPushButton* save = buttons->button(QDialogButtonBox::Save);
    return save ? save : buttons->button(QDialogButtonBox::Open);
}

// The iTunes backup chooser's answer: the backup whose name starts with NAME, then Load.
inline QWidget* chooseBackup(QWidget* w, const QString& name)
{
    auto* view = w->findChild<QTreeView*>(QStringLiteral("listBackups"));
    const QModelIndexList rows =
        view->model()->match(view->model()->index(0, 0), Qt::DisplayRole, name, 1, Qt::MatchStartsWith);
    view->setCurrentIndex(rows.value(0));
    return w->findChild<QPushButton*>(QStringLiteral("btnLoad"));
}

// Answers what a command opens, from inside the event loop the command waits in. Its dialog (the
// first modal widget `isDialog` takes) goes to `answer`, which fills it in and returns the button
// to press, or posts its own input and returns null; `behind` then posts what comes right behind it
// (a click on the tree). Other message boxes are answered Yes (or OK), a context menu takes the
// entry `menuEntry`, progress dialogs run on their own, and any other dialog is closed and named in
// `unexpected`.
class QueuedClickDriver : public QObject
{
public:
    QueuedClickDriver()
    {
        connect(&m_timer, &QTimer::timeout, this, [this] { poll(); });
        m_timer.start(0);
    }

    std::function<bool(QWidget*)> isDialog;
    std::function<QWidget*(QWidget*)> answer;
    std::function<void()> behind;
    QString menuEntry;

    bool answered = false;
    bool answeredBox = false; // the command's dialog was a message box
    QStringList boxes;
    QStringList unexpected;

private:
    void poll()
    {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            for (QAction* action : menu->actions())
                if (action->text() == menuEntry) {
                    // Posted: the entry's command runs inside this delivery, and the poll must go
                    // on meanwhile.
                    if (!m_seen.contains(menu)) {
                        m_seen << menu;
                        postClick(menu, menu->actionGeometry(action).center());
                    }
                    return;
                }
            unexpected << QStringLiteral("menu without \"%1\"").arg(menuEntry);
            menu->close();
            return;
        }
        QWidget* w = QApplication::activeModalWidget();
        if (!w || !w->isVisible() || m_seen.contains(w) || w->inherits("ProgressForm"))
            return;
        m_seen << w;
        auto* box = qobject_cast<QMessageBox*>(w);
        if (box)
            boxes << box->text();
        if (!answered && isDialog(w)) {
            answered = true;
            answeredBox = box != nullptr;
            if (QWidget* button = answer(w))
                postClick(button, button->rect().center());
            behind();
            return;
        }
        if (box) {
            QAbstractButton* yes = box->button(QMessageBox::Yes);
            (yes ? yes : box->button(QMessageBox::Ok))->click();
            return;
        }
        unexpected << QString::fromLatin1(w->metaObject()->className());
        w->close();
    }

    QTimer m_timer;
    QList<QPointer<QWidget>> m_seen;
};
