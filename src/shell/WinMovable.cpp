/*
 * Moves a window by dragging its body: the event filter notes where the left button went down and,
 * on each move, shifts the window so that point stays under the cursor. makeFrameless pairs such a
 * filter with frameless flags and the style sheet.
 */
#include "WinMovable.h"

#include "StyleSheet.h"

#include <QMouseEvent>
#include <QWidget>

WinMovable::WinMovable(QWidget* widget)
    : m_widget(widget)
{
    m_widget->installEventFilter(this);
}

WinMovable::~WinMovable() = default;

bool WinMovable::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_widget)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        m_pressPos = mouse->position().toPoint();
        m_dragging = mouse->button() == Qt::LeftButton;
        break;
    }
    case QEvent::MouseMove: {
        // A press at the window's own origin is how the original told "no press yet"; kept.
        if (m_dragging && !m_pressPos.isNull()) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            // Example: pressed at (10, 10) in a window at (100, 100), a move to (15, 12) puts the
            // window at (105, 102).
            m_widget->move(mouse->position().toPoint() + m_widget->pos() - m_pressPos);
        }
        break;
    }
    case QEvent::MouseButtonRelease:
        m_dragging = false;
        break;
    default:
        break;
    }
    return false;
}

std::unique_ptr<WinMovable> makeFrameless(QWidget* dialog)
{
    auto movable = std::make_unique<WinMovable>(dialog);
    dialog->setWindowFlags(kFramelessDialogFlags);
    dialog->setStyleSheet(loadStyleSheet());
    return movable;
}
