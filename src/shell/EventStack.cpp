#include "EventStack.h"

#include <QCoreApplication>
#include <QEvent>
#include <QList>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <utility>

namespace {

class Watch : public QObject
{
public:
    explicit Watch(QObject* parent)
        : QObject(parent)
    {
        // While work waits, the timer's events bring the token that shows the return to the
        // outermost loop even when nothing else happens there; its timeout needs no receiver.
        m_tick.setInterval(20);
    }

    ~Watch() override
    {
        if (m_token) {
            disconnect(m_token, nullptr, this, nullptr);
            delete m_token;
        }
    }

    void start()
    {
        if (m_started)
            return;
        m_started = true;
        m_outermost = loopLevel();
        QCoreApplication::instance()->installEventFilter(this);
    }

    void add(QObject* context, std::function<void()> work)
    {
        if (unwound()) {
            work();
            return;
        }
        m_works.append({QPointer<QObject>(context), std::move(work)});
        if (!m_tick.isActive())
            m_tick.start();
    }

    bool nested() const { return m_started && loopLevel() > m_outermost; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Neither a token's deletion nor the watch's own events bring a token, else one would
        // follow another for ever.
        if (!m_token && watched != this && event->type() != QEvent::DeferredDelete) {
            m_token = new QObject;
            connect(m_token, &QObject::destroyed, this, &Watch::tokenDeleted);
            m_token->deleteLater();
        }
        return false;
    }

private:
    struct Work
    {
        QPointer<QObject> context;
        std::function<void()> run;
    };

    static int loopLevel() { return QThread::currentThread()->loopLevel(); }

    bool unwound() const { return !m_started || (!m_token && loopLevel() <= m_outermost); }

    void tokenDeleted()
    {
        m_token = nullptr;
        // Deleted inside a nested loop: whatever opened that loop is still on the stack. (An event
        // sent to QApplication::notify directly, as Qt Test sends its input, has its token deleted
        // in the first nested loop; the level tells.)
        const int level = loopLevel();
        if (level > m_outermost)
            return;
        m_outermost = level;
        if (m_works.isEmpty())
            return;
        m_tick.stop();
        const QList<Work> works = std::exchange(m_works, {});
        for (const Work& work : works)
            if (work.context)
                work.run();
    }

    bool m_started = false;
    int m_outermost = 0;
    QObject* m_token = nullptr;
    QList<Work> m_works;
    QTimer m_tick;
};

Watch* instance()
{
    static QPointer<Watch> watch;
    if (!watch)
        watch = new Watch(QCoreApplication::instance());
    return watch;
}

} // namespace

void eventstack::watch()
{
    Watch* w = instance();
    // Queued: events handled before the event loop runs (a window shown by main) would leave a
    // token that Qt deletes only after the loop has ended.
    QMetaObject::invokeMethod(w, [w] { w->start(); }, Qt::QueuedConnection);
}

void eventstack::whenUnwound(QObject* context, std::function<void()> work)
{
    instance()->add(context, std::move(work));
}

bool eventstack::nested()
{
    return instance()->nested();
}
