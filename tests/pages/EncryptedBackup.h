#pragma once

#include "ImportFixture.h"
#include "WorkerTestSupport.h"

// Writes the import fixture's source into SCRATCH/source and an encrypted backup of it, of an
// iOS 9 phone named "Ann's iPhone" (with a small key derivation count), as the one backup in
// SCRATCH/backups, which HC_BACKUP_ROOT names from here on. The generators' output on failure,
// else "".
inline QString writeEncryptedBackup(const QString& scratch)
{
    const QString source = scratch + QStringLiteral("/source");
    QString error = importfixture::makeSource(source);
    if (!error.isEmpty())
        return error;
    const QString root = scratch + QStringLiteral("/backups");
    qputenv("HC_BACKUP_ROOT", root.toUtf8());
    workertest::generateBackup(source, root + QStringLiteral("/ann"), true, &error,
                               {QStringLiteral("--name"), QStringLiteral("Ann's iPhone"),
                                QStringLiteral("--product-version"), QStringLiteral("9.3.6")});
    return error;
}
