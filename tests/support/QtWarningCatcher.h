#pragma once

#include <QMutex>
#include <QStringList>
#include <QtMessageHandler>

// Collects the Qt warnings (and critical messages) logged while it lives, such as style-sheet
// parse errors, and passes every message on to the handler it replaced. One at a time.
class QtWarningCatcher
{
public:
    QtWarningCatcher();
    ~QtWarningCatcher();
    QtWarningCatcher(const QtWarningCatcher&) = delete;
    QtWarningCatcher& operator=(const QtWarningCatcher&) = delete;

    QStringList warnings() const;
    void clear();

private:
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& message);

    mutable QMutex m_mutex;
    QStringList m_warnings;
    QtMessageHandler m_previous;
};
