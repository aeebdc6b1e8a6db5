#include "FifoGate.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSaveFile>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Only a failure waits this long: a gate not passed in it counts as never passed.
constexpr int kGiveUpMs = 120000;

} // namespace

FifoGate::FifoGate(const QString& path) : m_path(path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    m_content = file.readAll();
    file.close();
    m_valid = QFile::remove(path) && ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

FifoGate::~FifoGate()
{
    release();
    finish();
    restore();
}

void FifoGate::feed(std::function<void()> whileBlocked)
{
    start(std::move(whileBlocked), true);
}

void FifoGate::hold(std::function<void()> whileBlocked)
{
    start(std::move(whileBlocked), false);
}

void FifoGate::start(std::function<void()> whileBlocked, bool feed)
{
    m_thread = std::thread([this, whileBlocked = std::move(whileBlocked), feed] {
        // A reader gone meanwhile (a killed tool) must not take the test down with SIGPIPE.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        // Opening the writing end without blocking fails until a reader is there.
        int fd = -1;
        QElapsedTimer waited;
        waited.start();
        while ((fd = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_NONBLOCK)) < 0) {
            if (errno != ENXIO || waited.elapsed() > kGiveUpMs)
                return;
            QThread::msleep(5);
        }
        m_readerCame = true;
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        whileBlocked();
        if (feed) {
            qsizetype written = 0;
            while (written < m_content.size()) {
                const ssize_t n = ::write(fd, m_content.constData() + written, size_t(m_content.size() - written));
                if (n <= 0)
                    break;
                written += n;
            }
            // A later reader finds the file itself.
            restore();
        } else {
            m_released.tryAcquire(1, kGiveUpMs);
        }
        ::close(fd);
    });
}

void FifoGate::release()
{
    if (m_released.available() == 0)
        m_released.release();
}

void FifoGate::finish()
{
    if (m_thread.joinable())
        m_thread.join();
}

bool FifoGate::runInGui(std::function<void()> f)
{
    auto ran = std::make_shared<QSemaphore>();
    QMetaObject::invokeMethod(
        qApp,
        [ran, f = std::move(f)] {
            f();
            ran->release();
        },
        Qt::QueuedConnection);
    return ran->tryAcquire(1, kGiveUpMs);
}

void FifoGate::restore()
{
    if (!m_valid)
        return;
    struct stat st;
    if (::lstat(QFile::encodeName(m_path).constData(), &st) == 0 && !S_ISFIFO(st.st_mode))
        return;
    // Renamed over the pipe in one step: a reader opens either the pipe or the whole file.
    QSaveFile file(m_path);
    if (file.open(QIODevice::WriteOnly) && file.write(m_content) == m_content.size())
        file.commit();
}
