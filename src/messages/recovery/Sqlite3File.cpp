#include "Sqlite3File.h"

#include <QDebug>
#include <QScopedValueRollback>
#include <QVarLengthArray>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <unordered_set>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

constexpr int kFileHeaderSize = 100;
// The bytes of a run of pages read at once: cat's read size.
constexpr qint64 kRunBytes = 128 * 1024;
// The furthest step past the page read before that starts a run (a leaf past an interior page).
constexpr qint64 kRunGap = 2;

// The pages a walk has met. Most walks meet a few pages of a large file: a set of the pages met
// costs less than a flag per page of the file, made anew at every walk.
using PageSet = std::unordered_set<quint32>;

// What a column accepts, by serial type class.
enum Accept : quint8 {
    AcceptNull = 1,
    AcceptInteger = 2,
    AcceptReal = 4,
    AcceptBlob = 8,
    AcceptText = 16,
};

quint8 acceptedTypes(const _SqliteCol& column)
{
    quint8 mask = 0;
    if (!column.notNull && !column.hasDefault && !column.primaryKey)
        mask |= AcceptNull;
    if (column.isInteger() || column.isNumeric())
        mask |= AcceptInteger;
    if (column.isReal() || column.isNumeric())
        mask |= AcceptReal;
    if (column.isBlob())
        mask |= AcceptBlob;
    if (column.isText())
        mask |= AcceptText;
    return mask;
}

bool fits(quint8 mask, qint64 type)
{
    if (type < 0 || type == 10 || type == 11)
        return true;
    if (type == 0)
        return mask & AcceptNull;
    if (type == 7)
        return mask & AcceptReal;
    if (type <= 9)
        return mask & AcceptInteger;
    return mask & ((type & 1) ? AcceptText : AcceptBlob);
}

// The bytes a value of the serial type takes in a record body.
qint64 valueSize(qint64 type)
{
    static const int fixed[] = {0, 1, 2, 3, 4, 6, 8, 8, 0, 0, 0, 0};
    if (type < 0)
        return 0;
    if (type < 12)
        return fixed[type];
    return (type - 12) / 2;
}

// valueSize of the one-byte serial types, looked up: the sizes of small integers and of texts
// alternate from column to column, which a branch mispredicts.
const std::array<quint8, 0x80> kOneByteSize = [] {
    std::array<quint8, 0x80> sizes{};
    for (int t = 0; t < 0x80; ++t)
        sizes[size_t(t)] = quint8(valueSize(t));
    return sizes;
}();

quint64 readBigEndian(const uchar* at, int width)
{
    quint64 v = 0;
    for (int i = 0; i < width; ++i)
        v = (v << 8) | at[i];
    return v;
}

qint64 signExtend(quint64 v, int width)
{
    const int shift = 64 - 8 * width;
    return qint64(v << shift) >> shift;
}

// Serial types that decode as NULL (10 and 11 are reserved, negative ones are damage).
bool isNullType(qint64 type)
{
    return type < 0 || type == 0 || type == 10 || type == 11;
}

// An integer of serial type 1..6 from the avail bytes at at: a cut 1, 2, 4 or 8-byte integer
// reads 0; a cut 3 or 6-byte one takes what is there, the missing trailing bytes as 0.
qint64 integerValue(qint64 type, const uchar* at, qint64 avail)
{
    const int width = int(valueSize(type));
    if (avail >= width)
        return signExtend(readBigEndian(at, width), width);
    if (type == 1 || type == 2 || type == 4 || type == 6)
        return 0;
    quint64 raw = 0;
    for (int i = 0; i < width; ++i)
        raw = (raw << 8) | (i < avail ? at[i] : 0);
    return signExtend(raw, width);
}

// Text up to its first zero byte.
QString textValue(const char* bytes, qint64 n)
{
    return QString::fromUtf8(bytes, qsizetype(qstrnlen(bytes, size_t(n))));
}

[[noreturn]] void failRead(const QString& path, const QString& reason)
{
    throw std::runtime_error(QStringLiteral("read %1 failed. %2").arg(path, reason).toUtf8().toStdString());
}

// Fills the count buffers of iov from offset on, again after an interrupt or a short read (the
// buffers it moves past are changed); fewer bytes only where the file ends. Throws on a read
// error.
qint64 readFully(int fd, const QString& path, iovec* iov, int count, qint64 offset)
{
    qint64 want = 0;
    for (int i = 0; i < count; ++i)
        want += qint64(iov[i].iov_len);
    qint64 got = 0;
    int filled = 0; // the buffers read whole; the next may be read in part
    while (got < want) {
        const ssize_t r = ::preadv(fd, iov + filled, count - filled, off_t(offset + got));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            failRead(path, qt_error_string(errno));
        if (r == 0)
            break;
        got += r;
        qint64 left = r;
        while (filled < count && left >= qint64(iov[filled].iov_len)) {
            left -= qint64(iov[filled].iov_len);
            ++filled;
        }
        if (left > 0) {
            iov[filled].iov_base = static_cast<char*>(iov[filled].iov_base) + left;
            iov[filled].iov_len -= size_t(left);
        }
    }
    return got;
}

// Big-endian fields within [at, end); 0 when they do not fit.
quint16 be16(const uchar* at, const uchar* end)
{
    if (!at || end - at < 2)
        return 0;
    return quint16((at[0] << 8) | at[1]);
}

quint32 be32(const uchar* at, const uchar* end)
{
    if (!at || end - at < 4)
        return 0;
    return quint32(readBigEndian(at, 4));
}

// Sqlite3File::readVarint with its commonest case, one byte, inline.
inline int varintAt(const uchar* at, const uchar* end, quint64* value)
{
    if (at < end && *at < 0x80) {
        *value = *at;
        return 1;
    }
    return Sqlite3File::readVarint(at, end, value);
}

int varintLength(quint64 v)
{
    int n = 1;
    while (n < 9 && (v >> (7 * n)) != 0)
        ++n;
    return n;
}

} // namespace

int Sqlite3File::Page::cellArrayEnd() const
{
    const int headerOffset = int(headerStart - pageStart);
    return headerOffset + (isLeafPage() ? 8 : 12) + 2 * int(cellPointers.size());
}

Sqlite3File::Sqlite3File(const QString& path, qint64 cacheBytes) : m_path(path), m_cacheBytes(cacheBytes) {}

Sqlite3File::~Sqlite3File()
{
    closeFile();
}

void Sqlite3File::closeFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

void Sqlite3File::open()
{
    closeFile();
    m_fd = ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_CLOEXEC);
    struct stat info;
    // A folder is refused, as QFile refuses it.
    const QString error = m_fd < 0 || ::fstat(m_fd, &info) != 0 ? qt_error_string(errno)
                          : S_ISDIR(info.st_mode)                ? qt_error_string(EISDIR)
                                                                 : QString();
    if (!error.isEmpty()) {
        closeFile();
        throw std::runtime_error(QStringLiteral("open %1 failed. %2").arg(m_path, error).toUtf8().toStdString());
    }
    m_base = m_end = nullptr;
    const qint64 size = info.st_size;
    QByteArray header(int(qMin<qint64>(size, kFileHeaderSize)), Qt::Uninitialized);
    iovec whole{header.data(), size_t(header.size())};
    if (readFully(m_fd, m_path, &whole, 1, 0) < header.size())
        failRead(m_path, QStringLiteral("The file ended early."));
    m_header = header;
    readHeader(reinterpret_cast<const uchar*>(m_header.constData()), m_header.size(), size);
    // The pages read are kept, each in a slot by its number, so that a page read again soon costs
    // no read: the freelist walk meets a freed interior page's old children twice (for their
    // numbers, then for their rows), and carving reads the freed pages the walk has just read.
    // 8 MiB measured best of 128 KiB to 32 MiB (larger ones lose more to cache misses on copying
    // than they save in reads).
    m_runPages = qMax<qint64>(1, kRunBytes / m_pageSize);
    m_slots = qMax(m_runPages, qMin<qint64>(m_pageCount, m_cacheBytes / m_pageSize));
    m_slotBytes.assign(size_t(m_slots), QByteArray());
    m_slotPage.assign(size_t(m_slots), 0);
    m_iov.resize(size_t(m_runPages));
    m_lastPage = 0;
}

void Sqlite3File::open(const QByteArray& bytes)
{
    m_bytes = bytes;
    m_base = reinterpret_cast<const uchar*>(m_bytes.constData());
    m_end = m_base + m_bytes.size();
    m_header = QByteArray::fromRawData(m_bytes.constData(), qMin<qsizetype>(m_bytes.size(), kFileHeaderSize));
    readHeader(m_base, qMin<qint64>(m_end - m_base, kFileHeaderSize), m_end - m_base);
}

void Sqlite3File::readHeader(const uchar* header, qint64 headerSize, qint64 fileSize)
{
    if (!header || headerSize < 18)
        throw std::runtime_error("invalid page size.");
    // Unsigned at offset 16; 1 stands for 65536. Only powers of two from 512 on are pages.
    quint32 pageSize = be16(header + 16, header + headerSize);
    if (pageSize == 1)
        pageSize = 65536;
    if (pageSize < 512 || (pageSize & (pageSize - 1)) != 0)
        throw std::runtime_error("invalid page size.");
    m_pageSize = pageSize;
    const quint32 reserved = headerSize > 20 ? header[20] : 0;
    // The format needs at least 480 usable bytes; a larger reserve is damage, read as none.
    m_usableSize = pageSize - reserved >= 480 ? pageSize - reserved : pageSize;
    m_pageCount = int(qMin<qint64>(fileSize / pageSize, INT_MAX));
}

int Sqlite3File::firstFreelistTrunk() const
{
    const uchar* h = reinterpret_cast<const uchar*>(m_header.constData());
    const quint32 v = be32(h + 32, h + m_header.size());
    return v > quint32(INT_MAX) ? 0 : int(v);
}

int Sqlite3File::freelistCount() const
{
    const uchar* h = reinterpret_cast<const uchar*>(m_header.constData());
    const quint32 v = be32(h + 36, h + m_header.size());
    return v > quint32(INT_MAX) ? INT_MAX : int(v);
}

const uchar* Sqlite3File::pageBytes(qint64 pageNumber) const
{
    if (pageNumber < 1 || pageNumber > m_pageCount)
        return nullptr;
    if (m_base)
        return m_base + (pageNumber - 1) * qint64(m_pageSize);
    const qint64 previous = m_lastPage;
    m_lastPage = pageNumber;
    const qint64 slot = pageNumber % m_slots;
    if (m_slotPage[size_t(slot)] == pageNumber)
        return reinterpret_cast<const uchar*>(m_slotBytes[size_t(slot)].constData());
    // Pages asked for in rising order (leaves, freed runs, overflow chains) come a run at a time.
    // Any other page is read alone: freed pages are listed a little out of order, and a page
    // further on than the next but one is likely the old child of a freed interior page, which
    // lie several pages apart (a run read there would go mostly unused).
    const bool rising = previous > 0 && pageNumber > previous && pageNumber - previous <= kRunGap;
    const qint64 count =
        rising ? std::min({m_runPages, m_slots - slot, qint64(m_pageCount) - pageNumber + 1}) : qint64(1);
    const qint64 got = readPages(pageNumber, count, slot);
    for (qint64 i = 0; i < got; ++i)
        m_slotPage[size_t(slot + i)] = pageNumber + i;
    return reinterpret_cast<const uchar*>(m_slotBytes[size_t(slot)].constData());
}

qint64 Sqlite3File::readPages(qint64 first, qint64 count, qint64 slot) const
{
    // A slot whose bytes a page still holds gets new ones; the page keeps the old.
    iovec* const iov = m_iov.data();
    for (qint64 i = 0; i < count; ++i) {
        m_slotPage[size_t(slot + i)] = 0;
        QByteArray& bytes = m_slotBytes[size_t(slot + i)];
        if (!bytes.isDetached() || bytes.size() != qsizetype(m_pageSize))
            bytes = QByteArray(qsizetype(m_pageSize), Qt::Uninitialized);
        iov[i] = {bytes.data(), m_pageSize};
    }
    const qint64 got = readFully(m_fd, m_path, iov, int(count), (first - 1) * qint64(m_pageSize));
    // The file shrank under the reader: the pages it no longer holds are an error, not zeros.
    if (got < qint64(m_pageSize))
        failRead(m_path, QStringLiteral("The file ends before page %1.").arg(first));
    return got / m_pageSize;
}

QByteArray Sqlite3File::pageCopy(qint64 pageNumber) const
{
    const uchar* bytes = pageBytes(pageNumber);
    if (!bytes)
        return QByteArray();
    if (m_base)
        return QByteArray::fromRawData(reinterpret_cast<const char*>(bytes), qsizetype(m_pageSize));
    return m_slotBytes[size_t(pageNumber % m_slots)];
}

int Sqlite3File::readVarint(const uchar* at, const uchar* end, quint64* value)
{
    quint64 v = 0;
    for (int i = 0; i < 9; ++i) {
        if (at + i >= end)
            return 0;
        const uchar b = at[i];
        if (i == 8) {
            *value = (v << 8) | b;
            return 9;
        }
        v = (v << 7) | (b & 0x7f);
        if (!(b & 0x80)) {
            *value = v;
            return i + 1;
        }
    }
    return 0;
}

int Sqlite3File::localPayloadSize(quint8 pageType, qint64 payloadSize, quint32 usableSize)
{
    const qint64 u = usableSize;
    const qint64 x = pageType == 13 ? u - 35 : ((u - 12) * 64 / 255) - 23;
    if (payloadSize <= x)
        return int(qMax<qint64>(payloadSize, 0));
    const qint64 m = ((u - 12) * 32 / 255) - 23;
    const qint64 k = m + ((payloadSize - m) % (u - 4));
    return int(k <= x ? k : m);
}

template <typename F> void Sqlite3File::forEachCell(const uchar* start, const uchar* h, bool leaf, F f) const
{
    const uchar* pageEnd = start + m_pageSize;
    const int cells = be16(h + 3, pageEnd);
    const uchar* array = h + (leaf ? 8 : 12);
    for (int i = 0; i < cells && array + 2 * i + 2 <= pageEnd; ++i) {
        const int offset = be16(array + 2 * i, pageEnd);
        // A cell must start inside its page, past the pointer array at least.
        if (offset >= int(m_usableSize) || start + offset >= pageEnd)
            continue;
        f(start + offset);
    }
}

Sqlite3File::Page Sqlite3File::readPage(int pageNumber) const
{
    Page page;
    if (pageNumber < 1)
        return page;
    page.pageNumber = pageNumber;
    page.bytes = pageCopy(pageNumber);
    if (page.bytes.isEmpty())
        return page;
    const uchar* start = reinterpret_cast<const uchar*>(page.bytes.constData());
    const uchar* pageEnd = start + m_pageSize;
    page.pageStart = start;
    page.pageEnd = pageEnd;
    page.headerStart = pageNumber == 1 ? start + kFileHeaderSize : start;
    page.type = page.headerStart[0];
    if (!page.isBTreePage())
        return page;
    const uchar* h = page.headerStart;
    page.firstFreeblock = be16(h + 1, pageEnd);
    const int cells = be16(h + 3, pageEnd);
    page.cellContentStart = be16(h + 5, pageEnd);
    if (page.cellContentStart == 0)
        page.cellContentStart = 65536;
    page.fragmentedBytes = h[7];
    const bool leaf = page.isLeafPage();
    if (!leaf)
        page.rightMostPointer = be32(h + 8, pageEnd);
    page.cellPointers.reserve(qBound<qint64>(0, qint64(pageEnd - (h + (leaf ? 8 : 12))) / 2, qint64(cells)));
    forEachCell(start, h, leaf, [&page](const uchar* cell) { page.cellPointers.append(cell); });
    // Freeblocks rise through the page; anything else is damage and ends the chain.
    int offset = page.firstFreeblock;
    while (offset > 0 && offset < int(m_usableSize) && start + offset < pageEnd) {
        page.freeblocks.append(start + offset);
        const int next = be16(start + offset, pageEnd);
        if (next <= offset + 3)
            break;
        offset = next;
    }
    return page;
}

void Sqlite3File::Cell::parse(const Sqlite3File& file, const Page& page, const uchar* cell)
{
    *this = Cell();
    const uchar* end = page.pageEnd;
    if (!cell || !end || cell >= end)
        return;
    pageEnd = end;
    const uchar* c = cell;
    const quint8 t = page.type;
    if (!(t & 8)) {
        leftChild = be32(c, end);
        c += 4;
    }
    quint64 v = 0;
    if (t == 2 || t == 10 || t == 13) {
        const int n = varintAt(c, end, &v);
        if (n == 0)
            return;
        payloadSize = qint64(v);
        c += n;
    }
    if (!(t & 2)) {
        const int n = varintAt(c, end, &v);
        if (n == 0)
            return;
        rowid = qint64(v);
        c += n;
    }
    payloadStart = c;
    if (payloadSize <= 0)
        return;
    localSize = localPayloadSize(t, payloadSize, file.m_usableSize);
    if (localSize < payloadSize && end - c >= qint64(localSize) + 4)
        firstOverflowPage = be32(c + localSize, end);
}

void Sqlite3File::appendOverflow(quint32 first, qint64 remaining, QByteArray& out) const
{
    if (first <= 1)
        return;
    PageSet seen;
    quint32 pageNo = first;
    const qint64 perPage = qint64(m_usableSize) - 4;
    while (remaining > 0 && pageNo >= 2 && pageNo <= quint32(m_pageCount) && seen.insert(pageNo).second) {
        const uchar* start = pageBytes(pageNo);
        const quint32 next = be32(start, start + m_pageSize);
        if (next > quint32(m_pageCount))
            break;
        const qint64 take = qMin(remaining, perPage);
        if (take <= 0)
            break;
        out.append(reinterpret_cast<const char*>(start + 4), take);
        remaining -= take;
        pageNo = next;
    }
}

QByteArray Sqlite3File::payload(const Cell& cell) const
{
    if (!cell.payloadStart || cell.payloadSize <= 0 || cell.payloadSize > qint64(m_pageCount) * qint64(m_usableSize))
        return QByteArray();
    const qint64 local = qMin<qint64>(qMax(cell.localSize, 0), cell.pageEnd - cell.payloadStart);
    QByteArray out;
    if (local > 0)
        out.append(reinterpret_cast<const char*>(cell.payloadStart), local);
    if (cell.payloadSize > cell.localSize)
        appendOverflow(cell.firstOverflowPage, cell.payloadSize - cell.localSize, out);
    return out;
}

Sqlite3File::FreelistTrunk Sqlite3File::readFreelistTrunk(int pageNumber) const
{
    FreelistTrunk trunk;
    if (pageNumber < 1)
        return trunk;
    trunk.pageNumber = pageNumber;
    const uchar* start = pageBytes(pageNumber);
    if (!start)
        return trunk;
    const uchar* end = start + m_pageSize;
    trunk.nextTrunk = be32(start, end);
    // A trunk holds at most U/4 - 2 leaf numbers; a larger count is damage.
    const quint32 count = qMin<quint32>(be32(start + 4, end), m_usableSize / 4 - 2);
    trunk.leafPages.reserve(int(count));
    for (quint32 i = 0; i < count; ++i)
        trunk.leafPages.append(be32(start + 8 + 4 * qint64(i), end));
    return trunk;
}

QList<Sqlite3File::Page> Sqlite3File::collectPages(const Page& root) const
{
    QList<Page> out;
    if (root.pageNumber < 1)
        return out;
    // Iterative and visiting each page once, so a child pointer back to an ancestor ends.
    PageSet seen;
    QList<Page> stack{root};
    if (root.pageNumber <= m_pageCount)
        seen.insert(quint32(root.pageNumber));
    while (!stack.isEmpty()) {
        const Page page = stack.takeLast();
        out.append(page);
        if (!page.isBTreePage() || page.isLeafPage())
            continue;
        QList<quint32> children;
        for (const uchar* c : page.cellPointers) {
            Cell cell;
            cell.parse(*this, page, c);
            children.append(cell.leftChild);
        }
        children.append(page.rightMostPointer);
        for (qsizetype i = children.size() - 1; i >= 0; --i) {
            const quint32 child = children.at(i);
            if (child == 0 || child > quint32(m_pageCount) || !seen.insert(child).second)
                continue;
            stack.append(readPage(int(child)));
        }
    }
    return out;
}

QList<Sqlite3File::Page> Sqlite3File::collectLeafPages(const Page& root) const
{
    QList<Page> out;
    for (const Page& page : collectPages(root)) {
        if (page.isLeafPage())
            out.append(page);
    }
    return out;
}

QList<int> Sqlite3File::collectLeafPageNumbers(int root) const
{
    QList<int> out;
    forEachLeafPage(root, [&out](int pageNumber, double) {
        out.append(pageNumber);
        return true;
    });
    return out;
}

void Sqlite3File::forEachLeafPage(int root, const std::function<bool(int, double)>& leaf) const
{
    // collectPages' walk, reading only the header type of a leaf.
    if (root < 1)
        return;
    // The freelist walk asks this of every freed page, mostly leaves: those without the walk's
    // set and stack.
    if (const uchar* start = pageBytes(root)) {
        if (start[root == 1 ? kFileHeaderSize : 0] & 8) {
            leaf(root, 1.0);
            return;
        }
    }
    PageSet seen;
    if (root <= m_pageCount)
        seen.insert(quint32(root));
    struct Step
    {
        int pageNumber;
        double share;
    };
    std::vector<Step> stack{{root, 1.0}};
    std::vector<quint32> children;
    while (!stack.empty()) {
        const Step step = stack.back();
        stack.pop_back();
        const uchar* start = pageBytes(step.pageNumber);
        const uchar* h = start && step.pageNumber == 1 ? start + kFileHeaderSize : start;
        const quint8 type = start ? h[0] : 0;
        if (type & 8) {
            if (!leaf(step.pageNumber, step.share))
                return;
            continue;
        }
        if (type != 2 && type != 5)
            continue;
        children.clear();
        const uchar* pageEnd = start + m_pageSize;
        forEachCell(start, h, false,
                    [pageEnd, &children](const uchar* cell) { children.push_back(be32(cell, pageEnd)); });
        children.push_back(be32(h + 8, pageEnd));
        const size_t below = stack.size();
        for (auto child = children.rbegin(); child != children.rend(); ++child) {
            if (*child == 0 || *child > quint32(m_pageCount) || !seen.insert(*child).second)
                continue;
            stack.push_back({int(*child), 0.0});
        }
        const double share = step.share / double(qMax<size_t>(stack.size() - below, 1));
        for (size_t i = below; i < stack.size(); ++i)
            stack[i].share = share;
    }
}

QVariant Sqlite3File::decodeValue(qint64 type, const uchar* at, const uchar* end, qint64* taken)
{
    const qint64 avail = qMax<qint64>(end - at, 0);
    *taken = 0;
    if (isNullType(type))
        return QVariant();
    if (type == 8 || type == 9) {
        return QVariant(int(type - 8));
    }
    if (type < 8) {
        *taken = valueSize(type);
        if (type != 7) {
            const qint64 v = integerValue(type, at, avail);
            return type <= 4 ? QVariant(int(v)) : QVariant(qlonglong(v));
        }
        // A cut float takes what is there, the missing trailing bytes as 0.
        quint64 raw = 0;
        for (int i = 0; i < 8; ++i)
            raw = (raw << 8) | (i < avail ? at[i] : 0);
        double d;
        memcpy(&d, &raw, sizeof d);
        return QVariant(d);
    }
    const qint64 n = qMin(valueSize(type), avail);
    *taken = n;
    const char* bytes = reinterpret_cast<const char*>(at);
    if (type % 2 == 0)
        return QVariant(QByteArray(bytes, n));
    return QVariant(textValue(bytes, n));
}

void Sqlite3File::Record::reset(qint64 id)
{
    rowid = id;
    m_size = 0;
    m_end = nullptr;
    m_held.clear();
}

Sqlite3File::Record::Column* Sqlite3File::Record::columnsFor(qint64 n)
{
    if (qint64(m_columns.size()) < n)
        m_columns.resize(size_t(n));
    return m_columns.data();
}

QVariant Sqlite3File::Record::value(int i) const
{
    if (i < 0 || i >= size())
        return QVariant();
    qint64 taken = 0;
    return decodeValue(m_columns[size_t(i)].type, m_columns[size_t(i)].at, m_end, &taken);
}

qint64 Sqlite3File::Record::integerAt(int i) const
{
    if (i < 0 || i >= size())
        return 0;
    const Column& c = m_columns[size_t(i)];
    if (isNullType(c.type))
        return 0;
    if (c.type == 8 || c.type == 9)
        return c.type - 8;
    if (c.type < 7)
        return integerValue(c.type, c.at, qMax<qint64>(m_end - c.at, 0));
    return value(i).toLongLong();
}

QString Sqlite3File::Record::textAt(int i) const
{
    QByteArrayView bytes;
    if (textBytes(i, &bytes))
        return QString::fromUtf8(bytes);
    if (i < 0 || i >= size() || isNullType(m_columns[size_t(i)].type))
        return QString();
    return value(i).toString();
}

bool Sqlite3File::Record::textBytes(int i, QByteArrayView* bytes) const
{
    if (i < 0 || i >= size())
        return false;
    const Column& c = m_columns[size_t(i)];
    if (c.type < 13 || !(c.type & 1))
        return false;
    const char* at = reinterpret_cast<const char*>(c.at);
    *bytes =
        QByteArrayView(at, qsizetype(qstrnlen(at, size_t(qMin(valueSize(c.type), qMax<qint64>(m_end - c.at, 0))))));
    return true;
}

QByteArray Sqlite3File::Record::blob(int i) const
{
    if (i < 0 || i >= size())
        return QByteArray();
    const Column& c = m_columns[size_t(i)];
    if (isNullType(c.type))
        return QByteArray();
    if (c.type >= 12 && !(c.type & 1))
        return QByteArray(reinterpret_cast<const char*>(c.at), qMin(valueSize(c.type), qMax<qint64>(m_end - c.at, 0)));
    return value(i).toByteArray();
}

Sqlite3File::Row Sqlite3File::Record::toRow() const
{
    Row row;
    row.rowid = rowid;
    row.values.reserve(size());
    for (int i = 0; i < size(); ++i)
        row.values.append(value(i));
    return row;
}

Sqlite3File::Row Sqlite3File::rowData(const Cell& cell) const
{
    Record record;
    readRecord(cell, record);
    return record.toRow();
}

void Sqlite3File::readRecord(const Cell& cell, Record& record) const
{
    record.reset(cell.rowid);
    if (!cell.payloadStart || cell.payloadSize <= 0 || cell.payloadSize > qint64(m_pageCount) * qint64(m_usableSize))
        return;
    // A payload on its page is read where it lies; one that overflows is gathered first.
    const uchar* p = cell.payloadStart;
    const uchar* end = p + qMin<qint64>(qMax(cell.localSize, 0), cell.pageEnd - cell.payloadStart);
    if (cell.payloadSize > cell.localSize) {
        record.m_held = payload(cell);
        p = reinterpret_cast<const uchar*>(record.m_held.constData());
        end = p + record.m_held.size();
    }
    if (end <= p)
        return;
    quint64 headerLength = 0;
    const int n = varintAt(p, end, &headerLength);
    if (n == 0) {
        qWarning().noquote() << QStringLiteral("Sqlite3File::rowData, read header length failed.");
        return;
    }
    const uchar* h = p + n;
    const uchar* headerEnd = headerLength > quint64(end - p) ? end : p + headerLength;
    // Each serial type takes a byte at least. The columns are written through a pointer of
    // their own: stores through the vector would be reloaded after every byte read.
    Record::Column* const columns = record.columnsFor(qMax<qint64>(headerEnd - h, 0));
    Record::Column* out = columns;
    // Each value starts where the one before ends, cut at the payload's end; the body is taken
    // to start at the header's end, and placed again below when the last type ran past it.
    const qint64 avail = end - headerEnd;
    qint64 offset = 0;
    while (h < headerEnd) {
        quint64 t = *h;
        // Serial types are mostly one byte.
        int len = 1;
        qint64 size = 0;
        if (t < 0x80) {
            size = kOneByteSize[t];
        } else {
            quint64 longer = 0; // apart from t, which then stays in a register
            len = readVarint(h, end, &longer);
            if (len == 0) {
                qWarning().noquote() << QStringLiteral("Sqlite3File::rowData, read column type failed.");
                return;
            }
            t = longer;
            size = valueSize(qint64(t));
        }
        out->type = qint64(t);
        out->at = headerEnd + offset;
        offset = qMin(offset + size, avail);
        ++out;
        h += len;
    }
    record.m_size = int(out - columns);
    if (h != headerEnd) {
        const uchar* body = h;
        for (Record::Column* c = columns; c != out; ++c) {
            c->at = body;
            body += qMin(valueSize(c->type), qint64(end - body));
        }
    }
    record.m_end = end;
}

qint64 Sqlite3File::carvedRowid(const uchar* pageStart, const uchar* typesStart, quint64 headerLength,
                                quint64 payloadSize)
{
    // Cell header in front of the record header: payload size varint, rowid varint, header
    // length varint, column 0's serial type (0: the rowid alias). Read back within the page and
    // accept only when both the payload size and the header length are the computed ones.
    const uchar* h = typesStart - 1 - varintLength(headerLength);
    if (h < pageStart)
        return 0;
    quint64 v = 0;
    if (varintAt(h, typesStart - 1, &v) != varintLength(headerLength) || v != headerLength)
        return 0;
    // The rowid's last byte has its high bit clear, the bytes before it set.
    const uchar* r = h - 1;
    if (r < pageStart || (*r & 0x80))
        return 0;
    while (r - 1 >= pageStart && (r[-1] & 0x80) && h - r < 9)
        --r;
    const uchar* s = r - 1;
    if (s < pageStart || (*s & 0x80))
        return 0;
    while (s - 1 >= pageStart && (s[-1] & 0x80) && r - s < 9)
        --s;
    if (varintAt(s, r, &v) != int(r - s) || v != payloadSize)
        return 0;
    if (varintAt(r, h, &v) != int(h - r))
        return 0;
    return qint64(v);
}

Sqlite3File::CarvePlan::CarvePlan(const QList<QList<_SqliteCol>>& lists)
{
    // What a declared type accepts is worked out once per type: the tests parse it.
    QHash<QString, quint8> typeMasks;
    const auto acceptedOf = [&typeMasks](const QList<_SqliteCol>& columns) {
        std::vector<quint8> accept(size_t(columns.size()), 0);
        for (qsizetype i = 1; i < columns.size(); ++i) {
            const _SqliteCol& column = columns.at(i);
            auto known = typeMasks.constFind(column.type);
            if (known == typeMasks.constEnd()) {
                _SqliteCol typeOnly(QString(), column.type, true, false, false);
                known = typeMasks.insert(column.type, acceptedTypes(typeOnly));
            }
            const bool nullable = !column.notNull && !column.hasDefault && !column.primaryKey;
            accept[size_t(i)] = quint8(known.value() | (nullable ? AcceptNull : 0));
        }
        return accept;
    };
    const int count = int(lists.size());
    for (const QList<_SqliteCol>& columns : lists)
        m_sizes.push_back(int(columns.size()));
    if (count == 0)
        return;
    // The lists share one pass when each is a prefix of the longest in what its columns accept;
    // otherwise, or with a list too short to carve, each runs alone.
    int longest = 0;
    for (int k = 0; k < count; ++k) {
        if (lists.at(k).size() > lists.at(longest).size())
            longest = k;
    }
    m_accept = acceptedOf(lists.at(longest));
    for (int k = 0; k < count && m_shared; ++k) {
        const std::vector<quint8> own = acceptedOf(lists.at(k));
        m_shared = own.size() >= 2 && std::equal(own.begin(), own.end(), m_accept.begin());
    }
    if (!m_shared && count > 1) {
        for (const QList<_SqliteCol>& columns : lists)
            m_alone.emplace_back(QList<QList<_SqliteCol>>{columns});
    }
    // A position whose leading one-byte types fail ends before any list does, as long as none
    // ends among them (its candidates are met there); column 1 always.
    const int shortest = *std::min_element(m_sizes.begin(), m_sizes.end());
    m_leadColumns = qMax(1, std::min({shortest - 1, int(m_accept.size()) - 1, 4}));
    m_fitsOneByte.assign(m_accept.size(), {});
    for (size_t i = 1; i < m_accept.size(); ++i) {
        for (int t = 0; t < 0x80; ++t)
            m_fitsOneByte[i][size_t(t)] = fits(m_accept[i], t);
    }
    for (int b = 0; b < 0x100; ++b) {
        quint8 bits = b >= 0x80 ? quint8(0x0f | kLeadLong) : 0;
        for (int i = 0; i < 4; ++i) {
            if (i >= m_leadColumns || (b < 0x80 && int(m_accept.size()) >= i + 2 && m_fitsOneByte[size_t(i + 1)][b]))
                bits |= quint8(1 << i);
        }
        m_lead[size_t(b)] = bits;
    }
    m_listEnds.assign(m_accept.size() + 1, false);
    for (int size : m_sizes)
        m_listEnds[size_t(qBound(0, size, int(m_accept.size())))] = true;
}

const uchar* Sqlite3File::candidateRecord(const Candidate& c, int n, const qint64* types, int prefix, int usableSize,
                                          const uchar* pageStart, const uchar* to, Record& record) const
{
    // Zeroed free space matches as records of nothing but NULLs; taking one would jump over a
    // real record that starts inside it. A record with no value bytes carries nothing.
    if (c.body == quint64(qMax(prefix, 0)))
        return nullptr;
    const qint64 u = usableSize;
    const quint64 maxPayload = quint64(m_pageCount) * quint64(qMax(usableSize, 0));
    quint64 headerLength = quint64(c.typesEnd - c.start) + 2;
    if (headerLength >= 128)
        ++headerLength;
    const quint64 payloadSize = headerLength + c.body;
    if (payloadSize > maxPayload)
        return nullptr;
    const uchar* q = c.typesEnd;
    qint64 localBody = qint64(c.body);
    quint32 overflow = 0;
    if (qint64(payloadSize) > u - 35) {
        const qint64 m = ((u - 12) * 32 / 255) - 23;
        const qint64 k = m + ((qint64(payloadSize) - m) % (u - 4));
        localBody = (k <= u - 35 ? k : m) - qint64(headerLength);
        if (localBody < 0 || to - q < localBody + 4)
            return nullptr;
        overflow = be32(q + localBody, to);
        if (overflow < 1 || overflow > quint32(m_pageCount))
            return nullptr;
    }
    const qint64 taken = qMin<qint64>(localBody, to - q);

    record.reset(carvedRowid(pageStart, c.start, headerLength, payloadSize));
    // The values are read where they lie unless they go on in an overflow chain.
    const uchar* b = q;
    const uchar* bend = q + taken;
    if (overflow > 0 && qint64(c.body) > taken) {
        record.m_held = QByteArray(reinterpret_cast<const char*>(q), taken);
        appendOverflow(overflow, qint64(c.body) - taken, record.m_held);
        b = reinterpret_cast<const uchar*>(record.m_held.constData());
        bend = b + record.m_held.size();
    }
    Record::Column* const columns = record.columnsFor(n);
    if (prefix >= 1) {
        // Column 0's bytes as a blob.
        const qint64 pre = qMin<qint64>(prefix, bend - b);
        columns[0] = Record::Column(12 + 2 * pre, b);
        b += pre;
    } else {
        columns[0] = Record::Column(0, b);
    }
    for (int i = 1; i < n; ++i) {
        columns[i] = Record::Column(types[i], b);
        b += qMin(valueSize(types[i]), qint64(bend - b));
    }
    record.m_size = n;
    record.m_end = bend;
    return q + taken + (overflow > 0 ? 8 : 4);
}

namespace {

constexpr quint64 kLanes = 0x0101010101010101ULL;

// The lead bits of q[0..7], byte k of the word for q[k].
inline quint64 leadWord(const std::array<quint8, 0x100>& lead, const uchar* q)
{
    quint64 w = 0;
    for (int k = 0; k < 8; ++k)
        w |= quint64(lead[q[k]]) << (8 * k);
    return w;
}

// Appends each candidate the filter keeps to the rows of its list.
Sqlite3File::RecordSink keepRows(QList<QList<Sqlite3File::Row>>& rows, Sqlite3File::RowFilter filter)
{
    return [&rows, filter](int list, const Sqlite3File::Record& record) {
        const Sqlite3File::Row row = record.toRow();
        if (filter && !filter(&row))
            return false;
        rows[list].append(row);
        return true;
    };
}

} // namespace

QList<Sqlite3File::Row> Sqlite3File::carveRecords(const QList<_SqliteCol>& columns, int prefix, int usableSize,
                                                  const uchar* from, const uchar* to, RowFilter filter) const
{
    if (!from || !to)
        return {};
    if (columns.size() < 2) {
        const uchar* first = m_base ? qMax(from, m_base) : from;
        const uchar* last = m_base ? qMin(to, m_end) : to;
        for (const uchar* p = first; p < last; ++p)
            qWarning().noquote() << QStringLiteral("tbCols size < 2.");
        return {};
    }
    return carveRecords(QList<QList<_SqliteCol>>{columns}, prefix, usableSize, from, to, filter).first();
}

QList<QList<Sqlite3File::Row>> Sqlite3File::carveRecords(const QList<QList<_SqliteCol>>& lists, int prefix,
                                                         int usableSize, const uchar* from, const uchar* to,
                                                         RowFilter filter) const
{
    QList<QList<Row>> rows(lists.size());
    carveRecords(CarvePlan(lists), prefix, usableSize, from, to, keepRows(rows, filter));
    return rows;
}

void Sqlite3File::carveRecords(const CarvePlan& plan, int prefix, int usableSize, const uchar* from, const uchar* to,
                               const RecordSink& sink) const
{
    if (!from || !to)
        return;
    const uchar* pageStart = from;
    if (m_base) {
        from = qMax(from, m_base);
        to = qMin(to, m_end);
        if (from >= to)
            return;
        pageStart = m_base + ((from - m_base) / m_pageSize) * qint64(m_pageSize);
    }
    carveRange(plan, prefix, usableSize, pageStart, from, to, sink);
}

const uchar* Sqlite3File::LeadScan::next(const uchar* p)
{
    const std::array<quint8, 0x100>& lead = m_plan.m_lead;
    // Eight positions at a time, lane k of a word standing for position block + k: a position
    // passes when each of its first four bytes fits its column, up to a byte that starts a
    // longer type (the bytes after it belong to that type). The lanes of the last block are
    // kept for the positions after p in it.
    if (m_block && p >= m_block && p - m_block < 8) { // no offset from a null block
        const quint64 rest = m_pass & (~quint64(0) << (8 * (p - m_block)));
        if (rest)
            return m_block + __builtin_ctzll(rest) / 8;
        p = m_block + 8;
    }
    // The passing lanes of eight positions whose lead bits are w, followed by next.
    const auto passing = [](quint64 w, quint64 next) {
        const quint64 w1 = (w >> 8) | (next << 56);
        const quint64 w2 = (w >> 16) | (next << 48);
        const quint64 w3 = (w >> 24) | (next << 40);
        const quint64 long0 = w >> 4, long1 = w1 >> 4, long2 = w2 >> 4;
        return w & kLanes & (long0 | (w1 >> 1)) & (long0 | long1 | (w2 >> 2)) & (long0 | long1 | long2 | (w3 >> 3));
    };
    const auto found = [this](const uchar* block, quint64 pass) {
        m_block = block;
        m_pass = pass;
        return block + __builtin_ctzll(pass) / 8;
    };
    if (m_to - p >= 16) {
        quint64 w = leadWord(lead, p);
        for (;;) {
            const quint64 next = leadWord(lead, p + 8);
            if (const quint64 pass = passing(w, next))
                return found(p, pass);
            p += 8;
            if (m_to - p < 16)
                break;
            w = next;
        }
    }
    // The last positions, from a copy: the bytes past the range read as starting a longer type,
    // which ends the trying as the range's end does.
    const qint64 n = m_to - p;
    if (n <= 0)
        return m_to;
    std::array<uchar, 32> tail;
    tail.fill(0xff);
    memcpy(tail.data(), p, size_t(n));
    for (qint64 b = 0; b < n; b += 8) {
        const quint64 lanes = n - b >= 8 ? ~quint64(0) : (quint64(1) << (8 * (n - b))) - 1;
        if (const quint64 pass = passing(leadWord(lead, tail.data() + b), leadWord(lead, tail.data() + b + 8)) & lanes)
            return found(p + b, pass);
    }
    m_block = nullptr;
    return m_to;
}

void Sqlite3File::carveRange(const CarvePlan& plan, int prefix, int usableSize, const uchar* pageStart,
                             const uchar* from, const uchar* to, const RecordSink& sink) const
{
    const int count = plan.count();
    if (!from || !to || count == 0)
        return;
    if (!plan.m_shared) {
        for (int k = 0; k < int(plan.m_alone.size()); ++k) {
            const CarvePlan& alone = plan.m_alone[size_t(k)];
            if (alone.m_sizes.front() < 2) {
                for (const uchar* p = from; p < to; ++p)
                    qWarning().noquote() << QStringLiteral("tbCols size < 2.");
                continue;
            }
            carveRange(alone, prefix, usableSize, pageStart, from, to,
                       [&sink, k](int, const Record& record) { return sink(k, record); });
        }
        return; // one list of fewer than two columns: nothing to carve by
    }

    // Each list tries every position from its own resume point on (past a record it took), as
    // a pass of its own would; the serial types a position starts with are read once for all.
    const std::vector<quint8>& accept = plan.m_accept;
    const std::vector<int>& sizes = plan.m_sizes;
    const int nMax = int(accept.size());
    // On the stack: a scan carves a few small ranges of every page.
    QVarLengthArray<const uchar*, 4> resume(count, from);
    const uchar* lastResume = from; // the furthest resume point: past it every list tries
    QVarLengthArray<qint64, 64> types(nMax, 0);
    const quint64 maxPayload = quint64(m_pageCount) * quint64(qMax(usableSize, 0));
    // The record's room is the reader's, kept from range to range, unless a sink carves again.
    Record own;
    Record& record = m_carving ? own : m_carveRecord;
    const QScopedValueRollback<bool> carving(m_carving, true);

    LeadScan lead(plan, to);
    const uchar* p = from;
    while ((p = lead.next(p)) < to) {
        int needed = nMax; // columns the longest list trying here has
        if (p < lastResume) {
            needed = 0;
            const uchar* nextTry = to;
            for (int k = 0; k < count; ++k) {
                if (resume[k] <= p)
                    needed = qMax(needed, sizes[size_t(k)]);
                else
                    nextTry = qMin(nextTry, resume[k]);
            }
            if (needed == 0) {
                p = nextTry;
                continue;
            }
        }
        const uchar* q = p;
        quint64 body = quint64(qMax(prefix, 0));
        for (int i = 1; i < needed; ++i) {
            quint64 t = 0;
            int len = 1;
            if (q < to && *q < 0x80) {
                t = *q;
                if (!plan.m_fitsOneByte[size_t(i)][t])
                    break;
                body += kOneByteSize[t];
            } else {
                len = readVarint(q, to, &t);
                if (len == 0 || !fits(accept[size_t(i)], qint64(t)))
                    break;
                body += quint64(valueSize(qint64(t)));
            }
            if (body > maxPayload)
                break;
            types[i] = qint64(t);
            q += len;
            if (!plan.m_listEnds[size_t(i + 1)])
                continue;
            for (int k = 0; k < count; ++k) {
                if (sizes[size_t(k)] != i + 1 || resume[k] > p)
                    continue;
                const Candidate candidate{p, q, body};
                const uchar* next =
                    candidateRecord(candidate, i + 1, types.constData(), prefix, usableSize, pageStart, to, record);
                if (next && sink(k, record)) {
                    resume[k] = next;
                    lastResume = qMax(lastResume, next);
                }
            }
        }
        ++p;
    }
}

QList<Sqlite3File::Row> Sqlite3File::carvePage(const QList<_SqliteCol>& columns, int prefix, int pageNumber, int offset,
                                               RowFilter filter) const
{
    return carvePage(QList<QList<_SqliteCol>>{columns}, prefix, pageNumber, offset, filter).first();
}

QList<QList<Sqlite3File::Row>> Sqlite3File::carvePage(const QList<QList<_SqliteCol>>& lists, int prefix, int pageNumber,
                                                      int offset, RowFilter filter) const
{
    QList<QList<Row>> rows(lists.size());
    carvePage(CarvePlan(lists), prefix, pageNumber, offset, keepRows(rows, filter));
    return rows;
}

void Sqlite3File::carvePage(const CarvePlan& plan, int prefix, int pageNumber, int offset, const RecordSink& sink) const
{
    // A copy: a record that overflows reads other pages while the page is carved.
    const QByteArray bytes = pageCopy(pageNumber);
    if (bytes.isEmpty())
        return;
    const uchar* start = reinterpret_cast<const uchar*>(bytes.constData());
    const uchar* from = start + qBound(qint64(0), qint64(offset), qint64(m_pageSize));
    carveRange(plan, prefix, int(m_usableSize), start, from, start + m_pageSize, sink);
}

QList<Sqlite3File::Row> Sqlite3File::carveFreeSpace(const QList<_SqliteCol>& columns, int prefix, const Page& page,
                                                    RowFilter filter) const
{
    return carveFreeSpace(QList<QList<_SqliteCol>>{columns}, prefix, page, filter).first();
}

QList<QList<Sqlite3File::Row>> Sqlite3File::carveFreeSpace(const QList<QList<_SqliteCol>>& lists, int prefix,
                                                           const Page& page, RowFilter filter) const
{
    QList<QList<Row>> rows(lists.size());
    carveFreeSpace(CarvePlan(lists), prefix, page, keepRows(rows, filter));
    return rows;
}

void Sqlite3File::carveFreeSpace(const CarvePlan& plan, int prefix, const Page& page, const RecordSink& sink) const
{
    if (!page.pageStart || !page.pageEnd)
        return;
    const uchar* pageEnd = page.pageEnd;
    const int usable = int(m_usableSize);
    if (!page.isLeafPage())
        return carveRange(plan, prefix, usable, page.pageStart, page.pageStart + 8, pageEnd, sink);
    if (page.cellContentStart > 0)
        carveRange(plan, prefix, usable, page.pageStart, page.pageStart + 8,
                   page.pageStart + qMin<qint64>(page.cellContentStart, pageEnd - page.pageStart), sink);
    for (const uchar* fb : page.freeblocks) {
        const int size = be16(fb + 2, pageEnd);
        carveRange(plan, prefix, usable, page.pageStart, fb + 4, fb + qMin<qint64>(size, pageEnd - fb), sink);
    }
}
