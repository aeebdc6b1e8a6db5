// The contact import worker under the recording progress dialog: progress and final reports,
// dropped records, cancels, unreadable and damaged files that import nothing, and a store's own
// exports imported into a fresh store and into the store itself (read with the sqlite3 tool); the
// files of other programs also through the text, HTML and PDF exports (read by Python and poppler).

#include "ExportTestUtil.h"

#include <BackupContactsThread.h>
#include <CSVExport.h>
#include <ContactOps.h>
#include <ExportToFileThread.h>
#include <ImportContactsToLocalThread.h>
#include <LocalContactsDb.h>
#include <LocalDbCombineRule.h>
#include <RecordingProgressForm.h>
#include <StoreTestUtil.h>
#include <Translator.h>
#include <VCardExport.h>

#include <QApplication>
#include <QBuffer>
#include <QCryptographicHash>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace exporttest;
using Report = RecordingProgressForm::Report;

namespace {

// A small picture as a camera or a phone writes it.
QByteArray picture(const char* format)
{
    // The picture is 24×16 and filled with one colour, then encoded in the given Qt image format.
    // The expected photo rows below are built from these exact bytes.
    QImage image(24, 16, QImage::Format_RGB32);
    image.fill(QColor(200, 120, 40));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// A stored photo row: the store keeps the picture's digest beside it.
QString photoRow(const QString& name, const QByteArray& bytes)
{
    // Builds the line that storedValues gives for a photo row: type 2, data4 holding the Base64 of
    // the MD5 digest, and the picture bytes in upper-case hex. The hex is upper case because the
    // query reads the photo through sqlite's hex().
    return QStringLiteral("%1|2|data4=%2|photo=%3")
        .arg(name, QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toBase64()),
             QString::fromLatin1(bytes.toHex().toUpper()));
}

// BASE64 in lines of 76 characters without indentation, as some vCard 2.1 writers put it.
QByteArray unindentedBase64(const QByteArray& bytes)
{
    // For example, a 100-character Base64 text becomes a line of 76 characters and a line of 24.
    // No line break follows the last line; the caller adds the blank line that ends the value.
    const QByteArray base64 = bytes.toBase64();
    QByteArrayList lines;
    for (qsizetype at = 0; at < base64.size(); at += 76)
        lines << base64.mid(at, 76);
    return lines.join("\r\n");
}

QByteArray utf16Le(const QByteArray& utf8)
{
    // The UTF-8 input is decoded first, then written as UTF-16 with a byte-order mark in front.
    // The UTF-16 test rows rely on that mark.
    QStringEncoder encoder(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
    return encoder.encode(QString::fromUtf8(utf8));
}

QByteArray utf16Be(const QByteArray& utf8)
{
    QStringEncoder encoder(QStringEncoder::Utf16BE, QStringEncoder::Flag::WriteBom);
    return encoder.encode(QString::fromUtf8(utf8));
}

// Writes CONTACTS as the contacts page exports them, in the format of PATH's suffix (".vcf",
// ".csv", ".txt", ".html": the page PATH/N inside the folder PATH, ".pdf"); false when the run
// fails.
bool exportContacts(const QString& path, const QList<pim::_Contact>& contacts)
{
    const QStringList suffixes{"vcf", "csv", "txt", "html", "pdf"};
    RecordingProgressForm dialog;
    // The format number is the suffix's position plus one: vcf 1, csv 2, txt 3, html 4, pdf 5. An
    // unknown suffix gives -1 + 1 = 0.
    ExportToFileThread worker(contacts, int(suffixes.indexOf(QFileInfo(path).suffix())) + 1, path, &dialog);
    return runRecorded(dialog, worker);
}

} // namespace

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
    void chosenLinkIsFollowed();
    void unknownFormats_data();
    void unknownFormats();
    void damagedFilesImportNothing_data();
    void damagedFilesImportNothing();
    void reimportAddsNothing();
    void exportsRoundTrip_data();
    void exportsRoundTrip();
    void filesOfOtherPrograms_data();
    void filesOfOtherPrograms();

private:
    // Returns an empty path when writing fails, so the worker is then given an empty file name.
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_dir.filePath(name);
        return writeAll(path, bytes) ? path : QString();
    }
    // The contacts of a file, read by the worker; empty after a failed run.
    static QList<pim::_Contact> importContacts(const QString& path)
    {
        RecordingProgressForm dialog;
        // A ".vcf" name selects format 1 (vCard), and every other name selects 2 (CSV).
        ImportContactsToLocalThread worker(path, path.endsWith(QLatin1String(".vcf")) ? 1 : 2, &dialog);
        return runRecorded(dialog, worker) ? worker.contacts() : QList<pim::_Contact>();
    }
    // Writes the contacts into the store through the backup worker. Returns whether that run
    // succeeded.
    static bool store(LocalContactsDb& db, const QList<pim::_Contact>& contacts)
    {
        RecordingProgressForm dialog;
        BackupContactsThread worker(&db, contacts, &dialog);
        return runRecorded(dialog, worker);
    }
    static QString counts(const QString& file)
    {
        // The tool separates the two numbers with "|", so section 0 is the contact count and
        // section 1 is the data row count.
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
        // With -json the tool prints one JSON array holding an object for each result row.
        QProcess sqlite;
        sqlite.start(QStringLiteral("sqlite3"),
                     {QStringLiteral("-json"), file,
                      QStringLiteral("select c.full_name,d.type,d.src_id,d.data1,d.data2,d.data3,d.data4,d.data5,"
                                     "d.data6,d.data7,d.data8,d.data9,d.data10,d.data11,d.data12,d.data13,d.data14,"
                                     "hex(d.data15) as photo from data d join contact c on d.contact_id=c._id")});
        // When the tool fails or takes more than 30 s, a single marker line is returned so that
        // the comparison shows it.
        if (!sqlite.waitForFinished(30000) || sqlite.exitCode() != 0)
            return {QStringLiteral("sqlite3 failed")};
        QStringList rows;
        for (const QJsonValue& row : QJsonDocument::fromJson(sqlite.readAllStandardOutput()).array()) {
            // QJsonObject keeps its keys sorted, so the compact text of equal rows is the same
            // whatever the column order.
            QString text = QString::fromUtf8(QJsonDocument(row.toObject()).toJson(QJsonDocument::Compact));
            // In the JSON text a CR LF appears as the four characters \r\n. Replacing them with \n
            // makes a CSV round trip, which carries only LF, compare equal.
            rows << text.replace(QStringLiteral("\\r\\n"), QStringLiteral("\\n"));
        }
        rows.sort();
        return rows;
    }
    // Every data row of a store as "full name|type|column=value|...", as the sqlite3 tool reads
    // them: empty columns left out, the photo as hex, line breaks as LF (a CSV file carries no
    // other), sorted.
    static QStringList storedValues(const QString& file)
    {
        QStringList columns;
        for (int n = 1; n <= 14; ++n)
            columns << QStringLiteral("data%1").arg(n);
        QProcess sqlite;
        sqlite.start(QStringLiteral("sqlite3"), {QStringLiteral("-json"), file,
                                                 QStringLiteral("select c.full_name as name, d.type, d.%1, "
                                                                "hex(d.data15) as photo from data d join contact c "
                                                                "on d.contact_id=c._id")
                                                     .arg(columns.join(QStringLiteral(", d.")))});
        if (!sqlite.waitForFinished(30000) || sqlite.exitCode() != 0)
            return {QStringLiteral("sqlite3 failed")};
        // "photo" is added only after the query, because it is the alias of hex(d.data15) and not
        // a d. column.
        columns << QStringLiteral("photo");
        QStringList rows;
        for (const QJsonValue& value : QJsonDocument::fromJson(sqlite.readAllStandardOutput()).array()) {
            const QJsonObject row = value.toObject();
            // Each line starts with the contact's name and the row's type number.
            QStringList parts{row.value("name").toString(), QString::number(row.value("type").toInt())};
            for (const QString& column : columns) {
                // A column whose value reads as empty text is left out of the line.
                QString text = row.value(column).toString();
                if (!text.isEmpty())
                    parts << column + u'=' + text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
            }
            rows << parts.join(u'|');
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

    // initTestCase loads the English texts and installs them, so the worker's messages compare as
    // the English strings in these tests.
    Translator m_translator;
    // One folder serves every test and row. write() reuses names such as "empty" and "damaged", so
    // each row overwrites the file of the previous row.
    QTemporaryDir m_dir;
};

void TestImportWorker::initTestCase()
{
    QVERIFY(m_translator.loadEnglish());
    QCoreApplication::installTranslator(&m_translator);
}

void TestImportWorker::cleanup()
{
    // cancel() installs a hook that captures its local dialog by reference. Resetting the hook
    // after every test keeps later workers from calling a hook whose dialog no longer exists.
    ImportContactsToLocalThread::itemHookForTest = nullptr;
}

void TestImportWorker::emptyFiles_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("records");
    QTest::addColumn<QString>("report");
    // The length is given explicitly because the bytes contain NULs; the constructor without a
    // length would stop at the first NUL.
    const QByteArray png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    // Every row expects a successful run with no progress reports, a single success report with
    // empty text, and no contacts.
    QTest::newRow("empty vCard file") << 1 << QByteArray() << 0 << "";
    QTest::newRow("vCard file of blank lines") << 1 << QByteArray("\r\n\r\n") << 0 << "";
    QTest::newRow("empty CSV file") << 2 << QByteArray() << 0 << "";
    QTest::newRow("CSV header only") << 2 << QByteArray("First Name,Last Name\r\n") << 0 << "";
    QTest::newRow("CSV header without line break") << 2 << QByteArray("First Name,Last Name") << 0 << "";
    QTest::newRow("an image chosen as vCard") << 1 << png << 0 << "";
    // Bytes with no card in them give zero contacts and a success instead of an error.
    QTest::newRow("a CSV chosen as vCard") << 1 << QByteArray("First Name,Last Name\r\nAda,Lovelace\r\n") << 0 << "";
    QTest::newRow("a UTF-16 CSV chosen as vCard")
        << 1 << utf16Le("First Name,Last Name\r\nAda,Lovelace\r\n") << 0 << "";
}

void TestImportWorker::emptyFiles()
{
    QFETCH(int, format);
    QFETCH(QByteArray, bytes);
    QFETCH(int, records);
    QFETCH(QString, report);
    RecordingProgressForm dialog;
    ImportContactsToLocalThread worker(write(QStringLiteral("empty"), bytes), format, &dialog);
    QVERIFY(runRecorded(dialog, worker));
    // The records column is 0 in every row, so no progress report may be made.
    QCOMPARE(dialog.progress().size(), records);
    QCOMPARE(dialog.texts(Report::Succeed), QStringList{report});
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
    // The second CSV record has only a phone number, just like the second vCard card.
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
    // The percent is the record number times 100, divided by 3 and truncated: 1 gives 33 and 2
    // gives 66. The count in the text includes the nameless record.
    QCOMPARE(progressLines(dialog), (QStringList{"|33|Contacts:1/3", "|66|Contacts:2/3", "|100|Contacts:3/3"}));
    QCOMPARE(dialog.finals().size(), 1);
    // The record without a name is counted above, skipped here, and the report says so.
    QCOMPARE(dialog.texts(Report::Succeed),
             QStringList{"1 of the 3 contacts in the file have no name and were not imported."});
    QCOMPARE(worker.contacts().size(), 2);
    // The imported contacts keep the order of the file.
    QCOMPARE(worker.contacts().at(0).fullName, QStringLiteral("Ingrid Berg"));
    QCOMPARE(worker.contacts().at(1).fullName, QStringLiteral("Tomás Ruiz"));
}

void TestImportWorker::progressOnlyWhenThePercentChanges()
{
    // LF-only line endings are used here; the other CSV tests use CR LF.
    QByteArray csv = "First Name\n";
    for (int i = 1; i <= 1000; ++i)
        csv += "P" + QByteArray::number(i) + '\n';
    RecordingProgressForm dialog;
    ImportContactsToLocalThread worker(write(QStringLiteral("many.csv"), csv), 2, &dialog);
    QVERIFY(runRecorded(dialog, worker));
    const QList<Report> progress = dialog.progress();
    // A report is made only when the truncated percent changes. Records 1 to 9 all give 0, so
    // there is one report at record 1, then one at each tenth record up to 1000. That makes 101
    // reports for percents 0 to 100.
    QCOMPARE(progress.size(), 101);
    QCOMPARE(progress.at(1).text, QStringLiteral("Contacts:10/1000"));
    QCOMPARE(progress.last().percent, 100);
    QCOMPARE(worker.contacts().size(), 1000);
}

void TestImportWorker::cancel()
{
    RecordingProgressForm dialog;
    ImportContactsToLocalThread worker(write(QStringLiteral("four.csv"), "First Name\nA\nB\nC\nD\n"), 2, &dialog);
    // The hook runs on the worker's thread with the number of the record being read.
    // BlockingQueuedConnection waits until the dialog's thread has run cancel, so the cancel is in
    // effect before record 3 is reported.
    ImportContactsToLocalThread::itemHookForTest = [&](int n) {
        if (n == 3)
            QMetaObject::invokeMethod(&dialog, "cancel", Qt::BlockingQueuedConnection);
    };
    QVERIFY(!runRecorded(dialog, worker));
    QCOMPARE(dialog.finals().size(), 0);
    // Only records 1 and 2 were reported before the cancel, and a canceled run makes no final
    // report.
    QCOMPARE(dialog.progress().size(), 2);
}

void TestImportWorker::unreadable_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("error");
    // The error text for a missing file is the system's message for a nonexistent path.
    QTest::newRow("missing vCard") << 1 << "missing.vcf"
                                   << "No such file or directory";
    QTest::newRow("missing CSV") << 2 << "missing.csv"
                                 << "No such file or directory";
    // <file> stands for the path chosen.
    QTest::newRow("a folder as vCard") << 1 << "folder"
                                       << "<file> is not a regular file.";
    QTest::newRow("a folder as CSV") << 2 << "folder"
                                     << "<file> is not a regular file.";
    QTest::newRow("a named pipe as vCard") << 1 << "pipe.vcf"
                                           << "<file> is not a regular file.";
    QTest::newRow("a link to /dev/zero as CSV") << 2 << "zero.csv"
                                                << "<file> is not a regular file.";
    QTest::newRow("a link to a folder as vCard") << 1 << "folder-link.vcf"
                                                 << "<file> is not a regular file.";
}

void TestImportWorker::unreadable()
{
    QFETCH(int, format);
    QFETCH(QString, name);
    QFETCH(QString, error);
    QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("folder")));
    const QString path = m_dir.filePath(name);
    // The folder persists across rows, and mkfifo and link fail on an existing path. So each
    // special file is made only when it is not there yet.
    if (name == QLatin1String("pipe.vcf") && !QFileInfo::exists(path))
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    if (name == QLatin1String("zero.csv") && !QFileInfo(path).isSymLink())
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    if (name == QLatin1String("folder-link.vcf") && !QFileInfo(path).isSymLink())
        QVERIFY(QFile::link(m_dir.filePath(QStringLiteral("folder")), path));
    RecordingProgressForm dialog;
    ImportContactsToLocalThread worker(path, format, &dialog);
    // Refused at once: nothing waits on the pipe, nothing reads the device.
    QVERIFY(!runRecorded(dialog, worker));
    QCOMPARE(dialog.errorTexts(), QStringList{error.replace(QLatin1String("<file>"), path)});
    // A refused file gives one final report with one error text, and no contacts.
    QCOMPARE(dialog.finals().size(), 1);
    QCOMPARE(worker.contacts().size(), 0);
}

void TestImportWorker::chosenLinkIsFollowed()
{
    // The user chose the link: the file it names is read.
    const QString target =
        write(QStringLiteral("linked.vcf"), "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Berg;Ingrid;;;\r\nEND:VCARD\r\n");
    const QString path = m_dir.filePath(QStringLiteral("chosen-link.vcf"));
    // The link's target is a regular file. This run succeeds, while the links to /dev/zero and to
    // a folder in unreadable() are refused.
    QVERIFY(QFile::link(target, path));
    RecordingProgressForm dialog;
    ImportContactsToLocalThread worker(path, 1, &dialog);
    QVERIFY(runRecorded(dialog, worker));
    QCOMPARE(worker.contacts().size(), 1);
    QCOMPARE(worker.contacts().first().fullName, QStringLiteral("Ingrid Berg"));
}

void TestImportWorker::unknownFormats_data()
{
    QTest::addColumn<int>("format");
    // Only the format numbers 1 and 2 are accepted; 0 and 3 fall on each side of them.
    QTest::newRow("0") << 0;
    QTest::newRow("3") << 3;
}

void TestImportWorker::unknownFormats()
{
    QFETCH(int, format);
    RecordingProgressForm dialog;
    ImportContactsToLocalThread worker(write(QStringLiteral("any.csv"), "First Name\nA\n"), format, &dialog);
    QVERIFY(!runRecorded(dialog, worker));
    // An unknown format fails with a single error whose text is empty.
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
    // The '!' is not a Base64 character.
    QTest::newRow("malformed BASE64") << 1 << good + "BEGIN:VCARD\r\nPHOTO;ENCODING=B:QU!D\r\nEND:VCARD\r\n"
                                      << "vCard line 6: malformed BASE64 value.";
    // "QUJDQ" has 5 characters, which is not a multiple of 4.
    QTest::newRow("truncated BASE64") << 1 << good + "BEGIN:VCARD\r\nPHOTO;ENCODING=B:QUJDQ\r\nEND:VCARD\r\n"
                                      << "vCard line 6: truncated BASE64 value.";
    QTest::newRow("quoted parameter value never closed")
        << 1 << good + "BEGIN:VCARD\r\nVERSION:4.0\r\nTEL;TYPE=\"cell:+1 555 0100\r\nEND:VCARD\r\n"
        << "vCard line 7: quoted parameter value never closed.";
    QTest::newRow("2.1 BASE64 truncated on a line of its own")
        << 1 << good + "BEGIN:VCARD\r\nVERSION:2.1\r\nPHOTO;ENCODING=BASE64:QUJD\r\nQ\r\n\r\nEND:VCARD\r\n"
        << "vCard line 8: truncated BASE64 value.";
    QTest::newRow("card left open") << 1 << good + "\r\nBEGIN:VCARD\r\nN:Ruiz;Tomás\r\n"
                                    << "vCard line 6: the card that begins here never ends.";
    QTest::newRow("only card left open") << 1 << QByteArray("BEGIN:VCARD\r\nN:Ruiz;Tomás")
                                         << "vCard line 1: the card that begins here never ends.";
    // A file in which no title is known is no contact table (another program's table, a picture).
    QTest::newRow("CSV without a known column")
        << 2 << QByteArray("Name,Phone,E-mail,Comment\r\nAda Lovelace,+44 20 7946 0000,ada@example.org,\r\n")
        << "No known column was found in the CSV file. Its first column titles are \"Name\", \"Phone\", \"E-mail\".";
    QTest::newRow("an image chosen as CSV")
        << 2 << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)
        << QString::fromUtf8("No known column was found in the CSV file. Its first column titles are \"‰PNG\".");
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
    // A valid first card does not save the file: a damaged file fails as a whole.
    QVERIFY(!runRecorded(dialog, worker));
    QCOMPARE(dialog.errorTexts(), QStringList{error});
    QCOMPARE(dialog.finals().size(), 1);
    // The damage is found before any record is reported.
    QCOMPARE(dialog.progress().size(), 0);
    QCOMPARE(worker.contacts().size(), 0);
}

void TestImportWorker::reimportAddsNothing()
{
    const QString set = m_dir.filePath(QStringLiteral("set"));
    QString error;
    // The script writes the set of import files (including vobject30.vcf and own.csv) into the
    // folder "set". Any error text fails the test.
    run(QStringLiteral(HC_PYTHON),
        {QStringLiteral(HC_SOURCE_DIR "/tools/sampledata/contactfiles.py"), QStringLiteral("--import-set"), set},
        &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QString file = m_dir.filePath(QStringLiteral("contacts.db"));
    // The store uses the local combine rule, which decides whether an incoming contact matches a
    // stored one.
    LocalContactsDb db(file, QSharedPointer<AbsContactCombineRule>(new LocalDbCombineRule));

    const QStringList inputs{set + QStringLiteral("/vobject30.vcf"), set + QStringLiteral("/own.csv")};
    for (const QString& input : inputs) {
        const QList<pim::_Contact> contacts = importContacts(input);
        QVERIFY(!contacts.isEmpty());
        QVERIFY(store(db, contacts));
    }
    // The counts after the first import of both files; every later import must leave them as they
    // are.
    const QString first = counts(file);
    // Six cards and eight named rows of partly the same people.
    QCOMPARE(first.section(u'|', 0, 0), QStringLiteral("9"));

    // The same files again, then the store's own exports: nothing new.
    for (const QString& input : inputs) {
        QVERIFY(store(db, importContacts(input)));
        QCOMPARE(counts(file), first);
    }
    // The full dump is taken after the repeated imports; from here on, the store itself must not
    // change.
    const QStringList before = dump(file);
    const QList<pim::_Contact> stored = db.getContacts();
    const QString vcf = m_dir.filePath(QStringLiteral("stored.vcf"));
    VCardExport vcardExport(vcf);
    vcardExport.begin();
    for (const pim::_Contact& c : stored)
        vcardExport.exportItem(c);
    vcardExport.end();
    const QString csv = m_dir.filePath(QStringLiteral("stored.csv"));
    // The CSV exporter is given the whole stored list as well as each item.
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
        // Every exported contact is read back, including the company card whose name has no parts.
        QCOMPARE(contacts.size(), stored.size());
        QVERIFY(store(db, contacts));
        // The dump is compared line by line, so any changed row or value fails.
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
        // The postal code is always "0150". data1 is built with the program's own
        // postalAddressText from these parts, so it matches what an import would compute.
        pim::_Entity r = row({{"data4", street}, {"data7", city}, {"data9", "0150"}, {"data2", code}});
        r.values.insert(QStringLiteral("data1"), pim::postalAddressText(r));
        return Row{pim::ENTITY_POSTAL, r.values};
    };
    const auto date = [](const QVariant& day, int code) {
        return Row{pim::ENTITY_EVENT, {{"data1", day}, {"data2", code}}};
    };
    // Several values of one label, two notes, company cards, year-less, leap-day and
    // no-local-midnight dates, CR LF in a note and a street.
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
             {pim::ENTITY_NOTE, {{"data1", "A second note"}}},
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
    // The card names its company only in FN and ORG, and it must give exactly one organization
    // row.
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
    // Dates are stored as ISO text at midnight with no zone, and the leap day stays as 29
    // February.
    QVERIFY(text.contains(QLatin1String("'1988-02-29T00:00:00'")));
    QVERIFY(text.contains(QLatin1String("'1999-10-03T00:00:00'")));

    const QList<pim::_Contact> stored = db.getContacts();
    // The store keeps each original as a contact of its own; none are merged.
    QCOMPARE(stored.size(), originals.size());
    const QString exported = m_dir.filePath(QStringLiteral("exported.") + suffix);
    QVERIFY(exportContacts(exported, stored));

    // Python's own readers take every contact of the file.
    QString error;
    const QString read = run(
        QStringLiteral(HC_PYTHON),
        {QStringLiteral(HC_SOURCE_DIR "/tests/exchange/check_exports.py"), QStringLiteral("count"), exported}, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // The count that the Python readers print must equal the number of stored contacts.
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
        // The script's csvpick mode reads this JSON file of columns and expected rows; any error
        // text fails.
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
    // Every exported contact is read back.
    QCOMPARE(back.size(), stored.size());
    const QString fresh = m_dir.filePath(QStringLiteral("fresh-%1.db").arg(suffix));
    LocalContactsDb freshDb(fresh, QSharedPointer<AbsContactCombineRule>(new LocalDbCombineRule));
    QVERIFY(store(freshDb, back));
    // The fresh store must hold the same data rows as the original, apart from ids and row order.
    QCOMPARE(storedRows(fresh), storedRows(original));

    // Into the store it came from: nothing added, nothing changed.
    QVERIFY(store(db, back));
    // Storing the re-read contacts into their own store must leave its dump unchanged.
    QCOMPARE(dump(original), before);
}

void TestImportWorker::filesOfOtherPrograms_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("report");
    QTest::addColumn<QString>("suffix"); // of the file: "vcf" or "csv"

    // Empty PHOTO values give no photo rows. By the expected rows, phone type 3 takes data2 = 2
    // for CELL and 1 for HOME.
    QTest::newRow("empty PHOTO lines are no photo")
        << QByteArray("BEGIN:VCARD\r\nVERSION:2.1\r\nN:Okafor;Chidi;;;\r\nFN:Chidi Okafor\r\n"
                      "TEL;CELL:+234 803 555 0147\r\nPHOTO:\r\nEND:VCARD\r\n"
                      "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Lindqvist;Maja;;;\r\nPHOTO;ENCODING=BASE64;TYPE=JPEG:\r\n"
                      "TEL;HOME;VOICE:+46 8 555 012 34\r\nEND:VCARD\r\n")
        << QStringList{"Chidi Okafor|1|data1=Chidi Okafor|data2=Chidi|data3=Okafor",
                       "Chidi Okafor|3|data1=+234 803 555 0147|data2=2",
                       "Maja Lindqvist|1|data1=Maja Lindqvist|data2=Maja|data3=Lindqvist",
                       "Maja Lindqvist|3|data1=+46 8 555 012 34|data2=1"}
        << ""
        << "vcf";
    // "\," in the NOTE value reads as a plain comma.
    const QByteArray zoe = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Núñez;Zoë;;;\r\nFN:Zoë Núñez\r\n"
                           "TEL;TYPE=CELL:+34 612 55 50 19\r\nNOTE:Café con leche\\, sin azúcar\r\nEND:VCARD\r\n";
    const QStringList zoeRows{QString::fromUtf8("Zoë Núñez|1|data1=Zoë Núñez|data2=Zoë|data3=Núñez"),
                              QString::fromUtf8("Zoë Núñez|3|data1=+34 612 55 50 19|data2=2"),
                              QString::fromUtf8("Zoë Núñez|9|data1=Café con leche, sin azúcar")};
    QTest::newRow("UTF-16 little endian") << utf16Le(zoe) << zoeRows << ""
                                          << "vcf";
    QTest::newRow("UTF-16 big endian") << utf16Be(zoe) << zoeRows << ""
                                       << "vcf";
    // The colons inside the quoted GEO and X-A values do not end the parameters. The address parts
    // map to data4 (street), data7 (city), data9 (postal code) and data10 (country). data1 joins
    // them as "street\ncity, code\ncountry".
    QTest::newRow("quoted parameter values")
        << QByteArray("BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Sherlock Holmes\r\nN:Holmes;Sherlock;;;\r\n"
                      "ADR;GEO=\"geo:51.5,-0.12\";TYPE=home:;;221B Baker Street;London;;NW1;United Kingdom\r\n"
                      "NOTE;X-A=\"a:b\";X-B=c:hello\r\nEND:VCARD\r\n")
        << QStringList{"Sherlock Holmes|1|data1=Sherlock Holmes|data2=Sherlock|data3=Holmes",
                       "Sherlock Holmes|12|data1=221B Baker Street\nLondon, NW1\nUnited Kingdom|data2=1|"
                       "data4=221B Baker Street|data7=London|data9=NW1|data10=United Kingdom",
                       "Sherlock Holmes|9|data1=hello"}
        << ""
        << "vcf";
    // Folded inside "ü" of "Müller" and "ä" of "Bäckerei".
    QTest::newRow("3.0 card with VERSION last")
        << QByteArray("BEGIN:VCARD\r\nN:M\xc3\r\n \xbcller;J\xc3\xbcrgen;;;\r\nFN:J\xc3\xbcrgen M\xc3\xbcller\r\n"
                      "ORG:B\xc3\r\n \xa4"
                      "ckerei Sch\xc3\xa4"
                      "fer\r\nNOTE:Lives in German\r\n y since 2009\r\nVERSION:3.0\r\nEND:VCARD\r\n")
        << QStringList{QString::fromUtf8("Jürgen Müller|1|data1=Jürgen Müller|data2=Jürgen|data3=Müller"),
                       QString::fromUtf8("Jürgen Müller|10|data1=Bäckerei Schäfer"),
                       QString::fromUtf8("Jürgen Müller|9|data1=Lives in Germany since 2009")}
        << ""
        << "vcf";
    // The ADR line ends with a backslash, so the next line continues the street, which becomes
    // "Flat 2\n14 Elm Road". The line "in Kyoto" has no colon and is dropped from the note.
    QTest::newRow("lines without a colon")
        << QByteArray("BEGIN:VCARD\r\nVERSION:2.1\r\nN:Sato;Haruki;;;\r\nTEL;CELL:+81 90 5555 0123\r\n"
                      "ADR;HOME:;;Flat 2\\\r\n14 Elm Road;Leeds;;LS1 4AB;United Kingdom\r\nBDAY:1979-05-03\r\n"
                      "NOTE:Met at the conference\r\nin Kyoto\r\nEMAIL;INTERNET:haruki.sato@example.jp\r\n"
                      "END:VCARD\r\n")
        << QStringList{"Haruki Sato|1|data1=Haruki Sato|data2=Haruki|data3=Sato",
                       "Haruki Sato|12|data1=Flat 2\n14 Elm Road\nLeeds, LS1 4AB\nUnited Kingdom|data2=1|"
                       "data4=Flat 2\n14 Elm Road|data7=Leeds|data9=LS1 4AB|data10=United Kingdom",
                       "Haruki Sato|3|data1=+81 90 5555 0123|data2=2",
                       "Haruki Sato|4|data1=haruki.sato@example.jp|data2=1",
                       "Haruki Sato|6|data1=1979-05-03T00:00:00|data2=3",
                       "Haruki Sato|9|data1=Met at the conference"}
        << ""
        << "vcf";
    const QByteArray jpeg = picture("JPEG");
    // The blank line after the Base64 lines ends the photo value, and the TEL line is read as a
    // property again.
    QTest::newRow("2.1 BASE64 photo without indentation")
        << "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Novak;Petra;;;\r\nPHOTO;ENCODING=BASE64;TYPE=JPEG:" +
               unindentedBase64(jpeg) + "\r\n\r\nTEL;CELL:+420 601 555 012\r\nEND:VCARD\r\n"
        << QStringList{"Petra Novak|1|data1=Petra Novak|data2=Petra|data3=Novak", photoRow("Petra Novak", jpeg),
                       "Petra Novak|3|data1=+420 601 555 012|data2=2"}
        << ""
        << "vcf";
    const QByteArray png = picture("PNG");
    // Photos given as http links produce no photo row. Only the data: URI with Base64 content
    // yields a stored picture.
    QTest::newRow("photos as links")
        << "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Amara Diallo\r\nN:Diallo;Amara;;;\r\n"
           "PHOTO;MEDIATYPE=image/jpeg:https://photos.example.com/amara.jpg\r\nEND:VCARD\r\n"
           "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Kowalski;Jan;;;\r\nPHOTO;VALUE=uri:https://www.example.org/jan/"
           "avatar.png\r\n"
           "END:VCARD\r\nBEGIN:VCARD\r\nVERSION:4.0\r\nN:Rossi;Giulia;;;\r\nPHOTO:data:image/png;base64," +
               png.toBase64() + "\r\nEND:VCARD\r\n"
        << QStringList{"Amara Diallo|1|data1=Amara Diallo|data2=Amara|data3=Diallo",
                       "Giulia Rossi|1|data1=Giulia Rossi|data2=Giulia|data3=Rossi", photoRow("Giulia Rossi", png),
                       "Jan Kowalski|1|data1=Jan Kowalski|data2=Jan|data3=Kowalski"}
        << ""
        << "vcf";
    // The "tel:" prefix is removed. The quoted "voice,home" gives data2 = 1, and cell gives 2.
    QTest::newRow("numbers as tel links")
        << QByteArray("BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Grace Kim\r\nN:Kim;Grace;;;\r\n"
                      "TEL;VALUE=uri;TYPE=\"voice,home\":tel:+1-555-555-0100\r\n"
                      "TEL;VALUE=uri;TYPE=cell:tel:+1-555-555-0199\r\nEND:VCARD\r\n")
        << QStringList{"Grace Kim|1|data1=Grace Kim|data2=Grace|data3=Kim", "Grace Kim|3|data1=+1-555-555-0100|data2=1",
                       "Grace Kim|3|data1=+1-555-555-0199|data2=2"}
        << ""
        << "vcf";
    // The PO box and the extended address come before the street in data4. "\n" escapes become
    // line breaks, and the region CA goes to data8.
    QTest::newRow("post office box and extended address")
        << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Appleseed;John;;;\r\nFN:John Appleseed\r\n"
                      "ADR;TYPE=WORK:PO Box 1234;Suite 400;1 Infinite Loop;Cupertino;CA;95014;USA\r\n"
                      "ADR;TYPE=HOME:;Crescent moon drive\\n555-asd\\nNowhere;;;;;\r\nEND:VCARD\r\n")
        << QStringList{"John Appleseed|1|data1=John Appleseed|data2=John|data3=Appleseed",
                       "John Appleseed|12|data1=Crescent moon drive\n555-asd\nNowhere|data2=1|"
                       "data4=Crescent moon drive\n555-asd\nNowhere",
                       "John Appleseed|12|data1=PO Box 1234\nSuite 400\n1 Infinite Loop\nCupertino, CA 95014\nUSA|"
                       "data2=2|data4=PO Box 1234\nSuite 400\n1 Infinite Loop|data7=Cupertino|data8=CA|data9=95014|"
                       "data10=USA"}
        << ""
        << "vcf";
    // Two NOTE lines give one note row, with their texts joined by LF; "\;" reads as ";".
    QTest::newRow("two notes")
        << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Haddad;Leila;;;\r\nFN:Leila Haddad\r\n"
                      "NOTE:Prefers e-mail.\r\nNOTE:Allergic to peanuts\\; carries an EpiPen.\r\nEND:VCARD\r\n")
        << QStringList{"Leila Haddad|1|data1=Leila Haddad|data2=Leila|data3=Haddad",
                       "Leila Haddad|9|data1=Prefers e-mail.\nAllergic to peanuts; carries an EpiPen."}
        << ""
        << "vcf";
    // A card with only ORG takes the company as its full name, with no name parts, and keeps an
    // organization row. TYPE=WORK,VOICE gives phone type 3. The card with no name is dropped, and
    // the report counts it.
    QTest::newRow("company card without N or FN, and a card without a name")
        << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nORG:Nordlys Bakeri AS;\r\nTEL;TYPE=WORK,VOICE:+47 22 55 50 10\r\n"
                      "EMAIL;TYPE=INTERNET:post@nordlys.example\r\nEND:VCARD\r\n"
                      "BEGIN:VCARD\r\nVERSION:3.0\r\nTEL;TYPE=CELL:+47 900 55 501\r\nEND:VCARD\r\n")
        << QStringList{"Nordlys Bakeri AS|1|data1=Nordlys Bakeri AS", "Nordlys Bakeri AS|10|data1=Nordlys Bakeri AS",
                       "Nordlys Bakeri AS|3|data1=+47 22 55 50 10|data2=3",
                       "Nordlys Bakeri AS|4|data1=post@nordlys.example|data2=1"}
        << "1 of the 2 contacts in the file have no name and were not imported."
        << "vcf";
    // The day as written in every zone: no shift by the time or its zone.
    QTest::newRow("basic ISO 8601 dates")
        << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Dawson;Frank;;;\r\nBDAY:19531015T231000Z\r\n"
                      "X-EVENT;TYPE=anniversary:19870927T083000-0600\r\nEND:VCARD\r\n"
                      "BEGIN:VCARD\r\nVERSION:4.0\r\nN:Stevenson;Tim;;;\r\nBDAY:--0315\r\n"
                      "X-EVENT;TYPE=other:19991003T000000\r\nEND:VCARD\r\n")
        << QStringList{"Frank Dawson|1|data1=Frank Dawson|data2=Frank|data3=Dawson",
                       "Frank Dawson|6|data1=1953-10-15T23:10:00Z|data2=3",
                       "Frank Dawson|6|data1=1987-09-27T08:30:00-06:00|data2=1",
                       "Tim Stevenson|1|data1=Tim Stevenson|data2=Tim|data3=Stevenson",
                       "Tim Stevenson|6|data1=1604-03-15T00:00:00|data2=3",
                       "Tim Stevenson|6|data1=1999-10-03T00:00:00|data2=0"}
        << ""
        << "vcf";
    // A phone's export writes a blank property for each unused slot, a mail program empty tel and
    // org lines; the CSV file of the same people leaves fields empty.
    const QStringList blankRows{"Ama Mensah|1|data1=Ama Mensah|data2=Ama|data3=Mensah",
                                "Ama Mensah|3|data1=+233 24 555 0182|data2=2",
                                "Ama Mensah|4|data1=ama.mensah@example.com|data2=1",
                                "Ken Ito|1|data1=Ken Ito|data2=Ken|data3=Ito",
                                "Ken Ito|3|data1=+81 3 5555 0101|data2=1",
                                "Ken Ito|4|data1=ken.ito@example.jp|data2=1"};
    // The second card is written in lower case and must read like the upper-case one. Empty TEL,
    // EMAIL, URL and ORG values add no rows.
    QTest::newRow("blank values")
        << QByteArray("BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=UTF-8:Mensah;Ama;;;\r\nFN;CHARSET=UTF-8:Ama Mensah\r\n"
                      "TEL;CELL:\r\nTEL;CELL:+233 24 555 0182\r\nEMAIL;INTERNET;CHARSET=UTF-8:\r\n"
                      "EMAIL;INTERNET;CHARSET=UTF-8:\r\nEMAIL;INTERNET;CHARSET=UTF-8:ama.mensah@example.com\r\n"
                      "URL:\r\nORG:\r\nEND:VCARD\r\n"
                      "begin:vcard\r\nversion:3.0\r\nn:Ito;Ken;;;\r\nfn:Ken Ito\r\ntel;work:\r\n"
                      "tel;home:+81 3 5555 0101\r\norg:\r\nemail;type=internet:ken.ito@example.jp\r\nend:vcard\r\n")
        << blankRows << ""
        << "vcf";
    // Quoted empty fields ("") count as blank, just like unquoted ones, so both files give
    // blankRows.
    QTest::newRow("blank fields of a CSV file")
        << QByteArray("First Name,Last Name,Mobile Phone,Home Phone,E-mail Address,Web Page,Company\r\n"
                      "Ama,Mensah,+233 24 555 0182,,ama.mensah@example.com,,\r\n"
                      "Ken,Ito,\"\",+81 3 5555 0101,ken.ito@example.jp,\"\",\r\n")
        << blankRows << ""
        << "csv";
    // Phones break quoted-printable lines inside an escape: "==" before "D0" and "=F=" before "0".
    QTest::newRow("escapes split by soft line breaks")
        << QByteArray("BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:Petrova;"
                      "=D0=92=D0=B5=D1=80==\r\nD0=B0;;;\r\nTEL;CELL:+7 912 555 01 23\r\nEND:VCARD\r\n"
                      "BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=WINDOWS-1251;ENCODING=QUOTED-PRINTABLE:"
                      "=C8=E2=E0=ED=EE=E2;=CF=E5=F2=F=\r\n0\r\nNOTE;CHARSET=WINDOWS-1251;ENCODING=QUOTED-PRINTABLE:"
                      "=C7=E2=EE=ED=E8=F2=FC =EF=EE=F1=EB=E5 18==\r\n3A00\r\nEND:VCARD\r\n")
        << QStringList{QString::fromUtf8("Вера Petrova|1|data1=Вера Petrova|data2=Вера|data3=Petrova"),
                       QString::fromUtf8("Вера Petrova|3|data1=+7 912 555 01 23|data2=2"),
                       QString::fromUtf8("Петр Иванов|1|data1=Петр Иванов|data2=Петр|data3=Иванов"),
                       QString::fromUtf8("Петр Иванов|9|data1=Звонить после 18:00")}
        << ""
        << "vcf";
    // The same person from a mail program's CSV export in UTF-16 with its byte-order mark.
    const QByteArray zoeCsv = "First Name,Last Name,Mobile Phone,Notes\r\n"
                              "Zoë,Núñez,+34 612 55 50 19,\"Café con leche, sin azúcar\"\r\n";
    QTest::newRow("UTF-16 little endian CSV") << utf16Le(zoeCsv) << zoeRows << ""
                                              << "csv";
    QTest::newRow("UTF-16 big endian CSV") << utf16Be(zoeCsv) << zoeRows << ""
                                           << "csv";
}

void TestImportWorker::filesOfOtherPrograms()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, rows);
    QFETCH(QString, report);
    QFETCH(QString, suffix);
    // Each row gets a folder of its own, so its store starts empty; m_dir is shared by every row.
    QTemporaryDir dir;
    RecordingProgressForm dialog;
    ImportContactsToLocalThread worker(write(QStringLiteral("other.") + suffix, bytes),
                                       suffix == QLatin1String("vcf") ? 1 : 2, &dialog);
    QVERIFY(runRecorded(dialog, worker));
    QCOMPARE(dialog.texts(Report::Succeed), QStringList{report});
    const QString file = dir.filePath(QStringLiteral("contacts.db"));
    LocalContactsDb db(file, QSharedPointer<AbsContactCombineRule>(new LocalDbCombineRule));
    QVERIFY(store(db, worker.contacts()));
    // The expected rows are sorted, because storedValues sorts its lines.
    rows.sort();
    QCOMPARE(storedValues(file), rows);

    // The program's own exports carry every value: into a fresh store they give the same rows (a
    // CSV file carries no photo), into the store itself they change nothing.
    const QStringList before = dump(file);
    const QList<pim::_Contact> stored = db.getContacts();
    for (const QString& format : {QStringLiteral("vcf"), QStringLiteral("csv")}) {
        const QString exported = dir.filePath(QStringLiteral("exported.") + format);
        QVERIFY(exportContacts(exported, stored));
        const QList<pim::_Contact> back = importContacts(exported);
        const QString fresh = dir.filePath(QStringLiteral("fresh-%1.db").arg(format));
        LocalContactsDb freshDb(fresh, QSharedPointer<AbsContactCombineRule>(new LocalDbCombineRule));
        QVERIFY(store(freshDb, back));
        QStringList carried = rows;
        // Section 1 of each line is the type number. Rows of type 2, the photos, are removed,
        // because a CSV file carries no photo.
        if (format == QLatin1String("csv"))
            carried.removeIf([](const QString& row) { return row.section(u'|', 1, 1) == QLatin1String("2"); });
        QCOMPARE(storedValues(fresh), carried);
        QVERIFY(store(db, back));
        QCOMPARE(dump(file), before);
    }
    // The text, HTML and PDF exports show every contact, none with a label that has nothing after
    // it (read by Python and poppler).
    QString error;
    for (const QString& format : {QStringLiteral("txt"), QStringLiteral("html")}) {
        const QString exported = dir.filePath(QStringLiteral("shown.") + format);
        QVERIFY(exportContacts(exported, stored));
        // The HTML export is a folder named after the path, holding a page of the same name.
        const QString page = format == QLatin1String("html") ? exported + QStringLiteral("/shown.html") : exported;
        const QString shown = run(
            QStringLiteral(HC_PYTHON),
            {QStringLiteral(HC_SOURCE_DIR "/tests/exchange/check_exports.py"), QStringLiteral("shown"), page}, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // The checking script must count every contact on the page.
        QCOMPARE(shown.trimmed(), QString::number(stored.size()));
    }
    const QString pdf = dir.filePath(QStringLiteral("shown.pdf"));
    QVERIFY(exportContacts(pdf, stored));
    const QString info = run(QStringLiteral("pdfinfo"), {pdf}, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // The MultilineOption anchors match a whole output line, so the PDF must have exactly one
    // page.
    QVERIFY2(info.contains(QRegularExpression(QStringLiteral("^Pages: +1$"), QRegularExpression::MultilineOption)),
             qPrintable(info));
}

QTEST_MAIN(TestImportWorker)
#include "tst_importworker.moc"
