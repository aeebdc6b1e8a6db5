#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>

// Answers the modal widgets the page opens (a progress dialog runs on its own): queued handlers
// first, in order; a message box without one is closed with Yes (or OK). Keeps every box's text.
class BoxCatcher : public QObject
{
public:
    BoxCatcher()
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            QWidget* w = QApplication::activeModalWidget();
            if (!w || !w->isVisible() || w == m_last || w->inherits("ProgressForm"))
                return;
            m_last = w;
            if (auto* box = qobject_cast<QMessageBox*>(w))
                texts << box->text();
            if (!handlers.isEmpty()) {
                handlers.takeFirst()(w);
            } else if (auto* box = qobject_cast<QMessageBox*>(w)) {
                QAbstractButton* yes = box->button(QMessageBox::Yes);
                (yes ? yes : box->button(QMessageBox::Ok))->click();
            }
        });
        m_timer.start(0);
    }
    QStringList texts;
    QList<std::function<void(QWidget*)>> handlers;

private:
    QTimer m_timer;
    QPointer<QWidget> m_last;
};
