#pragma once

#include <ProgressForm.h>

#include <QAbstractButton>
#include <QApplication>
#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <utility>

// Answers every message box with Ok (or Yes) and records its text; progress dialogs are left
// to close themselves; any other modal widget goes to `other` once.
class BoxRecorder : public QObject
{
public:
    explicit BoxRecorder(std::function<void(QWidget*)> other = {}) : m_other(std::move(other))
    {
        connect(&m_timer, &QTimer::timeout, this, [this] { poll(); });
        m_timer.start(5);
    }
    QStringList texts;
    QList<QMessageBox::Icon> icons;

private:
    void poll()
    {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || !w->isVisible() || m_seen.contains(w))
            return;
        m_seen << w;
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            texts << box->text();
            icons << box->icon();
            QAbstractButton* button = box->button(QMessageBox::Ok);
            (button ? button : box->button(QMessageBox::Yes))->click();
        } else if (!qobject_cast<ProgressForm*>(w) && m_other) {
            auto other = std::move(m_other);
            m_other = {};
            other(w);
        }
    }
    QTimer m_timer;
    QList<QPointer<QWidget>> m_seen;
    std::function<void(QWidget*)> m_other;
};
