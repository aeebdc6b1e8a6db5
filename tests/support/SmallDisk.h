#pragma once

#include <QDir>
#include <QFile>
#include <QString>

#include <sched.h>
#include <sys/mount.h>

// A small tmpfs of the test's own, mounted in a mount namespace private to this process (made
// once, by the GUI thread before any worker starts, so workers and tools inherit it): a crash
// leaves no mount behind. Needs root; otherwise the full-disk cases are skipped.
inline bool privateMounts()
{
    static const bool ok =
        ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return ok;
}

class SmallDisk
{
public:
    explicit SmallDisk(const QString& path) : m_path(path)
    {
        QDir().mkpath(path);
        mounted = privateMounts() &&
                  ::mount("tmpfs", QFile::encodeName(path).constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=8m") == 0;
    }
    ~SmallDisk()
    {
        if (mounted)
            ::umount2(QFile::encodeName(m_path).constData(), MNT_DETACH);
    }
    // Writes a filler file until the file system has no room left.
    void fill() const
    {
        QFile f(m_path + QStringLiteral("/filler"));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
            return;
        const QByteArray chunk(1 << 16, 'x');
        while (f.write(chunk) == chunk.size()) {
        }
        while (f.write("x", 1) == 1) {
        }
    }
    bool mounted = false;

private:
    QString m_path;
};
