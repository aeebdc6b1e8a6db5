#pragma once

// Shared by the contact export tests: contact builders, a device whose writes fail, and a runner
// for the independent checkers (python3 scripts, poppler, xmllint).

#include <Contact.h>
#include <EntityType.h>

#include <QBuffer>
#include <QFile>
#include <QProcess>
#include <QStringList>

namespace exporttest {

inline pim::_Entity row(const QMap<QString, QVariant>& values)
{
    pim::_Entity entity;
    entity.values = values;
    return entity;
}

inline pim::_Contact contact(qint64 id, const QString& name,
                             const QList<QPair<int, QMap<QString, QVariant>>>& rows = {})
{
    pim::_Contact c(id, QString(), name);
    for (const auto& r : rows)
        c.entities[r.first].append(row(r.second));
    return c;
}

// A device that takes nothing: every write fails as a full disk would.
class FailingDevice : public QIODevice
{
public:
    FailingDevice() { open(QIODevice::WriteOnly); }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64) override
    {
        setErrorString(QStringLiteral("No space left on device"));
        return -1;
    }
};

// Runs PROGRAM; its standard output, or an empty text with ERROR set when it fails.
inline QString run(const QString& program, const QStringList& args, QString* error = nullptr)
{
    QProcess process;
    process.start(program, args);
    const bool ok =
        process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (error)
        *error = ok ? QString()
                    : QStringLiteral("%1 %2 failed: %3 %4")
                          .arg(program, args.join(u' '), QString::fromUtf8(process.readAllStandardError()),
                               QString::fromUtf8(process.readAllStandardOutput()));
    return QString::fromUtf8(process.readAllStandardOutput());
}

inline QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace exporttest
