#pragma once

#include <QDir>
#include <QList>
#include <QString>
#include <QThread>

#include <functional>

class ProgressForm;
class _IOSDevice;
class backup2tool;

// A folder that may hold the temporary backup folder, with its free bytes.
struct TempFolderCandidate
{
    QString root;
    quint64 freeBytes = 0;
};
using TempFolderCandidates = std::function<QList<TempFolderCandidate>()>;
// Free bytes of the file system of a folder; all bits set when unknown.
using FreeSpaceReader = std::function<quint64(const QDir&)>;

// Makes a full backup of a connected device with the backup tool into
// <temporary backup folder>/<UDID>, under a progress dialog. A finished backup of the same iOS
// version left there by an earlier run is handed to the tool to update; any other is deleted
// first. A failed run deletes the device's folder; a cancelled one leaves it to the next run's
// check. The dialog's Cancel is heard from construction on and stops the run between its steps
// and while the tool runs. The device and the dialog are the caller's and outlive the run.
// Before it touches the device's folder the run takes the folder's lock for the rest of the
// program's run (see lockDeviceFolder): another running copy is refused, never shares it.
class IOSMobileBackupThread : public QThread
{
    Q_OBJECT
public:
    // Chooses (and remembers) the temporary backup folder when none is remembered yet.
    IOSMobileBackupThread(_IOSDevice* device, ProgressForm* receiver, QObject* parent = nullptr);
    ~IOSMobileBackupThread() override;

    QDir backupRoot() const { return m_root; }

    // "__dorvanquill_iosbk_temp" inside the remembered folder, or inside the writable candidate
    // with the most free space (the earlier one on a tie), then remembered in
    // "__dorvanquill_iosbk_temp.path" of the data folder. Not created here.
    static QDir backupTempDir();
    // Deletes the temporary backup folder and forgets where it was.
    static void removeBackupTempDir();
    // The candidates in order, one per file system, each with its free space read once: the data
    // folder, then the roots of mounted, writable volumes that are neither pseudo nor RAM file
    // systems (when HC_BACKUP_TEMP_VOLUMES is set, the folders it lists, separated by ":", stand
    // for them; empty: none). A volume on the data folder's file system is that file system, not
    // another one, so free space that moves between two readings can not take the folder away
    // from the data folder.
    static QList<TempFolderCandidate> systemCandidates();
    // Replaces the candidate list (tests); an empty function restores systemCandidates.
    // Returns the previous one.
    static TempFolderCandidates setCandidateSource(TempFolderCandidates source);
    // Replaces how systemCandidates reads free space (tests); an empty function restores
    // backup2tool::freeDiskSpace. Returns the previous one.
    static FreeSpaceReader setFreeSpaceReader(FreeSpaceReader reader);
    // Takes the lock "<FOLDER>.lock" of a device's folder in the temporary backup folder and holds
    // it until the program ends, so that no other running copy of the program writes or reads
    // that folder meanwhile. A lock left by a program that ended, however it ended, is free
    // (FileLock), also to a start with that program's process id. True when this program holds
    // it (again, when its lock file had gone), and when no lock file can be written there at all
    // (a full disk: the tool then says why); false, with the reason for the user in *error, when
    // another running copy holds it. Any thread.
    static bool lockDeviceFolder(const QString& folder, QString* error);
    // True when FOLDER holds a finished backup written for PRODUCTVERSION.
    static bool isReusable(const QString& folder, const QString& productVersion);

public slots:
    void backupUpdate(double pg, QString status1, QString status2);

protected:
    void run() override;

private:
    _IOSDevice* m_device;
    ProgressForm* m_receiver;
    QDir m_root;
    backup2tool* m_tool;
};

// Escapes "<" and ">" of a tool's text for the error box.
QString escapeToolText(const QString& text);
// The note every failed backup or restore ends with.
QString restartNote();
// For the error box: the lines of a tool's text that name an error (else its first line),
// escaped, one per line.
QString toolErrorLines(const QString& toolText);
// Connects a worker's tool to the worker's backupUpdate slot and the dialog's Cancel to the tool.
void connectTool(backup2tool* tool, QThread* worker, ProgressForm* receiver);

// Called by the backup and restore workers at each step with its name ("reuse check", "remove
// earlier backup", "run tool"), in the worker thread (tests). Returns the previous hook.
using WorkerStepHook = std::function<void(const QString& step)>;
WorkerStepHook setWorkerStepHook(WorkerStepHook hook);
void reachStep(const char* step);
