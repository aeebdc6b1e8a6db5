/*
 * Shows calendars as root rows and their events as children across five columns: summary, start,
 * end, all-day and recurrence rule. setCalendars keeps a sorted copy of the calendars in the
 * model, sorts each one's events and builds one node per calendar and event before a single reset.
 * data dispatches on the node type to calendarData or eventData.
 */
#include "ItemModelCalendar.h"
#include "ModelCells.h"

#include <algorithm>

namespace {
// Node types stored in _ItemNode; data uses them to tell calendar rows from event rows.
enum NodeType { CalendarNode = 0, EventNode = 1 };

// The list line: the summary on one line, then the notes and the URL.
QString summaryLine(const _CalEventRecord& e)
{
    // Works on a copy, so the record keeps its line breaks; a summary of 'Trip' and 'Day' on two
    // lines with notes 'Map' shows 'Trip Day Notes:Map'.
    QString text = QString(e.summary).replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (!e.description.isEmpty())
        text += QStringLiteral(" Notes:%1").arg(e.description);
    if (!e.url.isEmpty())
        text += QStringLiteral(" Url:%1").arg(e.url);
    return text;
}

// The tool tip: the summary as stored, the notes and the URL on lines of their own.
QString summaryBlock(const _CalEventRecord& e)
{
    // Same parts as summaryLine, but the summary keeps its line breaks and each extra part starts
    // a new line.
    QString text = e.summary;
    if (!e.description.isEmpty())
        text += QStringLiteral("\nNotes:%1").arg(e.description);
    if (!e.url.isEmpty())
        text += QStringLiteral("\nUrl:%1").arg(e.url);
    return text;
}
} // namespace

_CalendarItemNode::_CalendarItemNode(const _CalendarRecord& record)
    : _ItemNode(CalendarNode, QString(), nullptr), calendar(record)
{
}

_CalEventItemNode::_CalEventItemNode(const _CalEventRecord& record, _ItemNode* parentNode)
    : _ItemNode(EventNode, record.summary, parentNode), event(record)
{
}

ItemModelCalendar::ItemModelCalendar(QObject* parent) : AbsTreeItemModel(parent) {}

void ItemModelCalendar::setCalendars(const QList<_CalendarRecord>& list)
{
    // The member keeps the sorted copy; the caller's list stays in its own order.
    calendars = list;
    std::stable_sort(calendars.begin(), calendars.end(), calendarLessThan);
    QList<_ItemNode*> roots;
    for (_CalendarRecord& calendar : calendars) {
        // Events are sorted inside the member copy before nodes are made, so child rows follow
        // calEventLessThan order.
        std::stable_sort(calendar.events.begin(), calendar.events.end(), calEventLessThan);
        auto* node = new _CalendarItemNode(calendar);
        for (const _CalEventRecord& event : calendar.events)
            node->children.append(new _CalEventItemNode(event, node));
        roots.append(node);
    }
    resetRoots(roots);
}

int ItemModelCalendar::columnCount(const QModelIndex&) const
{
    return 5;
}

QVariant ItemModelCalendar::data(const QModelIndex& index, int role) const
{
    const _ItemNode* node = nodeOf(index);
    if (!node)
        return {};
    // Every node that is not a calendar is treated as an event.
    if (node->type == CalendarNode)
        return calendarData(static_cast<const _CalendarItemNode*>(node), index.column(), role);
    return eventData(static_cast<const _CalEventItemNode*>(node), index.row(), index.column(), role);
}

QVariant ItemModelCalendar::calendarData(const _CalendarItemNode* node, int column, int role) const
{
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        // A calendar row has only its name; the other four columns show '--'.
        return column == 0 ? node->calendar.name : QStringLiteral("--");
    case Qt::DecorationRole:
        return column == 0 ? QVariant(modelcells::icon18(QStringLiteral(":res/calendar.png"))) : QVariant();
    case Qt::SizeHintRole:
        return modelcells::rowHeight(25);
    default:
        return {};
    }
}

QVariant ItemModelCalendar::eventData(const _CalEventItemNode* node, int row, int column, int role) const
{
    const _CalEventRecord& e = node->event;
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        switch (column) {
        case 0:
            return role == Qt::DisplayRole ? summaryLine(e) : summaryBlock(e);
        case 1:
            return modelcells::shortDateTime(e.start);
        case 2:
            return modelcells::shortDateTime(e.end);
        case 3:
            // An event that is not all-day shows an empty cell, not 'No'.
            return e.allDay ? QStringLiteral("Yes") : QString();
        case 4:
            return e.rrule;
        default:
            return {};
        }
    case Qt::DecorationRole:
        return column == 0 ? QVariant(modelcells::icon18(QStringLiteral(":res/cal_item.png"))) : QVariant();
    case Qt::BackgroundRole:
        return modelcells::greyEvenRows(row); // the row within its calendar
    case Qt::SizeHintRole:
        return modelcells::rowHeight(25);
    default:
        return {};
    }
}

QVariant ItemModelCalendar::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Built on every call rather than kept static, so tr() gives the texts of the language in use
    // at that call.
    const QStringList headers{tr("Calendar/Event"), tr("Start Date"), tr("End Date"), tr("All day"), tr("Rule")};
    return modelcells::horizontalHeader(headers, section, orientation, role);
}
