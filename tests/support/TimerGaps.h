#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

// How long the GUI thread's event loop keeps a short timer waiting while an operation runs: the
// largest gap between two of its shots (from start() to stop()). A responsive window keeps it
// small whatever the operation waits for. GUI thread only.
class TimerGaps : public QObject
{
public:
    explicit TimerGaps(int intervalMs = 20)
    {
        m_timer.setInterval(intervalMs);
        connect(&m_timer, &QTimer::timeout, this, [this] { shot(); });
    }

    void start()
    {
        m_clock.start();
        m_last = 0;
        m_largest = 0;
        m_shots = 0;
        m_timer.start();
    }

    // Does nothing when not started.
    void stop()
    {
        if (!m_timer.isActive())
            return;
        shot();
        m_timer.stop();
    }

    qint64 largestMs() const { return m_largest; }
    // Shots seen, stop() counting as one; 0 when never started.
    int shots() const { return m_shots; }

private:
    void shot()
    {
        const qint64 now = m_clock.elapsed();
        m_largest = qMax(m_largest, now - m_last);
        m_last = now;
        ++m_shots;
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_largest = 0;
    int m_shots = 0;
};
