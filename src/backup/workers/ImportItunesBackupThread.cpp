#include "ImportItunesBackupThread.h"

#include "BackupCacheDb.h"
#include "BackupCopyHelpers.h"
#include "BackupManifest.h"
#include "DataFolders.h"
#include "ProgressForm.h"
#include "WorkerRun.h"

#include <E164Key.h>
#include <ExportMessagesDb.h>
#include <IOS5MessageDb.h>
#include <IOS6MessageDb.h>
#include <IOSBookmarkDb.h>
#include <IOSCalendarDb.h>
#include <IOSCallHistoryDb.h>
#include <IOSContactsDb.h>
#include <IOSNotesDb.h>
#include <LocalBookmarkDb.h>
#include <LocalCalendarsDb.h>
#include <LocalCallHistoryDb.h>
#include <LocalContactsDb.h>
#include <LocalDbCombineRule.h>
#include <LocalNotesDb.h>
#include <MsgHelpers.h>
#include <MsgStore.h>

#include <QFileInfo>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

const QString kMessageDb = QStringLiteral("file-relay/var/mobile/Library/SMS/sms.db");

} // namespace

std::function<void(ImportItunesBackupThread::Step, qint64)> ImportItunesBackupThread::beforeItem;

ImportItunesBackupThread::ImportItunesBackupThread(BackupManifest* backup, const QDir& localDbDir,
                                                   ProgressForm* receiver, QObject* parent)
    : QThread(parent), m_backup(backup), m_localDbDir(localDbDir.absolutePath()), m_receiver(receiver),
      m_run(backup->cacheKey()), m_cacheDir(m_run.dir())
{
}

ImportItunesBackupThread::~ImportItunesBackupThread() = default;

void ImportItunesBackupThread::run()
{
    guardWorkerRun(m_receiver, [this] {
        // Without its lock the folder is not this run's to fill or to remove.
        if (!m_run.error().isEmpty())
            throw std::runtime_error(m_run.error().toUtf8().toStdString());
        try {
            BackupRunFolder::removeAbandoned();
            backupcopy::makeFolder(m_localDbDir.absolutePath());
            backupcopy::makeFolder(m_cacheDir.absolutePath());
            // The folder is this run's alone: a message database in it is the one its cache step made.
            m_made.clear();
            if (m_backup->smsDb && QFileInfo(copyOf(m_backup->smsDb)).isFile())
                m_made.insert(m_backup->smsDb);
            extractFiles();
            // A reader's error names the cache copy, which is gone when the error shows: it names
            // the kind and the database's place in the backup instead.
            inStep("messages", {m_backup->smsDb}, [this] { importMessages(); });
            inStep("contacts", {m_backup->addressBookDb, m_backup->addressBookImagesDb},
                   [this] { importContacts(); });
            inStep("calendars", {m_backup->calendarDb}, [this] { importCalendars(); });
            inStep("call history", {m_backup->callHistoryStoreData, m_backup->callHistoryDb},
                   [this] { importCalls(); });
            inStep("notes", {m_backup->notesDb}, [this] { importNotes(); });
            inStep("bookmarks", {m_backup->bookmarksDb}, [this] { importBookmarks(); });
        } catch (...) {
            removeDirRecursive(m_cacheDir.absolutePath());
            throw;
        }
        if (!removeDirRecursive(m_cacheDir.absolutePath()))
            qWarning("Cannot remove the backup cache folder %s", qUtf8Printable(m_cacheDir.absolutePath()));
        ProgressForm::postSucceed(m_receiver, tr("IDS_IMPORT_ITUNES_BACKUP_SUC"));
    });
}

QString ImportItunesBackupThread::backupName(const _ManifestNode* node)
{
    return node->record.domain.toString() + QLatin1Char('/') + node->record.path.toString();
}

void ImportItunesBackupThread::inStep(const char* kind, std::initializer_list<const _ManifestNode*> files,
                                      const std::function<void()>& step)
{
    try {
        step();
    } catch (const std::exception& e) {
        // Copies named by file id (their companions too), and the cached message tree.
        QString text = QString::fromUtf8(e.what());
        const QString cache = m_cacheDir.absolutePath() + QLatin1Char('/');
        for (const _ManifestNode* node :
             {m_backup->smsDb, m_backup->addressBookDb, m_backup->addressBookImagesDb, m_backup->calendarDb,
              m_backup->callHistoryStoreData, m_backup->callHistoryDb, m_backup->notesDb, m_backup->bookmarksDb}) {
            if (node)
                text.replace(copyOf(node), backupName(node));
        }
        text.replace(cache + QStringLiteral("file-relay/var/mobile/"), QStringLiteral("HomeDomain/"));
        QString name;
        bool named = false;
        for (const _ManifestNode* node : files) {
            if (!holds(node))
                continue;
            named = named || text.contains(backupName(node));
            if (name.isEmpty())
                name = backupName(node);
        }
        const QString what = name.isEmpty() || named
                                 ? QString::fromLatin1(kind)
                                 : QStringLiteral("%1 (%2)").arg(QString::fromLatin1(kind), name);
        throw std::runtime_error(
            QStringLiteral("Cannot import the %1 of the backup: %2").arg(what, text).toUtf8().toStdString());
    }
}

void ImportItunesBackupThread::postStep(Step step, const QString& title)
{
    throwIfCanceled(m_receiver);
    ProgressForm::postProgress(m_receiver, title, -1, QString());
    if (beforeItem)
        beforeItem(step, 0);
}

void ImportItunesBackupThread::beginStep(Step step, const QString& title,
                                         std::initializer_list<const _ManifestNode*> files)
{
    postStep(step, title);
    // The folder is this run's own: a copy it made that is not there was removed from outside (the
    // data folder deleted, the cache cleared), and the step would read nothing and still report
    // success.
    for (const _ManifestNode* node : files) {
        if (node && m_made.contains(node) && !QFileInfo(copyOf(node)).isFile())
            throw std::runtime_error(QStringLiteral("the copy of %1 was removed from the cache folder during the import")
                                         .arg(backupName(node))
                                         .toUtf8()
                                         .toStdString());
    }
}

void ImportItunesBackupThread::postItem(Step step, qint64 done, qint64 total)
{
    static const char* const formats[] = {"Files: %1/%2",     "Messages: %1/%2", "Contacts: %1/%2", "Calls: %1/%2",
                                          "Calendars: %1/%2", "Notes: %1/%2",    "Bookmarks: %1/%2"};
    throwIfCanceled(m_receiver);
    const double percent = total > 0 ? double(done) * 100.0 / double(total) : -1.0;
    ProgressForm::postProgress(m_receiver, QString(), int(std::trunc(percent)),
                               QString::fromLatin1(formats[step]).arg(done).arg(total));
    if (beforeItem)
        beforeItem(step, done);
}

bool ImportItunesBackupThread::holds(const _ManifestNode* node) const
{
    return node && QFileInfo::exists(m_backup->dir.filePath(node->record.fileId()));
}

QString ImportItunesBackupThread::copyOf(const _ManifestNode* node) const
{
    return m_cacheDir.absoluteFilePath(copyName(node));
}

QString ImportItunesBackupThread::copyName(const _ManifestNode* node) const
{
    // Each copy lies where its step's reader opens it, whatever the letter case of the backup's
    // name: the message database in the message tree the caching worker made, the address books
    // and the call databases under the file ids of their usual names, the others under their own.
    QString name = node->record.fileId();
    if (node == m_backup->smsDb)
        name = kMessageDb;
    else if (node == m_backup->addressBookDb)
        name = IOSContactsDb::addressBookFileName();
    else if (node == m_backup->addressBookImagesDb)
        name = IOSContactsDb::imagesFileName();
    else if (node == m_backup->callHistoryDb)
        name = IOSCallHistoryDb::kCallDbFileId;
    else if (node == m_backup->callHistoryStoreData)
        name = IOSCallHistoryDb::kStoreFileId;
    return name;
}

void ImportItunesBackupThread::extractFiles()
{
    postStep(Files, tr("IDS_LOADING_ITUNES_BACKUP"));
    QList<const _ManifestNode*> records;
    for (const _ManifestNode* node :
         {m_backup->addressBookDb, m_backup->addressBookImagesDb, m_backup->calendarDb, m_backup->callHistoryStoreData,
          m_backup->callHistoryDb, m_backup->notesDb, m_backup->bookmarksDb}) {
        if (node)
            records << node;
    }
    const qint64 total = records.size();
    for (qint64 i = 0; i < total; ++i) {
        postItem(Files, i + 1, total);
        if (!holds(records.at(i)))
            continue;
        const QString copy = confinedPath(m_cacheDir.absolutePath(), copyName(records.at(i)));
        if (copy.isEmpty())
            throw std::runtime_error("A link stands in the place of the copy.");
        backupcopy::copyWithCompanions(*m_backup, records.at(i), copy, nullptr, m_receiver);
        m_made.insert(records.at(i));
    }
}

void ImportItunesBackupThread::extractEntry(const QDir& folder, const _ManifestNode* node)
{
    const QString name = sanitizeFileName(node->record.path.toString().section(QLatin1Char('/'), -1));
    const QString target = backupcopy::isRefusedName(name) ? QString() : confinedPath(folder.absolutePath(), name);
    if (target.isEmpty()) {
        qWarning("Skipped the backup entry \"%s\": its name cannot be used in %s", qUtf8Printable(node->name),
                 qUtf8Printable(folder.absolutePath()));
        return;
    }
    if (node->record.isDirectory()) {
        backupcopy::makeFolder(target);
        for (const _ManifestNode* child : node->children)
            extractEntry(QDir(target), child);
        return;
    }
    m_backup->decryptFile(node, target);
}

void ImportItunesBackupThread::importMessages()
{
    // Only the copy the cache step made is read; without it the step has nothing to read.
    if (!m_made.contains(m_backup->smsDb))
        return;
    const QString path = copyOf(m_backup->smsDb);
    beginStep(Messages, tr("IDS_IMPORTING_ITUNES_BACKUP_SMSMMS"), {m_backup->smsDb});
    std::unique_ptr<AbsIOSMessageDb> reader;
    if (AbsIOSMessageDb::probeVersion(path) == 5)
        reader = std::make_unique<IOS5MessageDb>(m_cacheDir, QString());
    else
        reader = std::make_unique<IOS6MessageDb>(m_cacheDir, QString(), false);
    // A phone that records no country for its correspondents has its own number's.
    reader->setFallbackCountry(phoneNumberRegion(m_backup->phoneNumber()));
    MsgStorePtr store = newMsgStore();
    reader->messages(store, 0);
    // A stable order, so two imports of one backup write the same rows in the same order.
    MsgMessageList messages = store->messages.values();
    sortMessages(messages);

    // Destroying the exporter without end() drops the step's rows and copied files.
    ExportMessagesDb exporter(m_localDbDir, QString());
    exporter.begin();
    const qint64 total = messages.size();
    for (qint64 i = 0; i < total; ++i) {
        postItem(Messages, i + 1, total);
        exporter.exportItem(*messages.at(i));
    }
    exporter.end();
}

void ImportItunesBackupThread::importContacts()
{
    if (!m_made.contains(m_backup->addressBookDb))
        return;
    beginStep(Contacts, tr("IDS_IMPORTING_ITUNES_BACKUP_CONTACTS"),
              {m_backup->addressBookDb, m_backup->addressBookImagesDb});
    QList<pim::_Contact> contacts;
    {
        IOSContactsDb reader(m_cacheDir);
        contacts = reader.getContacts();
    }
    // Closing the store without the final commit rolls the step back, inner commits included.
    LocalContactsDb store(m_localDbDir.absoluteFilePath(QStringLiteral("contacts.db")),
                          QSharedPointer<AbsContactCombineRule>(new LocalDbCombineRule));
    store.beginTran();
    const qint64 total = contacts.size();
    for (qint64 i = 0; i < total; ++i) {
        postItem(Contacts, i + 1, total);
        pim::_Contact stored;
        bool merged = false;
        store.saveContact(contacts.at(i), stored, merged);
    }
    store.endTran(true);
    store.close();
}

void ImportItunesBackupThread::importCalls()
{
    // Backups of iOS 8 and later keep their calls only in the store: either file runs the step.
    if (!m_made.contains(m_backup->callHistoryDb) && !m_made.contains(m_backup->callHistoryStoreData))
        return;
    beginStep(Calls, tr("IDS_IMPORTING_ITUNES_BACKUP_CALLS"),
              {m_backup->callHistoryStoreData, m_backup->callHistoryDb});
    QList<_CallRecord> calls;
    {
        IOSCallHistoryDb reader(m_cacheDir);
        calls = reader.getCalls();
    }
    LocalCallHistoryDb store(m_localDbDir.absoluteFilePath(QStringLiteral("calls.db")));
    store.beginTran();
    const qint64 total = calls.size();
    for (qint64 i = 0; i < total; ++i) {
        postItem(Calls, i + 1, total);
        store.insertCall(calls.at(i));
    }
    store.endTran(true);
    store.close();
}

void ImportItunesBackupThread::importCalendars()
{
    if (!m_made.contains(m_backup->calendarDb))
        return;
    beginStep(Calendars, tr("IDS_IMPORTING_ITUNES_BACKUP_CALENDARS"), {m_backup->calendarDb});
    QList<_CalendarRecord> calendars;
    {
        IOSCalendarDb reader(m_backup, m_cacheDir);
        calendars = reader.getCalendars();
    }
    LocalCalendarsDb store(m_localDbDir.absoluteFilePath(QStringLiteral("calendars.db")));
    store.beginTran();
    const qint64 total = calendars.size();
    for (qint64 i = 0; i < total; ++i) {
        postItem(Calendars, i + 1, total);
        // No calendar id: the store files each event under the calendar of its name.
        for (const _CalEventRecord& event : calendars.at(i).events)
            store.insertEvent(0, event);
    }
    store.endTran(true);
    store.close();
}

void ImportItunesBackupThread::importNotes()
{
    if (!m_made.contains(m_backup->notesDb))
        return;
    beginStep(Notes, tr("IDS_IMPORTING_ITUNES_BACKUP_NOTES"), {m_backup->notesDb});
    QList<_NoteRecord> notes;
    {
        IOSNotesDb reader(m_backup, m_cacheDir);
        notes = reader.getNotes();
    }
    LocalNotesDb store(m_localDbDir.absoluteFilePath(QStringLiteral("notes.db")));
    store.beginTran();
    const qint64 total = notes.size();
    for (qint64 i = 0; i < total; ++i) {
        postItem(Notes, i + 1, total);
        store.saveNote(notes.at(i));
    }
    store.endTran(true);
    store.close();
}

void ImportItunesBackupThread::importBookmarks()
{
    if (!m_made.contains(m_backup->bookmarksDb))
        return;
    beginStep(Bookmarks, tr("IDS_IMPORTING_ITUNES_BACKUP_BOOKMARKS"), {m_backup->bookmarksDb});
    QList<_BookmarkRecord*> tree;
    {
        IOSBookmarkDb reader(m_backup, m_cacheDir);
        tree = reader.getBookmarks();
    }
    // The worker owns the records; each top-level one deletes its subtree.
    std::vector<std::unique_ptr<_BookmarkRecord>> owned;
    for (_BookmarkRecord* record : tree)
        owned.emplace_back(record);
    qint64 total = 0;
    for (const _BookmarkRecord* record : tree)
        total += record->bookmarksWithin();
    LocalBookmarkDb store(m_localDbDir.absoluteFilePath(QStringLiteral("bookmarks.db")));
    store.beginTran();
    qint64 done = 0;
    for (_BookmarkRecord* record : tree) {
        done += record->bookmarksWithin();
        // Progress follows the bookmarks, not the top-level records: a total of 0 posts no percentage.
        postItem(Bookmarks, done, total);
        QList<_BookmarkRecord*> inserted;
        store.addBookmarks(record, inserted);
    }
    store.endTran(true);
    store.close();
}
