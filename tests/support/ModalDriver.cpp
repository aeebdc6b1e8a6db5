/*
 * Answers the modal widgets of a GUI test. A zero-interval timer polls the active popup or modal
 * widget and hands each new one to the first queued handler. An application-wide event filter
 * records modal windows as they show; if one hides before a poll has handled it, the filter drops
 * the head answer for it. m_headSince measures how long the current head answer has waited, and it
 * restarts whenever the head changes. Each widget that is handled or hides is described again and
 * scanned for "IDS_" texts. Failures pile up in m_failures, and the destructor reports the ones
 * failures() has not yet returned.
 */
#include "ModalDriver.h"

#include "IdsTextWalker.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>

namespace {

QString shownText(const QLabel* label)
{
    // AutoText counts as rich only when Qt::mightBeRichText says so. Rich text is rendered through
    // QTextDocument, so "<b>Disk</b> full" is given as "Disk full".
    const bool rich = label->textFormat() == Qt::RichText ||
                      (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
    if (!rich)
        return label->text();
    QTextDocument document;
    document.setHtml(label->text());
    return document.toPlainText();
}

} // namespace

ModalDriver::ModalDriver(int timeoutMs, QObject* parent) : QObject(parent), m_timeoutMs(timeoutMs)
{
    // An interval of 0 fires whenever the event loop is idle, so polling happens only while the
    // test spins the loop, in a dialog's exec() or in processEvents().
    m_timer.setInterval(0);
    connect(&m_timer, &QTimer::timeout, this, &ModalDriver::poll);
    m_timer.start();
    m_headSince.start();
    // Installed on the application, so the Show and Hide events of every widget pass through
    // eventFilter.
    qApp->installEventFilter(this);
}

ModalDriver::~ModalDriver()
{
    qApp->removeEventFilter(this);
    m_timer.stop();
    // The answers still queued are reported as a single failure line.
    if (!m_answers.isEmpty())
        m_failures << QStringLiteral("%1 expected box(es) never came").arg(m_answers.size());
    // Only failures added after the last failures() call are reported. With 3 failures, where
    // failures() was last read when there were 2, only the third is reported.
    if (m_failures.size() > m_failuresRead) {
        const QString unread = m_failures.mid(m_failuresRead).join(QLatin1Char('\n'));
        QTest::qFail(qPrintable(QStringLiteral("modal driver: ") + unread), __FILE__, __LINE__);
    }
}

void ModalDriver::answer(QMessageBox::StandardButton button)
{
    answerWith([this, button](QWidget* widget) {
        QAbstractButton* target = nullptr;
        // A message box is searched by its own standard button. Any other widget is searched
        // through its first QDialogButtonBox, with the enum cast across because the two
        // StandardButton enums share their values.
        if (auto* box = qobject_cast<QMessageBox*>(widget))
            target = box->button(button);
        else if (auto* buttons = widget->findChild<QDialogButtonBox*>())
            target = buttons->button(static_cast<QDialogButtonBox::StandardButton>(button));
        if (!target) {
            m_failures << QStringLiteral("no standard button %1 in %2")
                              .arg(int(button))
                              .arg(QString::fromLatin1(widget->metaObject()->className()));
            // A missing button is counted as a failure, and the widget is still closed so that its
            // exec() returns.
            closeWidget(widget);
            return;
        }
        target->click();
    });
}

void ModalDriver::answerButton(const QString& objectName)
{
    answerWith([this, objectName](QWidget* widget) {
        auto* target = widget->findChild<QAbstractButton*>(objectName);
        if (!target) {
            m_failures << QStringLiteral("no button \"%1\" in %2")
                              .arg(objectName, QString::fromLatin1(widget->metaObject()->className()));
            closeWidget(widget);
            return;
        }
        target->click();
    });
}

void ModalDriver::answerWith(Handler handler)
{
    // The clock starts when an answer becomes the head of an empty queue; appending to a non-empty
    // queue leaves the current head's clock running.
    if (m_answers.isEmpty())
        m_headSince.restart();
    m_answers.append(std::move(handler));
}

void ModalDriver::ignore(QWidget* widget)
{
    m_ignored.append(widget);
}

bool ModalDriver::waitAnswered(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // Runs events in 10 ms slices so that poll and the event filter can use up the answers. It
    // returns true at once when nothing is queued.
    while (!m_answers.isEmpty() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return m_answers.isEmpty();
}

void ModalDriver::passOver(const QString& className)
{
    m_passedOver << className;
}

void ModalDriver::poll()
{
    // A popup such as a menu is taken before any modal dialog behind it.
    QWidget* widget = QApplication::activePopupWidget();
    if (!widget)
        widget = QApplication::activeModalWidget();
    // m_handled holds QPointers, so a destroyed widget turns null there and a new widget at the
    // same address is not taken for it.
    if (widget && widget->isVisible() && !m_ignored.contains(widget) && !m_handled.contains(widget)) {
        handle(widget);
        return;
    }
    // A head answer older than m_timeoutMs is dropped as a failure. With the default of 10000, a
    // box that has not come in 10 s costs one answer and the clock starts again for the next.
    if (!m_answers.isEmpty() && m_headSince.elapsed() > m_timeoutMs) {
        m_failures << QStringLiteral("an expected box did not come within %1 ms").arg(m_timeoutMs);
        m_answers.removeFirst();
        m_headSince.restart();
        // Whatever modal widget is up (the test's own dialog included) would otherwise hang.
        if (QWidget* modal = QApplication::activeModalWidget())
            closeWidget(modal);
    }
}

bool ModalDriver::eventFilter(QObject* watched, QEvent* event)
{
    // A dialog can show and close between two polls: a progress dialog whose worker is quick, or
    // a GUI thread slow to come round on a busy machine. It takes its place in seen() as it
    // shows; when it hides unanswered, the answer queued for it has nothing left to do.
    if ((event->type() == QEvent::Show || event->type() == QEvent::Hide) && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        // Only modal windows that are neither ignored nor already handled are tracked; every other
        // event passes through untouched.
        if (!widget->isWindow() || !widget->isModal() || m_ignored.contains(widget) || m_handled.contains(widget))
            return QObject::eventFilter(watched, event);
        if (event->type() == QEvent::Show) {
            if (!m_recorded.contains(widget)) {
                // The index into m_seen is kept so that settle() can overwrite this entry later.
                // The entry is removed on destruction so that a new widget at the same address is
                // not taken for this one.
                m_recorded.insert(widget, m_seen.size());
                m_seen.append(describe(widget));
                connect(widget, &QObject::destroyed, this, [this, widget] { m_recorded.remove(widget); });
            }
        } else if (m_recorded.contains(widget)) {
            // A recorded widget that hides unhandled is marked handled so that poll will not
            // answer it. It uses up the head answer unless its class is passed over.
            m_handled.append(widget);
            const Seen seen = settle(widget);
            if (!m_passedOver.contains(seen.className) && !m_answers.isEmpty()) {
                m_answers.removeFirst();
                m_headSince.restart();
            }
        }
    }
    // The event is never consumed; the filter only watches.
    return QObject::eventFilter(watched, event);
}

ModalDriver::Seen ModalDriver::describe(QWidget* widget)
{
    Seen seen;
    seen.className = QString::fromLatin1(widget->metaObject()->className());
    seen.objectName = widget->objectName();
    seen.title = widget->windowTitle();
    seen.flags = widget->windowFlags();
    seen.styleSheet = widget->styleSheet();
    // Message boxes also give their text, icon and buttons, and the text as shown by the label
    // found under that object name.
    if (auto* box = qobject_cast<QMessageBox*>(widget)) {
        seen.text = box->text();
        if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
            seen.shownText = shownText(label);
        seen.icon = box->icon();
        seen.buttons = box->standardButtons();
    }
    return seen;
}

ModalDriver::Seen ModalDriver::settle(QWidget* widget)
{
    // Described again now: a dialog may fill itself in as it shows.
    const Seen seen = describe(widget);
    // take() removes the record, so a widget that was recorded at Show replaces its own entry, and
    // one that was never recorded is appended.
    if (m_recorded.contains(widget))
        m_seen[m_recorded.take(widget)] = seen;
    else
        m_seen.append(seen);
    // The "IDS_" scan runs on every settled widget, passed-over classes included.
    for (const QString& text : findIdsTexts(widget))
        m_failures << QStringLiteral("untranslated text \"%1\" in %2").arg(text, seen.className);
    return seen;
}

void ModalDriver::handle(QWidget* widget)
{
    // Marked handled before anything else, so a Hide that comes while the handler runs does not
    // take a second answer in eventFilter.
    m_handled.append(widget);
    const Seen seen = settle(widget);

    // A passed-over widget is recorded and scanned but takes no answer and is left open.
    if (m_passedOver.contains(seen.className))
        return;
    if (m_answers.isEmpty()) {
        m_failures << QStringLiteral("unexpected %1 \"%2\"").arg(seen.className, seen.text);
        closeWidget(widget);
        return;
    }
    // Taken off the queue before the call, so a box that the handler's click opens finds the next
    // answer at the head, with a fresh clock.
    const Handler handler = m_answers.takeFirst();
    m_headSince.restart();
    handler(widget);
}

void ModalDriver::closeWidget(QWidget* widget)
{
    // done() rather than reject(): some dialogs refuse a reject while their work runs.
    if (auto* dialog = qobject_cast<QDialog*>(widget))
        dialog->done(QDialog::Rejected);
    else if (auto* menu = qobject_cast<QMenu*>(widget))
        menu->close();
    else
        widget->close();
}
