#pragma once

#include "AbsTreeItemModel.h"
#include "CalendarRecord.h"

// A calendar row: its own copy of the calendar record, events included.
class _CalendarItemNode : public AbsTreeItemModel::_ItemNode
{
public:
    explicit _CalendarItemNode(const _CalendarRecord& record);
    _CalendarRecord calendar;
};

// An event row under its calendar's row: its own copy of the event record.
class _CalEventItemNode : public AbsTreeItemModel::_ItemNode
{
public:
    _CalEventItemNode(const _CalEventRecord& record, _ItemNode* parentNode);
    _CalEventRecord event;
};

// The calendar page's two-level tree of calendars and their events, five columns (summary,
// start, end, all day, rule). Keeps its own sorted copy of the calendars. GUI thread only.
class ItemModelCalendar : public AbsTreeItemModel
{
    Q_OBJECT
public:
    explicit ItemModelCalendar(QObject* parent = nullptr);

    // Replaces every row inside one reset: calendars by calendarLessThan, each one's events by
    // calEventLessThan; equal keys keep the order given.
    void setCalendars(const QList<_CalendarRecord>& list);

    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    QList<_CalendarRecord> calendars;

private:
    QVariant calendarData(const _CalendarItemNode* node, int column, int role) const;
    QVariant eventData(const _CalEventItemNode* node, int row, int column, int role) const;
};
