#pragma once

#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <functional>

class QWidget;

// Answers the modal boxes and dialogs that a GUI test makes the program open, so that nothing
// hangs. The test queues answers in order; a 0 ms timer watches the active modal and popup
// widgets, records each new one (class, title, text, icon, buttons, flags, style sheet) and
// answers it with the next queued answer. Modal widgets are recorded as they show, so one that
// closes on its own before a poll comes round is still seen, and takes its answer unused. A box
// with no queued answer, or a queued answer whose box does not come in time, is closed and
// counted as a failure; so is any visible text of a box that starts with "IDS_". Check
// `failures()` (empty) when the test is done; failures never read, and answers still queued, fail
// the running test when the driver is destroyed. One driver at a time: two would race for the
// same box.
class ModalDriver : public QObject
{
    Q_OBJECT
public:
    struct Seen
    {
        QString className;
        QString objectName;
        QString title;
        QString text;
        // The text as the box's label shows it: markup rendered, line breaks as "\n".
        QString shownText;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QMessageBox::StandardButtons buttons;
        Qt::WindowFlags flags;
        QString styleSheet;
    };
    using Handler = std::function<void(QWidget*)>;

    explicit ModalDriver(int timeoutMs = 10000, QObject* parent = nullptr);
    ~ModalDriver() override;

    // Clicks the box's standard button (click() also emits pressed()).
    void answer(QMessageBox::StandardButton button);
    // Clicks the button with this object name inside the modal widget.
    void answerButton(const QString& objectName);
    // Hands the modal widget to a function, which must close it.
    void answerWith(Handler handler);

    // Modal widgets the driver leaves alone (a progress dialog the test itself runs).
    void ignore(QWidget* widget);
    // Widgets of this class are recorded in seen() but take no answer and are left alone (progress
    // dialogs that close themselves, however briefly they show).
    void passOver(const QString& className);

    // Runs the event loop until every queued answer was used (or timed out); false on timeout.
    bool waitAnswered(int timeoutMs = 10000);

    int pending() const { return m_answers.size(); }
    const QList<Seen>& seen() const { return m_seen; }
    QStringList failures() const
    {
        m_failuresRead = m_failures.size();
        return m_failures;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void poll();
    void handle(QWidget* widget);
    static Seen describe(QWidget* widget);
    Seen settle(QWidget* widget);
    static void closeWidget(QWidget* widget);

    QTimer m_timer;
    int m_timeoutMs;
    QList<Handler> m_answers;
    QElapsedTimer m_headSince;
    QList<QPointer<QWidget>> m_ignored;
    QStringList m_passedOver;
    QList<QPointer<QWidget>> m_handled;
    QHash<QWidget*, qsizetype> m_recorded; // shown, not handled yet: their index in m_seen
    QList<Seen> m_seen;
    QStringList m_failures;
    mutable qsizetype m_failuresRead = 0;
};
