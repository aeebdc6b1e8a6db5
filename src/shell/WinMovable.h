#pragma once

#include <QObject>
#include <QPoint>
#include <memory>

class QWidget;

// Lets the user drag a frameless window by its body. Built on the window it moves, with no
// parent; the window keeps it as a member so the filter lives exactly as long as the window.
// It only watches the window's own mouse events and never consumes one, so the window and its
// children still receive them. GUI thread only.
class WinMovable : public QObject
{
    Q_OBJECT
public:
    explicit WinMovable(QWidget* widget);
    ~WinMovable() override;

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_widget; // not owned
    QPoint m_pressPos;
    bool m_dragging = false;
};

// The window flags of every dialog and box: a frameless dialog (Qt::Dialog | FramelessWindowHint).
inline constexpr Qt::WindowFlags kFramelessDialogFlags = Qt::Dialog | Qt::FramelessWindowHint;

// Makes a dialog frameless, gives it the application style sheet and a WinMovable, which the
// caller keeps as long as the dialog.
[[nodiscard]] std::unique_ptr<WinMovable> makeFrameless(QWidget* dialog);
