/*
 * Tests PlistNode, the handle type over libplist nodes. The tests cover kind predicates, scalar
 * accessors and their neutral results on the wrong kind, and date conversion at fractional and
 * far-off seconds. They also cover dictionary and array edits, how handles share, borrow, copy and
 * free nodes, and XML and binary round trips. Finally, malformed and deeply nested input must be
 * rejected, and randomly damaged input must never crash. Three helpers in the anonymous namespace
 * turn a node into comparable text or numbers: kinds() names which predicates hold, utc() renders
 * a date, and secondsOf() reads a date's raw seconds through plistsafe.
 */
#include "PlistBytes.h"
#include "PlistNode.h"
#include "PlistSafety.h"
#include "TestEnvironment.h"

#include <QRandomGenerator>
#include <QTest>

#include <functional>

using Factory = std::function<PlistNode()>;
// Registering the factory type lets it be a QTest data column. Each row then builds its node
// inside kinds() itself, instead of holding a node in the data table.
Q_DECLARE_METATYPE(Factory)

namespace {

// Appends one letter for every predicate that holds, in a fixed order. A bool gives "b", two
// overlapping predicates would give two letters, and a node for which none hold gives "".
QString kinds(const PlistNode& n)
{
    QString s;
    s += n.isBool() ? "b" : "";
    s += n.isUInt() ? "u" : "";
    s += n.isReal() ? "r" : "";
    s += n.isString() ? "s" : "";
    s += n.isArray() ? "a" : "";
    s += n.isDict() ? "d" : "";
    s += n.isDate() ? "t" : "";
    s += n.isData() ? "x" : "";
    s += n.isKey() ? "k" : "";
    s += n.isNone() ? "n" : "";
    return s;
}

QString utc(const QDateTime& dt)
{
    // Rendering in UTC with milliseconds makes the expected strings independent of the machine's
    // time zone. An invalid date prints "invalid" so a mismatch stays readable.
    return dt.isValid() ? dt.toUTC().toString(Qt::ISODateWithMs) : QStringLiteral("invalid");
}

double secondsOf(const PlistNode& date)
{
    // If readDate leaves the value untouched, the result is -1.
    double seconds = -1;
    plistsafe::readDate(date.node(), &seconds);
    return seconds;
}

} // namespace

class TestPlistNode : public QObject
{
    Q_OBJECT

private slots:
    void kinds_data();
    void kinds();
    void scalars();
    void dates_data();
    void dates();
    void setValueReplacesInPlace();
    void arrayItemPastTheEnd();
    void borrowedAndMappedValues();
    void handOverIntoContainers();
    void freeNow();
    void writeAndParse_data();
    void writeAndParse();
    void badInput_data();
    void badInput();
    void mutatedInputSmoke_data();
    void mutatedInputSmoke();
};

void TestPlistNode::kinds_data()
{
    QTest::addColumn<Factory>("make");
    QTest::addColumn<QString>("expected");
    QTest::newRow("bool") << Factory([] { return PlistNode::fromBool(true); }) << "b";
    QTest::newRow("uint") << Factory([] { return PlistNode::fromUInt(7); }) << "u";
    QTest::newRow("real") << Factory([] { return PlistNode::fromReal(1.5); }) << "r";
    QTest::newRow("string") << Factory([] { return PlistNode::fromString("s"); }) << "s";
    QTest::newRow("array") << Factory([] { return PlistNode::newArray(); }) << "a";
    QTest::newRow("dict") << Factory([] { return PlistNode::newDict(); }) << "d";
    QTest::newRow("date") << Factory([] { return PlistNode::fromDateTime(QDateTime::currentDateTime()); }) << "t";
    QTest::newRow("data") << Factory([] { return PlistNode::fromByteArray("x"); }) << "x";
    QTest::newRow("key") << Factory([] { return PlistNode::fromKey("k"); }) << "k";
    QTest::newRow("node-less") << Factory([] { return PlistNode(); }) << "n";
    QTest::newRow("node-less, not owned") << Factory([] { return PlistNode(false); }) << "n";
    // libplist 2.2 numbers UID 9 and none 10: a UID is none of the kinds, and not none either.
    QTest::newRow("uid") << Factory([] { return PlistNode(plist_new_uid(3), true); }) << "";
}

void TestPlistNode::kinds()
{
    QFETCH(Factory, make);
    QFETCH(QString, expected);
    // The :: prefix calls the free helper, not this slot of the same name.
    QCOMPARE(::kinds(make()), expected);
}

void TestPlistNode::scalars()
{
    QCOMPARE(PlistNode::fromBool(true).toBool(), true);
    // quint64(-5) wraps to 2^64 - 5, so this checks that the full unsigned 64-bit range survives.
    QCOMPARE(PlistNode::fromUInt(quint64(-5)).toUInt(), quint64(-5));
    QCOMPARE(PlistNode::fromReal(-0.1).toReal(), -0.1);
    QCOMPARE(PlistNode::fromString(QString::fromUtf8("Grüße 😀")).toString(), QString::fromUtf8("Grüße 😀"));
    QCOMPARE(PlistNode::fromKey("key").keyString(), QStringLiteral("key"));
    // Bytes that are not UTF-8 read with U+FFFD in their place, from either format.
    QCOMPARE(PlistNode::parse("<plist><string>a\xff"
                              "b</string></plist>")
                 .toString(),
             QString::fromUtf8("a\uFFFDb"));
    QCOMPARE(PlistNode::parse(plistbytes::binaryStringWithBadByte()).toString(), QString::fromUtf8("a\uFFFDb"));
    QCOMPARE(PlistNode::fromByteArray(QByteArray("\0\1", 2)).toByteArray(), QByteArray("\0\1", 2));
    // Wrong kinds are neutral.
    const PlistNode s = PlistNode::fromString("7");
    QCOMPARE(s.toUInt(), quint64(0));
    QCOMPARE(s.toBool(), false);
    QCOMPARE(s.toReal(), 0.0);
    QVERIFY(s.toByteArray().isNull());
    QVERIFY(!s.toDateTime().isValid());
    QCOMPARE(s.keyString(), QString());
    QCOMPARE(s.arraySize(), 0);
    QCOMPARE(s.dictSize(), 0);
    QVERIFY(s.toMap().isEmpty());
    // A uint asked for its string gives an empty string.
    QCOMPARE(PlistNode::fromUInt(1).toString(), QString());
    // A node-less handle serializes to nothing in either format.
    QCOMPARE(PlistNode().toXml(), QString());
    QVERIFY(PlistNode().toBinary().isEmpty());
}

void TestPlistNode::dates_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("instant");
    // Seconds count from the 2001-01-01 reference date, so 0.0 is exactly that instant.
    QTest::newRow("reference date") << 0.0 << "2001-01-01T00:00:00.000Z";
    QTest::newRow("half a second") << 0.5 << "2001-01-01T00:00:00.500Z";
    // libplist's own accessor reads -0.5 as +0.5, and 1920 as 1932.
    QTest::newRow("half a second before") << -0.5 << "2000-12-31T23:59:59.500Z";
    QTest::newRow("1920") << -2544363000.0 << "1920-05-17T08:30:00.000Z";
    QTest::newRow("2080") << 2498126400.0 << "2080-02-29T12:00:00.000Z";
}

void TestPlistNode::dates()
{
    QFETCH(double, seconds);
    QFETCH(QString, instant);
    // The date is made with plistsafe::newDate and adopted as owned. This stores fractional and
    // negative seconds exactly, which fromDateTime would not.
    const PlistNode date(plistsafe::newDate(seconds), true);
    QCOMPARE(utc(date.toDateTime()), instant);
    // toDateTime hands back local time. The utc() helper above converts it for comparison.
    QCOMPARE(date.toDateTime().timeSpec(), Qt::LocalTime);
    // The binary round trip must keep the exact seconds, including the half second.
    const PlistNode back = PlistNode::parse(date.toBinary());
    QCOMPARE(secondsOf(back), seconds);
    // Written from a QDateTime: whole seconds, any range.
    const QDateTime whole = QDateTime::fromString(instant, Qt::ISODateWithMs);
    // fromDateTime keeps only whole seconds, rounding down. For -0.5 the instant 23:59:59.500 is
    // written as -1, which is floor(-0.5).
    QCOMPARE(secondsOf(PlistNode::fromDateTime(whole)), std::floor(seconds));
    // 978307200 Unix seconds is the reference date, so it must be written as 0.
    QCOMPARE(secondsOf(PlistNode::fromDateTime(QDateTime::fromSecsSinceEpoch(978307200))), 0.0);
}

void TestPlistNode::setValueReplacesInPlace()
{
    PlistNode d = PlistNode::newDict();
    // setValue returns the node itself, which allows the chained calls.
    d.setValue("a", PlistNode::fromUInt(1)).setValue("b", PlistNode::fromUInt(2)).setValue("c", PlistNode::fromUInt(3));
    // Setting an existing key replaces its value, so the count stays at 3 and the new string is
    // read back.
    d.setValue("b", PlistNode::fromString("two"));
    QCOMPARE(d.dictSize(), 3);
    QCOMPARE(PlistNode::value(d, "b").toString(), QStringLiteral("two"));
    const PlistNode back = PlistNode::parse(d.toXml().toUtf8());
    QCOMPARE(back.dictSize(), 3);
    QVERIFY(d.toXml().indexOf("<key>a</key>") < d.toXml().indexOf("<key>b</key>"));
    QVERIFY(d.toXml().indexOf("<key>b</key>") < d.toXml().indexOf("<key>c</key>"));
    // Not a dictionary or not an array: nothing happens.
    PlistNode a = PlistNode::newArray();
    // setValue on an array and append on a dictionary are both ignored, as the unchanged sizes
    // below show.
    a.setValue("x", PlistNode::fromUInt(1));
    d.append(PlistNode::fromUInt(1));
    QCOMPARE(a.arraySize(), 0);
    QCOMPARE(d.dictSize(), 3);
    QVERIFY(PlistNode::value(d, "absent").isNone());
    QVERIFY(PlistNode::value(a, "a").isNone());
}

void TestPlistNode::arrayItemPastTheEnd()
{
    PlistNode a = PlistNode::newArray();
    a.append(PlistNode::fromUInt(1)).append(PlistNode::fromUInt(2));
    QCOMPARE(a.arraySize(), 2);
    // Index 2 is one past the last item and -1 is negative. Both give a node-less handle, not a
    // crash.
    QVERIFY(PlistNode::arrayItem(a, 2).isNone());
    QVERIFY(PlistNode::arrayItem(a, -1).isNone());
    QCOMPARE(PlistNode::arrayItem(a, 1).toUInt(), quint64(2));
    // Indexing a dictionary as an array also gives nothing.
    QVERIFY(PlistNode::arrayItem(PlistNode::newDict(), 0).isNone());
}

void TestPlistNode::borrowedAndMappedValues()
{
    PlistNode root = PlistNode::parse("<plist><dict><key>name</key><string>Åse</string>"
                                      "<key>list</key><array><integer>4</integer></array></dict></plist>");
    QVERIFY(root.isDict());
    const PlistNode name = PlistNode::value(root, "name");
    const PlistNode four = PlistNode::arrayItem(PlistNode::value(root, "list"), 0);
    const QMap<QString, PlistNode> map = root.toMap();
    // After this assignment, only the borrowed handles and the map copies still refer to the
    // parsed content.
    root = PlistNode(); // the last handle on the parsed root goes
    // The map holds copies; borrowed values hold their tree.
    QCOMPARE(map.value("name").toString(), QString::fromUtf8("Åse"));
    QCOMPARE(PlistNode::arrayItem(map.value("list"), 0).toUInt(), quint64(4));
    QCOMPARE(name.toString(), QString::fromUtf8("Åse"));
    QCOMPARE(four.toUInt(), quint64(4));
}

void TestPlistNode::handOverIntoContainers()
{
    PlistNode array = PlistNode::newArray();
    PlistNode item = PlistNode::fromString("item");
    array.append(item);
    array.append(item);  // already in the tree: a copy goes in
    array.append(array); // into itself: a copy of what it was
    QCOMPARE(array.arraySize(), 3);
    // Item 2 is the copy of the array taken when it held two items, so its index 1 is the second
    // "item".
    QCOMPARE(PlistNode::arrayItem(PlistNode::arrayItem(array, 2), 1).toString(), QStringLiteral("item"));

    PlistNode other = PlistNode::newDict();
    other.setValue("borrowed", PlistNode::arrayItem(array, 0)); // from another tree: copied
    other.setValue("copied", PlistNode::copy(array));
    // Dropping this handle must not invalidate item, which the existing note says keeps the first
    // tree alive.
    array = PlistNode();
    // The handed-over item lives in (and keeps) the first tree; the dictionary has its own copies.
    QCOMPARE(item.toString(), QStringLiteral("item"));
    QCOMPARE(PlistNode::value(other, "borrowed").toString(), QStringLiteral("item"));
    QCOMPARE(PlistNode::value(other, "copied").arraySize(), 3);
    // Setting a node-less value adds no key, so the count stays at 2.
    other.setValue("empty", PlistNode());
    QCOMPARE(other.dictSize(), 2);
    // deepCopy is independent.
    PlistNode original = PlistNode::newDict();
    original.setValue("a", PlistNode::fromUInt(1));
    // The copy is deep. Later changes to original must not reach it, as the size 1 and the value 1
    // below show.
    const PlistNode copy = PlistNode::copy(original);
    original.setValue("a", PlistNode::fromUInt(2));
    original.setValue("b", PlistNode::fromUInt(3));
    QCOMPARE(copy.dictSize(), 1);
    QCOMPARE(PlistNode::value(copy, "a").toUInt(), quint64(1));
}

void TestPlistNode::freeNow()
{
    PlistNode n = PlistNode::fromString("x");
    // Copying a handle shares the node, so freeing through one handle leaves both reporting none.
    const PlistNode sharing = n;
    n.free();
    QVERIFY(n.isNone());
    QVERIFY(sharing.isNone());
    // Freeing an already freed handle again is expected to do nothing harmful.
    n.free();
    // A not-owned node stays with its owner.
    plist_t raw = plist_new_uint(5);
    {
        // Created as not owned, the view's destructor leaves raw alone, so the plist_free below is
        // the only release.
        const PlistNode view(raw, false);
        QCOMPARE(view.toUInt(), quint64(5));
    }
    plist_free(raw);
}

void TestPlistNode::writeAndParse_data()
{
    QTest::addColumn<bool>("binary");
    QTest::newRow("xml") << false;
    QTest::newRow("binary") << true;
}

void TestPlistNode::writeAndParse()
{
    QFETCH(bool, binary);
    PlistNode root = PlistNode::newDict();
    // The unsigned value of -5 must appear in XML as the signed integer -5, and read back as -5
    // once cast to qint64.
    root.setValue("minus", PlistNode::fromUInt(quint64(-5)));
    root.setValue("text", PlistNode::fromString(QString::fromUtf8("日本 😀")));
    root.setValue("list", PlistNode::newArray().append(PlistNode::fromReal(0.25)).append(PlistNode::fromBool(false)));
    const QByteArray bytes = binary ? root.toBinary() : root.toXml().toUtf8();
    if (!binary)
        QVERIFY(bytes.contains("<integer>-5</integer>"));
    const PlistNode back = PlistNode::parse(bytes);
    QCOMPARE(back.dictSize(), 3);
    QCOMPARE(qint64(PlistNode::value(back, "minus").toUInt()), qint64(-5));
    QCOMPARE(PlistNode::value(back, "text").toString(), QString::fromUtf8("日本 😀"));
    QCOMPARE(PlistNode::arrayItem(PlistNode::value(back, "list"), 0).toReal(), 0.25);
}

void TestPlistNode::badInput_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // This is a valid three-level binary plist, cut by one byte below to make the truncated row.
    const QByteArray good = plistbytes::nestedBinaryArrays(3);
    QTest::newRow("empty") << QByteArray();
    // This is the binary magic alone, with no trailer or objects after it.
    QTest::newRow("exactly bplist00") << QByteArray("bplist00");
    // The explicit length 11 keeps the embedded NUL and the bytes after it in the array.
    QTest::newRow("garbage") << QByteArray("garbage \x00\xff\xfe", 11);
    QTest::newRow("truncated binary") << good.left(good.size() - 1);
    QTest::newRow("binary header only") << QByteArray("bplist00\x00", 9);
    QTest::newRow("truncated xml") << QByteArray("<?xml version=\"1.0\"?><plist><array><string>x");
    // The very deep rows and the 513-level rows must all be rejected. They must not parse, and
    // they must not exhaust the stack.
    QTest::newRow("xml 200000 deep") << plistbytes::nestedXmlArrays(200000);
    QTest::newRow("binary 100000 deep") << plistbytes::nestedBinaryArrays(100000);
    QTest::newRow("xml 513 deep") << plistbytes::nestedXmlArrays(513);
    QTest::newRow("binary 513 deep") << plistbytes::nestedBinaryArrays(513);
}

void TestPlistNode::badInput()
{
    QFETCH(QByteArray, bytes);
    const PlistNode node = PlistNode::parse(bytes);
    QVERIFY(node.isNone());
    // A rejected parse must also serialize to nothing.
    QCOMPARE(node.toXml(), QString());
}

void TestPlistNode::mutatedInputSmoke_data()
{
    QTest::addColumn<bool>("binary");
    QTest::newRow("xml") << false;
    QTest::newRow("binary") << true;
}

void TestPlistNode::mutatedInputSmoke()
{
    // A short, fixed-seed run of damaged copies of a valid tree: each parses or not, never crashes.
    QFETCH(bool, binary);
    PlistNode root = PlistNode::newDict();
    root.setValue("text", PlistNode::fromString(QString::fromUtf8("Grüße 😀")));
    root.setValue("list", PlistNode::newArray().append(PlistNode::fromUInt(70000)).append(PlistNode::newDict()));
    root.setValue("data", PlistNode::fromByteArray(QByteArray(40, 'x')));
    root.setValue("date", PlistNode::fromDateTime(QDateTime(QDate(1920, 5, 17), QTime(8, 30), Qt::UTC)));
    const QByteArray valid = binary ? root.toBinary() : root.toXml().toUtf8();
    // A fixed seed per format makes every run damage the input the same way, so a crash can be
    // reproduced.
    QRandomGenerator random(binary ? 7 : 11);
    int parsed = 0;
    for (int round = 0; round < 2000; ++round) {
        QByteArray bytes = valid;
        // Each round applies between 1 and 6 changes to a fresh copy of the valid bytes.
        const int changes = 1 + random.bounded(6);
        for (int c = 0; c < changes; ++c) {
            // The position is drawn against the current size, which earlier removals in the same
            // round may already have shrunk.
            const int at = random.bounded(bytes.size());
            // One change in three deletes 1 to 4 bytes; QByteArray::remove stops at the end. The
            // others overwrite one byte with any value.
            if (random.bounded(3) == 0)
                bytes.remove(at, 1 + random.bounded(4));
            else
                bytes[at] = char(random.bounded(256));
        }
        const PlistNode node = PlistNode::parse(bytes);
        if (!node.isNone()) {
            ++parsed;
            // The results are discarded. Serializing whatever survived, and reparsing its binary
            // form, only has to run without crashing.
            node.toXml();
            PlistNode::parse(node.toBinary());
        }
    }
    // At least one damaged copy must parse, so the rounds reach past rejection into the code that
    // builds trees.
    QVERIFY(parsed > 0);
}

QTEST_GUILESS_MAIN(TestPlistNode)
#include "test_plistnode.moc"
