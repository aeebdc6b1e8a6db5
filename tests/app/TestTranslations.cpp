/*
 * Checks how the program's Translator resolves translation keys, and how the key-check script
 * judges a translation file. The helpers in the anonymous namespace build a .ts file as raw XML
 * strings. keyReadsTheSameFromAnyClass compiles that file with lrelease into a .qm, installs it
 * through Translator, and compares tr() from two classes with no members against a direct lookup
 * in the "QObject" context. englishResourceLoads checks the bundled :/en.qm. keyCheck writes a
 * small source tree, runs tools/check_translation_keys.py on it, and checks its exit code and
 * merged output.
 */
#include "TestEnvironment.h"
#include "Translator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Two unrelated classes asking for the same keys.
class FirstPage : public QObject
{
    Q_OBJECT
};

// Like FirstPage it has no members; only its class name matters, as a tr() context that has no
// entries of its own in the test file.
class SecondPage : public QObject
{
    Q_OBJECT
};

// The parent folders are made first so nested paths such as src/pages/SomePage.cpp can be written;
// mkpath's result is ignored because a failure shows up when open fails. Returns false unless
// every byte is written.
bool writeText(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// Source and translation are spliced in without escaping, so they must be plain XML text with no
// markup characters.
QByteArray message(const char* source, const char* translation)
{
    return QByteArray("<message><source>") + source + "</source><translation>" + translation +
           "</translation></message>\n";
}

// Every generated file declares TS version 2.1 and language en_US; the contexts are concatenated
// in the order given.
QByteArray tsFile(const QByteArray& contexts)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE TS>\n<TS version=\"2.1\" language=\"en_US\">\n" +
           contexts + "</TS>\n";
}

// An empty name, as in the "key without context" row, gives an empty <name></name> element.
QByteArray context(const char* name, const QByteArray& messages)
{
    return QByteArray("<context><name>") + name + "</name>\n" + messages + "</context>\n";
}

} // namespace

class TestTranslations : public QObject
{
    Q_OBJECT

private slots:
    void englishResourceLoads();
    void keyReadsTheSameFromAnyClass_data();
    void keyReadsTheSameFromAnyClass();
    void keyCheck_data();
    void keyCheck();
};

// The English .qm must be compiled into the test's resources for the first check to pass.
void TestTranslations::englishResourceLoads()
{
    QVERIFY(QFile::exists(QStringLiteral(":/en.qm")));
    Translator translator;
    QVERIFY(translator.loadEnglish());
    QVERIFY(!translator.isEmpty());

    // The shared keys sit in the context QObject: a plain translator finds them only there.
    const char* key = "Dorvanquill Handset Courier";
    QTranslator plain;
    QVERIFY(plain.load(QStringLiteral(":/en.qm")));
    // An empty QString means QTranslator has no entry for this key under the "FirstPage" context,
    // while Translator still finds the text.
    QCOMPARE(plain.translate("FirstPage", key), QString());
    QCOMPARE(translator.translate("FirstPage", key), QStringLiteral("Dorvanquill Handset Courier"));
}

// Each row gives the text expected from FirstPage::tr, SecondPage::tr and a direct "QObject"
// lookup for one key.
void TestTranslations::keyReadsTheSameFromAnyClass_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QString>("firstPage");
    QTest::addColumn<QString>("secondPage");
    QTest::addColumn<QString>("qobject");

    QTest::newRow("shared key in context QObject") << QByteArray("IDS_SHARED") << "Shared text"
                                                   << "Shared text"
                                                   << "Shared text";
    QTest::newRow("key without context") << QByteArray("IDS_NO_CONTEXT") << "No context"
                                         << "No context"
                                         << "No context";
    // FirstPage has its own IDS_OWN entry, so it gets that text, while SecondPage has none and
    // reads the QObject context's entry.
    QTest::newRow("own context wins") << QByteArray("IDS_OWN") << "First page's own"
                                      << "Shared own"
                                      << "Shared own";
    // When no entry matches anywhere, the lookup returns the key itself.
    QTest::newRow("unknown key shows itself") << QByteArray("IDS_UNKNOWN") << "IDS_UNKNOWN"
                                              << "IDS_UNKNOWN"
                                              << "IDS_UNKNOWN";
}

void TestTranslations::keyReadsTheSameFromAnyClass()
{
    QFETCH(QByteArray, key);
    QFETCH(QString, firstPage);
    QFETCH(QString, secondPage);
    QFETCH(QString, qobject);

    // Each row writes and compiles its own file in a fresh temporary folder, so rows cannot see
    // each other's translations.
    QTemporaryDir dir;
    const QString ts = dir.filePath(QStringLiteral("t.ts"));
    const QString qm = dir.filePath(QStringLiteral("t.qm"));
    // The layout is a QObject context with two keys, a context with an empty name, and a FirstPage
    // context that overrides IDS_OWN.
    QVERIFY(writeText(
        ts, tsFile(context("QObject", message("IDS_SHARED", "Shared text") + message("IDS_OWN", "Shared own")) +
                   context("", message("IDS_NO_CONTEXT", "No context")) +
                   context("FirstPage", message("IDS_OWN", "First page's own")))));
    QProcess lrelease;
    // HC_LRELEASE is a path fixed at build time; a nonzero exit means the .ts did not compile and
    // the .qm cannot be trusted.
    lrelease.start(QStringLiteral(HC_LRELEASE), {QStringLiteral("-silent"), ts, QStringLiteral("-qm"), qm});
    QVERIFY(lrelease.waitForFinished(30000));
    QCOMPARE(lrelease.exitCode(), 0);

    Translator translator;
    QVERIFY(translator.load(qm));
    // tr() resolves through the translators installed on QCoreApplication, so the translator must
    // be installed before the comparisons and removed afterwards.
    QVERIFY(QCoreApplication::installTranslator(&translator));
    QCOMPARE(FirstPage::tr(key.constData()), firstPage);
    QCOMPARE(SecondPage::tr(key.constData()), secondPage);
    QCOMPARE(QCoreApplication::translate("QObject", key.constData()), qobject);
    QCoreApplication::removeTranslator(&translator);
}

void TestTranslations::keyCheck_data()
{
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<QByteArray>("ts");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("reported");

    // The source uses both an unqualified tr() and QObject::tr(), so the script must find keys in
    // either form.
    const QByteArray source = "auto text = tr(\"IDS_PLANTED\");\nauto other = QObject::tr(\"IDS_OTHER\");\n";
    const QByteArray both = message("IDS_PLANTED", "Planted") + message("IDS_OTHER", "Other");
    // The expected text is empty here, and contains("") always holds, so this row checks only the
    // exit code.
    QTest::newRow("every key translated") << source << tsFile(context("QObject", both)) << 0 << "";
    QTest::newRow("planted missing key") << source << tsFile(context("QObject", message("IDS_OTHER", "Other"))) << 1
                                         << "\"IDS_PLANTED\" is missing";
    // IDS_UNUSED appears nowhere in the source, yet its empty translation is still expected to
    // fail the check.
    QTest::newRow("empty translation") << source << tsFile(context("QObject", both + message("IDS_UNUSED", ""))) << 1
                                       << "empty translation";
    // A translation identical to its key counts as untranslated.
    QTest::newRow("translation left as a key")
        << source << tsFile(context("QObject", message("IDS_PLANTED", "IDS_PLANTED") + message("IDS_OTHER", "Other")))
        << 1 << "translated as a key";
}

void TestTranslations::keyCheck()
{
    QFETCH(QByteArray, source);
    QFETCH(QByteArray, ts);
    QFETCH(int, exitCode);
    QFETCH(QString, reported);

    // The script is pointed at this tree through --root, so the files sit at the relative paths it
    // is given: src/pages and src/res/en.ts.
    QTemporaryDir tree;
    QVERIFY(writeText(tree.filePath(QStringLiteral("src/pages/SomePage.cpp")), source));
    QVERIFY(writeText(tree.filePath(QStringLiteral("src/res/en.ts")), ts));

    QProcess check;
    // The channels are merged so that a report on stderr is still matched against the expected
    // text.
    check.setProcessChannelMode(QProcess::MergedChannels);
    check.start(testenv::python(), {testenv::sourceDir() + QStringLiteral("/tools/check_translation_keys.py"),
                                    QStringLiteral("--root"), tree.path()});
    QVERIFY(check.waitForFinished(30000));
    const QString output = QString::fromUtf8(check.readAll());
    // NormalExit is checked first, so a crashed interpreter is not read as an ordinary exit code.
    QCOMPARE(check.exitStatus(), QProcess::NormalExit);
    QVERIFY2(check.exitCode() == exitCode, qPrintable(output));
    QVERIFY2(output.contains(reported), qPrintable(output));
}

QTEST_GUILESS_MAIN(TestTranslations)
#include "TestTranslations.moc"
