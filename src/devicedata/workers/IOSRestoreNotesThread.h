#pragma once

#include "SyncWrite.h"

#include <NoteRecord.h>

#include <QList>
#include <QThread>

class LocalNotesDb;
class ProgressForm;
class _IOSDevice;

// Adds chosen notes to a connected device through its sync service ("com.apple.Notes"), in
// batches of at most 20: a note whose title and content the device's cache store (just refilled by
// IOSLoadNotesThread) already holds is merged, the others are stored and sent as new records
// "Note/-1", "Note/-2", ... Each batch is one store transaction and at most one session; a cancel
// or an error rolls back only that batch, earlier ones stay on the device and in the store.
// One report (none after a cancel). The device record, the store and the dialog are the caller's.
class IOSRestoreNotesThread : public QThread
{
    Q_OBJECT
public:
    IOSRestoreNotesThread(_IOSDevice* device, LocalNotesDb* store, const QList<_NoteRecord>& notes,
                          ProgressForm* dialog, QObject* parent = nullptr);

    static syncwrite::BatchHook batchHookForTest;

protected:
    void run() override;

private:
    void restoreBatch(int first, int count);

    _IOSDevice* m_device;
    LocalNotesDb* m_store;
    const QList<_NoteRecord> m_notes;
    ProgressForm* m_dialog;
    int m_total = 0;
    int m_done = 0;
    int m_merged = 0;
};
