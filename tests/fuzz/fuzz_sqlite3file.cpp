// Fuzz target of the raw SQLite file reader: opens the bytes as a buffer and walks them the way
// the deleted-row scans do (freelist, b-trees from every root found, cells, carving with the
// scans' column lists).

#include "RecoveryColumns.h"
#include "Sqlite3File.h"

#include <QByteArray>
#include <QSet>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>

namespace {

// Enough to reach every page of the small seeds; bounds the time a huge page count takes.
constexpr int kMaxPages = 64;

// The reader warns about every undecodable record; on fuzzed bytes that is most of the time.
void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

bool acceptAll(const Sqlite3File::Row*)
{
    return true;
}

void carve(const Sqlite3File& file, const Sqlite3File::Page& page, const QList<QList<_SqliteCol>>& lists)
{
    for (const QList<_SqliteCol>& columns : lists) {
        if (page.isBTreePage())
            file.carveFreeSpace(columns, 0, page, acceptAll);
        else
            file.carvePage(columns, 0, page.pageNumber, 0, nullptr);
    }
    // The iOS 6 message lists in one shared pass, as that scan carves.
    const QList<QList<_SqliteCol>> shared = lists.mid(lists.size() - 2);
    if (page.isBTreePage())
        file.carveFreeSpace(shared, 0, page, acceptAll);
    else
        file.carvePage(shared, 0, page.pageNumber, 0, nullptr);
}

void decodeCells(const Sqlite3File& file, const Sqlite3File::Page& page)
{
    for (const uchar* pointer : page.cellPointers) {
        Sqlite3File::Cell cell;
        cell.parse(file, page, pointer);
        // Read in place, as the scans read, and decoded.
        Sqlite3File::Record record;
        file.readRecord(cell, record);
        for (int i = 0; i < record.size(); ++i) {
            record.integer(i);
            record.text(i);
            record.blob(i);
        }
        file.rowData(cell);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QList<QList<_SqliteCol>> lists{
        recovery::columnList(recovery::kIOS5MessageColumns, 33),
        recovery::columnList(recovery::kIOS5MessageColumns, 17), recovery::columnList(recovery::kIOS6HandleColumns),
        recovery::columnList(recovery::kIOS6MessageColumns, 38), recovery::columnList(recovery::kIOS6MessageColumns)};
    static const QtMessageHandler previous = qInstallMessageHandler(quiet);
    Q_UNUSED(previous);
    Sqlite3File file;
    try {
        file.open(QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size)));
    } catch (const std::runtime_error&) {
        return 0;
    }
    // The freelist walk of the scans, trunk cycles included.
    QSet<int> trunks;
    for (int trunk = file.firstFreelistTrunk(); trunk > 0 && trunks.size() < kMaxPages && !trunks.contains(trunk);) {
        trunks.insert(trunk);
        const Sqlite3File::FreelistTrunk t = file.readFreelistTrunk(trunk);
        carve(file, file.readPage(trunk), lists);
        for (quint32 leaf : t.leafPages) {
            if (leaf == 0 || leaf > quint32(kMaxPages))
                continue;
            const Sqlite3File::Page page = file.readPage(int(leaf));
            for (const Sqlite3File::Page& p : file.collectLeafPages(page))
                decodeCells(file, p);
        }
        trunk = int(qMin<quint32>(t.nextTrunk, quint32(INT_MAX)));
    }
    // Every page as a possible root: its b-tree, its cells, its free space.
    const int pages = qMin(file.pageCount(), kMaxPages);
    for (int n = 1; n <= pages; ++n) {
        const Sqlite3File::Page page = file.readPage(n);
        if (page.isBTreePage() && !page.isLeafPage()) {
            // The scans' walk by page numbers reaches the same leaves in the same order.
            QList<int> leaves;
            for (const Sqlite3File::Page& leaf : file.collectLeafPages(page))
                leaves << leaf.pageNumber;
            if (file.collectLeafPageNumbers(n) != leaves)
                abort();
        }
        decodeCells(file, page);
        carve(file, page, lists);
    }
    return 0;
}
