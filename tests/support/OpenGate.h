#pragma once

#include <RegularFile.h>

#include <QSemaphore>
#include <QString>

#include <atomic>
#include <functional>

// Holds the first reader that opens PATH through RegularFile (a worker copying a backup's stored
// file, an export reading an attachment) at that open, until feed() is called: whileBlocked then
// runs in the reader's thread while the reader still waits, and the reader opens the file as
// usual. (A named pipe cannot hold such readers: they refuse one.) One gate at a time, made while
// no reader runs; the destructor lets a held reader go and removes the gate.
class OpenGate
{
public:
    explicit OpenGate(const QString& path) : m_path(path)
    {
        RegularFile::beforeOpen = [this](const QString& opened) {
            if (opened != m_path || m_readerCame.exchange(true))
                return;
            m_fed.acquire();
            if (m_whileBlocked)
                m_whileBlocked();
        };
    }
    ~OpenGate()
    {
        if (!m_released)
            m_fed.release();
        RegularFile::beforeOpen = nullptr;
    }
    OpenGate(const OpenGate&) = delete;
    OpenGate& operator=(const OpenGate&) = delete;

    void feed(std::function<void()> whileBlocked)
    {
        m_whileBlocked = std::move(whileBlocked);
        m_released = true;
        m_fed.release();
    }

    bool readerCame() const { return m_readerCame; }

private:
    const QString m_path;
    std::function<void()> m_whileBlocked;
    QSemaphore m_fed;
    bool m_released = false;
    std::atomic<bool> m_readerCame{false};
};
