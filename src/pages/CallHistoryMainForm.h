#pragma once

#include "CallRecord.h"
#include "DataMainForm.h"

#include <QList>
#include <QSharedPointer>

class ICallHistoryDb;
class ItemModelCall;
class MyTreeView;

// The calls of a device or a local database: a five-column list and its count. A local database
// and a virtual device keep their calls in "calls.db"; a connected device is read through a full
// backup (made and opened once per device node, stamps 0 and 1), whose call files are copied into
// the device cache on every visit. Besides the standard commands it transfers calls to a device
// through a backup and restore, and merges them into an iTunes backup (local databases only).
// GUI thread only.
class CallHistoryMainForm : public DataMainForm
{
    Q_OBJECT
public:
    CallHistoryMainForm(AbsTreeItemModel::_ItemNode* sourceNode, AbsTreeItemModel::_ItemNode* devicesRoot,
                        QWidget* parent = nullptr);
    ~CallHistoryMainForm() override;

    void reload() override;
    // The records of the selected rows, in the order of the selection model's selected rows.
    QList<_CallRecord> selectedCalls() const;
    QList<_CallRecord> allCalls() const;

    void backupCalls(const QList<_CallRecord>& calls);
    void exportCalls(const QList<_CallRecord>& calls);
    void transferCalls(const QList<_CallRecord>& calls);
    void exportCallsToItunes(const QList<_CallRecord>& calls);

    static const char kItunesExportText[];

public slots:
    void mi2Itunes();
    void miAll2Itunes();

protected:
    bool hasSelectedRecords() const override;
    void backupRecords(Scope scope) override;
    void exportRecords(Scope scope) override;
    void transferRecords(Scope scope) override;
    void deleteSelectedRecords() override;
    void deleteAllRecords() override;
    QList<Command> commands(Place place) const override;

private:
    void loadSource();
    void loadConnectedDevice();
    QList<_CallRecord> callsFor(Scope scope) const;

    MyTreeView* m_list = nullptr;
    ItemModelCall* m_model = nullptr;
    QSharedPointer<ICallHistoryDb> m_store;
};

namespace pages {
// Puts the call history and voicemail pages into the page table.
void registerCallPages();
} // namespace pages
