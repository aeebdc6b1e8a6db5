/*
 * Loads the device's note sync records and writes them into the local notes store in place of its
 * old content. run fetches every batch before the store is touched. Inside the fill step of
 * syncload::replaceStore, each record whose key is "Note/<digits>" and whose value is a dictionary
 * becomes a _NoteRecord. That record carries the device's unique id, the digits, both dates, the
 * subject as title and the content, and is saved one by one.
 */
#include "IOSLoadNotesThread.h"

#include <IOSDevice.h>
#include <LocalNotesDb.h>
#include <ProgressForm.h>
#include <WorkerRun.h>

#include <QRegularExpression>

// Default-constructed; tests assign it, and run passes it to replaceStore.
syncload::StageHook IOSLoadNotesThread::stageHookForTest;

IOSLoadNotesThread::IOSLoadNotesThread(_IOSDevice* device, LocalNotesDb* store, ProgressForm* dialog, QObject* parent)
    : QThread(parent), m_device(device), m_store(store), m_dialog(dialog)
{
}

void IOSLoadNotesThread::run()
{
    guardWorkerRun(m_dialog, [&] {
        ProgressForm::postProgress(m_dialog, tr("IDS_LOADING_IOS_DEVICE_NOTES"), 99, QString());
        const QList<CFType> batches = syncload::fetchAllRecords(m_device->device, QStringLiteral("com.apple.Notes"),
                                                                QStringLiteral("Notes"), m_dialog);
        // Case-insensitive: "note/12" matches, while "Note/12a" and "Note/" do not.
        static const QRegularExpression pattern(QStringLiteral("^Note/(\\d+)$"),
                                                QRegularExpression::CaseInsensitiveOption);
        syncload::replaceStore(
            *m_store, [&] { m_store->removeFile(); },
            [&] {
                for (const CFType& batch : batches) {
                    for (const CFType& key : batch.dictionaryKeys()) {
                        const QRegularExpressionMatch match = pattern.match(key.toString());
                        const CFType record = CFType::dictionaryValue(batch, key);
                        if (!match.hasMatch() || !record.isDictionary())
                            continue;
                        // The note is identified by the device id together with the captured
                        // digits, not by its position.
                        _NoteRecord note(m_device->uniqueDeviceId, match.captured(1));
                        note.created = CFType::value(record, QStringLiteral("dateCreated")).toDateTime();
                        note.modified = CFType::value(record, QStringLiteral("dateModified")).toDateTime();
                        note.title = CFType::value(record, QStringLiteral("subject")).toString();
                        note.content = CFType::value(record, QStringLiteral("content")).toString();
                        // Saving happens in the fill step, which replaceStore runs after the
                        // removal step.
                        m_store->saveNote(note);
                    }
                }
            },
            stageHookForTest);
        ProgressForm::postSucceed(m_dialog, QString());
    });
}
