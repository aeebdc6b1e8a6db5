#pragma once

#include <QFile>

#include <sys/syscall.h>
#include <unistd.h>

// Which umask a thread of this process has, as the kernel shows it, read without changing it.

inline pid_t currentThreadId()
{
    return pid_t(::syscall(SYS_gettid));
}

// The umask of THREAD (a thread of this process); -1 when it cannot be read.
inline int umaskOfThread(pid_t thread = currentThreadId())
{
    QFile status(QStringLiteral("/proc/self/task/%1/status").arg(thread));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine())
        if (line.startsWith("Umask:"))
            return line.mid(6).trimmed().toInt(nullptr, 8);
    return -1;
}
