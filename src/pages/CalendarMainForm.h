#pragma once

#include "CalEventRecord.h"
#include "DataMainForm.h"
#include "ItemModelCalendar.h"

#include <memory>

class LocalCalendarsDb;
class MyTreeView;

// The calendars of a device or a local database as a two-level tree (calendars, their events),
// counting events. The store is always a LocalCalendarsDb: a connected device's cache (loaded
// from the device once per connection), a virtual device's or a local database's file. Export
// writes CSV or iCalendar by the chosen name's suffix. GUI thread only.
class CalendarMainForm : public DataMainForm
{
    Q_OBJECT
public:
    CalendarMainForm(AbsTreeItemModel::_ItemNode* sourceNode, AbsTreeItemModel::_ItemNode* devicesRoot,
                     QWidget* parent = nullptr);
    ~CalendarMainForm() override;

    void reload() override;
    // The events the selection designates, each once (a calendar row stands for all its events).
    QList<_CalEventRecord> selectedEvents() const;
    // Every event, calendar after calendar, in display order.
    QList<_CalEventRecord> allEvents() const;
    LocalCalendarsDb* store() const { return m_store.get(); }

    void backupCalendars(const QList<_CalEventRecord>& events);
    void exportCalendars(const QList<_CalEventRecord>& events);
    void transferCalendars(const QList<_CalEventRecord>& events);

protected:
    bool hasSelectedRecords() const override;
    void backupRecords(Scope scope) override;
    void exportRecords(Scope scope) override;
    void transferRecords(Scope scope) override;
    void deleteSelectedRecords() override;
    void deleteAllRecords() override;

private:
    QList<_CalEventRecord> eventsFor(Scope scope) const;

    std::unique_ptr<LocalCalendarsDb> m_store;
    ItemModelCalendar m_model;
    MyTreeView* m_list = nullptr;
};

namespace pages {
void registerCalendarPage();
}
