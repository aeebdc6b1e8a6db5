#pragma once

#include "Sqlite3File.h"

#include <QList>
#include <QString>

#include <functional>

class AbsDb;
class MessageRecycleDb;
class ProgressForm;

// The page walk shared by the deleted-row scans: the freed pages first (whole rows of freed
// table leaves go to storeIntact at once), then the carve list (freed pages and the table's
// leaves, each leaf carved as the tree walk meets it) page by page to carvePage, one progress
// step per page, all in one transaction of the recycle database. A cancel, or a table the file
// lacks, commits what was stored; any error rolls the scan's own transaction back before it
// leaves. Runs on the calling thread.
class RecoveryScan
{
public:
    RecoveryScan(AbsDb& live, MessageRecycleDb& recycle, const QString& dbPath, ProgressForm* dialog);

    bool canceled() const;

    // Fails with "open %1 failed. %2" for a missing file before anything opens or is created.
    void run(const QString& table, const std::function<void(const Sqlite3File::Record&)>& storeIntact,
             const std::function<void(const Sqlite3File&, const Sqlite3File::Page&)>& carvePage);

private:
    void walk(const Sqlite3File& raw, const QString& table,
              const std::function<void(const Sqlite3File::Record&)>& storeIntact,
              const std::function<void(const Sqlite3File&, const Sqlite3File::Page&)>& carvePage);

    AbsDb& m_live;
    MessageRecycleDb& m_recycle;
    const QString m_dbPath;
    ProgressForm* const m_dialog;
};

// The first part of a scan's walk: freelist trunks, their leaves and, below a freed b-tree page,
// its leaves, in that order; the rows of freed table leaves go to storeIntact as they are met. A
// trunk met before ends the chain; canceled, when given, is asked before each page.
QList<int> walkFreelist(const Sqlite3File& raw, const std::function<void(const Sqlite3File::Record&)>& storeIntact,
                        const std::function<bool()>& canceled = {});
// The pages of list in order, each once: a page repeated (a freed interior page's child that is
// also listed on its own, or live again) would give the same rows again.
QList<int> withoutRepeats(const QList<int>& list, int pageCount);

// Carves a page with one column list: its free space when it is a b-tree page, else all of it.
QList<Sqlite3File::Row> carveOne(const Sqlite3File& raw, const Sqlite3File::Page& page,
                                 const QList<_SqliteCol>& columns, Sqlite3File::RowFilter filter);
// The same with several lists in one pass where they allow it (see Sqlite3File::carveRecords),
// each candidate handed to sink in place.
void carveOne(const Sqlite3File& raw, const Sqlite3File::Page& page, const Sqlite3File::CarvePlan& plan,
              const Sqlite3File::RecordSink& sink);
