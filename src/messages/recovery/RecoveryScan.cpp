#include "RecoveryScan.h"

#include "MessageRecycleDb.h"
#include "ProgressForm.h"

#include <AbsDb.h>

#include <QFile>

#include <stdexcept>
#include <vector>

RecoveryScan::RecoveryScan(AbsDb& live, MessageRecycleDb& recycle, const QString& dbPath, ProgressForm* dialog)
    : m_live(live), m_recycle(recycle), m_dbPath(dbPath), m_dialog(dialog)
{
}

bool RecoveryScan::canceled() const
{
    return m_dialog && m_dialog->canceled;
}

void RecoveryScan::run(const QString& table, const std::function<void(const Sqlite3File::Record&)>& storeIntact,
                       const std::function<void(const Sqlite3File&, const Sqlite3File::Page&)>& carvePage)
{
    // Opening the live database would create a missing one.
    QFile probe(m_dbPath);
    if (!probe.exists() || !probe.open(QIODevice::ReadOnly)) {
        if (!probe.exists())
            probe.open(QIODevice::ReadOnly); // sets the error text
        throw std::runtime_error(
            QStringLiteral("open %1 failed. %2").arg(m_dbPath, probe.errorString()).toUtf8().toStdString());
    }
    probe.close();
    Sqlite3File raw(m_dbPath);
    m_live.open();
    // Copies pages still in the write-ahead log into the file the reader maps; the outcome does
    // not matter (no log, or a reader holding it).
    QString ignored;
    m_live.exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE);"), ignored);
    raw.open();
    m_recycle.beginTransaction();
    try {
        walk(raw, table, storeIntact, carvePage);
    } catch (...) {
        // Left open, a later scan's commit would only close an inner level and lose its rows.
        m_recycle.endTransaction(false);
        throw;
    }
    m_recycle.endTransaction(true);
}

void RecoveryScan::walk(const Sqlite3File& raw, const QString& table,
                        const std::function<void(const Sqlite3File::Record&)>& storeIntact,
                        const std::function<void(const Sqlite3File&, const Sqlite3File::Page&)>& carvePage)
{
    const QList<int> freed =
        withoutRepeats(walkFreelist(raw, storeIntact, [this] { return canceled(); }), raw.pageCount());
    if (canceled())
        return;
    Sqlite3Cursor root = m_live.queryThrow(
        Sqlite3Sql("select rootpage from sqlite_master where type='table' and name=?").addTextParam(table));
    if (!root.moveNext())
        return; // committed by the caller: what the freelist gave is kept

    // The carve list is the freed pages, then the table's leaves not among them; a leaf is carved
    // when the walk meets it (its bytes are then at hand). The number of leaves is known only at
    // the end, so progress counts the leaves by the share of the tree each stands for, weighted
    // by an upper bound of their number.
    const double leafWeight = double(qMax<qsizetype>(raw.pageCount() - freed.size(), 1));
    const double total = double(freed.size()) + leafWeight;
    double done = 0;
    int posted = -1;
    const auto carve = [&](int pageNumber) {
        const int percent = qMin(100, int(done / total * 100.0 + 1e-9));
        if (m_dialog)
            ProgressForm::postProgress(m_dialog, QString(), percent, QString());
        posted = percent;
        carvePage(raw, raw.readPage(pageNumber));
    };
    std::vector<bool> carved(size_t(raw.pageCount()) + 1);
    for (int pageNumber : freed) {
        if (canceled())
            return;
        carved[size_t(pageNumber)] = true;
        done += 1;
        carve(pageNumber);
    }
    raw.forEachLeafPage(root.getInt(QStringLiteral("rootpage")), [&](int pageNumber, double share) {
        if (canceled())
            return false;
        done += share * leafWeight;
        if (carved[size_t(pageNumber)])
            return true;
        carved[size_t(pageNumber)] = true;
        carve(pageNumber);
        return true;
    });
    // A damaged tree's leaves may not cover it all.
    if (posted >= 0 && posted < 100 && !canceled() && m_dialog)
        ProgressForm::postProgress(m_dialog, QString(), 100, QString());
}

QList<int> walkFreelist(const Sqlite3File& raw, const std::function<void(const Sqlite3File::Record&)>& storeIntact,
                        const std::function<bool()>& canceled)
{
    const auto stop = [&canceled] { return canceled && canceled(); };
    QList<int> pages;
    std::vector<bool> seenTrunk(size_t(raw.pageCount()) + 1);
    // Freed interior pages may share old children; a leaf's rows go out once (again, the store
    // would skip them as known).
    std::vector<bool> leafDone(size_t(raw.pageCount()) + 1);
    Sqlite3File::Record record;
    int trunk = raw.firstFreelistTrunk();
    while (trunk > 0 && !stop()) {
        if (trunk > raw.pageCount() || seenTrunk[size_t(trunk)])
            break;
        seenTrunk[size_t(trunk)] = true;
        pages.append(trunk);
        const Sqlite3File::FreelistTrunk t = raw.readFreelistTrunk(trunk);
        trunk = t.nextTrunk > quint32(raw.pageCount()) ? 0 : int(t.nextTrunk);
        for (quint32 leafNumber : t.leafPages) {
            if (stop())
                break;
            if (leafNumber < 1 || leafNumber > quint32(raw.pageCount()))
                continue;
            const Sqlite3File::Page page = raw.readPage(int(leafNumber));
            if (!page.isBTreePage()) {
                pages.append(page.pageNumber);
                continue;
            }
            for (int leafPage : raw.collectLeafPageNumbers(page.pageNumber)) {
                if (stop())
                    break;
                pages.append(leafPage);
                if (leafDone[size_t(leafPage)])
                    continue;
                leafDone[size_t(leafPage)] = true;
                const Sqlite3File::Page leaf = leafPage == page.pageNumber ? page : raw.readPage(leafPage);
                if (leaf.type != 13)
                    continue;
                for (const uchar* pointer : leaf.cellPointers) {
                    Sqlite3File::Cell cell;
                    cell.parse(raw, leaf, pointer);
                    raw.readRecord(cell, record);
                    storeIntact(record);
                }
            }
        }
    }
    return pages;
}

QList<int> withoutRepeats(const QList<int>& list, int pageCount)
{
    QList<int> out;
    out.reserve(list.size());
    std::vector<bool> seen(size_t(qMax(pageCount, 0)) + 1);
    for (int page : list) {
        if (page < 1 || page > pageCount || seen[size_t(page)])
            continue;
        seen[size_t(page)] = true;
        out.append(page);
    }
    return out;
}

QList<Sqlite3File::Row> carveOne(const Sqlite3File& raw, const Sqlite3File::Page& page,
                                 const QList<_SqliteCol>& columns, Sqlite3File::RowFilter filter)
{
    if (page.isBTreePage())
        return raw.carveFreeSpace(columns, 0, page, filter);
    return raw.carvePage(columns, 0, page.pageNumber, 0, filter);
}

void carveOne(const Sqlite3File& raw, const Sqlite3File::Page& page, const Sqlite3File::CarvePlan& plan,
              const Sqlite3File::RecordSink& sink)
{
    if (page.isBTreePage())
        raw.carveFreeSpace(plan, 0, page, sink);
    else
        raw.carvePage(plan, 0, page.pageNumber, 0, sink);
}
