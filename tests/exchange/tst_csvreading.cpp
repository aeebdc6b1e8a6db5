// The CSV reading functions and the contact column table: the record machine's cases, read
// through a device byte by byte and through the in-memory reader the import uses, with the same
// results; the helpers around it; and the titles of each vocabulary.

#include <CSVImport.h>
#include <CsvReading.h>
#include <EntityType.h>
#include <VCardCodec.h>

#include <QBuffer>
#include <QtTest>

#include <stdexcept>
#include <thread>

namespace {

// Records as "count:fields joined by |" followed by ";" when a line feed ended the record and
// "$" when the data did; an error as "error: text".
QString describe(const QStringList& fields, bool ended)
{
    // For example, fields {"a","b"} ended by a line feed give "2:a|b;", and a single empty field
    // at the end of the data gives "1:$".
    return QStringLiteral("%1:%2%3")
        .arg(fields.size())
        .arg(fields.join(u'|'))
        .arg(ended ? QLatin1Char(';') : QLatin1Char('$'));
}

// Reads record by record through utf8CSVRow. Only the first call passes first as true, and the
// line counter is shared by pointer so an error can name its line. Reading stops at the first
// record the data ended instead of a line feed, and an exception's text is appended after the
// records read so far.
QString readDevice(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QString out;
    try {
        bool first = true;
        int line = 1;
        for (;;) {
            QStringList fields;
            const bool ended = utf8CSVRow(fields, &buffer, first, &line);
            first = false;
            out += describe(fields, ended);
            if (!ended)
                return out;
        }
    } catch (const std::exception& e) {
        return out + QStringLiteral("error: ") + QString::fromUtf8(e.what());
    }
}

// As CSVImport reads: the whole file decoded first, its byte-order mark removed.
QString readText(const QByteArray& bytes)
{
    // An empty file gives "0:$" through the device reader. This returns the same string directly
    // when the decoded text has nothing to read, so both readers can be compared row by row.
    const QString text = decodeTextFile(bytes);
    CsvTextReader reader(text);
    if (reader.atEnd())
        return QStringLiteral("0:$");
    QString out;
    try {
        for (;;) {
            QStringList fields;
            const bool ended = reader.readRecord(fields);
            out += describe(fields, ended);
            if (!ended)
                return out;
        }
    } catch (const std::exception& e) {
        return out + QStringLiteral("error: ") + QString::fromUtf8(e.what());
    }
}

// A device that yields goodBytes bytes of 'a' and then fails every read with "Input/output error".
// It is opened unbuffered, so each read reaches readData directly. Being sequential, it has no
// size and cannot seek.
class FailingReader : public QIODevice
{
public:
    explicit FailingReader(qint64 goodBytes) : m_good(goodBytes) { open(QIODevice::ReadOnly | QIODevice::Unbuffered); }

protected:
    qint64 readData(char* data, qint64 max) override
    {
        if (m_good <= 0) {
            setErrorString(QStringLiteral("Input/output error"));
            return -1;
        }
        // For example, with goodBytes 5 and a request for 16384, the first call returns 5 bytes
        // and the next returns -1.
        const qint64 n = qMin(max, m_good);
        memset(data, 'a', size_t(n));
        m_good -= n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }
    bool isSequential() const override { return true; }

private:
    qint64 m_good;
};

// The buffer is parented to the caller's object, so it is deleted with that object rather than by
// the reading function.
QBuffer* bufferOf(const QByteArray& bytes, QObject* parent)
{
    auto* buffer = new QBuffer(parent);
    buffer->setData(bytes);
    buffer->open(QIODevice::ReadOnly);
    return buffer;
}

} // namespace

class TestCsvReading : public QObject
{
    Q_OBJECT
private slots:
    void columnTableFromEightThreads();
    void records_data();
    void records();
    void readError();
    void readCsvRowAtLeast_data();
    void readCsvRowAtLeast();
    void totalRecords_data();
    void totalRecords();
    void headerIndexAndValues();
    void columnTable_data();
    void columnTable();
    void hugeInput();
};

// Declared first, so these eight concurrent calls are the process's first uses of the column
// table. Each thread must get the complete entry for a work-address city title.
void TestCsvReading::columnTableFromEightThreads()
{
    // The first calls of the process, made at once: each must see the whole table.
    QList<_CsvColumnEntry> results(8);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&results, i] { results[i] = CSVImport::mapColumn(QStringLiteral("Addr:Work:City")); });
    for (std::thread& t : threads)
        t.join();
    for (const _CsvColumnEntry& entry : results) {
        QCOMPARE(entry.type, int(pim::ENTITY_POSTAL));
        QCOMPARE(entry.code, 2);
        QCOMPARE(entry.valueColumn, QStringLiteral("data7"));
    }
}

// Each row gives the expected description for both readDevice and readText, so the device and
// in-memory readers are held to the same results.
void TestCsvReading::records_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("records");
    QTest::newRow("empty file") << QByteArray() << "0:$";
    // After the final line feed, one more record is read: a single empty field ended by the data,
    // shown as "1:$". A truly empty file gives zero fields.
    QTest::newRow("empty line is one empty field") << QByteArray("a\n\nb\n") << "1:a;1:;1:b;1:$";
    QTest::newRow("final line feed") << QByteArray("a,b\nc,d\n") << "2:a|b;2:c|d;1:$";
    QTest::newRow("no final line feed") << QByteArray("a,b\nc,d") << "2:a|b;2:c|d$";
    QTest::newRow("CR LF line ends") << QByteArray("a,b\r\nc\r\n") << "2:a|b;1:c;1:$";
    QTest::newRow("CR outside quotes dropped") << QByteArray("a\rb\n") << "1:ab;1:$";
    QTest::newRow("two marks are empty") << QByteArray("\"\",x\n") << "2:|x;1:$";
    QTest::newRow("four marks are one mark") << QByteArray("\"\"\"\"\n") << "1:\";1:$";
    QTest::newRow("quoted comma and line break") << QByteArray("\"a,\nb\",c\nd\n") << "2:a,\nb|c;1:d;1:$";
    QTest::newRow("CR LF inside quotes reads as LF") << QByteArray("\"a\r\nb\"\r\n") << "1:a\nb;1:$";
    QTest::newRow("lone CR inside quotes stays") << QByteArray("\"a\rb\r\"\n") << "1:a\rb\r;1:$";
    QTest::newRow("CR CR LF inside quotes") << QByteArray("\"a\r\r\nb\"\n") << "1:a\r\nb;1:$";
    // A mark inside a field opens quoting. In ab"c,d"e,f the comma between the marks is data,
    // giving "abc,de" and "f".
    QTest::newRow("quoting opens inside a field") << QByteArray("ab\"c,d\"e,f\n") << "2:abc,de|f;1:$";
    QTest::newRow("later marks outside quotes are data") << QByteArray("\"a\"b\"c\n") << "1:ab\"c;1:$";
    QTest::newRow("closing mark at the end of data") << QByteArray("x,\"abc\"") << "2:x|abc$";
    QTest::newRow("byte-order mark skipped") << QByteArray("\xEF\xBB\xBFName,Notes\n") << "2:Name|Notes;1:$";
    QTest::newRow("same without the mark") << QByteArray("Name,Notes\n") << "2:Name|Notes;1:$";
    QTest::newRow("UTF-8 letters") << QByteArray("Tomás,Seán\n") << "2:Tomás|Seán;1:$";
    // The bytes E1 are not valid UTF-8, so the text is read as Windows-1252 and gives the same
    // letters as the UTF-8 row.
    QTest::newRow("Windows-1252 letters") << QByteArray("Tom\xE1s,Se\xE1n\n") << "2:Tomás|Seán;1:$";
    // Explicit lengths are needed because the literals contain a NUL byte, which would otherwise
    // end them.
    QTest::newRow("NUL byte kept") << QByteArray("a\0b,c\n", 6) << QString::fromUtf8("2:a\0b|c;1:$", 11);
    QTest::newRow("unclosed quote names its line")
        << QByteArray("a\nb,\"c\nd\ne\n") << "1:a;error: CSV line 2: a quoted field opens here and is never closed.";
    QTest::newRow("unclosed quote after a closed one")
        << QByteArray("\"a\nb\",\"c\n") << "error: CSV line 2: a quoted field opens here and is never closed.";
}

void TestCsvReading::records()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, records);
    QCOMPARE(readDevice(bytes), records);
    QCOMPARE(readText(bytes), records);
}

void TestCsvReading::readError()
{
    // Five good bytes and then a failure: the device's error string must come through as the
    // exception text. The fields stay empty, so the five bytes read before the failure are never
    // delivered as a record.
    FailingReader device(5);
    QStringList fields;
    try {
        utf8CSVRow(fields, &device, true);
        QFAIL("no error");
    } catch (const std::runtime_error& e) {
        QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Input/output error"));
    }
    QCOMPARE(fields, QStringList());
    FailingReader counted(5);
    // Counting records must fail the same way instead of returning a partial count.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, ::totalRecords(&counted));
}

void TestCsvReading::readCsvRowAtLeast_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("minimum");
    QTest::addColumn<QString>("records");
    // Records with fewer fields than the minimum are skipped. The trailing record after the last
    // line feed is then reported with zero fields.
    QTest::newRow("short records skipped") << QByteArray("a\nb,c\nd\ne,f,g\n") << 2 << "2:b|c;3:e|f|g;0:$";
    // A short record that the data ends, rather than a line feed, is still returned, with ended
    // false.
    QTest::newRow("last record short") << QByteArray("a,b\nc") << 2 << "2:a|b;1:c$";
    QTest::newRow("none long enough") << QByteArray("a\nb\n") << 3 << "0:$";
}

void TestCsvReading::readCsvRowAtLeast()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, minimum);
    QFETCH(QString, records);
    QBuffer* device = bufferOf(bytes, this);
    QString out;
    for (;;) {
        QStringList fields;
        const bool ended = ::readCsvRowAtLeast(fields, device, minimum);
        out += describe(fields, ended);
        if (!ended)
            break;
    }
    QCOMPARE(out, records);
}

void TestCsvReading::totalRecords_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("count");
    QTest::newRow("final line feed") << QByteArray("a\nb\n") << 2;
    // Only records ended by a line feed are counted, so "a\nb" counts 1.
    QTest::newRow("no final line feed") << QByteArray("a\nb") << 1;
    QTest::newRow("line feed inside quotes") << QByteArray("\"a\nb\"\nc\n") << 2;
    // The doubled mark inside quotes toggles quoting twice, so the following line feed is still
    // inside the field and only the final one counts.
    QTest::newRow("doubled mark flips twice") << QByteArray("\"a\"\"\nb\"\n") << 1;
}

void TestCsvReading::totalRecords()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, count);
    QCOMPARE(::totalRecords(bufferOf(bytes, this)), count);
}

void TestCsvReading::headerIndexAndValues()
{
    // The title "Notes" appears twice, and its last position, 3, is the one kept.
    const QHash<QString, int> index = csvHeaderIndex({"Name", "Notes", "Phone", "Notes"});
    QCOMPARE(index.value(QStringLiteral("Notes")), 3);
    const QStringList record{"Ada", "first", "+47 1", "second"};
    QCOMPARE(csvValue(index, record, QStringLiteral("Notes")), QStringLiteral("second"));
    QCOMPARE(csvValue(index, record, QStringLiteral("Name"), QStringLiteral("x")), QStringLiteral("Ada"));
    QCOMPARE(csvValue(index, record, QStringLiteral("Email"), QStringLiteral("none")), QStringLiteral("none"));
    // "Phone" maps to position 2, which is beyond this one-field record, so the default is
    // returned. A title missing from the header also returns the default.
    QCOMPARE(csvValue(index, {"Ada"}, QStringLiteral("Phone"), QStringLiteral("short")), QStringLiteral("short"));
}

void TestCsvReading::columnTable_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("entry");
    // Own export.
    QTest::newRow("Prefix") << "Prefix"
                            << "1 0  data5";
    QTest::newRow("Nickname") << "Nickname"
                              << "5 1  data1";
    QTest::newRow("Category") << "Category"
                              << "7 0  data2";
    QTest::newRow("Company") << "Company"
                             << "10 0 data2 data1";
    QTest::newRow("Job Title is the job title") << "Job Title"
                                                << "10 0 data2 data4";
    QTest::newRow("Tel:Other") << "Tel:Other"
                               << "3 0 data2 data1";
    QTest::newRow("Tel:MMS") << "Tel:MMS"
                             << "3 20 data2 data1";
    QTest::newRow("Email:Mobile") << "Email:Mobile"
                                  << "4 4 data2 data1";
    QTest::newRow("Date:Birthday") << "Date:Birthday"
                                   << "6 3 data2 data1";
    QTest::newRow("IM:Skype") << "IM:Skype"
                              << "8 4 data5 data1";
    QTest::newRow("Rel:Referred by") << "Rel:Referred by"
                                     << "11 11 data2 data1";
    QTest::newRow("Addr:Home:Street") << "Addr:Home:Street"
                                      << "12 1 data2 data4";
    QTest::newRow("Addr:Other:Country") << "Addr:Other:Country"
                                        << "12 0 data2 data10";
    QTest::newRow("Url:Home page") << "Url:Home page"
                                   << "13 1 data2 data1";
    // Outlook.
    QTest::newRow("Title is the name prefix") << "Title"
                                              << "1 0  data5";
    QTest::newRow("Home Phone") << "Home Phone"
                                << "3 1 data2 data1";
    QTest::newRow("Home Phone 2 a second row") << "Home Phone 2"
                                               << "3 1 data2 data1 #2";
    QTest::newRow("Business Phone 2") << "Business Phone 2"
                                      << "3 17 data2 data1";
    QTest::newRow("Other Phone") << "Other Phone"
                                 << "3 0 data2 data1";
    QTest::newRow("E-mail 3 Address") << "E-mail 3 Address"
                                      << "4 0 data2 data1";
    QTest::newRow("Business Street 3") << "Business Street 3"
                                       << "12 2 data2 data4";
    QTest::newRow("Other Street") << "Other Street"
                                  << "12 0 data2 data4";
    QTest::newRow("Home Postal Code") << "Home Postal Code"
                                      << "12 1 data2 data9";
    QTest::newRow("Assistant's Name") << "Assistant's Name"
                                      << "11 1 data2 data1";
    QTest::newRow("Categories") << "Categories"
                                << "7 0  data2";
    QTest::newRow("Birthday") << "Birthday"
                              << "6 3 data2 data1";
    // Google.
    QTest::newRow("Given Name") << "Given Name"
                                << "1 0  data2";
    QTest::newRow("Family Name") << "Family Name"
                                 << "1 0  data3";
    QTest::newRow("E-mail 1 - Value") << "E-mail 1 - Value"
                                      << "4 1 data2 data1";
    // The own export's numbered titles.
    QTest::newRow("Tel:Work 2") << "Tel:Work 2"
                                << "3 3 data2 data1 #2";
    QTest::newRow("Addr:Home 2:Street") << "Addr:Home 2:Street"
                                        << "12 1 data2 data4 #2";
    QTest::newRow("Notes 12") << "Notes 12"
                              << "9 0  data1 #12";
    QTest::newRow("Mobile Phone 2") << "Mobile Phone 2"
                                    << "3 2 data2 data1 #2";
    // Not in the table.
    QTest::newRow("number 1") << "Tel:Work 1"
                              << "0 0  ";
    QTest::newRow("number with a leading zero") << "Tel:Work 02"
                                                << "0 0  ";
    QTest::newRow("number of an unknown title") << "Tel:Nothing 2"
                                                << "0 0  ";
    QTest::newRow("number inside an address label") << "Addr:Home:Street 2"
                                                    << "0 0  ";
    QTest::newRow("blank after the colon") << "Tel: Mobile"
                                           << "0 0  ";
    QTest::newRow("lower case") << "tel:Mobile"
                                << "0 0  ";
    QTest::newRow("trailing blank") << "Mobile Phone "
                                    << "0 0  ";
    QTest::newRow("leading blank") << " First Name"
                                   << "0 0  ";
    QTest::newRow("empty address label") << "Addr::Street"
                                         << "0 0  ";
    QTest::newRow("empty title") << ""
                                 << "0 0  ";
}

void TestCsvReading::columnTable()
{
    QFETCH(QString, title);
    QFETCH(QString, entry);
    const _CsvColumnEntry e = CSVImport::mapColumn(title);
    // Builds the compared string from the entry's four fields, so a difference in any one of them
    // fails the row.
    QString got = QStringLiteral("%1 %2 %3 %4").arg(e.type).arg(e.code).arg(e.typeColumn, e.valueColumn);
    if (e.number != 1)
        got += QStringLiteral(" #%1").arg(e.number);
    QCOMPARE(got, entry);
}

void TestCsvReading::hugeInput()
{
    // A header of 100k titles and a 50 MB field: read whole, without a crash.
    QByteArray header;
    // 100000 titles t0 to t99999 plus "Notes" make 100001 header fields.
    for (int i = 0; i < 100000; ++i)
        header += "t" + QByteArray::number(i) + ',';
    header += "Notes\n";
    // The second record is one quoted field of 52428800 'x' bytes, which must come back as a
    // single field of the same length.
    const QByteArray bytes = header + "\"" + QByteArray(50 * 1024 * 1024, 'x') + "\"\n";
    const QString text = decodeUtf8OrWindows1252(bytes);
    CsvTextReader reader(text);
    QStringList first, second;
    QVERIFY(reader.readRecord(first));
    QVERIFY(reader.readRecord(second));
    QCOMPARE(first.size(), 100001);
    QCOMPARE(second.size(), 1);
    QCOMPARE(second.first().size(), 50 * 1024 * 1024);
}

QTEST_GUILESS_MAIN(TestCsvReading)
#include "tst_csvreading.moc"
