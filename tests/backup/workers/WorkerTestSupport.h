#pragma once

#include "RecordingProgressForm.h"

#include <QDir>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class BackupManifest;
class QThread;
struct _ManifestNode;

namespace workertest {

using Report = RecordingProgressForm::Report;
using ::RecordingProgressForm;

// Runs WORKER under DIALOG by the protocol and delivers reports still queued afterwards.
inline bool run(RecordingProgressForm& dialog, QThread& worker)
{
    return runRecorded(dialog, worker);
}

// Installs the program's translator with the English texts (once).
void installEnglish();

// Cancels DIALOG from another thread as the Cancel button would, returning once it has run.
void cancelFrom(ProgressForm* dialog);

// Opens a backup folder (unlocking it with the test password when encrypted) and reads its tree.
std::unique_ptr<BackupManifest> openBackup(const QString& dir, bool encrypted);

// Writes FILES (relative path -> content) under DIR, each with modification time MTIME.
void writeTree(const QString& dir, const QList<QPair<QString, QByteArray>>& files, qint64 mtime = 1368523815);

// Generates a backup of SOURCE into OUT (encrypted with the test password when asked) and
// returns the generator's listing; empty after a failure, reported through ERROR.
QJsonObject generateBackup(const QString& source, const QString& out, bool encrypted, QString* error,
                           const QStringList& extra = {});

extern const QString kPassword;

// The expected records whose path starts with PREFIX ("" for all), of any domain, files only.
QList<QJsonObject> expectedFiles(const QJsonObject& expected, const QString& prefix);

// Relative paths of every entry below DIR (folders end in "/"), sorted.
QStringList listTree(const QString& dir);

// A new node under PARENT pointing at the stored file of FILE (or a folder when FILE is null).
_ManifestNode* addNode(_ManifestNode* parent, const QString& name, const _ManifestNode* file);

// Inode and change time of a file, to tell a rewrite from a file left alone.
QString fileIdentity(const QString& path);

} // namespace workertest
