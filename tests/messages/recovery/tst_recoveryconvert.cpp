// How the scans turn decoded rows into records: the iOS 5 conversion, the iOS 6 handle and
// message conversions with their row filters.

#include "IOS5MessageDb.h"
#include "IOS6MessageDb.h"

#include <QTemporaryDir>
#include <QTest>

// Lets QTest data columns and QFETCH carry a Sqlite3File::Row inside a QVariant; without it the
// addColumn<Sqlite3File::Row> calls do not compile.
Q_DECLARE_METATYPE(Sqlite3File::Row)

namespace {

// The home value passed to every message database built here; the handle case with an empty
// country expects the same number as "us" gives.
const QString kHomeMcc = QStringLiteral("310");
// Unix seconds of 2001-01-01 UTC, Apple's reference date; the iOS 5 SMS cases give Unix times, and
// the expected dates subtract this.
constexpr qint64 kAppleEpoch = 978307200;

// Builds a row of exactly SIZE values, taking index i from VALUES or an invalid QVariant where it
// is absent. The size alone decides some cases: 16 values are refused while 17 are accepted, and
// 37 are refused while 38 are accepted. Every accepted case checks the default rowid of 9.
Sqlite3File::Row row(int size, const QHash<int, QVariant>& values, qint64 rowid = 9)
{
    Sqlite3File::Row r;
    r.rowid = rowid;
    for (int i = 0; i < size; ++i)
        r.values << values.value(i);
    return r;
}

// An iOS 5 SMS row: 2012-01-01 00:00 UTC, flags 3.
QHash<int, QVariant> ios5Sms()
{
    // Index 2 holds a Unix time, index 4 the flags and index 13 the country; the other indexes
    // stay NULL.
    return {{1, QStringLiteral("+1 201 555 0100")},
            {2, 1325376000},
            {3, QStringLiteral("hi")},
            {4, 3},
            {13, QStringLiteral("us")}};
}

QHash<int, QVariant> ios5IMessage()
{
    // The date at index 2 is already in Apple time, so it is expected back unchanged as 400000000.
    // A non-zero value at 31 gives from-me 1, and the NULL room at 22 falls back to the address at
    // 18, lower-cased.
    return {{2, 400000000},
            {3, QStringLiteral("yo")},
            {13, QStringLiteral("us")},
            {18, QStringLiteral("Ann@Example.com")},
            {20, QStringLiteral("G-1")},
            {22, QString()},
            {23, QStringLiteral("Madrid")},
            {24, QStringLiteral("e:me")},
            {29, 1},
            {31, 400000100}};
}

// BASE is taken by value, so each case changes only its own copy of the sample row.
QHash<int, QVariant> with(QHash<int, QVariant> base, int i, const QVariant& v)
{
    base.insert(i, v);
    return base;
}

} // namespace

class TestRecoveryConvert : public QObject
{
    Q_OBJECT

private slots:
    // The databases of every test are built on this folder's path, so a folder that could not be
    // made fails the run up front.
    void initTestCase() { QVERIFY(dir.isValid()); }
    void ios5_data();
    void ios5();
    void ios6Handle_data();
    void ios6Handle();
    void ios6Message_data();
    void ios6Message();

private:
    QTemporaryDir dir;
};

// Refused cases carry empty or zero expectations that ios5() never compares.
void TestRecoveryConvert::ios5_data()
{
    QTest::addColumn<Sqlite3File::Row>("input");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("service");
    QTest::addColumn<int>("date");
    QTest::addColumn<int>("fromMe");
    QTest::addColumn<QString>("chat");
    // 1325376000 − 978307200 = 347068800, the Apple time expected for both SMS samples.
    const int jan2012 = int(1325376000 - kAppleEpoch);
    QTest::newRow("SMS 2012-01-01 in Apple time, flags 3 from me")
        << row(17, ios5Sms()) << true << "SMS" << jan2012 << 1 << "+12015550100";
    QTest::newRow("SMS flags 2") << row(17, with(ios5Sms(), 4, 2)) << true << "SMS" << jan2012 << 0 << "+12015550100";
    QTest::newRow("iMessage delivered 0 not from me")
        << row(33, with(ios5IMessage(), 31, 0)) << true << "iMessage" << 400000000 << 0 << "ann@example.com";
    QTest::newRow("iMessage empty room: the handle")
        << row(33, ios5IMessage()) << true << "iMessage" << 400000000 << 1 << "ann@example.com";
    QTest::newRow("iMessage room") << row(33, with(ios5IMessage(), 22, QStringLiteral("chat1"))) << true << "iMessage"
                                   << 400000000 << 1 << "chat1";
    QTest::newRow("madrid in lower case")
        << row(33, with(ios5IMessage(), 23, QStringLiteral("madrid"))) << false << "" << 0 << 0 << "";
    // With 33 values and is_madrid 0 the row is refused once any madrid column is set; case 828
    // passes with those columns NULL.
    QTest::newRow("33 values, is_madrid 0, madrid guid set")
        << row(33, with(ios5Sms(), 20, QStringLiteral("G"))) << false << "" << 0 << 0 << "";
    QTest::newRow("33 values, is_madrid 0, madrid all NULL")
        << row(33, ios5Sms()) << true << "SMS" << jan2012 << 1 << "+12015550100";
    // A 32-value row is read as SMS even with index 29 set to 1.
    QTest::newRow("32 values with is_madrid 1: SMS")
        << row(32, with(ios5Sms(), 29, 1)) << true << "SMS" << jan2012 << 1 << "+12015550100";
    QTest::newRow("UIFlags 2") << row(17, with(ios5Sms(), 10, 2)) << false << "" << 0 << 0 << "";
    QTest::newRow("read 5") << row(17, with(ios5Sms(), 16, 5)) << false << "" << 0 << 0 << "";
    QTest::newRow("country unknown") << row(17, with(ios5Sms(), 13, QStringLiteral("zz"))) << false << "" << 0 << 0
                                     << "";
    // A date equal to the epoch becomes Apple time 0, which is refused.
    QTest::newRow("date 0") << row(17, with(ios5Sms(), 2, int(kAppleEpoch))) << false << "" << 0 << 0 << "";
    QTest::newRow("date in the future") << row(17, with(ios5Sms(), 2, QVariant(qlonglong(4102444800LL)))) << false << ""
                                        << 0 << 0 << "";
    QTest::newRow("empty address") << row(17, with(ios5Sms(), 1, QString())) << false << "" << 0 << 0 << "";
    QTest::newRow("16 values") << row(16, ios5Sms()) << false << "" << 0 << 0 << "";
}

// After the accept result is compared, accepted records must also carry rowid 9, handle_id 0 and
// is_finished 1. SMS records must also carry a 36-character guid and the account "e:".
void TestRecoveryConvert::ios5()
{
    QFETCH(Sqlite3File::Row, input);
    QFETCH(bool, accepted);
    QFETCH(QString, service);
    QFETCH(int, date);
    QFETCH(int, fromMe);
    QFETCH(QString, chat);
    IOS5MessageDb db(QDir(dir.path()), kHomeMcc);
    _RecycledMessage record;
    QCOMPARE(db.messageFromRow(input, record), accepted);
    if (!accepted)
        return;
    QCOMPARE(record.message.service, service);
    QCOMPARE(record.message.date, date);
    QCOMPARE(record.message.is_from_me, fromMe);
    QCOMPARE(record.chat_identifier, chat);
    QCOMPARE(record.message.rowid, 9);
    QCOMPARE(record.message.handle_id, 0);
    QCOMPARE(record.message.is_finished, 1);
    if (service == QLatin1String("SMS")) {
        QCOMPARE(record.message.guid.size(), 36);
        QCOMPARE(record.message.account, QStringLiteral("e:"));
    }
}

// Each case checks both the row filter acceptIOS6HandleRow ("filtered") and the conversion
// handleFromRow ("accepted"). "unknown country" passes the filter but fails conversion, while
// "other service" fails both.
void TestRecoveryConvert::ios6Handle_data()
{
    QTest::addColumn<Sqlite3File::Row>("input");
    QTest::addColumn<bool>("filtered");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("id");
    // The identifier goes into both index 1 and index 4 of a 5-value row.
    const auto handle = [](const QString& id, const QString& country, const QString& service) {
        return row(5, {{1, id}, {2, country}, {3, service}, {4, id}});
    };
    QTest::newRow("sms in lower case") << handle(QStringLiteral("(201) 555-0100"), QStringLiteral("us"),
                                                 QStringLiteral("sms"))
                                       << true << true << "+12015550100";
    QTest::newRow("empty country: home") << handle(QStringLiteral("(201) 555-0100"), QString(), QStringLiteral("SMS"))
                                         << true << true << "+12015550100";
    QTest::newRow("unknown country") << handle(QStringLiteral("1"), QStringLiteral("zz"), QStringLiteral("SMS")) << true
                                     << false << "";
    QTest::newRow("other service") << handle(QStringLiteral("1"), QStringLiteral("us"), QStringLiteral("FaceTime"))
                                   << false << false << "";
    QTest::newRow("address in lower case")
        << handle(QStringLiteral("Ann@X.com"), QString(), QStringLiteral("iMessage")) << true << true << "ann@x.com";
}

void TestRecoveryConvert::ios6Handle()
{
    QFETCH(Sqlite3File::Row, input);
    QFETCH(bool, filtered);
    QFETCH(bool, accepted);
    QFETCH(QString, id);
    QCOMPARE(acceptIOS6HandleRow(&input), filtered);
    IOS6MessageDb db(QDir(dir.path()), kHomeMcc, false);
    _MsgHandle h;
    QCOMPARE(db.handleFromRow(input, h), accepted);
    if (accepted) {
        QCOMPARE(h.id, id);
        QCOMPARE(h.rowid, 9);
    }
}

// The base row puts "G" at index 1, handle 3 at index 5, the service at index 11, the date at
// index 15 and 1 at index 21. Accepted messages must return handle 3, date 400000000, from-me 1
// and guid "G".
void TestRecoveryConvert::ios6Message_data()
{
    QTest::addColumn<Sqlite3File::Row>("input");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("itemType");
    QTest::addColumn<int>("otherHandle");
    const QHash<int, QVariant> base{
        {1, QStringLiteral("G")},         {2, QStringLiteral("t")}, {5, QVariant(qlonglong(3))},
        {11, QStringLiteral("iMessage")}, {15, 400000000},          {21, 1}};
    QTest::newRow("38 values: defaults") << row(38, base) << true << 0 << -1;
    // 0x100000005 at index 42 expects other_handle 5, so only the low 32 bits count there. At 38
    // values the same fields default to item_type 0 and other_handle −1.
    QTest::newRow("51 values, item_type 2")
        << row(51, with(with(base, 41, 2), 42, QVariant(qlonglong(0x100000005LL)))) << true << 2 << 5;
    QTest::newRow("service FaceTime") << row(38, with(base, 11, QStringLiteral("FaceTime"))) << false << 0 << -1;
    QTest::newRow("37 values") << row(37, base) << false << 0 << -1;
}

// The filter and the conversion must agree on every case, since both are compared against the same
// "accepted" value.
void TestRecoveryConvert::ios6Message()
{
    QFETCH(Sqlite3File::Row, input);
    QFETCH(bool, accepted);
    QFETCH(int, itemType);
    QFETCH(int, otherHandle);
    QCOMPARE(acceptIOS6MessageRow(&input), accepted);
    IOS6MessageDb db(QDir(dir.path()), kHomeMcc, false);
    _MsgMessage m;
    QCOMPARE(db.messageFromRow(input, m), accepted);
    if (!accepted)
        return;
    QCOMPARE(m.item_type, itemType);
    QCOMPARE(m.other_handle, otherHandle);
    QCOMPARE(m.handle_id, 3);
    QCOMPARE(m.is_from_me, 1);
    QCOMPARE(m.date, 400000000);
    QCOMPARE(m.guid, QStringLiteral("G"));
}

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestRecoveryConvert)
#include "tst_recoveryconvert.moc"
