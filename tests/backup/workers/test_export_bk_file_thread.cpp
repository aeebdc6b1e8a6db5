// ExportBKFileThread and the byte progress over generated backups: whole folders, cleaned file
// names, per-file and per-byte progress, missing files, cancel, failures and hostile names.
#include "BackupFixture.h"
#include "BackupManifest.h"
#include "ByteProgress.h"
#include "ExportBKFileThread.h"
#include "OpenGate.h"
#include "WorkerTestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace backupfixture;
using namespace workertest;

// Each test generates its own backup from a small source tree, runs the export worker under a
// recording dialog, and then compares the written tree, the counters and the recorded reports.
class TestExportBKFileThread : public QObject
{
    Q_OBJECT

private:
    // Holds every source, backup and output folder, and is removed with the test object.
    QTemporaryDir m_tmp;
    QString m_source;
    int m_serial = 0;

    // The serial gives each call its own path, so data rows and tests never share a folder.
    QString fresh(const QString& what) { return m_tmp.filePath(QStringLiteral("%1-%2").arg(what).arg(++m_serial)); }

    // EXPECTED receives the generator's listing even when generation fails.
    std::unique_ptr<BackupManifest> backupOf(const QString& source, bool encrypted, QJsonObject* expected = nullptr,
                                             const QStringList& extra = {})
    {
        QString error;
        const QString dir = fresh(QStringLiteral("backup"));
        const QJsonObject listing = generateBackup(source, dir, encrypted, &error, extra);
        if (!error.isEmpty())
            qWarning("%s", qPrintable(error));
        if (expected)
            *expected = listing;
        // A failed generation prints its output and returns null, so the caller's QVERIFY(backup)
        // stops the test.
        return error.isEmpty() ? openBackup(dir, encrypted) : nullptr;
    }

    static QList<Report> byteReports(const RecordingProgressForm& dialog)
    {
        // Accepts only the byte posts, such as "1,205KB / 1,234,567KB"; the digit class admits the
        // grouping marks of any locale.
        static const QRegularExpression kb(QStringLiteral("^[0-9.,\\s]+KB / [0-9.,\\s]+KB$"));
        QList<Report> out;
        for (const Report& report : dialog.progress()) {
            if (kb.match(report.text).hasMatch())
                out.append(report);
        }
        return out;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        installEnglish();
        m_source = m_tmp.filePath(QStringLiteral("source"));
        // The tree holds empty folders, a zero-byte file, names containing ':' and '?', and a name
        // made only of '?', which covers each cleaning and skipping case.
        writeTree(m_source, {{QStringLiteral("HomeDomain/Library/SMS/sms.db"), QByteArray("messages\n")},
                             {QStringLiteral("HomeDomain/Library/SMS/Empty/"), QByteArray()},
                             {QStringLiteral("HomeDomain/Library/SMS/Attachments/0a/photo.jpg"), QByteArray(3000, 'p')},
                             {QStringLiteral("HomeDomain/Library/SMS/Attachments/0a/empty.dat"), QByteArray()},
                             {QStringLiteral("HomeDomain/Library/SMS/Attachments/0b/Deeper/"), QByteArray()},
                             {QStringLiteral("HomeDomain/Library/Voicemail/a:b?c.amr"), QByteArray("#!AMR\nabc")},
                             {QStringLiteral("HomeDomain/Library/Voicemail/Odd:Folder?/1.amr"), QByteArray("#!AMR\n1")},
                             {QStringLiteral("HomeDomain/Library/Voicemail/???"), QByteArray("#!AMR\nnameless")},
                             {QStringLiteral("HomeDomain/Library/Voicemail/2.amr"), QByteArray("#!AMR\n2")}});
    }

    void folderEntry_data()
    {
        QTest::addColumn<bool>("encrypted");
        QTest::newRow("plain") << false;
        QTest::newRow("encrypted") << true;
    }

    void folderEntry()
    {
        QFETCH(bool, encrypted);
        QJsonObject expected;
        auto backup = backupOf(m_source, encrypted, &expected);
        QVERIFY(backup);
        const QString out = fresh(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(out));
        // findNode returns a const node, but the worker takes mutable ones.
        _ManifestNode* sms = const_cast<_ManifestNode*>(findNode(&backup->root, QStringLiteral("Library/SMS")));
        RecordingProgressForm dialog;
        ExportBKFileThread worker(backup.get(), {sms}, QDir(out), &dialog);
        QVERIFY(run(dialog, worker));
        QCOMPARE(dialog.finals().size(), 1);
        QCOMPARE(dialog.finals().first().kind, Report::Succeed);
        // The selected node's name becomes the top folder, and the empty folders "Empty" and
        // "0b/Deeper" are recreated too.
        QCOMPARE(listTree(out),
                 QStringList({QStringLiteral("SMS/"), QStringLiteral("SMS/Attachments/"),
                              QStringLiteral("SMS/Attachments/0a/"), QStringLiteral("SMS/Attachments/0a/empty.dat"),
                              QStringLiteral("SMS/Attachments/0a/photo.jpg"), QStringLiteral("SMS/Attachments/0b/"),
                              QStringLiteral("SMS/Attachments/0b/Deeper/"), QStringLiteral("SMS/Empty/"),
                              QStringLiteral("SMS/sms.db")}));
        for (const QJsonObject& record : expectedFiles(expected, QStringLiteral("Library/SMS/"))) {
            const QByteArray copy =
                readFile(out + QStringLiteral("/SMS/") + record.value(QStringLiteral("path")).toString().mid(12));
            QCOMPARE(copy.size(), record.value(QStringLiteral("size")).toInt());
            QCOMPARE(sha1Hex(copy), record.value(QStringLiteral("sha1")).toString().toLatin1());
        }
        // Folders are not counted: sms.db, photo.jpg and empty.dat make three.
        QCOMPARE(worker.totalFiles(), 3);
        QCOMPARE(worker.copiedFiles(), 3);
    }

    void namesProgressAndMissingFiles()
    {
        auto backup = backupOf(m_source, false);
        QVERIFY(backup);
        _ManifestNode* voicemail =
            const_cast<_ManifestNode*>(findNode(&backup->root, QStringLiteral("Library/Voicemail")));
        QVERIFY(voicemail);
        QCOMPARE(voicemail->children.size(), 4);
        // "2.amr" is missing from the backup folder: counted, not copied.
        QVERIFY(QFile::remove(backup->dir.filePath(findNode(voicemail, QStringLiteral("2.amr"))->record.fileId())));
        const QString out = fresh(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(out));
        RecordingProgressForm dialog;
        ExportBKFileThread worker(backup.get(), voicemail->children, QDir(out), &dialog);
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^Skipped the backup entry \"\\?\\?\\?\" in ")));
        QVERIFY(run(dialog, worker));
        // ':' and '?' are removed from the file name "a:b?c.amr", while the folder keeps
        // "Odd:Folder?" as it is.
        QCOMPARE(listTree(out), QStringList({QStringLiteral("Odd:Folder?/"), QStringLiteral("Odd:Folder?/1.amr"),
                                             QStringLiteral("abc.amr")}));
        // The missing and the skipped entries still count as processed, so only copiedFiles drops,
        // to 2.
        QCOMPARE(worker.totalFiles(), 4);
        QCOMPARE(worker.processedFiles(), 4);
        QCOMPARE(worker.copiedFiles(), 2);

        QStringList files;
        for (const Report& report : dialog.progress()) {
            if (!report.status.isEmpty())
                files << QStringLiteral("%1|%2|%3").arg(report.status).arg(report.percent).arg(report.text);
        }
        // Tree order: "2.amr", "???", the folder "Odd:Folder?" with "1.amr", "a:b?c.amr".
        const QString copying = QStringLiteral("Copying file %1 now. Please wait.|%2|Files:%3/4");
        // Percent is processed files over the total, 1/4 = 25 up to 4/4 = 100, while the "Files"
        // text shows the count before the current file, 0 to 3.
        QCOMPARE(files, QStringList({copying.arg(QStringLiteral("2.amr")).arg(25).arg(0),
                                     copying.arg(QStringLiteral("???")).arg(50).arg(1),
                                     copying.arg(QStringLiteral("1.amr")).arg(75).arg(2),
                                     copying.arg(QStringLiteral("a:b?c.amr")).arg(100).arg(3)}));
    }

    void emptyListAndUnwritableTarget()
    {
        auto backup = backupOf(m_source, false);
        QVERIFY(backup);
        RecordingProgressForm empty;
        // The target folder is never created, and an empty list must not need it.
        ExportBKFileThread none(backup.get(), {}, QDir(fresh(QStringLiteral("out"))), &empty);
        QVERIFY(run(empty, none));
        // With nothing to copy, the only report is the final success.
        QCOMPARE(empty.reports.size(), 1);
        QCOMPARE(empty.reports.first().kind, Report::Succeed);
        QCOMPARE(none.copiedFiles(), 0);

        // The chosen "folder" is a file: the error names the system's reason.
        const QString notAFolder = fresh(QStringLiteral("file"));
        writeTree(m_tmp.path(), {{QFileInfo(notAFolder).fileName(), QByteArray("x")}});
        for (const QString& entry : {QStringLiteral("Library/SMS"), QStringLiteral("Library/SMS/sms.db")}) {
            RecordingProgressForm dialog;
            ExportBKFileThread worker(backup.get(), {const_cast<_ManifestNode*>(findNode(&backup->root, entry))},
                                      QDir(notAFolder), &dialog);
            // The worker is run both with a folder entry and with a single file, so both ways of
            // creating the target meet the file.
            QVERIFY(!run(dialog, worker));
            QCOMPARE(dialog.finals().size(), 1);
            QCOMPARE(dialog.finals().first().kind, Report::Exception);
            // Which of the two errors appears depends on the system call that meets the file in
            // place of a folder.
            QVERIFY2(dialog.finals().first().text.contains(QStringLiteral("Not a directory")) ||
                         dialog.finals().first().text.contains(QStringLiteral("File exists")),
                     qPrintable(dialog.finals().first().text));
            // The file that stands in the way is left unchanged.
            QCOMPARE(readFile(notAFolder), QByteArray("x"));
        }
    }

    void cancelKeepsWhatWasCopied()
    {
        auto backup = backupOf(m_source, false);
        QVERIFY(backup);
        _ManifestNode* sms = const_cast<_ManifestNode*>(findNode(&backup->root, QStringLiteral("Library/SMS")));
        const _ManifestNode* held = findNode(sms, QStringLiteral("Attachments/0a/photo.jpg"));
        // The cancel is fed to the gate on photo.jpg's stored file, so it fires while the worker
        // is reading that file.
        OpenGate gate(backup->dir.filePath(held->record.fileId()));
        const QString out = fresh(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(out));
        RecordingProgressForm dialog;
        gate.feed([&dialog] { cancelFrom(&dialog); });
        ExportBKFileThread worker(backup.get(), {sms}, QDir(out), &dialog);
        QVERIFY(!run(dialog, worker));
        QVERIFY(gate.readerCame());
        // A cancelled run returns false and posts no final report.
        QVERIFY(dialog.finals().isEmpty());
        // Files before stay; the one in progress stops at its first piece and leaves nothing;
        // "sms.db" after them is not copied.
        QVERIFY(QFileInfo(out + QStringLiteral("/SMS/Attachments/0a/empty.dat")).isFile());
        QCOMPARE(QDir(out + QStringLiteral("/SMS/Attachments/0a"))
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList({QStringLiteral("empty.dat")}));
        QVERIFY(!QFileInfo::exists(out + QStringLiteral("/SMS/sms.db")));
        // In tree order empty.dat comes before photo.jpg and sms.db after it, so only empty.dat is
        // copied.
        QCOMPARE(worker.copiedFiles(), 1);
    }

    void decryptionFailure_data()
    {
        QTest::addColumn<int>("cut");
        QTest::addColumn<bool>("zeroLastBlock");
        // 7 leaves a partial last block; 16 removes exactly one block, keeping the length a
        // multiple of 16.
        QTest::newRow("cut inside a block") << 7 << false;
        QTest::newRow("cut by a block") << 16 << false;
        // A cut of 0 keeps the length and replaces the last 16 bytes with zeros.
        QTest::newRow("last block overwritten") << 0 << true;
    }

    void decryptionFailure()
    {
        QFETCH(int, cut);
        QFETCH(bool, zeroLastBlock);
        auto backup = backupOf(m_source, true);
        QVERIFY(backup);
        _ManifestNode* sms = const_cast<_ManifestNode*>(findNode(&backup->root, QStringLiteral("Library/SMS")));
        const _ManifestNode* broken = findNode(sms, QStringLiteral("Attachments/0a/photo.jpg"));
        QFile stored(backup->dir.filePath(broken->record.fileId()));
        QVERIFY(stored.resize(stored.size() - cut));
        if (zeroLastBlock) {
            QVERIFY(stored.open(QIODevice::ReadWrite));
            QVERIFY(stored.seek(stored.size() - 16));
            QCOMPARE(stored.write(QByteArray(16, '\0')), qint64(16));
            stored.close();
        }
        const QString out = fresh(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(out));
        RecordingProgressForm dialog;
        ExportBKFileThread worker(backup.get(), {sms}, QDir(out), &dialog);
        QVERIFY(!run(dialog, worker));
        QCOMPARE(dialog.finals().size(), 1);
        QCOMPARE(dialog.finals().first().kind, Report::Exception);
        // The error names the stored file's id, which identifies the broken file in the backup
        // folder.
        QVERIFY2(dialog.finals().first().text.contains(broken->record.fileId()),
                 qPrintable(dialog.finals().first().text));
        // The earlier file stays; the failed one leaves no file, not even a temporary one.
        QCOMPARE(listTree(out + QStringLiteral("/SMS/Attachments/0a")), QStringList{QStringLiteral("empty.dat")});
        QCOMPARE(worker.copiedFiles(), 1);
    }

    // Databases whose records state other sizes than the files stored: whole copies, and the byte
    // progress runs to the end of the stored file.
    void staleRecordedSizesCopiedWhole()
    {
        const QString source = fresh(QStringLiteral("sample"));
        QCOMPARE(makeSampleSource(source), QString());
        QJsonObject expected;
        auto backup = backupOf(source, true, &expected, staleRecordSizes());
        QVERIFY(backup);
        // Both databases come from the manifest's own nodes, whose recorded sizes staleRecordSizes
        // makes wrong.
        const QList<_ManifestNode*> databases{backup->smsDb, backup->addressBookDb};
        const QString out = fresh(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(out));
        RecordingProgressForm dialog;
        ExportBKFileThread worker(backup.get(), databases, QDir(out), &dialog);
        QVERIFY(run(dialog, worker));
        QCOMPARE(worker.copiedFiles(), 2);
        QStringList wholeFilePosts;
        for (const _ManifestNode* node : databases) {
            const QJsonObject record =
                expectedRecord(expected, QStringLiteral("HomeDomain"), node->record.path.toString());
            // Without this check the recorded size could match the stored file, and the test would
            // show nothing.
            QVERIFY(qint64(node->record.size) != record.value(QStringLiteral("fileSize")).toInteger());
            const QString copy = out + QLatin1Char('/') + node->name;
            QCOMPARE(QFileInfo(copy).size(), record.value(QStringLiteral("fileSize")).toInteger());
            QCOMPARE(sha1Hex(readFile(copy)), record.value(QStringLiteral("sha1")).toString().toLatin1());
            QCOMPARE(integrityCheck(copy), QStringLiteral("ok"));
            // The expected last post uses the stored size in whole KB, given as both the done and
            // the total amount, with locale grouping from %L1.
            const qint64 kb = record.value(QStringLiteral("storedSize")).toInteger() / 1024;
            wholeFilePosts << QStringLiteral("%L1KB / %L1KB").arg(kb);
        }
        QStringList posted;
        for (const Report& post : byteReports(dialog))
            posted << post.text;
        for (const QString& whole : qAsConst(wholeFilePosts))
            QVERIFY2(posted.contains(whole), qPrintable(posted.join(QLatin1Char(','))));
        // The last byte post belongs to the last database and shows it complete.
        QCOMPARE(posted.last(), wholeFilePosts.last());
    }

    void hostileNamesStayInside()
    {
        auto backup = backupOf(m_source, false);
        QVERIFY(backup);
        _ManifestNode* sms = const_cast<_ManifestNode*>(findNode(&backup->root, QStringLiteral("Library/SMS")));
        const _ManifestNode* file = findNode(sms, QStringLiteral("sms.db"));
        // A ".." folder under SMS holds two copies of sms.db; it is also passed as an entry of its
        // own below.
        _ManifestNode* up = addNode(sms, QStringLiteral(".."), nullptr);
        addNode(up, QStringLiteral("escaped.db"), file);
        addNode(up, QStringLiteral("escaped2.db"), file);
        addNode(sms, QStringLiteral("::"), nullptr);
        // The ".." file and ".:", which is "." once cleaned, would name the output folder or its
        // parent.
        addNode(sms, QStringLiteral(".."), file);
        addNode(sms, QStringLiteral(".:"), file); // "." once cleaned

        const QString parent = fresh(QStringLiteral("parent"));
        const QString out = parent + QStringLiteral("/out");
        QVERIFY(QDir().mkpath(out));
        const QStringList before = listTree(parent);
        // There are five expected skips: ".." given as an entry, ".." found inside SMS, "::", the
        // ".." file, and ".:".
        for (const char* name : {"\\.\\.", "\\.\\.", "::", "\\.\\.", "\\.:"})
            QTest::ignoreMessage(
                QtWarningMsg,
                QRegularExpression(QStringLiteral("^Skipped the backup entry \"%1\" ").arg(QLatin1String(name))));
        RecordingProgressForm dialog;
        ExportBKFileThread worker(backup.get(), {up, sms}, QDir(out), &dialog);
        QVERIFY(run(dialog, worker));
        // Nothing was written beside "out" in its parent folder.
        QCOMPARE(QDir(parent).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("out")});
        QVERIFY(before.isEmpty() || before == QStringList{QStringLiteral("out/")});
        for (const QString& path : listTree(out))
            QVERIFY2(!path.contains(QStringLiteral("escaped")), qPrintable(path));
        // The ".." folder given as an entry and inside SMS: two files each, all processed.
        QCOMPARE(worker.totalFiles(), 2 + 3 + 2 + 2);
        QCOMPARE(worker.processedFiles(), worker.totalFiles());
        // Only SMS's own three files are copied.
        QCOMPARE(worker.copiedFiles(), 3);
    }

    void kbTextFollowsTheLocale_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("text");
        // The same amounts show group separators from the default locale: ',' in English, '.' in
        // German.
        QTest::newRow("en_US") << QLocale(QLocale::English, QLocale::UnitedStates) << "1,205KB / 1,234,567KB";
        QTest::newRow("de_DE") << QLocale(QLocale::German, QLocale::Germany) << "1.205KB / 1.234.567KB";
    }

    void kbTextFollowsTheLocale()
    {
        QFETCH(QLocale, locale);
        QFETCH(QString, text);
        const QLocale saved;
        QLocale::setDefault(locale);
        RecordingProgressForm dialog;
        // The amounts are truncated to whole KB, so the extra 1023 and 1000 bytes vanish; the
        // second argument is shown first as the done amount.
        byteProgressCallback(qint64(1234567) * 1024 + 1023, qint64(1205) * 1024 + 1000, &dialog);
        QLocale::setDefault(saved);
        QCOMPARE(dialog.reports.size(), 1);
        QCOMPARE(dialog.reports.first().status, QString());
        // A byte post changes only the text: no status, and -1 leaves the percent as it was.
        QCOMPARE(dialog.reports.first().percent, -1);
        QCOMPARE(dialog.reports.first().text, text);
    }

    void bytePostsAreBounded()
    {
        // 64 MiB is 67,108,864 bytes, or 65,536KB, as the final post expects.
        const qint64 size = qint64(64) << 20;
        auto backup =
            backupOf(QStringLiteral("-"), false, nullptr, {QStringLiteral("--big-file"), QString::number(size)});
        QVERIFY(backup);
        // The generator gives the big file no parent folders, so it hangs from the root.
        _ManifestNode* big = const_cast<_ManifestNode*>(findNode(&backup->root, QStringLiteral("big.bin")));
        QVERIFY(big);
        const QString out = fresh(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(out));
        const QLocale saved;
        // A fixed English locale makes the grouping of the final text known.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        RecordingProgressForm dialog;
        ExportBKFileThread worker(backup.get(), {big}, QDir(out), &dialog);
        QElapsedTimer timer;
        timer.start();
        const bool accepted = run(dialog, worker);
        const qint64 elapsed = timer.elapsed();
        QLocale::setDefault(saved);
        QVERIFY(accepted);
        QCOMPARE(QFileInfo(out + QStringLiteral("/big.bin")).size(), size);
        const QList<Report> posts = byteReports(dialog);
        // 8192 chunks, but a post at most every 100 ms besides the first and the last.
        QVERIFY2(posts.size() >= 1 && posts.size() <= 2 + elapsed / 100 + 1,
                 qPrintable(QStringLiteral("%1 posts in %2 ms").arg(posts.size()).arg(elapsed)));
        QCOMPARE(posts.last().text, QStringLiteral("65,536KB / 65,536KB"));
    }
};

QTEST_MAIN(TestExportBKFileThread)
#include "test_export_bk_file_thread.moc"
