#pragma once

#include <sqlite_qt.h>

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>

#include <array>
#include <functional>
#include <vector>

#include <sys/uio.h>

// Reads an SQLite database file byte by byte, without the SQLite engine, so that deleted rows
// can be reached: cells of pages on the freelist and records left in the free space of b-tree
// pages. Either reads a file page by page as asked (open()) or reads a byte buffer the caller
// hands over (open(QByteArray)); both take the same path after that.
//
// The file is read with pread into a buffer kept for the reader's life, a run of pages at a
// time when pages are asked for in rising order, never mapped: the first touch of each page of
// a fresh mapping costs a fault, which made a scan several times slower than reading the file.
//
// Every read is bounded to the page it starts in: damaged or foreign bytes give zeros, empty
// records, shortened values or no match, never a read outside the page. Every walk (freeblocks,
// b-trees, freelist trunks, overflow chains) ends on a damaged file. open() throws
// (std::runtime_error); in the file form, so does any call that reads a page the file no longer
// holds or cannot give ("read %1 failed. %2": it shrank, or the read failed). A page holds its
// bytes (a view of the buffer in the buffer form, its cache slot's bytes shared in the file form,
// which the cache then no longer overwrites); its pointers, and the cells' parsed from it, point
// into them and stay valid while a copy of the page lives, and never past the reader. Threads:
// one at a time.
class Sqlite3File
{
public:
    struct Page
    {
        int firstFreeblock = 0;
        int cellContentStart = 0; // 0 in the header means 65536
        quint8 type = 0;
        quint8 fragmentedBytes = 0;
        quint32 rightMostPointer = 0;
        int pageNumber = 0;
        const uchar* pageStart = nullptr;
        const uchar* pageEnd = nullptr;
        const uchar* headerStart = nullptr;
        QList<const uchar*> cellPointers;
        QList<const uchar*> freeblocks;
        // The page's bytes, shared by copies of the page; the pointers above point into them.
        QByteArray bytes;

        bool isBTreePage() const { return type == 2 || type == 5 || type == 10 || type == 13; }
        bool isIndexPage() const { return (type & 2) != 0; }
        bool isLeafPage() const { return (type & 8) != 0; }
        // The end of the b-tree page header and its cell pointer array.
        int cellArrayEnd() const;
    };

    struct Cell
    {
        qint64 rowid = 0;
        qint64 payloadSize = 0;
        int localSize = 0;
        quint32 leftChild = 0;
        quint32 firstOverflowPage = 0;
        const uchar* payloadStart = nullptr;
        const uchar* pageEnd = nullptr; // of the page the cell lies in

        void parse(const Sqlite3File& file, const Page& page, const uchar* cell);
    };

    struct FreelistTrunk
    {
        int pageNumber = 0;
        quint32 nextTrunk = 0;
        QList<quint32> leafPages;
    };

    struct Row
    {
        qint64 rowid = 0;
        QVariantList values; // NULL as an invalid QVariant
    };

    // A record's values where they lie (in the file, or in a copy of a payload that overflows),
    // decoded on demand: a scan reads the columns it needs without a QVariant per value. Valid
    // until the call that handed it out returns.
    class Record
    {
    public:
        qint64 rowid = 0;

        int size() const { return m_size; }
        // As decodeValue decodes it; an invalid QVariant past the end.
        QVariant value(int i) const;
        // value(i).toLongLong(), toString() and toByteArray(), without the QVariant where the
        // serial type allows.
        qint64 integer(int i) const
        {
            // A conversion reads dozens of flags and small numbers per row: those inline.
            if (i >= 0 && i < size()) {
                const Column& c = m_columns[size_t(i)];
                if (c.type == 8 || c.type == 9 || c.type == 0)
                    return c.type == 9 ? 1 : 0;
                if (c.type == 1 && c.at < m_end)
                    return qint8(*c.at);
            }
            return integerAt(i);
        }
        QString text(int i) const
        {
            // NULL and an empty text (not null) are read without a call.
            if (i >= 0 && i < size()) {
                const Column& c = m_columns[size_t(i)];
                if (c.type == 0)
                    return QString();
                if (c.type == 13)
                    return QString::fromUtf8(reinterpret_cast<const char*>(c.at), 0);
            }
            return textAt(i);
        }
        QByteArray blob(int i) const;
        // The bytes text(i) decodes (up to the first zero byte) when column i holds a text;
        // false otherwise. Valid as the record is.
        bool textBytes(int i, QByteArrayView* bytes) const;
        Row toRow() const;

    private:
        friend class Sqlite3File;
        struct Column
        {
            // Written straight into the room a record reuses (a vector grown per column cost a
            // reload of its end after every byte read).
            Column() = default;
            Column(qint64 t, const uchar* a) : type(t), at(a) {}
            qint64 type;
            const uchar* at;
        };
        void reset(qint64 id);
        qint64 integerAt(int i) const;
        QString textAt(int i) const;
        // Room for columns, reused from record to record; the first m_size hold this one's.
        std::vector<Column> m_columns;
        int m_size = 0;
        // Room for n columns.
        Column* columnsFor(qint64 n);
        const uchar* m_end = nullptr;
        QByteArray m_held;
    };

    // Plain function: true keeps a carved candidate.
    using RowFilter = bool (*)(const Row*);
    // Gets each candidate of list i; true keeps it (the pass of that list resumes past it).
    using RecordSink = std::function<bool(int list, const Record& record)>;

    // Column lists made ready for carving: what each column accepts, worked out once.
    class CarvePlan
    {
    public:
        explicit CarvePlan(const QList<QList<_SqliteCol>>& lists);
        int count() const { return int(m_sizes.size()); }

    private:
        friend class Sqlite3File;
        std::vector<quint8> m_accept; // of the longest list, columns 1.. (index 0 unused)
        std::vector<int> m_sizes;
        // Lists whose columns accept alike up to the shorter's end (one a prefix of another)
        // share one pass; otherwise each list runs alone, with a plan of its own.
        bool m_shared = true;
        std::vector<CarvePlan> m_alone;
        // By a byte: bit i whether it may start column i + 1's serial type (a one-byte type that
        // fits, or a longer one, not tried here), for the first m_leadColumns columns (the bits of
        // the others set); kLeadLong whether it starts a longer type (the columns after it are
        // not at the next bytes).
        static constexpr quint8 kLeadLong = 0x10;
        std::array<quint8, 0x100> m_lead{};
        int m_leadColumns = 1;
        // Whether a one-byte serial type fits column i of the longest list, by i (index 0 unused).
        std::vector<std::array<bool, 0x80>> m_fitsOneByte;
        // Whether a list has n columns, by n (up to the longest's).
        std::vector<char> m_listEnds;
    };

    // The file form keeps up to cacheBytes of the pages it read (at least a run of them).
    static constexpr qint64 kDefaultCacheBytes = 8 * 1024 * 1024;
    explicit Sqlite3File(const QString& path = QString(), qint64 cacheBytes = kDefaultCacheBytes);
    ~Sqlite3File();
    Sqlite3File(const Sqlite3File&) = delete;
    Sqlite3File& operator=(const Sqlite3File&) = delete;

    // Opens the file and reads its header; throws "open %1 failed. %2", "read %1 failed. %2" or
    // "invalid page size.".
    void open();
    // Reads the bytes given (kept shared, not copied); throws "invalid page size.".
    void open(const QByteArray& bytes);

    // The buffer form's bytes; null in the file form.
    const uchar* base() const { return m_base; }
    const uchar* end() const { return m_end; }
    quint32 pageSize() const { return m_pageSize; }
    quint32 usableSize() const { return m_usableSize; }
    int firstFreelistTrunk() const;
    int freelistCount() const;
    int pageCount() const { return m_pageCount; }

    Page readPage(int pageNumber) const;
    FreelistTrunk readFreelistTrunk(int pageNumber) const;
    // The whole payload, local part and overflow pages; empty for an impossible payload size.
    QByteArray payload(const Cell& cell) const;
    // Leaves below the page, left to right (the page itself when it is a leaf).
    QList<Page> collectLeafPages(const Page& page) const;
    // Every page of the b-tree below the page, each before its children.
    QList<Page> collectPages(const Page& page) const;
    // The page numbers of collectLeafPages(readPage(root)), without reading the leaves' cells.
    QList<int> collectLeafPageNumbers(int root) const;
    // The same walk handing each leaf to leaf as it is met, with the share of the tree it stands
    // for (a page's share split evenly among its children; the shares of all leaves of a sound
    // tree add up to 1). The leaf's bytes are at hand: readPage(pageNumber) reads nothing more.
    // leaf returns false to end the walk.
    void forEachLeafPage(int root, const std::function<bool(int pageNumber, double share)>& leaf) const;
    Row rowData(const Cell& cell) const;
    // rowData's values in place: into record, whose buffers are reused.
    void readRecord(const Cell& cell, Record& record) const;

    // Remains of records whose columns 1.. fit columns, in [from, to). The usable size is the
    // page's; prefix is the number of body bytes of column 0 (0: column 0 is a rowid alias).
    // In the buffer form the range lies in the buffer (cut to it) and a carved rowid is read back
    // from the bytes of its page; otherwise the range lies in one page's bytes and nothing before
    // from is read.
    QList<Row> carveRecords(const QList<_SqliteCol>& columns, int prefix, int usableSize, const uchar* from,
                            const uchar* to, RowFilter filter) const;
    // The same for several lists at once, the result i of lists[i]. Lists whose columns accept
    // alike up to the shorter's end (one a prefix of another) share one pass over the range.
    QList<QList<Row>> carveRecords(const QList<QList<_SqliteCol>>& lists, int prefix, int usableSize, const uchar* from,
                                   const uchar* to, RowFilter filter) const;
    QList<Row> carvePage(const QList<_SqliteCol>& columns, int prefix, int pageNumber, int offset,
                         RowFilter filter) const;
    QList<Row> carveFreeSpace(const QList<_SqliteCol>& columns, int prefix, const Page& page, RowFilter filter) const;
    QList<QList<Row>> carvePage(const QList<QList<_SqliteCol>>& lists, int prefix, int pageNumber, int offset,
                                RowFilter filter) const;
    QList<QList<Row>> carveFreeSpace(const QList<QList<_SqliteCol>>& lists, int prefix, const Page& page,
                                     RowFilter filter) const;
    // The same candidates, in the same order per list, handed to sink in place.
    void carveRecords(const CarvePlan& plan, int prefix, int usableSize, const uchar* from, const uchar* to,
                      const RecordSink& sink) const;
    void carvePage(const CarvePlan& plan, int prefix, int pageNumber, int offset, const RecordSink& sink) const;
    void carveFreeSpace(const CarvePlan& plan, int prefix, const Page& page, const RecordSink& sink) const;

    // Decodes one value of a serial type from [at, end); *taken gets the bytes the value moves
    // on by. Public for the unit tables.
    static QVariant decodeValue(qint64 serialType, const uchar* at, const uchar* end, qint64* taken);
    // Reads a varint within [at, end): its length, 0 when it does not fit.
    static int readVarint(const uchar* at, const uchar* end, quint64* value);
    // The payload bytes kept on a b-tree page of this type.
    static int localPayloadSize(quint8 pageType, qint64 payloadSize, quint32 usableSize);

private:
    void readHeader(const uchar* header, qint64 headerSize, qint64 fileSize);
    // The bytes of page n, null for a number outside the file. In the file form they lie in the
    // read buffer and hold until the next call; throws when the file no longer holds the page.
    const uchar* pageBytes(qint64 pageNumber) const;
    // Reads count pages from page first into the slots from slot on; returns the pages read, at
    // least one, or throws.
    qint64 readPages(qint64 first, qint64 count, qint64 slot) const;
    // Page n's bytes to keep: a view of the buffer, or its cache slot's bytes shared; empty
    // outside the file.
    QByteArray pageCopy(qint64 pageNumber) const;
    // Calls f with each cell of the b-tree page at start (header at h) that starts inside it.
    template <typename F> void forEachCell(const uchar* start, const uchar* h, bool leaf, F f) const;
    // Appends the overflow chain from page first to out until remaining bytes are taken.
    void appendOverflow(quint32 first, qint64 remaining, QByteArray& out) const;
    // A position whose serial types read as a record's: where it starts, where its types end and
    // its body size.
    struct Candidate
    {
        const uchar* start;
        const uchar* typesEnd;
        quint64 body;
    };
    // Reads the candidate's record of n columns into record when it can hold one; returns where
    // the next try starts when the record is kept, else nullptr.
    const uchar* candidateRecord(const Candidate& c, int n, const qint64* types, int prefix, int usableSize,
                                 const uchar* pageStart, const uchar* to, Record& record) const;
    // Finds the positions of a range whose leading one-byte serial types may start a record of
    // the plan: most positions fail on their first one to four bytes.
    class LeadScan
    {
    public:
        LeadScan(const CarvePlan& plan, const uchar* to) : m_plan(plan), m_to(to) {}
        // The first such position from p on, to when none.
        const uchar* next(const uchar* p);

    private:
        const CarvePlan& m_plan;
        const uchar* m_to;
        const uchar* m_block = nullptr; // eight positions tried at once, and which passed
        quint64 m_pass = 0;
    };
    // carveRecords over [from, to) of the page whose bytes start at pageStart.
    void carveRange(const CarvePlan& plan, int prefix, int usableSize, const uchar* pageStart, const uchar* from,
                    const uchar* to, const RecordSink& sink) const;
    void closeFile();
    static qint64 carvedRowid(const uchar* pageStart, const uchar* typesStart, quint64 headerLength,
                              quint64 payloadSize);

    QString m_path;
    // Opened and closed here, not by QFile: the scan reads it with preadv, and a thread sanitizer
    // sees no close made inside Qt, so it would take the number's next owner for a race with those
    // reads.
    int m_fd = -1;
    QByteArray m_bytes;
    const uchar* m_base = nullptr;
    const uchar* m_end = nullptr;
    QByteArray m_header; // the first 100 bytes, or what the file has
    // The file form's page cache: page n lies in slot n % m_slots when m_slotPage holds n there;
    // a run fills the slots from a page on (one preadv). A page read hands out its slot's bytes
    // shared, not copied. The page asked for last: a page just past it starts a run.
    mutable std::vector<QByteArray> m_slotBytes;
    mutable std::vector<qint64> m_slotPage;
    mutable std::vector<iovec> m_iov;
    qint64 m_cacheBytes = kDefaultCacheBytes;
    qint64 m_slots = 1;
    qint64 m_runPages = 1;
    mutable qint64 m_lastPage = 0;
    // The record carving reads candidates into, and whether a carve is running (a sink that
    // carves again gets a record of its own).
    mutable Record m_carveRecord;
    mutable bool m_carving = false;
    quint32 m_pageSize = 0;
    quint32 m_usableSize = 0;
    int m_pageCount = 0;
};

Q_DECLARE_TYPEINFO(Sqlite3File::Page, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(Sqlite3File::Row, Q_RELOCATABLE_TYPE);
