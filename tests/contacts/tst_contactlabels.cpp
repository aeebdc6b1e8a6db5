// The label tables: lookups, iteration order, independent copies, and first use from many threads.

#include "ContactLabels.h"

#include <QTest>
#include <QThread>
#include <QVector>

#include <atomic>

using Table = QMap<int, QString>;
using TableFn = Table (*)();
// Registers the getter-pointer type so QTest data columns can hold it; each test row then calls
// the getter afresh rather than holding a table built in advance.
Q_DECLARE_METATYPE(TableFn)

class TestContactLabels : public QObject
{
    Q_OBJECT

private slots:
    // First, so that it makes the tables' first calls.
    void firstUseFromThreads();
    // Rows mix codes that have labels with gaps: phone 7, 21 and -1, and e-mail 3. For a gap,
    // QMap::value returns a default QString, which equals the empty expected text.
    void lookups_data();
    void lookups();
    void sizes_data();
    void sizes();
    void eventOrder();
    void copiesIndependent();
};

void TestContactLabels::lookups_data()
{
    QTest::addColumn<TableFn>("table");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("phone 0") << &pim::phoneTypeLabels << 0 << "Other";
    QTest::newRow("phone 2") << &pim::phoneTypeLabels << 2 << "Mobile";
    QTest::newRow("phone 20") << &pim::phoneTypeLabels << 20 << "MMS";
    QTest::newRow("phone 7 missing") << &pim::phoneTypeLabels << 7 << "";
    QTest::newRow("phone 21 missing") << &pim::phoneTypeLabels << 21 << "";
    QTest::newRow("phone -1 missing") << &pim::phoneTypeLabels << -1 << "";
    QTest::newRow("e-mail 3 missing") << &pim::emailTypeLabels << 3 << "";
    QTest::newRow("e-mail 4") << &pim::emailTypeLabels << 4 << "Mobile";
    // Nickname code 2 reads "Other", and sizes() shows that key 0 of the same table is also
    // "Other", so a label can appear under more than one code.
    QTest::newRow("nickname 2 is Other") << &pim::nicknameTypeLabels << 2 << "Other";
    QTest::newRow("organization 1") << &pim::organizationTypeLabels << 1 << "Work";
    QTest::newRow("im 2") << &pim::imTypeLabels << 2 << "Work";
    QTest::newRow("postal 1") << &pim::postalTypeLabels << 1 << "Home";
    QTest::newRow("website 6") << &pim::websiteTypeLabels << 6 << "FTP";
    QTest::newRow("protocol 9") << &pim::imProtocolLabels << 9 << "Net Meeting";
    QTest::newRow("protocol 11") << &pim::imProtocolLabels << 11 << "Facebook";
    QTest::newRow("relation 4") << &pim::relationTypeLabels << 4 << "Domestic Partner";
    QTest::newRow("relation 11") << &pim::relationTypeLabels << 11 << "Referred by";
}

void TestContactLabels::lookups()
{
    QFETCH(TableFn, table);
    QFETCH(int, code);
    QFETCH(QString, text);
    // Each call returns a whole QMap by value, and value(code) never inserts a missing key.
    QCOMPARE(table().value(code), text);
}

// The phone table holds 20 entries while its keys reach from 0 to 20 (see lookups_data). This fits
// the single gap at 7 that the lookups show.
void TestContactLabels::sizes_data()
{
    QTest::addColumn<TableFn>("table");
    QTest::addColumn<int>("size");
    QTest::newRow("organization") << &pim::organizationTypeLabels << 2;
    QTest::newRow("im") << &pim::imTypeLabels << 3;
    QTest::newRow("event") << &pim::eventTypeLabels << 3;
    QTest::newRow("postal") << &pim::postalTypeLabels << 3;
    QTest::newRow("email") << &pim::emailTypeLabels << 4;
    QTest::newRow("website") << &pim::websiteTypeLabels << 7;
    QTest::newRow("nickname") << &pim::nicknameTypeLabels << 6;
    QTest::newRow("protocol") << &pim::imProtocolLabels << 12;
    QTest::newRow("relation") << &pim::relationTypeLabels << 15;
    QTest::newRow("phone") << &pim::phoneTypeLabels << 20;
}

void TestContactLabels::sizes()
{
    QFETCH(TableFn, table);
    QFETCH(int, size);
    const Table copy = table();
    QCOMPARE(copy.size(), size);
    // QMap is sorted by key, so firstKey is the smallest code. Every listed table must start at
    // code 0 labelled "Other". The size check runs first and returns on failure, so an empty map
    // never reaches firstKey.
    QCOMPARE(copy.firstKey(), 0);
    QCOMPARE(copy.first(), QStringLiteral("Other"));
}

void TestContactLabels::eventOrder()
{
    const Table events = pim::eventTypeLabels();
    // The keys come back sorted because QMap iterates in ascending key order. Code 2 is a gap, so
    // the values run Other, Anniversary, Birthday.
    QCOMPARE(events.keys(), (QList<int>{0, 1, 3}));
    QCOMPARE(events.values(), (QStringList{"Other", "Anniversary", "Birthday"}));
}

void TestContactLabels::copiesIndependent()
{
    Table first = pim::websiteTypeLabels();
    const Table second = pim::websiteTypeLabels();
    QCOMPARE(first, second);
    // Writing to one copy detaches it from the other. The checks that follow show that neither the
    // other copy nor a later call to the getter sees these edits.
    first.insert(99, QStringLiteral("Mine"));
    first[1] = QStringLiteral("Changed");
    QVERIFY(!second.contains(99));
    QCOMPARE(second.value(1), QStringLiteral("Home page"));
    QCOMPARE(pim::websiteTypeLabels(), second);
}

void TestContactLabels::firstUseFromThreads()
{
    // A start flag held back until all eight threads exist, so that their first calls to the table
    // getters overlap.
    std::atomic<bool> go{false};
    // Counted after each thread's writes and read after the waits: the order a thread sanitizer
    // can see (QThread::wait orders them inside Qt, which it does not see).
    std::atomic<int> finished{0};
    // Sized to 8 up front, so each thread writes only its own existing slot and the vectors never
    // reallocate while threads run.
    QVector<Table> relations(8), protocols(8);
    QList<QThread*> threads;
    for (int i = 0; i < 8; ++i) {
        // Shared state is captured by reference and i by value, so each thread keeps its own
        // index.
        threads.append(QThread::create([&, i] {
            // Each thread spins with yields until the flag is set, so all of them reach the
            // getters at about the same time.
            while (!go.load())
                QThread::yieldCurrentThread();
            relations[i] = pim::relationTypeLabels();
            protocols[i] = pim::imProtocolLabels();
            finished.fetch_add(1);
        }));
        threads.last()->start();
    }
    go = true;
    for (QThread* thread : threads) {
        // Waits up to 30 seconds per thread, and deletes the QThread only after it has finished.
        QVERIFY(thread->wait(30000));
        delete thread;
    }
    QCOMPARE(finished.load(), 8);
    for (int i = 0; i < 8; ++i) {
        // Every thread must get the full table (15 relations, 12 protocols) with contents equal to
        // thread 0's.
        QCOMPARE(relations.at(i).size(), 15);
        QCOMPARE(relations.at(i), relations.at(0));
        QCOMPARE(protocols.at(i).size(), 12);
        QCOMPARE(protocols.at(i), protocols.at(0));
    }
}

QTEST_GUILESS_MAIN(TestContactLabels)
#include "tst_contactlabels.moc"
