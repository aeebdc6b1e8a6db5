#pragma once

#include <QDir>
#include <QString>
#include <QThread>

#include <functional>
#include <initializer_list>

class BackupManifest;
class ProgressForm;
struct _ManifestNode;

// Fills a local database folder with the messages, contacts, calendars, call history, notes and
// bookmarks of an opened iTunes backup. The backup's well-known databases are copied, decrypted, flat into the backup's
// cache folder (named by file id); the messages come from the message tree that
// ITunesCacheSMSThread put into the same folder, when it is there. Each kind is read with its
// device reader and written through its local store in one transaction, committed at the end of
// its step; a later step's failure or a cancel keeps the kinds already imported and drops the
// rows of the step it stopped in. The cache folder is removed at the end whatever the outcome.
//
// One-shot worker of the progress-dialog protocol: one report per run, none after a cancel. The
// backup and the dialog are the caller's, who waits for the run.
class ImportItunesBackupThread : public QThread
{
    Q_OBJECT
public:
    ImportItunesBackupThread(BackupManifest* backup, const QDir& localDbDir, ProgressForm* receiver,
                             QObject* parent = nullptr);
    ~ImportItunesBackupThread() override;

    // The backup's cache folder under backupCacheRootDir(), named by its cache key.
    QDir cacheDir() const { return m_cacheDir; }

    // Copies NODE into FOLDER under its cleaned last name: a folder node becomes a sub-folder
    // holding its children, a file node a decrypted copy. A name that cannot be confined to
    // FOLDER is skipped with a warning. Copy errors propagate.
    void extractEntry(const QDir& folder, const _ManifestNode* node);

    // The steps, in run order; a step is skipped when the backup lacks its file.
    enum Step { Files, Messages, Contacts, Calls, Calendars, Notes, Bookmarks };

    // Called in the worker thread before each item of a step (ITEM counts from 1), after the cancel
    // check; tests act here at a precise point of the run.
    static std::function<void(Step step, qint64 item)> beforeItem;

protected:
    void run() override;

private:
    void extractFiles();
    void importMessages();
    void importContacts();
    void importCalls();
    void importCalendars();
    void importNotes();
    void importBookmarks();
    bool hasCopy(const _ManifestNode* node) const;
    // Runs STEP; its error is thrown again naming KIND ("contacts") and, where the text names a
    // cache copy, the backup's file (the first of FILES the backup holds) in its place.
    void inStep(const char* kind, std::initializer_list<const _ManifestNode*> files, const std::function<void()>& step);
    // "<domain>/<path>" of the record.
    static QString backupName(const _ManifestNode* node);
    void postStep(const QString& title);
    void postItem(Step step, qint64 done, qint64 total);

    BackupManifest* m_backup;
    QDir m_localDbDir;
    ProgressForm* m_receiver;
    QDir m_cacheDir;
};
