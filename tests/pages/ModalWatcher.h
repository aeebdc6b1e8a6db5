#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>

// Sees every box, dialog and menu that opens, keeps what it was, and answers it: a box with No
// (or OK), a menu and any other dialog closed, unless `answer` takes the dialog (it returns true).
// Progress dialogs go to `progress` once each.
class ModalWatcher : public QObject
{
public:
    ModalWatcher()
    {
        connect(&m_timer, &QTimer::timeout, this, [this] { poll(); });
        m_timer.start(0);
    }

    std::function<bool(QWidget*)> answer;
    std::function<void(QWidget*)> progress;
    QStringList seen; // "box: text", "menu", or the dialog's class

private:
    void poll()
    {
        if (QWidget* menu = QApplication::activePopupWidget()) {
            if (!m_seen.contains(menu)) {
                m_seen << menu;
                seen << QStringLiteral("menu");
            }
            menu->close();
            return;
        }
        QWidget* w = QApplication::activeModalWidget();
        if (!w || !w->isVisible() || m_seen.contains(w))
            return;
        m_seen << w;
        if (w->inherits("ProgressForm")) {
            if (progress)
                progress(w);
            return;
        }
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            seen << QStringLiteral("box: ") + box->text();
            QAbstractButton* no = box->button(QMessageBox::No);
            (no ? no : box->button(QMessageBox::Ok))->click();
            return;
        }
        seen << QString::fromLatin1(w->metaObject()->className());
        if (!answer || !answer(w))
            w->close();
    }

    QTimer m_timer;
    QList<QPointer<QWidget>> m_seen;
};
