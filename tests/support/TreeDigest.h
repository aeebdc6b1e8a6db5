#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// Every entry below DIR as find(1) and sha1sum(1) see them: type, relative path and link target,
// then the SHA-1 of every regular file. Entries named NOTNAMED (at any depth) are left out. Equal
// texts mean an unchanged tree; a failure gives a text that equals no tree's.
inline QString treeDigest(const QString& dir, const QString& notNamed = QString())
{
    const QString filter = notNamed.isEmpty() ? QString() : QStringLiteral("! -name '%1'").arg(notNamed);
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("sh"), {QStringLiteral("-c"),
                                   QStringLiteral("cd \"$1\" && find . %1 -printf '%y %p %l\\n' | LC_ALL=C sort && "
                                                  "find . %1 -type f -print0 | LC_ALL=C sort -z | xargs -0 -r sha1sum")
                                       .arg(filter),
                                   QStringLiteral("sh"), dir});
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QStringLiteral("(no digest of %1: %2)").arg(dir, QString::fromUtf8(p.readAll()));
    return QString::fromUtf8(p.readAll());
}
