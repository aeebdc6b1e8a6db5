/*
 * Checks that plist trees written by the two wrappers, CFType and PlistNode, are read correctly by
 * python3's plistlib and libplist's plistutil, and that trees written by plistlib read back
 * correctly through both wrappers. initTestCase loads CoreFoundation and runs the fixture script
 * once to write tree.xml and tree.bin into the fixtures directory, so it must run before the
 * read-back rows. Every external tool goes through run(), which yields an empty string on success,
 * so each QCOMPARE against QString() prints the tool's own output when it fails.
 */
#include "PlistTree.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

// Both wrappers against independent tools: python3's plistlib (tools/plist_fixtures.py holds the
// same tree) and libplist's plistutil.
class TestPlistCrossCheck : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void writtenTreeLoadsInPlistlib_data();
    void writtenTreeLoadsInPlistlib();
    void plistlibTreeReadsBack_data();
    void plistlibTreeReadsBack();

private:
    QString run(const QString& program, const QStringList& arguments);
    QString m_dir;
};

// Waits up to 60 seconds. A timeout gives "did not finish: <program>". A crash or a non-zero exit
// gives the combined stdout and stderr plus the exit code. Only a normal exit with code 0 gives
// the empty string.
QString TestPlistCrossCheck::run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000))
        return QStringLiteral("did not finish: ") + program;
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError()) + " (exit " +
               QString::number(process.exitCode()) + ")";
    return QString();
}

void TestPlistCrossCheck::initTestCase()
{
    QString error;
    // CFType serialization in the rows below needs CoreFoundation loaded first. A load failure
    // stops the whole test case with the loader's message.
    QVERIFY2(mobiledevice_load_cf(error), qPrintable(error));
    m_dir = testenv::home() + QStringLiteral("/fixtures");
    QVERIFY(QDir().mkpath(m_dir));
    const QString script = testenv::sourceDir() + QStringLiteral("/tools/plist_fixtures.py");
    // The script's "write" mode fills m_dir with tree.xml and tree.bin, which
    // plistlibTreeReadsBack later opens by those names.
    QCOMPARE(run(testenv::python(), {script, QStringLiteral("write"), m_dir}), QString());
}

void TestPlistCrossCheck::writtenTreeLoadsInPlistlib_data()
{
    QTest::addColumn<bool>("viaCF");
    QTest::addColumn<bool>("binary");
    QTest::newRow("CFType xml") << true << false;
    QTest::newRow("CFType binary") << true << true;
    QTest::newRow("PlistNode xml") << false << false;
    QTest::newRow("PlistNode binary") << false << true;
}

void TestPlistCrossCheck::writtenTreeLoadsInPlistlib()
{
    QFETCH(bool, viaCF);
    QFETCH(bool, binary);
    // The expected tree is built per format, and the script's check is told the same variant
    // ("bin" or "xml") below, so both sides compare the same tree.
    const plisttree::Value tree = plisttree::tree(binary);
    QByteArray bytes;
    if (viaCF)
        bytes = plisttree::toCF(tree).toPlistBytes(binary ? 200 : 100);
    else
        bytes = binary ? plisttree::toPlist(tree).toBinary() : plisttree::toPlist(tree).toXml().toUtf8();
    QVERIFY(!bytes.isEmpty());
    // Each row writes its own file, for example "written-cf.bin" or "written-node.xml", so rows
    // never overwrite each other's output.
    const QString name = QStringLiteral("%1/written-%2.%3")
                             .arg(m_dir, viaCF ? QStringLiteral("cf") : QStringLiteral("node"),
                                  binary ? QStringLiteral("bin") : QStringLiteral("xml"));
    QFile file(name);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
    file.close();
    const QString variant = binary ? QStringLiteral("bin") : QStringLiteral("xml");
    const QString script = testenv::sourceDir() + QStringLiteral("/tools/plist_fixtures.py");
    QCOMPARE(run(testenv::python(), {script, QStringLiteral("check"), variant, name}), QString());
    // plistutil reads it and writes it again (binary stays binary: XML would drop the half second).
    const QString converted = name + QStringLiteral(".converted");
    QCOMPARE(run(QStringLiteral("plistutil"), {QStringLiteral("-i"), name, QStringLiteral("-o"), converted,
                                               QStringLiteral("-f"), QStringLiteral("bin")}),
             QString());
    // The converted copy must still satisfy the same variant check as the original, so a value
    // lost in plistutil's read or write fails here.
    QCOMPARE(run(testenv::python(), {script, QStringLiteral("check"), variant, converted}), QString());
}

void TestPlistCrossCheck::plistlibTreeReadsBack_data()
{
    QTest::addColumn<bool>("viaCF");
    QTest::addColumn<bool>("binary");
    QTest::newRow("CFType xml") << true << false;
    QTest::newRow("CFType binary") << true << true;
    QTest::newRow("PlistNode xml") << false << false;
    QTest::newRow("PlistNode binary") << false << true;
}

void TestPlistCrossCheck::plistlibTreeReadsBack()
{
    QFETCH(bool, viaCF);
    QFETCH(bool, binary);
    // These are the files the script wrote in initTestCase.
    const QString name = m_dir + (binary ? QStringLiteral("/tree.bin") : QStringLiteral("/tree.xml"));
    const plisttree::Value expected = plisttree::tree(binary);
    if (viaCF) {
        const CFType read = CFType::fromPlistFile(name);
        QVERIFY(read.isDictionary());
        // CFType reads whole seconds of a date.
        QCOMPARE(plisttree::describe(plisttree::fromCF(read), true), plisttree::describe(expected, true));
    } else {
        QFile file(name);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const PlistNode read = PlistNode::parse(file.readAll());
        QVERIFY(read.isDict());
        // The PlistNode path is compared with the default describe, without the whole-seconds flag
        // used for CFType.
        QCOMPARE(plisttree::describe(plisttree::fromPlist(read)), plisttree::describe(expected));
    }
}

QTEST_GUILESS_MAIN(TestPlistCrossCheck)
#include "test_plist_crosscheck.moc"
