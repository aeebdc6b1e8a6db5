/*
 * Tests Sqlite3File, a reader of SQLite database files, both on bytes held in memory and on a file
 * read from disk through a page cache. Small cases check header checks at open, page size
 * decoding, varints, serial types and the local payload size. Larger cases build databases with
 * the rectest generator and compare pages, live rows and leaf walks with what the sqlite3 tool
 * reports. Records carved from free space and freed pages are checked against the generator's JSON
 * list of deleted rows. The helpers below build minimal headers, name the generated table's
 * columns and turn rows into strings that can be compared.
 */
#include "RecoveryTestUtil.h"
#include "Sqlite3File.h"

#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <functional>

namespace {

// The generator's table t: id INTEGER PRIMARY KEY, a INTEGER, b TEXT, c BLOB, d REAL, e TEXT.
QList<_SqliteCol> genericColumns()
{
    // Six columns in table order; only id has the fourth flag set, and genericFilter and rowKey
    // rely on this order and count.
    return {_SqliteCol(QStringLiteral("id"), QStringLiteral("INTEGER"), false, true, false),
            _SqliteCol(QStringLiteral("a"), QStringLiteral("INTEGER"), false, false, false),
            _SqliteCol(QStringLiteral("b"), QStringLiteral("TEXT"), false, false, false),
            _SqliteCol(QStringLiteral("c"), QStringLiteral("BLOB"), false, false, false),
            _SqliteCol(QStringLiteral("d"), QStringLiteral("REAL"), false, false, false),
            _SqliteCol(QStringLiteral("e"), QStringLiteral("TEXT"), false, false, false)};
}

// Every generated b reads "row NNNNN"; anything else is a chance match of free bytes.
bool genericFilter(const Sqlite3File::Row* row)
{
    // Index 2 is column b; rows of any other width are rejected before any value is read.
    return row->values.size() == 6 && row->values.at(2).toString().startsWith(QLatin1String("row "));
}

// Builds a comparison key from every value but index 0, the id, which is stored as NULL; it joins
// them with '|' so the key lines up with the quote(a)…quote(e) columns that differential asks
// sqlite3 for.
QString rowKey(const QVariantList& values)
{
    // One quoted entry per column a..e, so a row of six values gives five parts.
    QStringList parts;
    for (int i = 1; i < values.size(); ++i)
        parts << rectest::quoted(values.at(i));
    return parts.join(QLatin1Char('|'));
}

// Turns the generator's five JSON values (a..e) into a six-value row with an invalid QVariant at
// index 0, matching the shape of rows read from the file, so rowKey and isCutCopy can compare
// them.
QVariantList jsonRow(const QJsonArray& values)
{
    // a INTEGER, b TEXT, c BLOB (hex), d REAL, e TEXT
    QVariantList v{QVariant()};
    // JSON null becomes an invalid QVariant, as a NULL read from a record does; integers are
    // widened to qlonglong.
    v << (values.at(0).isNull() ? QVariant() : QVariant(values.at(0).toVariant().toLongLong()));
    v << (values.at(1).isNull() ? QVariant() : QVariant(values.at(1).toString()));
    // The blob column arrives as hex text, so "00ff" becomes the two bytes 0x00 0xff.
    v << (values.at(2).isNull() ? QVariant() : QVariant(QByteArray::fromHex(values.at(2).toString().toLatin1())));
    v << (values.at(3).isNull() ? QVariant() : QVariant(values.at(3).toDouble()));
    v << (values.at(4).isNull() ? QVariant() : QVariant(values.at(4).toString()));
    return v;
}

// A carved copy whose record was cut by the end of its free range: equal up to one value, from
// there on each value shortened (texts, blobs), read as 0 or taken in part (numbers) or NULL.
bool isCutCopy(const QVariantList& carved, const QVariantList& row)
{
    // Rows of different widths can never be copies of each other.
    if (carved.size() != row.size())
        return false;
    // Skips the leading values that match exactly; index 0 is the id and is left out, as in
    // rowKey.
    int i = 1;
    // Example: for row {_, 5, "row 00007", "ab", 1.5, "x"} and carved {_, 5, "row 00007", "a",
    // NULL, NULL}, this loop stops at index 3.
    while (i < row.size() && rectest::quoted(carved.at(i)) == rectest::quoted(row.at(i)))
        ++i;
    // From the first difference on, each carved value must be one a cut record can give, or the
    // whole match fails.
    for (; i < row.size(); ++i) {
        const QVariant& c = carved.at(i);
        const QVariant& r = row.at(i);
        // NULL stands for a value that lay past the cut.
        if (!c.isValid() || rectest::quoted(c) == rectest::quoted(r))
            continue;
        // A cut text keeps a prefix of the original, e.g. "a" for "ab".
        if (c.typeId() == QMetaType::QString && r.typeId() == QMetaType::QString &&
            r.toString().startsWith(c.toString()))
            continue;
        if (c.typeId() == QMetaType::QByteArray && r.typeId() == QMetaType::QByteArray &&
            r.toByteArray().startsWith(c.toByteArray()))
            continue;
        // Cut floats and cut integers may read as any number, and other cut integers read as 0, so
        // both are let through.
        if (c.typeId() == QMetaType::Double || c.toLongLong() == 0)
            continue;
        return false;
    }
    return true;
}

// Returns the message of the runtime_error that open throws, or an empty string when open
// succeeds, so a test can compare both outcomes with one QCOMPARE.
QString openError(Sqlite3File& file, const QByteArray& bytes)
{
    try {
        file.open(bytes);
    } catch (const std::runtime_error& e) {
        return QString::fromUtf8(e.what());
    }
    return QString();
}

// A page as the tests compare it: its fields, and where its cells and freeblocks lie.
QString pageShape(const Sqlite3File::Page& page)
{
    // Holds the header fields and a hex dump of the page bytes.
    QStringList parts{QString::number(page.pageNumber),       QString::number(page.type),
                      QString::number(page.firstFreeblock),   QString::number(page.cellContentStart),
                      QString::number(page.fragmentedBytes),  QString::number(page.rightMostPointer),
                      QString::fromLatin1(page.bytes.toHex())};
    // Pointers are written as offsets from pageStart, so pages read by two readers from different
    // buffers still compare equal.
    for (const uchar* c : page.cellPointers)
        parts << QString::number(c - page.pageStart);
    // Keeps the cell offsets apart from the freeblock offsets, so a cell cannot be mistaken for a
    // freeblock.
    parts << QStringLiteral("/");
    for (const uchar* f : page.freeblocks)
        parts << QString::number(f - page.pageStart);
    return parts.join(QLatin1Char(' '));
}

// Builds a zero-filled buffer of size bytes whose only set field is the two-byte big-endian page
// size at offsets 16 and 17; e.g. 4096 gives 0x10 0x00 there.
QByteArray headerWithPageSize(quint16 field, int size = 100)
{
    QByteArray bytes(size, '\0');
    bytes[16] = char(field >> 8);
    bytes[17] = char(field & 0xff);
    return bytes;
}

} // namespace

// Each slot with a _data partner runs once per row that the partner adds; the rest build their own
// input and run once.
class TestSqlite3File : public QObject
{
    Q_OBJECT

private slots:
    void openRefuses_data();
    void openRefuses();
    void pageSizes_data();
    void pageSizes();
    void missingFile();
    void varints_data();
    void varints();
    void serialTypes_data();
    void serialTypes();
    void localSizes_data();
    void localSizes();
    void carveBackToBack();
    void carveNeedsTwoColumns();
    void differential_data();
    void differential();
    void fileAndBufferAlike_data();
    void fileAndBufferAlike();
    void fileShrinksWhileOpen();
};

// Every row must make open throw exactly "invalid page size.", whether the buffer is too short or
// the size is not one the format allows.
void TestSqlite3File::openRefuses_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("17 bytes") << headerWithPageSize(4096, 17);
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("page size 0") << headerWithPageSize(0);
    QTest::newRow("page size 3") << headerWithPageSize(3);
    QTest::newRow("page size 4 (a zero divisor)") << headerWithPageSize(4);
    // 256 is a power of two but below the 512 minimum, and 1000 is not a power of two.
    QTest::newRow("page size 256") << headerWithPageSize(256);
    QTest::newRow("page size 1000") << headerWithPageSize(1000);
    QTest::newRow("page size 0xffff") << headerWithPageSize(0xffff);
}

void TestSqlite3File::openRefuses()
{
    QFETCH(QByteArray, bytes);
    Sqlite3File file;
    QCOMPARE(openError(file, bytes), QStringLiteral("invalid page size."));
}

// Each row gives the raw header field, the page size and usable size expected from it, the
// reserved byte at offset 20, and a file length from which the page count follows.
void TestSqlite3File::pageSizes_data()
{
    QTest::addColumn<int>("field");
    QTest::addColumn<int>("pageSize");
    QTest::addColumn<int>("reserved");
    QTest::addColumn<int>("usable");
    QTest::addColumn<qint64>("fileSize");
    QTest::addColumn<int>("pageCount");
    QTest::newRow("512") << 512 << 512 << 0 << 512 << qint64(512 * 3) << 3;
    // The page count rounds down: 10 * 1024 + 100 bytes hold 10 whole pages, and the trailing 100
    // bytes are not a page.
    QTest::newRow("10 pages of 1024 plus 100 bytes") << 1024 << 1024 << 0 << 1024 << qint64(10 * 1024 + 100) << 10;
    // 0x8000 must be read as an unsigned field, giving 32768.
    QTest::newRow("32768 (signed: negative)") << 0x8000 << 32768 << 0 << 32768 << qint64(32768 * 2) << 2;
    // The field value 1 encodes 65536, which does not fit in 16 bits.
    QTest::newRow("1 means 65536") << 1 << 65536 << 0 << 65536 << qint64(65536) << 1;
    // Usable size is the page size less the reserved bytes: 4096 - 32 = 4064.
    QTest::newRow("reserved bytes") << 4096 << 4096 << 32 << 4064 << qint64(4096 * 2) << 2;
    // A file shorter than one page still opens, with no pages.
    QTest::newRow("18 bytes") << 512 << 512 << 0 << 512 << qint64(18) << 0;
}

void TestSqlite3File::pageSizes()
{
    QFETCH(int, field);
    QFETCH(int, pageSize);
    QFETCH(int, reserved);
    QFETCH(int, usable);
    QFETCH(qint64, fileSize);
    QFETCH(int, pageCount);
    QByteArray bytes = headerWithPageSize(quint16(field), int(fileSize));
    // Offset 20 exists only when the buffer is longer than 20 bytes, so the 18-byte case keeps no
    // reserved byte.
    if (bytes.size() > 20)
        bytes[20] = char(reserved);
    Sqlite3File file;
    QCOMPARE(openError(file, bytes), QString());
    QCOMPARE(int(file.pageSize()), pageSize);
    QCOMPARE(int(file.usableSize()), usable);
    QCOMPARE(file.pageCount(), pageCount);
    // Pages past the end and page 0 do not throw; they read as a page with a null start, and page
    // 0 keeps its number.
    QCOMPARE(file.readPage(pageCount + 1).pageStart, nullptr);
    QCOMPARE(file.readPage(0).pageNumber, 0);
}

// Opening a path that does not exist must throw a message that starts with the path, and must not
// create the file.
void TestSqlite3File::missingFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("none.db"));
    Sqlite3File file(path);
    try {
        file.open();
        QFAIL("opened a missing file");
    } catch (const std::runtime_error& e) {
        QVERIFY2(QString::fromUtf8(e.what()).startsWith(QStringLiteral("open %1 failed. ").arg(path)), e.what());
    }
    QVERIFY(!QFile::exists(path));
}

// Varints are big-endian groups of 7 bits in which a set high bit means another byte follows, and
// the ninth byte gives all 8 of its bits.
void TestSqlite3File::varints_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<quint64>("value");
    QTest::addColumn<int>("length");
    QTest::newRow("one byte") << QByteArray::fromHex("7f") << quint64(127) << 1;
    // 0x81 0x80 0x00 gives (1 << 14) | (0 << 7) | 0 = 16384 in three bytes.
    QTest::newRow("0x81 0x80 0x00 is 16384") << QByteArray::fromHex("818000") << quint64(16384) << 3;
    QTest::newRow("9 bytes take all 8 bits of the last")
        << QByteArray::fromHex("ffffffffffffffffff") << quint64(0xffffffffffffffffULL) << 9;
    QTest::newRow("9 bytes, last 0x01") << QByteArray::fromHex("808080808080808001") << quint64(1) << 9;
    // A varint whose continuation bit runs past the buffer returns length 0, and its value is not
    // checked.
    QTest::newRow("runs past the end") << QByteArray::fromHex("8180") << quint64(0) << 0;
    QTest::newRow("empty") << QByteArray() << quint64(0) << 0;
}

void TestSqlite3File::varints()
{
    QFETCH(QByteArray, bytes);
    QFETCH(quint64, value);
    QFETCH(int, length);
    const uchar* p = reinterpret_cast<const uchar*>(bytes.constData());
    quint64 v = 0;
    // readVarint returns the number of bytes used; the value is compared only when that is
    // nonzero.
    QCOMPARE(Sqlite3File::readVarint(p, p + bytes.size(), &v), length);
    if (length)
        QCOMPARE(v, value);
}

// Rows give a serial type, the bytes there are, the value expected and the count of bytes the
// decoder reports used.
void TestSqlite3File::serialTypes_data()
{
    QTest::addColumn<qint64>("type");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<qint64>("taken");
    QTest::newRow("NULL") << qint64(0) << QByteArray() << QVariant() << qint64(0);
    QTest::newRow("1: -1") << qint64(1) << QByteArray::fromHex("ff") << QVariant(-1) << qint64(1);
    // Integers are big-endian two's complement, so 0x000100 is 256 and 0xffffff is -1.
    QTest::newRow("3: 0x000100 is 256") << qint64(3) << QByteArray::fromHex("000100") << QVariant(256) << qint64(3);
    QTest::newRow("3: 0xffffff is -1") << qint64(3) << QByteArray::fromHex("ffffff") << QVariant(-1) << qint64(3);
    QTest::newRow("5: 65536") << qint64(5) << QByteArray::fromHex("000000010000") << QVariant(qlonglong(65536))
                              << qint64(6);
    QTest::newRow("5: -1") << qint64(5) << QByteArray::fromHex("ffffffffffff") << QVariant(qlonglong(-1)) << qint64(6);
    QTest::newRow("6: 2^62") << qint64(6) << QByteArray::fromHex("4000000000000000") << QVariant(qlonglong(1) << 62)
                             << qint64(8);
    QTest::newRow("7: 1.0") << qint64(7) << QByteArray::fromHex("3ff0000000000000") << QVariant(1.0) << qint64(8);
    // Type 9 stores the constant 1 and takes no bytes; type 8 stores 0.
    QTest::newRow("8 and 9") << qint64(9) << QByteArray() << QVariant(1) << qint64(0);
    // Reserved and negative types decode to an invalid value and use no bytes.
    QTest::newRow("10 reserved") << qint64(10) << QByteArray("x") << QVariant() << qint64(0);
    QTest::newRow("negative type") << qint64(-5) << QByteArray("x") << QVariant() << qint64(0);
    // Type 16 is a blob of (16 - 12) / 2 = 2 bytes, so only 00ff is taken and 0102 is left.
    QTest::newRow("blob") << qint64(16) << QByteArray::fromHex("00ff0102") << QVariant(QByteArray::fromHex("00ff"))
                          << qint64(2);
    // Type 21 is text of (21 - 13) / 2 = 4 bytes; the value stops at the NUL, yet all 4 bytes
    // count as taken.
    QTest::newRow("text to its NUL") << qint64(13 + 2 * 4) << QByteArray("ab\0c", 4) << QVariant(QStringLiteral("ab"))
                                     << qint64(4);
    QTest::newRow("text ending at the end keeps its last char")
        << qint64(13 + 2 * 3) << QByteArray("xyz") << QVariant(QStringLiteral("xyz")) << qint64(3);
    QTest::newRow("int4 ending at the end")
        << qint64(4) << QByteArray::fromHex("00000102") << QVariant(258) << qint64(4);
    // A cut 2-, 4- or 8-byte integer reads 0, yet reports its full width as taken.
    QTest::newRow("cut int2 reads 0") << qint64(2) << QByteArray::fromHex("01") << QVariant(0) << qint64(2);
    QTest::newRow("cut int4 reads 0") << qint64(4) << QByteArray::fromHex("010203") << QVariant(0) << qint64(4);
    QTest::newRow("cut int8 reads 0") << qint64(6) << QByteArray::fromHex("01") << QVariant(qlonglong(0)) << qint64(8);
    // A cut 3-byte integer takes the bytes there as its high bytes: 0x00 0x01 plus a missing low
    // byte gives 0x000100, 256.
    QTest::newRow("cut int3 takes what is there")
        << qint64(3) << QByteArray::fromHex("0001") << QVariant(256) << qint64(3);
    QTest::newRow("cut int6 takes what is there")
        << qint64(5) << QByteArray::fromHex("00000001") << QVariant(qlonglong(65536)) << qint64(6);
    // A cut float fills the missing low bytes with zeros, so 0x3ff0 gives 1.0.
    QTest::newRow("cut float") << qint64(7) << QByteArray::fromHex("3ff0") << QVariant(1.0) << qint64(8);
    // Unlike a cut integer, cut text reports only the bytes there, 2 of the 5, as taken.
    QTest::newRow("cut text is shortened")
        << qint64(13 + 2 * 5) << QByteArray("ab") << QVariant(QStringLiteral("ab")) << qint64(2);
    // Type 13 is text of length 0, a valid empty string and not NULL.
    QTest::newRow("empty text (not NULL)") << qint64(13) << QByteArray() << QVariant(QStringLiteral("")) << qint64(0);
    QTest::newRow("8 is 0") << qint64(8) << QByteArray() << QVariant(0) << qint64(0);
    QTest::newRow("cut int1 reads 0") << qint64(1) << QByteArray() << QVariant(0) << qint64(1);
}

void TestSqlite3File::serialTypes()
{
    QFETCH(qint64, type);
    QFETCH(QByteArray, bytes);
    QFETCH(QVariant, value);
    QFETCH(qint64, taken);
    const uchar* p = reinterpret_cast<const uchar*>(bytes.constData());
    qint64 used = -1;
    // used starts at -1, so a row expecting 0 also checks that decodeValue sets it.
    const QVariant got = Sqlite3File::decodeValue(type, p, p + bytes.size(), &used);
    // Validity is compared first, since two invalid QVariants carry no type to compare.
    QCOMPARE(got.isValid(), value.isValid());
    if (value.isValid()) {
        QCOMPARE(got.typeId(), value.typeId());
        QCOMPARE(got, value);
    }
    QCOMPARE(used, taken);

    // A record of that one value reads alike through its accessors: a table leaf (page 2) whose
    // one cell's payload ends where the bytes do.
    QByteArray typeVarint;
    // Encodes the type as a varint: 7-bit groups from low to high, prepended so the last byte is
    // the low group, with the high bit set on every byte but that last; e.g. 400 becomes 0x83
    // 0x10.
    for (quint64 v = quint64(type); typeVarint.isEmpty() || v != 0; v >>= 7)
        typeVarint.prepend(char((v & 0x7f) | (typeVarint.isEmpty() ? 0 : 0x80)));
    if (type < 0) // the nine-byte form: eight bytes of seven bits, then eight
        typeVarint = QByteArray(8, '\xff') + char(quint64(type) & 0xff);
    // The record header is its own length, counted with its size byte, then the single type
    // varint; the value bytes follow it.
    const QByteArray payload = QByteArray(1, char(1 + typeVarint.size())) + typeVarint + bytes;
    // The cell is a one-byte payload length and a rowid of 1 before the payload; the longest row
    // here keeps the payload under 128 bytes, so one byte suffices.
    const QByteArray cell = QByteArray(1, char(payload.size())) + char(1) + payload;
    // Two pages of 512 bytes; page 2 starts at offset 512 and is the only page the reader is asked
    // for.
    QByteArray file = headerWithPageSize(512, 1024);
    // The cell is put at the very end of the page, so the payload ends where the page bytes do and
    // cut values meet the page end.
    const int cellOffset = 512 - int(cell.size());
    // Type 13 marks a table leaf, whose header is 8 bytes, so the one cell pointer sits at offsets
    // 8 and 9.
    file[512] = char(13);
    file[512 + 4] = char(1); // one cell
    // Offsets 5 and 6 hold the start of the cell content area, which here is the one cell.
    file[512 + 5] = char(cellOffset >> 8);
    file[512 + 6] = char(cellOffset & 0xff);
    file[512 + 8] = char(cellOffset >> 8);
    file[512 + 9] = char(cellOffset & 0xff);
    file.replace(512 + cellOffset, cell.size(), cell);
    Sqlite3File reader;
    QCOMPARE(openError(reader, file), QString());
    const Sqlite3File::Page page = reader.readPage(2);
    QCOMPARE(page.cellPointers.size(), 1);
    Sqlite3File::Cell parsed;
    parsed.parse(reader, page, page.cellPointers.at(0));
    Sqlite3File::Record record;
    reader.readRecord(parsed, record);
    QCOMPARE(record.size(), 1);
    QCOMPARE(record.value(0), got);
    // The typed accessors must convert exactly as QVariant's own conversions do on the decoded
    // value, NULL included.
    QCOMPARE(record.integer(0), got.toLongLong());
    QCOMPARE(record.text(0), got.toString());
    QCOMPARE(record.text(0).isNull(), got.toString().isNull());
    QCOMPARE(record.blob(0), got.toByteArray());
    QByteArrayView text;
    // Only odd types from 13 up are text, so textBytes must report false for numbers, blobs and
    // NULL.
    const bool isText = type >= 13 && (type & 1);
    QCOMPARE(record.textBytes(0, &text), isText);
    if (isText)
        QCOMPARE(QString::fromUtf8(text), got.toString());
}

void TestSqlite3File::localSizes_data()
{
    QTest::addColumn<int>("pageSize");
    for (int size = 512; size <= 65536; size *= 2)
        QTest::newRow(qPrintable(QString::number(size))) << size;
}

// A table-leaf payload up to U - 35 bytes stays whole on the page; one byte more spills part of it
// to overflow pages.
void TestSqlite3File::localSizes()
{
    QFETCH(int, pageSize);
    const quint32 u = quint32(pageSize);
    QCOMPARE(Sqlite3File::localPayloadSize(13, u - 35, u), int(u - 35));
    const int local = Sqlite3File::localPayloadSize(13, u - 34, u);
    QVERIFY(local < int(u - 34));
    // The published rule's minimum local size M for a payload one byte over.
    const int m = int((u - 12) * 32 / 255) - 23;
    // For U = 512 and a payload of 478: k = 39 + 439 % 508 = 478, which exceeds 477, so the local
    // size is m, 39.
    const int k = m + int((u - 34 - m) % (u - 4));
    QCOMPARE(local, k <= int(u - 35) ? k : m);
}

void TestSqlite3File::carveBackToBack()
{
    // Two deleted records back to back in free bytes, then one the filter rejects.
    const auto record = [](int rowid, int a, const QByteArray& b) {
        // Serial types for a..e: 1 is a one-byte integer, 13 + 2n is text of n bytes, and c, d and
        // e are NULL.
        QByteArray types = QByteArray(1, char(1)) + char(13 + 2 * b.size()) + char(0) + char(0) + char(0);
        QByteArray body = QByteArray(1, char(a)) + b;
        // The header size counts itself, the NULL type of id and the five types above: 7 bytes.
        QByteArray header = QByteArray(1, char(types.size() + 2)) + char(0) + types;
        QByteArray payload = header + body;
        // The payload length and the rowid are single-byte varints, so these records stay under
        // 128 bytes and rowids under 128.
        return QByteArray(1, char(payload.size())) + char(rowid) + payload;
    };
    QByteArray page = headerWithPageSize(512, 512 * 2);
    // Eight bytes of 0x07 come first, so the carver must skip bytes that start no record; the
    // third record's b fails genericFilter.
    QByteArray free =
        QByteArray(8, '\x07') + record(7, 5, "row 00007") + record(9, 6, "row 00009") + record(11, 7, "xxx 00011");
    // The free bytes go to offset 40 of page 2.
    page.replace(512 + 40, free.size(), free);
    Sqlite3File file;
    QCOMPARE(openError(file, page), QString());
    const uchar* from = file.base() + 512 + 40;
    const uchar* to = from + free.size();
    const QList<Sqlite3File::Row> rows = file.carveRecords(genericColumns(), 0, 512, from, to, genericFilter);
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(0).rowid, 7);
    QCOMPARE(rows.at(0).values.at(2).toString(), QStringLiteral("row 00007"));
    QCOMPARE(rows.at(0).values.at(1), QVariant(5));
    QCOMPARE(rows.at(1).rowid, 9);
    QCOMPARE(rows.at(1).values.size(), 6);
    // The id column reads as NULL, and its key comes back as rowid.
    QVERIFY(!rows.at(1).values.at(0).isValid());
    // Without a filter the third is found too; a range cut inside a serial type gives no match.
    QCOMPARE(file.carveRecords(genericColumns(), 0, 512, from, to, nullptr).size(), 3);
    // 8 + 5 bytes stop after the type of a, so the serial type of b is not there.
    QCOMPARE(file.carveRecords(genericColumns(), 0, 512, from, from + 8 + 5, nullptr).size(), 0);
}

void TestSqlite3File::carveNeedsTwoColumns()
{
    QByteArray bytes = headerWithPageSize(512, 1024);
    Sqlite3File file;
    QCOMPARE(openError(file, bytes), QString());
    // The warning is expected twice during this one call; the call must return no rows for a
    // single-column table.
    QTest::ignoreMessage(QtWarningMsg, "tbCols size < 2.");
    QTest::ignoreMessage(QtWarningMsg, "tbCols size < 2.");
    QVERIFY(
        file.carveRecords(genericColumns().mid(0, 1), 0, 512, file.base() + 600, file.base() + 602, nullptr).isEmpty());
}

void TestSqlite3File::differential_data()
{
    QTest::addColumn<int>("pageSize");
    for (int size = 512; size <= 65536; size *= 2)
        QTest::newRow(qPrintable(QString::number(size))) << size;
}

void TestSqlite3File::differential()
{
    QFETCH(int, pageSize);
    // The generator builds table t at the given page size, deletes rows scattered and in a range,
    // and lists the deleted rows in a JSON file.
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("g.db"));
    const QString json = dir.filePath(QStringLiteral("g.json"));
    QVERIFY(rectest::runGenerator(QStringLiteral("deletions.py"),
                                  {QStringLiteral("generic"), db, QStringLiteral("--page-size"),
                                   QString::number(pageSize), QStringLiteral("--delete"),
                                   QStringLiteral("scattered,range"), QStringLiteral("--deleted-json"), json}));
    Sqlite3File file(db);
    file.open();

    // The header against SQLite's own view.
    QCOMPARE(QString::number(file.pageSize()), rectest::sqlite3(db, QStringLiteral("PRAGMA page_size;")));
    QCOMPARE(QString::number(file.pageCount()), rectest::sqlite3(db, QStringLiteral("PRAGMA page_count;")));
    QCOMPARE(QString::number(file.freelistCount()), rectest::sqlite3(db, QStringLiteral("PRAGMA freelist_count;")));
    // The deletions must free pages, or the freelist walk below would test nothing.
    QVERIFY(file.freelistCount() > 0);

    // Every b-tree page: type, cells and unused bytes as dbstat counts them.
    const QStringList stats = rectest::sqlite3(db, QStringLiteral("SELECT pageno, pagetype, ncell, unused FROM dbstat "
                                                                  "WHERE pagetype != 'overflow' ORDER BY pageno;"))
                                  .split(QLatin1Char('\n'));
    QVERIFY(stats.size() > 4);
    QStringList mine;
    for (const QString& line : stats) {
        const Sqlite3File::Page page = file.readPage(line.section(QLatin1Char('|'), 0, 0).toInt());
        // Unused bytes as dbstat counts them: the gap between the cell pointer array and the cell
        // content, plus fragmented bytes, plus each freeblock's size.
        int unused = page.cellContentStart - page.cellArrayEnd() + page.fragmentedBytes;
        for (const uchar* fb : page.freeblocks)
            unused += (fb[2] << 8) | fb[3];
        mine << QStringLiteral("%1|%2|%3|%4")
                    .arg(page.pageNumber)
                    .arg(page.isLeafPage() ? QStringLiteral("leaf") : QStringLiteral("internal"))
                    .arg(page.cellPointers.size())
                    .arg(unused);
    }
    QCOMPARE(mine, stats);

    // Every live row, overflow rows included, against SELECT rowid, *.
    const int root = rectest::sqlite3(db, QStringLiteral("SELECT rootpage FROM sqlite_master WHERE name='t';")).toInt();
    const QString expected = rectest::sqlite3(db, QStringLiteral("SELECT rowid, 'NULL', quote(a), quote(b), quote(c), "
                                                                 "quote(d), quote(e) FROM t ORDER BY rowid;"));
    QStringList live;
    QSet<QString> everInTable;
    QList<QVariantList> everRows;
    for (const Sqlite3File::Page& leaf : file.collectLeafPages(file.readPage(root))) {
        for (const uchar* pointer : leaf.cellPointers) {
            Sqlite3File::Cell cell;
            cell.parse(file, leaf, pointer);
            const Sqlite3File::Row row = file.rowData(cell);
            // The values read in place convert as the decoded ones do.
            Sqlite3File::Record record;
            file.readRecord(cell, record);
            QCOMPARE(record.size(), row.values.size());
            // The loop runs to record.size() inclusive; value(i) then gives an invalid QVariant,
            // so accessors past the end must match an invalid value's conversions.
            for (int i = 0; i <= record.size(); ++i) {
                const QVariant v = row.values.value(i);
                QCOMPARE(record.value(i), v);
                QCOMPARE(record.integer(i), v.toLongLong());
                QCOMPARE(record.text(i), v.toString());
                QCOMPARE(record.blob(i), v.toByteArray());
            }
            QCOMPARE(row.values.size(), 6);
            QVERIFY(!row.values.at(0).isValid()); // the INTEGER PRIMARY KEY is stored as NULL
            // Built in the same form as the SQL query above, the literal NULL included, so the two
            // texts compare line for line.
            live << QString::number(row.rowid) + QStringLiteral("|NULL|") + rowKey(row.values);
            everInTable.insert(rowKey(row.values));
            everRows << row.values;
        }
    }
    QCOMPARE(live.join(QLatin1Char('\n')), expected);
    // collectPages lists the root page first.
    QCOMPARE(file.collectPages(file.readPage(root)).first().pageNumber, root);
    QList<int> leafNumbers;
    for (const Sqlite3File::Page& leaf : file.collectLeafPages(file.readPage(root)))
        leafNumbers << leaf.pageNumber;
    QCOMPARE(file.collectLeafPageNumbers(root), leafNumbers);
    // Handed out as met: the same leaves, whose shares make up the whole tree; false ends the walk.
    QList<int> metLeaves;
    double shares = 0;
    file.forEachLeafPage(root, [&](int pageNumber, double share) {
        metLeaves << pageNumber;
        shares += share;
        return true;
    });
    QCOMPARE(metLeaves, leafNumbers);
    // The shares are compared within 1e-9, as adding doubles need not give exactly 1.0.
    QVERIFY(qAbs(shares - 1.0) < 1e-9);
    int met = 0;
    // The callback returns false on its second call, so the walk stops after at most two leaves.
    file.forEachLeafPage(root, [&met](int, double) { return ++met < 2; });
    QCOMPARE(met, qMin(2, int(leafNumbers.size())));

    // Deleted rows: intact ones from freed leaves, the rest carved from free space and freed pages.
    QHash<QString, qint64> deletedRowid;
    QSet<QString> surviving;
    for (const QJsonValue& v : rectest::readJson(json)) {
        const QVariantList values = jsonRow(v.toObject().value(QStringLiteral("values")).toArray());
        const QString key = rowKey(values);
        everRows << values;
        // Keyed by the values, so a carved row can be matched to the rowid it had.
        deletedRowid.insert(key, v.toObject().value(QStringLiteral("rowid")).toInteger());
        everInTable.insert(key);
        if (v.toObject().value(QStringLiteral("survives")).toBool())
            surviving.insert(key);
    }
    QVERIFY(!surviving.isEmpty());
    QList<int> carveList;
    // Follows the chain of freelist trunks until nextTrunk is 0, adding each trunk and its leaf
    // pages.
    for (int trunk = file.firstFreelistTrunk(); trunk > 0;) {
        carveList << trunk;
        const Sqlite3File::FreelistTrunk t = file.readFreelistTrunk(trunk);
        for (quint32 n : t.leafPages)
            carveList << int(n);
        trunk = int(t.nextTrunk);
    }
    // The trunks plus their leaves must add up to the freelist count in the header.
    QCOMPARE(carveList.size(), file.freelistCount());
    for (const Sqlite3File::Page& leaf : file.collectLeafPages(file.readPage(root)))
        carveList << leaf.pageNumber;
    QSet<QString> found;
    for (int n : carveList) {
        const Sqlite3File::Page page = file.readPage(n);
        // B-tree pages are carved only in their free space; any other page is carved whole.
        const QList<Sqlite3File::Row> rows = page.isBTreePage()
                                                 ? file.carveFreeSpace(genericColumns(), 0, page, genericFilter)
                                                 : file.carvePage(genericColumns(), 0, n, 0, genericFilter);
        for (const Sqlite3File::Row& row : rows) {
            const QString key = rowKey(row.values);
            // A carved row must be a row the table held, live or deleted, or a cut copy of one.
            QVERIFY2(everInTable.contains(key) ||
                         std::any_of(everRows.cbegin(), everRows.cend(),
                                     [&](const QVariantList& r) { return isCutCopy(row.values, r); }),
                     qPrintable(key));
            if (row.rowid != 0) // the true key or none
                QCOMPARE(row.rowid, deletedRowid.value(key, row.rowid));
            found.insert(key);
        }
        // Freed pages are also read as live cells here, since a freed leaf that is not overwritten
        // keeps its cells.
        if (page.type == 13) { // freed table leaves keep whole cells
            for (const uchar* pointer : page.cellPointers) {
                Sqlite3File::Cell cell;
                cell.parse(file, page, pointer);
                found.insert(rowKey(file.rowData(cell).values));
            }
        }
    }
    // Every row the generator marks as surviving must be found by one of the two ways above.
    for (const QString& key : surviving)
        QVERIFY2(found.contains(key), qPrintable(key));
}

void TestSqlite3File::fileAndBufferAlike_data()
{
    QTest::addColumn<int>("pageSize");
    QTest::addColumn<QString>("order");
    QTest::addColumn<int>("cachePages"); // 0: the default cache, which holds these files whole
    // Each page size runs rising, falling and scattered with the default cache, and rising and
    // scattered with a cache of 40 pages.
    for (int size : {512, 4096}) {
        for (const char* order : {"rising", "falling", "scattered"})
            QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(size).arg(QLatin1String(order))))
                << size << QString::fromLatin1(order) << 0;
        // A cache smaller than the file: pages are evicted, and runs end at the cache's end.
        for (const char* order : {"rising", "scattered"})
            QTest::newRow(qPrintable(QStringLiteral("%1 %2, small cache").arg(size).arg(QLatin1String(order))))
                << size << QString::fromLatin1(order) << 40;
    }
}

void TestSqlite3File::fileAndBufferAlike()
{
    // The file form reads pages as asked (runs of them in rising order, single pages otherwise)
    // and keeps them; whatever the order and the cache, every read equals the buffer form's.
    QFETCH(int, pageSize);
    QFETCH(QString, order);
    QFETCH(int, cachePages);
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("g.db"));
    QVERIFY(rectest::runGenerator(QStringLiteral("deletions.py"),
                                  {QStringLiteral("generic"), db, QStringLiteral("--page-size"),
                                   QString::number(pageSize), QStringLiteral("--rows"), QStringLiteral("3000"),
                                   QStringLiteral("--delete"), QStringLiteral("scattered,range")}));
    QFile f(db);
    QVERIFY(f.open(QIODevice::ReadOnly));
    Sqlite3File buffer;
    buffer.open(f.readAll());
    // With a cache size given, it holds cachePages pages: 40 * 512 bytes at the smallest size.
    Sqlite3File file(db, cachePages > 0 ? qint64(cachePages) * pageSize : Sqlite3File::kDefaultCacheBytes);
    file.open();
    QCOMPARE(file.pageCount(), buffer.pageCount());
    // Over 300 pages, so the walk spans more than one run of pages at either size.
    QVERIFY(file.pageCount() > 300); // more than one run of pages at either size
    QCOMPARE(file.freelistCount(), buffer.freelistCount());
    QCOMPARE(file.firstFreelistTrunk(), buffer.firstFreelistTrunk());

    QList<int> pages;
    for (int n = 1; n <= file.pageCount(); ++n)
        pages << n;
    if (order == QLatin1String("falling"))
        std::reverse(pages.begin(), pages.end());
    else if (order == QLatin1String("scattered")) // steps forward and back, near and far
        std::stable_sort(pages.begin(), pages.end(), [](int a, int b) { return (a * 37) % 101 < (b * 37) % 101; });
    // One page past the end and page 0 are read too, so both readers must agree on pages they
    // cannot read.
    pages << file.pageCount() + 1 << 0;
    const int root = rectest::sqlite3(db, QStringLiteral("SELECT rootpage FROM sqlite_master WHERE name='t';")).toInt();
    for (int n : pages) {
        const Sqlite3File::Page a = file.readPage(n);
        const Sqlite3File::Page b = buffer.readPage(n);
        QCOMPARE(pageShape(a), pageShape(b));
        // Every page is also read as a freelist trunk and as a tree root, whatever its type, and
        // both readers must give the same result.
        QCOMPARE(file.readFreelistTrunk(n).leafPages, buffer.readFreelistTrunk(n).leafPages);
        QCOMPARE(file.collectLeafPageNumbers(n), buffer.collectLeafPageNumbers(n));
        // Cells read alike, overflow pages included, after the reads above moved the buffers.
        for (int i = 0; i < a.cellPointers.size(); ++i) {
            Sqlite3File::Cell ca, cb;
            ca.parse(file, a, a.cellPointers.at(i));
            cb.parse(buffer, b, b.cellPointers.at(i));
            QCOMPARE(file.rowData(ca).values, buffer.rowData(cb).values);
            QCOMPARE(file.payload(ca), buffer.payload(cb));
        }
        const auto carved = [&](const Sqlite3File& reader, const Sqlite3File::Page& page) {
            QStringList rows;
            const QList<Sqlite3File::Row> found = page.isBTreePage()
                                                      ? reader.carveFreeSpace(genericColumns(), 0, page, nullptr)
                                                      : reader.carvePage(genericColumns(), 0, n, 0, nullptr);
            for (const Sqlite3File::Row& row : found)
                rows << QString::number(row.rowid) + QLatin1Char('|') + rowKey(row.values);
            return rows;
        };
        // Carving compares rowids as well as values, so both readers must find the same records in
        // the same order.
        QCOMPARE(carved(file, a), carved(buffer, b));
    }
    QCOMPARE(file.collectLeafPageNumbers(root), buffer.collectLeafPageNumbers(root));
}

void TestSqlite3File::fileShrinksWhileOpen()
{
    // Pages the file held at open and no longer holds are a read error, never zeros or a crash.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("s.db"));
    QByteArray bytes = headerWithPageSize(512, 512 * 8);
    for (int n = 2; n <= 8; ++n)
        bytes[(n - 1) * 512] = char(13); // empty table leaves
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(bytes), bytes.size());
    }
    Sqlite3File file(path);
    file.open();
    QCOMPARE(file.pageCount(), 8);
    QCOMPARE(file.readPage(2).type, quint8(13));
    // The file keeps 4 whole pages plus 100 bytes; page 4 still reads after the resize.
    QVERIFY(QFile::resize(path, 512 * 4 + 100));
    QCOMPARE(file.readPage(4).type, quint8(13));
    // Each reading call must throw this message, naming the first page it cannot read.
    const QString error = QStringLiteral("read %1 failed. The file ends before page %2.");
    const auto failure = [&](const std::function<void()>& read) {
        try {
            read();
        } catch (const std::runtime_error& e) {
            return QString::fromUtf8(e.what());
        }
        return QString();
    };
    QCOMPARE(failure([&] { file.readPage(7); }), error.arg(path).arg(7));
    QCOMPARE(failure([&] { file.carvePage(genericColumns(), 0, 8, 0, nullptr); }), error.arg(path).arg(8));
    QCOMPARE(failure([&] { file.readFreelistTrunk(6); }), error.arg(path).arg(6));
    // Pages 5 to 8 are past the new end, so every call that reaches them must fail, not just
    // readPage.
    QCOMPARE(failure([&] { file.collectLeafPageNumbers(5); }), error.arg(path).arg(5));
    // The pages still there read on.
    QCOMPARE(file.readPage(3).type, quint8(13));
}

// Runs the test slots without a GUI application object; the moc file supplies the meta-object for
// the slots.
QTEST_GUILESS_MAIN(TestSqlite3File)
#include "tst_sqlite3file.moc"
