#pragma once

#include "Sqlite3File.h"

#include <QList>
#include <QString>

#include <functional>

class AbsDb;
class MessageRecycleDb;
class ProgressForm;

// What a scan stores of one page; runs on the scan's thread.
using PageStore = std::function<void()>;
// Reads and converts what one page holds and returns how to store it (empty: nothing). With
// worker threads it runs on one of them, with a reader of its own (raw), so it may touch only the
// page, raw and what several threads may read at once; what it returns must not refer to either.
using PageWork = std::function<PageStore(const Sqlite3File& raw, const Sqlite3File::Page& page)>;

struct ScanWork
{
    PageWork freedLeaf; // a table leaf on the freelist, for its whole rows
    PageWork carvePage; // each page of the carve list
    int threads = 0;    // worker threads; none: everything on the scan's thread
};

// The worker threads a scan whose page work is safe on them uses: the cores but one, the scan's
// own thread reading the file and storing. At most four.
int recoveryThreads();

// The page walk shared by the deleted-row scans: the freed pages first (freed table leaves go to
// work.freedLeaf), then the carve list (freed pages and the table's leaves, counted before the
// first is handed on) page by page to work.carvePage. What the pages give is stored in that order,
// one progress step per carved page (done / total x 100), all in one transaction of the recycle
// database. A cancel, or a table the file lacks, commits what was stored; any error rolls the
// scan's own transaction back before it leaves.
class RecoveryScan
{
public:
    RecoveryScan(AbsDb& live, MessageRecycleDb& recycle, const QString& dbPath, ProgressForm* dialog);

    bool canceled() const;

    // Fails with "open %1 failed. %2" for a missing file before anything opens or is created.
    void run(const QString& table, const ScanWork& work);

private:
    AbsDb& m_live;
    MessageRecycleDb& m_recycle;
    const QString m_dbPath;
    ProgressForm* const m_dialog;
};

// The reading part of a scan, without its databases: rootPage gives the table's root page (0: the
// file lacks the table: the walk ends after the freelist), progress gets each carved page's
// percent when it is stored, canceled is asked before each page is handed on and each is stored.
// Ends with every page handed on stored, or without storing more on a cancel.
void scanPages(const QString& path, const Sqlite3File& raw, const std::function<int()>& rootPage, const ScanWork& work,
               const std::function<bool()>& canceled, const std::function<void(int percent)>& progress);

// The first part of a scan's walk: freelist trunks, their leaves and, below a freed b-tree page,
// its leaves, in that order; freed table leaves go to freedLeaf as they are met, each once. A
// trunk met before ends the chain; canceled, when given, is asked before each page.
QList<int> walkFreelist(const Sqlite3File& raw, const std::function<void(const Sqlite3File::Page&)>& freedLeaf,
                        const std::function<bool()>& canceled = {});
// The pages of list in order, each once: a page repeated (a freed interior page's child that is
// also listed on its own, or live again) would give the same rows again.
QList<int> withoutRepeats(const QList<int>& list, int pageCount);
// Reads every cell of a table leaf into record in turn and hands it to f.
void forEachRecord(const Sqlite3File& raw, const Sqlite3File::Page& leaf,
                   const std::function<void(const Sqlite3File::Record&)>& f);

// Carves a page with one column list: its free space when it is a b-tree page, else all of it.
QList<Sqlite3File::Row> carveOne(const Sqlite3File& raw, const Sqlite3File::Page& page,
                                 const QList<_SqliteCol>& columns, Sqlite3File::RowFilter filter);
// The same with several lists in one pass where they allow it (see Sqlite3File::carveRecords),
// each candidate handed to sink in place.
void carveOne(const Sqlite3File& raw, const Sqlite3File::Page& page, const Sqlite3File::CarvePlan& plan,
              const Sqlite3File::RecordSink& sink);
