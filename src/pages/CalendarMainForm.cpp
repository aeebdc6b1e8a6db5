/*
 * Shows calendars and their events as a two-level tree backed by a LocalCalendarsDb opened on
 * storePath when the page has a source. For a connected device, loadDeviceCache is run on that
 * store first. reload reads every calendar into the model and shows the event total. Selection and
 * scope become event lists that backup, export and transfer hand to recordworkers. Deletion goes
 * through DataMainForm's deleteRecords and deleteWholeStore. registerCalendarPage puts the
 * constructor into the page table.
 */
#include "CalendarMainForm.h"

#include "FileDialogs.h"
#include "ItemModelMain.h"
#include "ItemNodeType.h"
#include "KindWorkers.h"
#include "MessageBoxes.h"
#include "MyTreeView.h"
#include "PageTable.h"
#include "RecordWorkers.h"

#include <QLabel>
#include <QSet>
#include <QVBoxLayout>

CalendarMainForm::CalendarMainForm(AbsTreeItemModel::_ItemNode* sourceNode, AbsTreeItemModel::_ItemNode* devicesRoot,
                                   QWidget* parent)
    : DataMainForm(pagekinds::calendars(), sourceNode, devicesRoot, parent)
{
    QVBoxLayout* rows = buildPageLayout(QStringLiteral("CalendarMainForm"), QSize(867, 640));
    m_list = createListView(QStringLiteral("listCalendars"), &m_model, 15, rows->parentWidget());
    rows->addWidget(m_list);
    rows->addWidget(createCountLabel(rows->parentWidget()));

    // With Source::None m_store stays null, and reload, deleteSelectedRecords and deleteAllRecords
    // then do nothing.
    if (source() != Source::None) {
        m_store = std::make_unique<LocalCalendarsDb>(storePath());
        if (source() == Source::ConnectedDevice)
            recordworkers::loadDeviceCache<CalendarWorkers>(*this, *m_store);
    }
    // This runs after the store is opened and filled, so the tree shows its current contents.
    reload();
}

CalendarMainForm::~CalendarMainForm()
{
    if (m_store)
        m_store->close();
}

void CalendarMainForm::reload()
{
    if (!m_store)
        return;
    // A failing store read is reported in a box, and the model keeps its previous calendars.
    try {
        const QList<_CalendarRecord> calendars = m_store->getCalendars();
        // Events are summed over all calendars: calendars with 3 and 4 events show 7.
        qint64 total = 0;
        for (const _CalendarRecord& calendar : calendars)
            total += calendar.events.size();
        m_model.setCalendars(calendars);
        // The tree is expanded so every event row is visible right after a load.
        m_list->expandAll();
        showCount(total);
    } catch (const std::exception& e) {
        showExceptionMessage(QString::fromUtf8(e.what()));
    }
}

QList<_CalEventRecord> CalendarMainForm::selectedEvents() const
{
    QList<_CalEventRecord> events;
    if (!m_list->selectionModel())
        return events;
    // Ids already taken are skipped. If a calendar and one of its events are both selected, that
    // event appears once, at its first position.
    QSet<qint64> taken;
    auto add = [&](const _CalEventRecord& event) {
        if (!taken.contains(event.id)) {
            taken.insert(event.id);
            events << event;
        }
    };
    // Only column-0 rows are read. Nodes that are neither calendars nor events add nothing.
    for (const QModelIndex& index : m_list->selectionModel()->selectedRows(0)) {
        AbsTreeItemModel::_ItemNode* node = m_model.nodeOf(index);
        if (auto* calendar = dynamic_cast<_CalendarItemNode*>(node)) {
            for (const _CalEventRecord& event : std::as_const(calendar->calendar.events))
                add(event);
        } else if (auto* event = dynamic_cast<_CalEventItemNode*>(node)) {
            add(event->event);
        }
    }
    return events;
}

QList<_CalEventRecord> CalendarMainForm::allEvents() const
{
    QList<_CalEventRecord> events;
    // Only event nodes directly under the model's root nodes are collected, root after root.
    for (AbsTreeItemModel::_ItemNode* root : m_model.rootNodes())
        for (AbsTreeItemModel::_ItemNode* child : root->children)
            if (auto* event = dynamic_cast<_CalEventItemNode*>(child))
                events << event->event;
    return events;
}

bool CalendarMainForm::hasSelectedRecords() const
{
    return !selectedEvents().isEmpty();
}

QList<_CalEventRecord> CalendarMainForm::eventsFor(Scope scope) const
{
    // All events are used only when the scope is SelectedOrAll and no row is selected. Otherwise
    // the selection's events are used, which may be empty, for example when the only selected
    // calendar has no events.
    if (scope == Scope::SelectedOrAll && selectedRowCount() == 0)
        return allEvents();
    return selectedEvents();
}

void CalendarMainForm::backupRecords(Scope scope)
{
    backupCalendars(eventsFor(scope));
}

void CalendarMainForm::exportRecords(Scope scope)
{
    exportCalendars(eventsFor(scope));
}

void CalendarMainForm::transferRecords(Scope scope)
{
    transferCalendars(eventsFor(scope));
}

void CalendarMainForm::backupCalendars(const QList<_CalEventRecord>& events)
{
    recordworkers::backup<CalendarWorkers>(*this, events);
}

void CalendarMainForm::exportCalendars(const QList<_CalEventRecord>& events)
{
    const QString csv = text("CSV Files(*.csv)");
    const QString ics = text("iCalendar Files(*.ics)");
    // The iCalendar filter is preselected. The chosen filter text is compared with both filter
    // texts to pick the suffix.
    QString selected = ics;
    // The save dialog has no parent here, like the progress dialog below.
    const QString answer = filedialogs::getSaveFileName(nullptr, QString(), proposedExportPath(),
                                                        csv + QStringLiteral(";;") + ics, &selected);
    if (answer.isEmpty())
        return;
    // Choosing the CSV filter gives ".csv"; anything else gives ".ics".
    const QString path = withDefaultSuffix(answer, selected == csv ? QStringLiteral(".csv") : QStringLiteral(".ics"));
    recordworkers::exportTo<CalendarWorkers>(*this, events, path, nullptr);
}

void CalendarMainForm::transferCalendars(const QList<_CalEventRecord>& events)
{
    recordworkers::transfer<CalendarWorkers>(*this, events);
}

void CalendarMainForm::deleteSelectedRecords()
{
    if (!m_store)
        return;
    const QList<_CalEventRecord> events = selectedEvents();
    // The lambdas hold a raw store pointer and their own copy of the event list. The pointer is
    // valid while m_store lives.
    LocalCalendarsDb* store = m_store.get();
    // Calendars left without events go once, after the last event: checking after each event cost
    // a pass over every event left.
    deleteRecords(*store, {int(events.size()), [store, events](int i) { store->deleteEventRows(events.at(i).id); },
                           [store] { store->deleteEmptyCalendars(); }});
}

void CalendarMainForm::deleteAllRecords()
{
    // The whole store is removed only through the callback that deleteWholeStore runs.
    if (m_store)
        deleteWholeStore([this] { m_store->removeFile(); });
}

void pages::registerCalendarPage()
{
    PageEntry entry;
    entry.create = [](AbsTreeItemModel::_ItemNode* node, _RootDeviceItemNode* root, QWidget* window) -> AbsMainForm* {
        // The page is built for the parent of the node passed to create.
        return new CalendarMainForm(node->parent, root, window);
    };
    entry.backupFinished = true;
    pagetable::setEntry(NODE_CALENDAR, entry);
}
