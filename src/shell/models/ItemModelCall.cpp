/*
 * Shows the call history as a flat list with one row per call, latest first. setCalls sorts the
 * caller's list, keeps it as m_calls and rebuilds the rows from it, each node holding a reference
 * into m_calls. data then reads the referenced call for each column and role, and headerData names
 * the five columns.
 */
#include "ItemModelCall.h"
#include "ModelCells.h"

#include <algorithm>
#include <utility>

namespace {
// The call record's flags values that read as incoming and outgoing; any other value shows as
// Blocked, with the error icon.
enum CallFlag { Incoming = 4, Outgoing = 5 };
}

ItemModelCall::_CallItemNode::_CallItemNode(const _CallRecord& record) : _ItemNode(0, QString(), nullptr), call(record)
{
}

ItemModelCall::ItemModelCall(QObject* parent) : AbsTreeItemModel(parent) {}

bool ItemModelCall::callLaterThan(const _CallRecord& a, const _CallRecord& b)
{
    // A strict ordering on date alone: calls of one date compare as equivalent, so stable_sort
    // keeps them in the order given.
    return a.date > b.date;
}

void ItemModelCall::setCalls(QList<_CallRecord>& list)
{
    // The stores read them in this order already; sorting anyway took a copy of the whole list.
    if (!std::is_sorted(list.cbegin(), list.cend(), callLaterThan))
        std::stable_sort(list.begin(), list.end(), callLaterThan);
    // The old nodes refer into the old list: it goes after them.
    const QList<_CallRecord> previous = std::exchange(m_calls, list);
    // m_calls still shares its data with the caller's list here, and a non-const pass over it
    // could detach it.
    resetRoots(modelcells::nodesFor<_CallItemNode>(std::as_const(m_calls)));
}

int ItemModelCall::columnCount(const QModelIndex&) const
{
    return 5;
}

QVariant ItemModelCall::data(const QModelIndex& index, int role) const
{
    const auto* node = static_cast<const _CallItemNode*>(nodeOf(index));
    if (!node)
        return {};
    const _CallRecord& c = node->call;
    // Display and tooltip give the same text per column; the decoration appears only in the first
    // column.
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        switch (index.column()) {
        case 0:
            return c.flags == Incoming   ? QStringLiteral("Incoming")
                   : c.flags == Outgoing ? QStringLiteral("Outgoing")
                                         : QStringLiteral("Blocked");
        case 1:
            return c.address;
        case 2:
            return c.person;
        case 3:
            return modelcells::shortDateTime(c.date);
        case 4:
            return modelcells::minutesSeconds(c.duration);
        default:
            return {};
        }
    case Qt::DecorationRole:
        if (index.column() != 0)
            return {};
        return modelcells::icon18(c.flags == Incoming   ? QStringLiteral(":res/call_in.png")
                                  : c.flags == Outgoing ? QStringLiteral(":res/call_out.png")
                                                        : QStringLiteral(":res/call_err.png"));
    case Qt::BackgroundRole:
        return modelcells::greyEvenRows(index.row());
    case Qt::SizeHintRole:
        return modelcells::rowHeight(25);
    default:
        return {};
    }
}

QVariant ItemModelCall::headerData(int section, Qt::Orientation orientation, int role) const
{
    static const QStringList headers{QStringLiteral("Flag"), QStringLiteral("Number"), QStringLiteral("Contact"),
                                     QStringLiteral("Date"), QStringLiteral("Duration")};
    return modelcells::horizontalHeader(headers, section, orientation, role);
}
