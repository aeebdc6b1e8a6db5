// The contact import worker under the recording progress dialog: progress and final reports,
// dropped records, cancels, unreadable and damaged files that import nothing, and a store's own
// exports imported into a fresh store and into the store itself (read with the sqlite3 tool).

#include "ExportTestUtil.h"

#include <BackupContactsThread.h>
#include <CSVExport.h>
#include <ContactOps.h>
#include <ImportContactsToLocalThread.h>
#include <LocalContactsDb.h>
#include <LocalDbCombineRule.h>
#include <RecordingProgressForm.h>
#include <StoreTestUtil.h>
#include <Translator.h>
#include <VCardExport.h>

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace exporttest;
using Report = RecordingProgressForm::Report;

class TestImportWorker : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void emptyFiles_data();
    void emptyFiles();
    void threeRecords_data();
    void threeRecords();
    void progressOnlyWhenThePercentChanges();
    void cancel();
    void unreadable_data();
    void unreadable();
    void unknownFormats_data();
    void unknownFormats();
    void damagedFilesImportNothing_data();
    void damagedFilesImportNothing();
    void reimportAddsNothing();
    void exportsRoundTrip_data();
    void exportsRoundTrip();

private:
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_dir.filePath(name);
        return writeAll(path, bytes) ? path : QString();
    }
    // The contacts of a file, read by the worker; empty after a failed run.
    static QList<pim::_Contact> importContacts(const QString& path)
    {
        RecordingProgressForm dialog;
        ImportContactsToLocalThread worker(path, path.endsWith(QLatin1String(".vcf")) ? 1 : 2, &dialog);
        return runRecorded(dialog, worker) ? worker.contacts() : QList<pim::_Contact>();
    }
    static bool store(LocalContactsDb& db, const QList<pim::_Contact>& contacts)
    {
        RecordingProgressForm dialog;
        BackupContactsThread worker(&db, contacts, &dialog);
        return runRecorded(dialog, worker);
    }
    static QString counts(const QString& file)
    {
        return storetest::sqliteCli(
            file, QStringLiteral("select (select count(*) from contact), (select count(*) from data)"));
    }
    // The tool's .dump, by line (a difference shows where it is).
    static QStringList dump(const QString& file)
    {
        return storetest::sqliteCli(file, QStringLiteral(".dump")).split(u'\n');
    }
    // Every data row of a store with its contact's name, as the sqlite3 tool reads them, line
    // breaks as LF (a CSV file carries no other), sorted: ids and row order aside.
    static QStringList storedRows(const QString& file)
    {
        QProcess sqlite;
        sqlite.start(QStringLiteral("sqlite3"),
                     {QStringLiteral("-json"), file,
                      QStringLiteral("select c.full_name,d.type,d.src_id,d.data1,d.data2,d.data3,d.data4,d.data5,"
                                     "d.data6,d.data7,d.data8,d.data9,d.data10,d.data11,d.data12,d.data13,d.data14,"
                                     "hex(d.data15) as photo from data d join contact c on d.contact_id=c._id")});
        if (!sqlite.waitForFinished(30000) || sqlite.exitCode() != 0)
            return {QStringLiteral("sqlite3 failed")};
        QStringList rows;
        for (const QJsonValue& row : QJsonDocument::fromJson(sqlite.readAllStandardOutput()).array()) {
            QString text = QString::fromUtf8(QJsonDocument(row.toObject()).toJson(QJsonDocument::Compact));
            rows << text.replace(QStringLiteral("\\r\\n"), QStringLiteral("\\n"));
        }
        rows.sort();
        return rows;
    }
    static QStringList progressLines(const RecordingProgressForm& dialog)
    {
        QStringList lines;
        for (const Report& r : dialog.progress())
            lines << QStringLiteral("%1|%2|%3").arg(r.status).arg(r.percent).arg(r.text);
        return lines;
    }

    Translator m_translator;
    QTemporaryDir m_dir;
};

void TestImportWorker::initTestCase()
{
    QVERIFY(m_translator.loadEnglish());
    QCoreApplication::installTranslator(&m_translator);
}

void TestImportWorker::cleanup()
{
    ImportContactsToLocalThread::itemHookForTest = nullptr;
}

void TestImportWorker::emptyFiles_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("records");
    const QByteArray png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    QTest::newRow("empty vCard file") << 1 << QByteArray() << 0;
    QTest::newRow("vCard file of blank lines") << 1 << QByteArray("\r\n\r\n") << 0;
    QTest::newRow("empty CSV file") << 2 << QByteArray() << 0;
    QTest::newRow("CSV header only") << 2 << QByteArray("First Name,Last Name\r\n") << 0;
    QTest::newRow("CSV header without line break") << 2 << QByteArray("First Name,Last Name") << 0;
    // Its lines are records without a known title: counted, and dropped for want of a name.
    QTest::newRow("an image chosen as CSV") << 2 << png << 2;
    QTest::newRow("an image chosen as vCard") << 1 << png << 0;
    QTest::newRow("a CSV chosen as vCard") << 1 << QByteArray("First Name,Last Name\r\nAda,Lovelace\r\n") << 0;
}

void TestImportWorker::emptyFiles()
{
    QFETCH(int, format);
    QFETCH(QByteArray, bytes);
    QFETCH(int, records);
    RecordingProgressForm dialog;
    ImportContactsToLocalThread worker(write(QStringLiteral("empty"), bytes), format, &dialog);
    QVERIFY(runRecorded(dialog, worker));
    QCOMPARE(dialog.progress().size(), records);
    QCOMPARE(dialog.texts(Report::Succeed), QStringList{QString()});
    QCOMPARE(worker.contacts().size(), 0);
}

void TestImportWorker::threeRecords_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("vCard") << 1
                           << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Berg;Ingrid;;;\r\nEND:VCARD\r\n"
                                         "BEGIN:VCARD\r\nVERSION:3.0\r\nTEL:+47 1\r\nEND:VCARD\r\n"
                                         "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Ruiz;Tomás;;;\r\nEND:VCARD\r\n");
    QTest::newRow("CSV") << 2
                         << QByteArray(
                                "First Name,Last Name,Mobile Phone\r\nIngrid,Berg,\r\n,,+47 1\r\nTomás,Ruiz,\r\n");
}

void TestImportWorker::threeRecords()
{
    QFETCH(int, format);
    QFETCH(QByteArray, bytes);
    RecordingProgressForm dialog;
    ImportContactsToLocalThread worker(write(QStringLiteral("three"), bytes), format, &dialog);
    QVERIFY(runRecorded(dialog, worker));
    QCOMPARE(progressLines(dialog), (QStringList{"|33|Contacts:1/3", "|66|Contacts:2/3", "|100|Contacts:3/3"}));
    QCOMPARE(dialog.finals().size(), 1);
    QCOMPARE(dialog.texts(Report::Succeed), QStringList{QString()});
    // The record without a name is counted above and dropped here.
    QCOMPARE(worker.contacts().size(), 2);
    QCOMPARE(worker.contacts().at(0).fullName, QStringLiteral("Ingrid Berg"));
    QCOMPARE(worker.contacts().at(1).fullName, QStringLiteral("Tomás Ruiz"));
}

void TestImportWorker::progressOnlyWhenThePercentChanges()
{
    QByteArray csv = "First Name\n";
    for (int i = 1; i <= 1000; ++i)
        csv += "P" + QByteArray::number(i) + '\n';
    RecordingProgressForm dialog;
    ImportContactsToLocalThread worker(write(QStringLiteral("many.csv"), csv), 2, &dialog);
    QVERIFY(runRecorded(dialog, worker));
    const QList<Report> progress = dialog.progress();
    QCOMPARE(progress.size(), 101);
    QCOMPARE(progress.at(1).text, QStringLiteral("Contacts:10/1000"));
    QCOMPARE(progress.last().percent, 100);
    QCOMPARE(worker.contacts().size(), 1000);
}

void TestImportWorker::cancel()
{
    RecordingProgressForm dialog;
    ImportContactsToLocalThread worker(write(QStringLiteral("four.csv"), "First Name\nA\nB\nC\nD\n"), 2, &dialog);
    ImportContactsToLocalThread::itemHookForTest = [&](int n) {
        if (n == 3)
            QMetaObject::invokeMethod(&dialog, "cancel", Qt::BlockingQueuedConnection);
    };
    QVERIFY(!runRecorded(dialog, worker));
    QCOMPARE(dialog.finals().size(), 0);
    QCOMPARE(dialog.progress().size(), 2);
}

void TestImportWorker::unreadable_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("error");
    QTest::newRow("missing vCard") << 1 << "missing.vcf"
                                   << "No such file or directory";
    QTest::newRow("missing CSV") << 2 << "missing.csv"
                                 << "No such file or directory";
    QTest::newRow("a folder as vCard") << 1 << "folder"
                                       << "file to open is a directory";
    QTest::newRow("a folder as CSV") << 2 << "folder"
                                     << "file to open is a directory";
}

void TestImportWorker::unreadable()
{
    QFETCH(int, format);
    QFETCH(QString, name);
    QFETCH(QString, error);
    QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("folder")));
    RecordingProgressForm dialog;
    ImportContactsToLocalThread worker(m_dir.filePath(name), format, &dialog);
    QVERIFY(!runRecorded(dialog, worker));
    QCOMPARE(dialog.errorTexts(), QStringList{error});
    QCOMPARE(dialog.finals().size(), 1);
    QCOMPARE(worker.contacts().size(), 0);
}

void TestImportWorker::unknownFormats_data()
{
    QTest::addColumn<int>("format");
    QTest::newRow("0") << 0;
    QTest::newRow("3") << 3;
}

void TestImportWorker::unknownFormats()
{
    QFETCH(int, format);
    RecordingProgressForm dialog;
    ImportContactsToLocalThread worker(write(QStringLiteral("any.csv"), "First Name\nA\n"), format, &dialog);
    QVERIFY(!runRecorded(dialog, worker));
    QCOMPARE(dialog.errorTexts(), QStringList{QString()});
    QCOMPARE(dialog.finals().size(), 1);
    QCOMPARE(worker.contacts().size(), 0);
}

void TestImportWorker::damagedFilesImportNothing_data()
{
    const QByteArray good = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Berg;Ingrid;;;\r\nEND:VCARD\r\n";
    QTest::addColumn<int>("format");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");
    QTest::newRow("empty parameter name") << 1 << good + "BEGIN:VCARD\r\nN:Ruiz;Tomás\r\nTEL;:1\r\nEND:VCARD\r\n"
                                          << "vCard line 7: empty parameter name.";
    QTest::newRow("empty parameter value") << 1 << good + "BEGIN:VCARD\r\nTEL;TYPE=:1\r\nEND:VCARD\r\n"
                                           << "vCard line 6: empty parameter value.";
    QTest::newRow("malformed BASE64") << 1 << good + "BEGIN:VCARD\r\nPHOTO;ENCODING=B:QU!D\r\nEND:VCARD\r\n"
                                      << "vCard line 6: malformed BASE64 value.";
    QTest::newRow("truncated BASE64") << 1 << good + "BEGIN:VCARD\r\nPHOTO;ENCODING=B:QUJDQ\r\nEND:VCARD\r\n"
                                      << "vCard line 6: truncated BASE64 value.";
    QTest::newRow("card left open") << 1 << good + "\r\nBEGIN:VCARD\r\nN:Ruiz;Tomás\r\n"
                                    << "vCard line 6: the card that begins here never ends.";
    QTest::newRow("only card left open") << 1 << QByteArray("BEGIN:VCARD\r\nN:Ruiz;Tomás")
                                         << "vCard line 1: the card that begins here never ends.";
    QTest::newRow("unclosed CSV quote") << 2 << QByteArray("First Name,Notes\r\nAda,\"fine\"\r\nBo,\"open\r\nmore\r\n")
                                        << "CSV line 3: a quoted field opens here and is never closed.";
    QTest::newRow("unclosed CSV quote in the header") << 2 << QByteArray("First Name,\"Notes\r\nAda,x\r\n")
                                                      << "CSV line 1: a quoted field opens here and is never closed.";
}

void TestImportWorker::damagedFilesImportNothing()
{
    QFETCH(int, format);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    RecordingProgressForm dialog;
    ImportContactsToLocalThread worker(write(QStringLiteral("damaged"), bytes), format, &dialog);
    QVERIFY(!runRecorded(dialog, worker));
    QCOMPARE(dialog.errorTexts(), QStringList{error});
    QCOMPARE(dialog.finals().size(), 1);
    QCOMPARE(dialog.progress().size(), 0);
    QCOMPARE(worker.contacts().size(), 0);
}

void TestImportWorker::reimportAddsNothing()
{
    const QString set = m_dir.filePath(QStringLiteral("set"));
    QString error;
    run(QStringLiteral(HC_PYTHON),
        {QStringLiteral(HC_SOURCE_DIR "/tools/sampledata/contactfiles.py"), QStringLiteral("--import-set"), set},
        &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QString file = m_dir.filePath(QStringLiteral("contacts.db"));
    LocalContactsDb db(file, QSharedPointer<AbsContactCombineRule>(new LocalDbCombineRule));

    const QStringList inputs{set + QStringLiteral("/vobject30.vcf"), set + QStringLiteral("/own.csv")};
    for (const QString& input : inputs) {
        const QList<pim::_Contact> contacts = importContacts(input);
        QVERIFY(!contacts.isEmpty());
        QVERIFY(store(db, contacts));
    }
    const QString first = counts(file);
    // Six cards and eight named rows of partly the same people.
    QCOMPARE(first.section(u'|', 0, 0), QStringLiteral("9"));

    // The same files again, then the store's own exports: nothing new.
    for (const QString& input : inputs) {
        QVERIFY(store(db, importContacts(input)));
        QCOMPARE(counts(file), first);
    }
    const QStringList before = dump(file);
    const QList<pim::_Contact> stored = db.getContacts();
    const QString vcf = m_dir.filePath(QStringLiteral("stored.vcf"));
    VCardExport vcardExport(vcf);
    vcardExport.begin();
    for (const pim::_Contact& c : stored)
        vcardExport.exportItem(c);
    vcardExport.end();
    const QString csv = m_dir.filePath(QStringLiteral("stored.csv"));
    CSVExport csvExport(csv, &stored);
    csvExport.begin();
    for (const pim::_Contact& c : stored)
        csvExport.exportItem(c);
    csvExport.end();
    // The company card, named by its full name alone, travels in the CSV file's Company column.
    int partless = 0;
    for (const pim::_Contact& c : stored)
        partless += pim::fullName(c.entities.value(pim::ENTITY_NAME).value(0)).isEmpty();
    QCOMPARE(partless, 1);
    for (const QString& exported : {vcf, csv}) {
        const QList<pim::_Contact> contacts = importContacts(exported);
        QCOMPARE(contacts.size(), stored.size());
        QVERIFY(store(db, contacts));
        QCOMPARE(dump(file), before);
    }
}

void TestImportWorker::exportsRoundTrip_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::newRow("vCard") << "vcf";
    QTest::newRow("CSV") << "csv";
}

void TestImportWorker::exportsRoundTrip()
{
    QFETCH(QString, suffix);
    using Row = QPair<int, QMap<QString, QVariant>>;
    const auto phone = [](const char* number, int code) {
        return Row{pim::ENTITY_PHONE, {{"data1", number}, {"data2", code}}};
    };
    const auto email = [](const char* address, int code) {
        return Row{pim::ENTITY_EMAIL, {{"data1", address}, {"data2", code}}};
    };
    const auto address = [](const char* street, const char* city, int code) {
        pim::_Entity r = row({{"data4", street}, {"data7", city}, {"data9", "0150"}, {"data2", code}});
        r.values.insert(QStringLiteral("data1"), pim::postalAddressText(r));
        return Row{pim::ENTITY_POSTAL, r.values};
    };
    const auto date = [](const QVariant& day, int code) {
        return Row{pim::ENTITY_EVENT, {{"data1", day}, {"data2", code}}};
    };
    // Several values of one label, company cards, year-less, leap-day and no-local-midnight dates,
    // CR LF in a note and a street.
    QList<pim::_Contact> originals = {
        contact(
            0, "Ingrid Q Berg",
            {{pim::ENTITY_NAME, {{"data1", "Ingrid Q Berg"}, {"data2", "Ingrid"}, {"data3", "Berg"}, {"data4", "Q"}}},
             phone("+47 90000001", 2),
             phone("+47 90000002", 2),
             phone("+47 21000000", 1),
             phone("+47 22000001", 3),
             phone("+47 22000002", 3),
             phone("+47 23000000", 12),
             phone("+47 22000009", 4),
             phone("+47 24000000", 0),
             email("ingrid@work.example", 2),
             email("berg@work.example", 2),
             email("ingrid@home.example", 1),
             email("ingrid@mobile.example", 4),
             address("Gate 1\r\nBakgården", "Oslo", 1),
             address("Storgata 2", "Bergen", 1),
             address("Kontorveien 3", "Oslo", 2),
             date(QDate(1988, 2, 29), 3),
             date(QDate(2010, 6, 1), 1),
             {pim::ENTITY_NICKNAME, {{"data1", "Inga"}}},
             {pim::ENTITY_GROUP, {{"data2", "Friends"}}},
             {pim::ENTITY_IM, {{"data1", "ingrid.s"}, {"data2", 1}, {"data5", 4}}},
             {pim::ENTITY_NOTE, {{"data1", "Line one\r\nLine two, \"quoted\"; done"}}},
             {pim::ENTITY_ORGANIZATION, {{"data1", "Acme, Nordic"}, {"data4", "Chief"}, {"data5", "Sales"}}},
             {pim::ENTITY_RELATION, {{"data1", "Kari"}, {"data2", 14}}},
             {pim::ENTITY_WEBSITE, {{"data1", "https://blog.example/1"}, {"data2", 2}}},
             {pim::ENTITY_WEBSITE, {{"data1", "https://blog.example/2"}, {"data2", 2}}}}),
        contact(0, "Acme AS",
                {{pim::ENTITY_NAME, {{"data1", "Acme AS"}}},
                 {pim::ENTITY_ORGANIZATION, {{"data1", "Acme AS"}}},
                 phone("+47 23456789", 10),
                 {pim::ENTITY_NOTE, {{"data1", "Reception\r\nopen 8-16"}}}}),
        contact(
            0, QString::fromUtf8("Tomás Ruiz"),
            {{pim::ENTITY_NAME,
              {{"data1", QString::fromUtf8("Tomás Ruiz")}, {"data2", QString::fromUtf8("Tomás")}, {"data3", "Ruiz"}}},
             email("tomas@example.org", 1),
             date(QDate(1604, 5, 17), 3),
             date(QDate(1999, 10, 3), 1)})};
    // A company card as phones and desktop programs write it.
    const QList<pim::_Contact> company = importContacts(
        write(QStringLiteral("company.vcf"), "BEGIN:VCARD\r\nVERSION:3.0\r\nN:;;;;\r\nFN:X Ltd\r\nORG:X Ltd;\r\n"
                                             "TEL;TYPE=WORK:+44 20 7946 0000\r\nEND:VCARD\r\n"));
    QCOMPARE(company.size(), 1);
    QCOMPARE(company.first().entities.value(pim::ENTITY_ORGANIZATION).size(), 1);
    originals += company;
    // A person named only by FN, of a company, born on a day without a year, as the vCard
    // standard's samples write people.
    const QList<pim::_Contact> person =
        importContacts(write(QStringLiteral("fn-only.vcf"), "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Frank Dawson\r\n"
                                                            "ORG:Lotus Development Corporation\r\nBDAY:--03-15\r\n"
                                                            "TEL;TYPE=WORK,VOICE:+1 919 555 0143\r\nEND:VCARD\r\n"));
    QCOMPARE(person.size(), 1);
    QCOMPARE(person.first().fullName, QStringLiteral("Frank Dawson"));
    originals += person;

    const QString original = m_dir.filePath(QStringLiteral("original-%1.db").arg(suffix));
    LocalContactsDb db(original, QSharedPointer<AbsContactCombineRule>(new LocalDbCombineRule));
    QVERIFY(store(db, originals));
    const QStringList before = dump(original);
    const QString text = before.join(u'\n');
    QVERIFY(text.contains(QLatin1String("'1988-02-29T00:00:00'")));
    QVERIFY(text.contains(QLatin1String("'1999-10-03T00:00:00'")));

    const QList<pim::_Contact> stored = db.getContacts();
    QCOMPARE(stored.size(), originals.size());
    const QString exported = m_dir.filePath(QStringLiteral("exported.") + suffix);
    std::unique_ptr<AbsFormatExport<const pim::_Contact>> exporter;
    if (suffix == QLatin1String("vcf"))
        exporter = std::make_unique<VCardExport>(exported);
    else
        exporter = std::make_unique<CSVExport>(exported, &stored);
    exporter->begin();
    for (const pim::_Contact& c : stored)
        exporter->exportItem(c);
    exporter->end();

    // Python's own readers take every contact of the file.
    QString error;
    const QString read = run(
        QStringLiteral(HC_PYTHON),
        {QStringLiteral(HC_SOURCE_DIR "/tests/exchange/check_exports.py"), QStringLiteral("count"), exported}, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(read.trimmed(), QString::number(stored.size()));
    if (suffix == QLatin1String("csv")) {
        // The csv module's view: a name of its own beside the company, no placeholder year.
        const QMap<QString, QJsonArray> wanted = {
            {"Ingrid Q Berg", {"", "Acme, Nordic", "1988-02-29T00:00:00"}},
            {"Acme AS", {"", "Acme AS", ""}},
            {QString::fromUtf8("Tomás Ruiz"), {"", "", "--05-17"}},
            {"X Ltd", {"", "X Ltd", ""}},
            {"Frank Dawson", {"Frank Dawson", "Lotus Development Corporation", "--03-15"}}};
        QJsonArray rows;
        for (const pim::_Contact& c : stored)
            rows.append(wanted.value(c.fullName));
        const QString expected = m_dir.filePath(QStringLiteral("exported-columns.json"));
        QVERIFY(writeAll(
            expected,
            QJsonDocument(QJsonObject{{"columns", QJsonArray{"Full Name", "Company", "Date:Birthday"}}, {"rows", rows}})
                .toJson()));
        run(QStringLiteral(HC_PYTHON),
            {QStringLiteral(HC_SOURCE_DIR "/tests/exchange/check_exports.py"), QStringLiteral("csvpick"), exported,
             expected},
            &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    const QList<pim::_Contact> back = importContacts(exported);
    QCOMPARE(back.size(), stored.size());
    const QString fresh = m_dir.filePath(QStringLiteral("fresh-%1.db").arg(suffix));
    LocalContactsDb freshDb(fresh, QSharedPointer<AbsContactCombineRule>(new LocalDbCombineRule));
    QVERIFY(store(freshDb, back));
    QCOMPARE(storedRows(fresh), storedRows(original));

    // Into the store it came from: nothing added, nothing changed.
    QVERIFY(store(db, back));
    QCOMPARE(dump(original), before);
}

QTEST_MAIN(TestImportWorker)
#include "tst_importworker.moc"
