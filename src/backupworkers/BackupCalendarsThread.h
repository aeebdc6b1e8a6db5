#pragma once

#include "CalEventRecord.h"

#include <QList>
#include <QThread>

class LocalCalendarsDb;
class ProgressForm;

// Backs shown calendar events up into a local database's calendars store, in one transaction:
// each event goes into the calendar of its calendar name (created when missing) unless that
// calendar holds it already. Reports to the dialog only; a cancel rolls back silently. The store
// and the dialog belong to the caller, who waits for the thread.
class BackupCalendarsThread : public QThread
{
    Q_OBJECT
public:
    BackupCalendarsThread(LocalCalendarsDb* store, const QList<_CalEventRecord>& events, ProgressForm* dialog,
                          QObject* parent = nullptr);

protected:
    void run() override;

private:
    LocalCalendarsDb* m_store;
    const QList<_CalEventRecord> m_events;
    ProgressForm* m_dialog;
};
