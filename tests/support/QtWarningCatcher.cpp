/*
 * Routes every Qt message through a static handler that adds warnings and critical messages to the
 * live catcher's list under its mutex, then hands the message on to the handler installed before.
 */
#include "QtWarningCatcher.h"

#include <atomic>

namespace {
std::atomic<QtWarningCatcher*> g_catcher{nullptr};
}

QtWarningCatcher::QtWarningCatcher()
{
    // Set before the handler is installed, so a message logged right after installation already
    // finds the catcher.
    g_catcher = this;
    m_previous = qInstallMessageHandler(&QtWarningCatcher::handler);
}

QtWarningCatcher::~QtWarningCatcher()
{
    qInstallMessageHandler(m_previous);
    g_catcher = nullptr;
}

QStringList QtWarningCatcher::warnings() const
{
    QMutexLocker lock(&m_mutex);
    return m_warnings;
}

void QtWarningCatcher::clear()
{
    QMutexLocker lock(&m_mutex);
    m_warnings.clear();
}

void QtWarningCatcher::handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    QtWarningCatcher* catcher = g_catcher;
    if (!catcher)
        return;
    if (type == QtWarningMsg || type == QtCriticalMsg) {
        QMutexLocker lock(&catcher->m_mutex);
        catcher->m_warnings << message;
    }
    if (catcher->m_previous)
        catcher->m_previous(type, context, message);
}
