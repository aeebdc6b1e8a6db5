// The contact export worker under the recording progress dialog: the file of each format, the
// progress texts, one final report, and cancels and failures that commit nothing.

#include "ExportTestUtil.h"

#include <ExportToFileThread.h>
#include <RecordingProgressForm.h>
#include <Translator.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <stdexcept>

using namespace exporttest;
using Report = RecordingProgressForm::Report;

namespace {

// Builds N contacts numbered from 1 through contact(), each with a name entity of given name
// "Person" and family name the number, and a phone "+47 N" whose data2 is 2; with N = 3 the first
// row of the CSV export reads "Person,1,+47 1".
QList<pim::_Contact> contacts(int n)
{
    QList<pim::_Contact> list;
    for (int i = 1; i <= n; ++i)
        list << contact(i, QStringLiteral("Person %1").arg(i),
                        {{pim::ENTITY_NAME, {{"data2", "Person"}, {"data3", QString::number(i)}}},
                         {pim::ENTITY_PHONE, {{"data1", QStringLiteral("+47 %1").arg(i)}, {"data2", 2}}}});
    return list;
}

// Indexed by format number 1 to 5 (vCard, CSV, text, HTML, PDF); index 0 is empty so format 0 gets
// no suffix, and kSuffix[format] + 1 skips the dot to give row names such as "vcf".
const char* const kSuffix[] = {"", ".vcf", ".csv", ".txt", ".html", ".pdf"};

// The file a run of FORMAT into PATH leaves (the HTML page sits in a folder of its name).
QString outputOf(int format, const QString& path)
{
    // Format 4 is HTML: for ".../three.html" the page is ".../three.html/three.html", while every
    // other format writes PATH itself.
    return format == 4 ? path + u'/' + QFileInfo(path).fileName() : path;
}

} // namespace

class TestExportWorker : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void formats_data();
    void formats();
    void unknownFormats_data();
    void unknownFormats();
    void emptyList();
    void progressOnlyWhenThePercentChanges();
    void stopsCommitNothing_data();
    void stopsCommitNothing();
    void pathNamingAFolder();

private:
    bool run(RecordingProgressForm& dialog, const QList<pim::_Contact>& list, int format, const QString& path)
    {
        // The worker lives only for this run, and runRecorded's result is what each test checks as
        // success or failure.
        ExportToFileThread worker(list, format, path, &dialog);
        return runRecorded(dialog, worker);
    }

    Translator m_translator;
    QTemporaryDir m_dir;
};

void TestExportWorker::initTestCase()
{
    QVERIFY(m_translator.loadEnglish());
    QCoreApplication::installTranslator(&m_translator);
}

void TestExportWorker::cleanup()
{
    // The hook is static, so it is cleared after every test; otherwise the throwing or cancelling
    // hook of stopsCommitNothing would fire in later tests.
    ExportToFileThread::itemHookForTest = nullptr;
}

void TestExportWorker::formats_data()
{
    // HEAD is the prefix the output file must start with: CRLF line ends for vCard and CSV, the
    // first contact's name, the CSV header with its first row, the padded text header, or the HTML
    // and PDF signatures.
    QTest::addColumn<int>("format");
    QTest::addColumn<QByteArray>("head");
    QTest::newRow("vCard") << 1 << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nFN;CHARSET=UTF-8:Person 1\r\n");
    QTest::newRow("CSV") << 2 << QByteArray("First Name,Last Name,Tel:Mobile\r\nPerson,1,+47 1\r\n");
    QTest::newRow("text") << 3 << QByteArray("First Name               Last Name");
    QTest::newRow("HTML") << 4 << QByteArray("<!DOCTYPE html PUBLIC");
    QTest::newRow("PDF") << 5 << QByteArray("%PDF-");
}

void TestExportWorker::formats()
{
    QFETCH(int, format);
    QFETCH(QByteArray, head);
    const QString path = m_dir.filePath(QStringLiteral("three") + QLatin1String(kSuffix[format]));
    RecordingProgressForm dialog;
    QVERIFY(run(dialog, contacts(3), format, path));
    QCOMPARE(dialog.errorTexts(), QStringList());
    // The success text counts the contacts written.
    QCOMPARE(dialog.texts(Report::Succeed), QStringList{"Successfully extracted 3 Contacts."});
    QStringList progress;
    for (const Report& r : dialog.progress())
        progress << QStringLiteral("%1 %2 %3").arg(r.status).arg(r.percent).arg(r.text);
    // One report per contact, the percent truncated from i * 100 / 3: 1 gives 33, 2 gives 66, 3
    // gives 100; the status prints as empty, hence the leading space.
    QCOMPARE(progress, (QStringList{" 33 Contacts:1/3", " 66 Contacts:2/3", " 100 Contacts:3/3"}));
    const QByteArray bytes = readAll(outputOf(format, path));
    QVERIFY2(bytes.startsWith(head), bytes.left(200).constData());
    // The HTML export also leaves a photos folder with contact.png beside its page.
    if (format == 4)
        QVERIFY(QFileInfo(path + QStringLiteral("/photos/contact.png")).isFile());
}

void TestExportWorker::unknownFormats_data()
{
    QTest::addColumn<int>("format");
    // 0 and 6 lie just outside the five known formats 1 to 5.
    QTest::newRow("0") << 0;
    QTest::newRow("6") << 6;
}

void TestExportWorker::unknownFormats()
{
    QFETCH(int, format);
    const QString path = m_dir.filePath(QStringLiteral("unknown"));
    RecordingProgressForm dialog;
    QVERIFY(!run(dialog, contacts(2), format, path));
    // An unknown format fails with exactly one report, an empty error text, and creates nothing at
    // PATH.
    QCOMPARE(dialog.errorTexts(), QStringList{QString()});
    QCOMPARE(dialog.reports.size(), 1);
    QVERIFY(!QFileInfo::exists(path));
}

void TestExportWorker::emptyList()
{
    const QString path = m_dir.filePath(QStringLiteral("none.csv"));
    RecordingProgressForm dialog;
    // An empty list still succeeds, sends no progress, and the CSV holds only a CRLF.
    QVERIFY(run(dialog, {}, 2, path));
    QCOMPARE(dialog.progress().size(), 0);
    QCOMPARE(dialog.texts(Report::Succeed), QStringList{"Successfully extracted 0 Contacts."});
    QCOMPARE(readAll(path), QByteArray("\r\n"));
}

void TestExportWorker::progressOnlyWhenThePercentChanges()
{
    RecordingProgressForm dialog;
    // 1000 default contacts; progress is sent only when the integer percent changes: 1/1000 is 0%,
    // 10/1000 is the first 1%, so the percents 0 to 100 give 101 reports.
    QVERIFY(run(dialog, QList<pim::_Contact>(1000), 3, m_dir.filePath(QStringLiteral("many.txt"))));
    const QList<Report> progress = dialog.progress();
    QCOMPARE(progress.size(), 101);
    QCOMPARE(progress.first().text, QStringLiteral("Contacts:1/1000"));
    QCOMPARE(progress.at(1).text, QStringLiteral("Contacts:10/1000"));
    QCOMPARE(progress.last().percent, 100);
}

void TestExportWorker::stopsCommitNothing_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<bool>("cancel");
    for (int format = 1; format <= 5; ++format) {
        // Two rows per format, one cancelling and one throwing, e.g. "csv cancel after two" and
        // "csv failure".
        QTest::newRow(QByteArray(kSuffix[format] + 1) + " cancel after two") << format << true;
        QTest::newRow(QByteArray(kSuffix[format] + 1) + " failure") << format << false;
    }
}

void TestExportWorker::stopsCommitNothing()
{
    QFETCH(int, format);
    QFETCH(bool, cancel);
    // A folder per row, so what one row leaves behind cannot show in another row's listing.
    const QString folder = m_dir.filePath(QStringLiteral("stop-%1-%2").arg(format).arg(cancel));
    const QString path = folder + QStringLiteral("/older") + QLatin1String(kSuffix[format]);
    // For HTML the path itself is the folder holding the page, so the whole path is made; for the
    // others only the folder.
    QVERIFY(QDir().mkpath(format == 4 ? path : folder));
    const QString output = outputOf(format, path);
    // The older output each stopped run must leave byte for byte.
    QVERIFY(writeAll(output, "older"));

    RecordingProgressForm dialog;
    // The hook runs on the worker thread; at item 3 it either throws as a failing write would, or
    // cancels the dialog on its own thread, the blocking connection holding the worker until
    // cancel has run.
    ExportToFileThread::itemHookForTest = [&](int n) {
        if (n != 3)
            return;
        if (!cancel)
            throw std::runtime_error("write file error. disk gone");
        QMetaObject::invokeMethod(&dialog, "cancel", Qt::BlockingQueuedConnection);
    };
    QVERIFY(!run(dialog, contacts(4), format, path));
    if (cancel) {
        // Cancelled at item 3, the run sent progress for items 1 and 2 only and no final report.
        QCOMPARE(dialog.finals().size(), 0);
        QCOMPARE(dialog.progress().size(), 2);
    } else {
        // The exception's message becomes the error text unchanged.
        QCOMPARE(dialog.errorTexts(), QStringList{"write file error. disk gone"});
    }
    QCOMPARE(readAll(output), QByteArray("older"));
    // Nothing of the run is left beside it but the HTML photos folder.
    QStringList expected{QFileInfo(output).fileName()};
    if (format == 4)
        expected << QStringLiteral("photos");
    // Hidden entries are listed too, so a temporary file left by the run would make this fail.
    QCOMPARE(QDir(QFileInfo(output).path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             expected);
}

void TestExportWorker::pathNamingAFolder()
{
    const QString path = m_dir.filePath(QStringLiteral("a-folder.csv"));
    // The output's name is taken by a non-empty folder, which the export must neither write into
    // nor remove.
    QVERIFY(QDir().mkpath(path + QStringLiteral("/inside")));
    RecordingProgressForm dialog;
    QVERIFY(!run(dialog, contacts(2), 2, path));
    // One error, with the create-file prefix followed by the system's reason, and the folder keeps
    // only what it had.
    QCOMPARE(dialog.errorTexts().size(), 1);
    QVERIFY2(dialog.errorTexts().first().startsWith(QStringLiteral("create file error. ")),
             qPrintable(dialog.errorTexts().first()));
    QCOMPARE(QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"inside"});
}

QTEST_MAIN(TestExportWorker)
#include "tst_exportworker.moc"
