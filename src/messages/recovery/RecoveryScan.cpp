#include "RecoveryScan.h"

#include "MessageRecycleDb.h"
#include "ProgressForm.h"

#include <AbsDb.h>

#include <QFile>
#include <QThread>

#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// Pages go to the workers in batches: one hand-over per page cost more than carving a small one.
constexpr size_t kBatchPages = 128;
// Batches handed on and not yet stored, per worker: bounds the pages and results held at once.
constexpr size_t kBatchesPerWorker = 4;
// A worker reads runs of freed pages and overflow chains, never a page twice on purpose: a few
// runs' worth of cache is enough (the walk's reader keeps the full one).
constexpr qint64 kWorkerCacheBytes = 1024 * 1024;

// Runs page work in the order the pages come, on worker threads with a reader each, and on the
// calling thread, in the same order, reports each page and runs the store its work returned.
// Without workers a page is reported, worked and stored at once. report returns false on a
// cancel: the page is not stored. Dropping the stream drops what was not stored yet.
class PageStream
{
public:
    using Report = std::function<bool(int percent)>;

    PageStream(const QString& path, const Sqlite3File& raw, int threads, Report report)
        : m_path(path), m_raw(raw), m_report(std::move(report))
    {
        // A thread the system refuses leaves fewer workers, or none: the scan then runs here.
        try {
            for (int i = 0; i < threads; ++i)
                m_workers.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
        }
    }

    ~PageStream()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        for (std::thread& worker : m_workers)
            worker.join();
    }

    PageStream(const PageStream&) = delete;
    PageStream& operator=(const PageStream&) = delete;

    // percent: the progress the page reports when stored; -1 none.
    void add(const Sqlite3File::Page& page, const PageWork& work, int percent)
    {
        if (m_workers.empty()) {
            if (!m_report(percent))
                return;
            if (const PageStore store = work(m_raw, page))
                store();
            return;
        }
        queue(Item{page.pageNumber, page, &work, percent, {}});
    }

    // The same for a page not read yet: a worker reads it.
    void add(int pageNumber, const PageWork& work, int percent)
    {
        if (m_workers.empty())
            return add(m_raw.readPage(pageNumber), work, percent);
        queue(Item{pageNumber, {}, &work, percent, {}});
    }

    // Hands on every page added so far.
    void finish()
    {
        if (m_filling)
            send();
        while (!m_sent.empty())
            takeOldest(true);
    }

private:
    struct Item
    {
        int pageNumber;
        Sqlite3File::Page page; // not read yet while its number is 0
        const PageWork* work;
        int percent;
        PageStore store;
    };
    struct Batch
    {
        std::vector<Item> items;
        size_t worked = 0; // items[worked] threw error, when set
        std::exception_ptr error;
        bool done = false;
    };

    void queue(Item item)
    {
        if (!m_filling) {
            m_filling = std::make_shared<Batch>();
            m_filling->items.reserve(kBatchPages);
        }
        m_filling->items.push_back(std::move(item));
        if (m_filling->items.size() >= kBatchPages)
            send();
    }

    void send()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_queue.push_back(m_filling);
        }
        m_wake.notify_one();
        m_sent.push_back(std::move(m_filling));
        m_filling.reset();
        // Hands on what is done, waiting while more than the bound is held.
        const size_t bound = kBatchesPerWorker * m_workers.size();
        while (!m_sent.empty() && takeOldest(m_sent.size() > bound)) {
        }
    }

    // Hands on the oldest batch sent when it is done, or after waiting for it; false when it is not done.
    bool takeOldest(bool wait)
    {
        const std::shared_ptr<Batch> batch = m_sent.front();
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (!batch->done && !wait)
                return false;
            // Rather than wait, this thread works a batch no worker has taken yet.
            while (!batch->done) {
                if (m_queue.empty()) {
                    m_done.wait(lock);
                    continue;
                }
                const std::shared_ptr<Batch> other = m_queue.front();
                m_queue.pop_front();
                lock.unlock();
                runBatch(*other, m_ownRaw);
                lock.lock();
                other->done = true;
            }
        }
        m_sent.pop_front();
        for (size_t i = 0; i < batch->worked; ++i) {
            const Item& item = batch->items[i];
            if (m_report(item.percent) && item.store)
                item.store();
        }
        if (batch->error) {
            // Reported as on this thread, where a page is reported before its work.
            m_report(batch->items[batch->worked].percent);
            std::rethrow_exception(batch->error);
        }
        return true;
    }

    // Works the batch's pages with raw, opened at first use (a reader of its own: the walk's
    // keeps its place in the pages it reads). A failure ends the batch and is kept in it.
    void runBatch(Batch& batch, std::unique_ptr<Sqlite3File>& raw)
    {
        try {
            if (!raw) {
                auto opened = std::make_unique<Sqlite3File>(m_path, kWorkerCacheBytes);
                opened->open();
                raw = std::move(opened);
            }
            for (Item& item : batch.items) {
                // A page read here is also freed here: memory freed on another thread than the
                // one that took it costs several times more.
                const bool readHere = item.page.pageNumber == 0;
                if (readHere)
                    item.page = raw->readPage(item.pageNumber);
                item.store = (*item.work)(*raw, item.page);
                if (readHere)
                    item.page = Sqlite3File::Page();
                ++batch.worked;
            }
        } catch (...) {
            batch.error = std::current_exception();
        }
    }

    void work()
    {
        // The reader keeps its buffers from one batch to the next.
        std::unique_ptr<Sqlite3File> raw;
        for (;;) {
            std::shared_ptr<Batch> batch;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
                if (m_stop)
                    return;
                batch = m_queue.front();
                m_queue.pop_front();
            }
            runBatch(*batch, raw);
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                batch->done = true;
            }
            m_done.notify_all();
        }
    }

    const QString m_path;
    const Sqlite3File& m_raw;
    const Report m_report;
    std::vector<std::thread> m_workers;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::deque<std::shared_ptr<Batch>> m_queue; // for the workers, under m_mutex
    bool m_stop = false;                        // under m_mutex
    std::deque<std::shared_ptr<Batch>> m_sent;  // in order, this thread's
    std::shared_ptr<Batch> m_filling;
    std::unique_ptr<Sqlite3File> m_ownRaw; // for the batches this thread works
};

} // namespace

int recoveryThreads()
{
    return qBound(0, QThread::idealThreadCount() - 1, 4);
}

RecoveryScan::RecoveryScan(AbsDb& live, MessageRecycleDb& recycle, const QString& dbPath, ProgressForm* dialog)
    : m_live(live), m_recycle(recycle), m_dbPath(dbPath), m_dialog(dialog)
{
}

bool RecoveryScan::canceled() const
{
    return m_dialog && m_dialog->canceled;
}

void RecoveryScan::run(const QString& table, const ScanWork& work)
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
    // Copies pages still in the write-ahead log into the file the reader reads; the outcome does
    // not matter (no log, or a reader holding it).
    QString ignored;
    m_live.exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE);"), ignored);
    raw.open();
    const auto rootPage = [&] {
        Sqlite3Cursor root = m_live.queryThrow(
            Sqlite3Sql("select rootpage from sqlite_master where type='table' and name=?").addTextParam(table));
        return root.moveNext() ? root.getInt(QStringLiteral("rootpage")) : 0;
    };
    const auto progress = [this](int percent) {
        if (m_dialog)
            ProgressForm::postProgress(m_dialog, QString(), percent, QString());
    };
    const auto isCanceled = [this] { return canceled(); };
    m_recycle.beginTransaction();
    try {
        scanPages(m_dbPath, raw, rootPage, work, isCanceled, progress);
    } catch (...) {
        // Left open, a later scan's commit would only close an inner level and lose its rows.
        m_recycle.endTransaction(false);
        throw;
    }
    m_recycle.endTransaction(true);
}

void scanPages(const QString& path, const Sqlite3File& raw, const std::function<int()>& rootPage, const ScanWork& work,
               const std::function<bool()>& canceled, const std::function<void(int percent)>& progress)
{
    PageStream stream(path, raw, work.threads, [&](int percent) {
        if (canceled())
            return false;
        if (percent >= 0)
            progress(percent);
        return true;
    });
    const auto freedLeaf = [&](const Sqlite3File::Page& leaf) { stream.add(leaf, work.freedLeaf, -1); };
    const QList<int> freed = withoutRepeats(walkFreelist(raw, freedLeaf, canceled), raw.pageCount());
    if (canceled())
        return;
    const int root = rootPage();
    if (root <= 0) {
        stream.finish(); // the rows the freelist gave are kept
        return;
    }

    // The carve list is the freed pages, then the table's leaves not among them, counted before
    // the first page is handed on: each carved page is one step of done / total x 100.
    const QList<int> carveList = withoutRepeats(freed + raw.collectLeafPageNumbers(root), raw.pageCount());
    const double total = double(carveList.size());
    for (qsizetype done = 1; done <= carveList.size(); ++done) {
        if (canceled())
            return;
        stream.add(carveList.at(done - 1), work.carvePage, int(double(done) * 100.0 / total));
    }
    stream.finish();
}

QList<int> walkFreelist(const Sqlite3File& raw, const std::function<void(const Sqlite3File::Page&)>& freedLeaf,
                        const std::function<bool()>& canceled)
{
    const auto stop = [&canceled] { return canceled && canceled(); };
    QList<int> pages;
    std::vector<bool> seenTrunk(size_t(raw.pageCount()) + 1);
    // Freed interior pages may share old children; a leaf's rows go out once (again, the store
    // would skip them as known).
    std::vector<bool> leafDone(size_t(raw.pageCount()) + 1);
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
                if (leaf.type == 13)
                    freedLeaf(leaf);
            }
        }
    }
    return pages;
}

void forEachRecord(const Sqlite3File& raw, const Sqlite3File::Page& leaf,
                   const std::function<void(const Sqlite3File::Record&)>& f)
{
    Sqlite3File::Record record;
    for (const uchar* pointer : leaf.cellPointers) {
        Sqlite3File::Cell cell;
        cell.parse(raw, leaf, pointer);
        raw.readRecord(cell, record);
        f(record);
    }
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
