#include "BackupFilePlacer.h"

#include "ManifestPlistReader.h"

#include <RegularFile.h>
#include <WholeFile.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QtDebug>

#include <stdexcept>

std::function<void(BackupFilePlacer::Step, const QString&)> BackupFilePlacer::beforeStep;

namespace {

[[noreturn]] void fail(const QString& text)
{
    throw std::runtime_error(text.toUtf8().toStdString());
}

// A name is taken when anything sits there, a dangling symbolic link included.
bool pathTaken(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

void step(BackupFilePlacer::Step s, const QString& path)
{
    if (BackupFilePlacer::beforeStep)
        BackupFilePlacer::beforeStep(s, path);
}

} // namespace

BackupFilePlacer::BackupFilePlacer(const QDir& backupFolder)
    : m_backup(backupFolder), m_manifest(backupFolder.absoluteFilePath(QStringLiteral("Manifest.mbdb"))),
      m_stamp(QString::number(QDateTime::currentSecsSinceEpoch()))
{
    if (!QFileInfo::exists(m_manifest))
        fail(QStringLiteral("can not find %1.").arg(m_manifest));
    m_records = MbdbFile::read(m_manifest);
    m_lastInode = MbdbFile::highestInode(m_records);

    bool encrypted = false;
    const QString plist = backupFolder.absoluteFilePath(QStringLiteral("Manifest.plist"));
    if (QFileInfo::exists(plist))
        encrypted = readManifestPlist(readRegularFile(plist), plist).isEncrypted;
    for (auto it = m_records.cbegin(); !encrypted && it != m_records.cend(); ++it)
        encrypted = it->encryptionKey.hasBytes();
    if (encrypted)
        fail(QStringLiteral("%1 is an encrypted backup; nothing can be put into it.")
                 .arg(QDir::toNativeSeparators(backupFolder.absolutePath())));
}

BackupFilePlacer::~BackupFilePlacer()
{
    if (!m_committed)
        rollback();
}

QString BackupFilePlacer::storedPath(const QString& domain, const QString& path) const
{
    return m_backup.absoluteFilePath(mbdbFileId(domain, path));
}

void BackupFilePlacer::startWriting()
{
    if (m_committed)
        fail(QStringLiteral("%1 is already written.").arg(m_manifest));
    if (m_started)
        return;
    step(Step::Start, m_backup.absolutePath());
    if (beforeFirstWrite)
        beforeFirstWrite();
    m_started = true;
    // The previous index is kept before anything is replaced; without it the run does not go on.
    const QString copy = freeName(m_manifest);
    step(Step::KeepManifest, copy);
    copyWholeFile(m_manifest, copy);
    m_created.append(copy);
}

QString BackupFilePlacer::checkedTarget(const QString& domain, const QString& path) const
{
    const QString target = storedPath(domain, path);
    const QFileInfo info(target);
    if (info.isSymLink() || (info.exists() && !info.isFile()))
        fail(QStringLiteral("%1 (%2 %3) is not a regular file.").arg(QDir::toNativeSeparators(target), domain, path));
    return target;
}

QString BackupFilePlacer::freeName(const QString& base) const
{
    QString name = base + QLatin1Char('-') + m_stamp;
    for (int n = 1; pathTaken(name); ++n)
        name = base + QLatin1Char('-') + m_stamp + QLatin1Char('-') + QString::number(n);
    return name;
}

void BackupFilePlacer::putCopy(const QString& localPath, const QString& target)
{
    step(Step::PutFile, target);
    copyWholeFile(localPath, target);
    m_created.append(target);
}

void BackupFilePlacer::replaceFile(const QString& localPath, const QString& domain, const QString& path)
{
    const QString target = checkedTarget(domain, path);
    startWriting();
    if (pathTaken(target)) {
        const QString aside = freeName(target);
        step(Step::KeepAside, aside);
        if (!QFile::rename(target, aside))
            fail(QStringLiteral("can not overwrite %1.").arg(target));
        m_movedAside.append(qMakePair(aside, target));
    }
    putCopy(localPath, target);
    MbdbFile::addLocalFile(m_records, target, domain, path, &m_lastInode);
}

void BackupFilePlacer::addFile(const QString& localPath, const QString& domain, const QString& path)
{
    const QString target = checkedTarget(domain, path);
    if (!pathTaken(target)) {
        startWriting();
        putCopy(localPath, target);
    }
    MbdbFile::addLocalFile(m_records, target, domain, path, &m_lastInode);
}

void BackupFilePlacer::commit()
{
    startWriting();
    step(Step::WriteManifest, m_manifest);
    QList<_MbdbRecord> list = m_records.values();
    MbdbFile::write(list, m_manifest);
    m_committed = true;
}

void BackupFilePlacer::rollback()
{
    if (m_committed)
        return;
    for (auto it = m_created.crbegin(); it != m_created.crend(); ++it)
        if (!QFile::remove(*it))
            qWarning().noquote() << QStringLiteral("can not remove %1.").arg(*it);
    m_created.clear();
    for (auto it = m_movedAside.crbegin(); it != m_movedAside.crend(); ++it)
        if (!QFile::rename(it->first, it->second))
            qWarning().noquote() << QStringLiteral("can not move %1 back to %2.").arg(it->first, it->second);
    m_movedAside.clear();
}
