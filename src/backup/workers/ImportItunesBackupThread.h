#pragma once

#include "BackupRunFolder.h"

#include <QDir>
#include <QSet>
#include <QString>
#include <QThread>

#include <functional>
#include <initializer_list>

class BackupManifest;
class ProgressForm;
struct _ManifestNode;

// Fills a local database folder with the messages, contacts, calendars, call history, notes and
// bookmarks of an opened iTunes backup. The backup's well-known databases are copied, decrypted,
// flat into the run's own cache folder (cacheDir(), named by file id); the messages come from the
// message tree that the caller had ITunesCacheSMSThread put into that folder first. Each kind is
// read with its device reader and written through its local store in one transaction, committed
// at the end of its step; a later step's failure or a cancel keeps the kinds already imported and
// drops the rows of the step it stopped in. A kind whose file the backup does not hold, or whose
// copy this run did not make, is skipped; a copy this run made that is gone when its step begins
// ends the run with an error naming it. The cache
// folder is removed at the end whatever the outcome, and with the worker if it never ran.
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

    // This run's own cache folder (BackupRunFolder), locked from construction, made by the first
    // worker that writes into it. Another run over the same backup never uses it.
    QDir cacheDir() const { return m_cacheDir; }

    // Copies NODE into FOLDER under its cleaned last name: a folder node becomes a sub-folder
    // holding its children, a file node a decrypted copy. A name that cannot be confined to
    // FOLDER is skipped with a warning. Copy errors propagate.
    void extractEntry(const QDir& folder, const _ManifestNode* node);

    // The steps, in run order; a step is skipped when the backup lacks its file.
    enum Step { Files, Messages, Contacts, Calls, Calendars, Notes, Bookmarks };

    // Called in the worker thread before each item of a step (ITEM counts from 1), and with ITEM 0
    // as a step begins, before it reads its copies; always after the cancel check. Tests act here
    // at a precise point of the run.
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
    // True when the backup holds the file of NODE (a null node: no).
    bool holds(const _ManifestNode* node) const;
    // Where this run puts the copy of the file of NODE: the name its step's reader opens, relative
    // to the cache folder, and that path in it.
    QString copyName(const _ManifestNode* node) const;
    QString copyOf(const _ManifestNode* node) const;
    // Posts the step's title (a cancel is heard here) and calls the seam with item 0, then throws
    // when a copy this run made of a file of FILES is gone: the one place a missing copy is caught.
    void beginStep(Step step, const QString& title, std::initializer_list<const _ManifestNode*> files);
    // Runs STEP; its error is thrown again naming KIND ("contacts") and, where the text names a
    // cache copy, the backup's file in its place; a text that names none of FILES is followed by
    // the first of them the backup holds.
    void inStep(const char* kind, std::initializer_list<const _ManifestNode*> files, const std::function<void()>& step);
    // "<domain>/<path>" of the record.
    static QString backupName(const _ManifestNode* node);
    void postStep(Step step, const QString& title);
    void postItem(Step step, qint64 done, qint64 total);

    BackupManifest* m_backup;
    QDir m_localDbDir;
    ProgressForm* m_receiver;
    BackupRunFolder m_run;
    QDir m_cacheDir;
    // The files whose copies this run made: the message database by its cache step, the others
    // by the extraction.
    QSet<const _ManifestNode*> m_made;
};
