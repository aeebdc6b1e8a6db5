#pragma once

#include <QByteArray>
#include <QSemaphore>
#include <QString>

#include <atomic>
#include <functional>
#include <thread>

// A file replaced by a named pipe: whoever opens it next (a worker, a simulated device's service
// thread, a tool's process) waits in it until the gate lets it through, so a test acts at a known
// point of a run. A gate that has let its reader through, and the destructor, put the file back.
class FifoGate
{
public:
    explicit FifoGate(const QString& path);
    ~FifoGate();
    FifoGate(const FifoGate&) = delete;
    FifoGate& operator=(const FifoGate&) = delete;

    bool isValid() const { return m_valid; }

    // In a thread of its own: waits until a reader has opened the pipe, runs whileBlocked there,
    // then gives the reader the file's bytes.
    void feed(std::function<void()> whileBlocked);
    // The same, but the reader waits on after whileBlocked until release(), and then reads an
    // empty file (if it is still there).
    void hold(std::function<void()> whileBlocked);
    void release();
    // Waits for the gate's thread to end.
    void finish();

    bool readerCame() const { return m_readerCame; }

    // Runs f in the GUI thread and waits for it; false when the GUI thread did not get to it (a
    // GUI thread that waits for the gate's reader never does). For whileBlocked: it shows without
    // a clock that the GUI thread serves events while the reader waits.
    static bool runInGui(std::function<void()> f);

private:
    void start(std::function<void()> whileBlocked, bool feed);
    void restore();

    QString m_path;
    QByteArray m_content;
    bool m_valid = false;
    std::atomic<bool> m_readerCame{false};
    QSemaphore m_released;
    std::thread m_thread;
};
