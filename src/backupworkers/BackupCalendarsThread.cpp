/*
 * Backs up the shown events by filling a BackupRun and running it against the calendars store.
 * Each event is one item.
 */
#include "BackupCalendarsThread.h"

#include "BackupRun.h"
#include "LocalCalendarsDb.h"

BackupCalendarsThread::BackupCalendarsThread(LocalCalendarsDb* store, const QList<_CalEventRecord>& events,
                                             ProgressForm* dialog, QObject* parent)
    : QThread(parent), m_store(store), m_events(events), m_dialog(dialog)
{
}

void BackupCalendarsThread::run()
{
    BackupRun backup;
    backup.count = int(m_events.size());
    // Calendar id 0 picks no calendar, so the store chooses one for the event.
    backup.write = [this](int i) { m_store->insertEvent(0, m_events.at(i)); };
    // This progress text has always been shown untranslated.
    backup.text = [](int done, int total) { return QStringLiteral("Events:%1 / %2").arg(done).arg(total); };
    backup.success = [](int done) { return tr("IDS_SUC_BACKUP_%1_CALENDAR_EVENTS").arg(done); };
    backup.run(*m_store, m_dialog);
}
