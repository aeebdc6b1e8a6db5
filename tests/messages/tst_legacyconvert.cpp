// The conversion of old "mms.db" folders: the records made from each old message, attachment
// copies (confined to the old "attachments" folder), the renaming to a free "mms.db-bak" name,
// a second run adding nothing, and a broken folder keeping its "mms.db" with nothing committed.

#include "DataFolders.h"
#include "MessageTestUtil.h"
#include "ModalDriver.h"
#include "ProgressForm.h"
#include "Translator.h"
#include "UpdateLocalDbThread.h"
#include "WorkerRun.h"

#include <QApplication>
#include <QFile>
#include <QTest>

namespace {

bool makeOld(const QString& folder, bool corrupt = false)
{
    QStringList args{testenv::sourceDir() + QStringLiteral("/tools/sampledata/legacymms.py"), folder};
    if (corrupt)
        args.append(QStringLiteral("--corrupt"));
    return QProcess::execute(testenv::python(), args) == 0;
}

} // namespace

class TestLegacyConvert : public QObject
{
    Q_OBJECT

private slots:
    // QCoreApplication keeps only a pointer to an installed translator, so the translator is a
    // member that lives as long as the test object.
    void initTestCase()
    {
        QVERIFY(m_translator.loadEnglish());
        QCoreApplication::installTranslator(&m_translator);
    }

    // The conversion works on every folder under the local databases folder, so leftovers from an
    // earlier test would be converted again and change the counts.
    void init()
    {
        const QDir root = localDatabasesDir();
        for (const QString& name : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            removeDirRecursive(root.absoluteFilePath(name));
    }

    // The driver is told to ignore the progress dialog and answer OK to the message box. The
    // result is true only when the run's outcome matches expectSuccess and the driver reports that
    // the box was answered.
    bool convert(bool expectSuccess)
    {
        ProgressForm dialog{QString()};
        ModalDriver driver;
        driver.ignore(&dialog);
        driver.answer(QMessageBox::Ok);
        UpdateLocalDbThread worker(&dialog);
        const bool ok = runWorker(dialog, worker);
        return ok == expectSuccess && driver.waitAnswered();
    }

    void convertsAndRenames()
    {
        const QString alpha = localDatabasesDir().absoluteFilePath(QStringLiteral("alpha"));
        const QString beta = localDatabasesDir().absoluteFilePath(QStringLiteral("beta"));
        QVERIFY(makeOld(alpha));
        QVERIFY(makeOld(beta));
        // An earlier backup name is taken: it survives and the new one gets a number.
        QVERIFY(QFile::copy(beta + QStringLiteral("/mms.db"), beta + QStringLiteral("/mms.db-bak")));
        // The SHA-1 of the existing backup is kept so the check after the run can show the file
        // was not touched.
        const QByteArray earlier = msgtest::sha1sum(beta + QStringLiteral("/mms.db-bak"));
        QVERIFY(convert(true));

        QVERIFY(!QFileInfo::exists(alpha + QStringLiteral("/mms.db")));
        QVERIFY(QFileInfo::exists(alpha + QStringLiteral("/mms.db-bak")));
        QVERIFY(!QFileInfo::exists(beta + QStringLiteral("/mms.db")));
        QVERIFY(QFileInfo::exists(beta + QStringLiteral("/mms.db-bak-1")));
        QCOMPARE(msgtest::sha1sum(beta + QStringLiteral("/mms.db-bak")), earlier);

        const QString db = msgtest::smsDbPath(alpha);
        // hello, reply, reply's picture, b.png, note text, odd.bin, escape.jpg (row without copy).
        QCOMPARE(msgtest::sqlite3(db, QStringLiteral("select count(*) from message")), QStringLiteral("7"));
        // The old hello message converts to date 0 and is_from_me 0.
        QCOMPARE(msgtest::sqlite3(db, QStringLiteral("select date||','||is_from_me from message where text='hello'")),
                 QStringLiteral("0,0"));
        QCOMPARE(msgtest::sqlite3(db, QStringLiteral("select text from message where text like 'part%'")),
                 QStringLiteral("part text\u00e9"));
        // Sorting by uti and is_outgoing fixes the order, giving four attachment rows, one of them
        // outgoing.
        QCOMPARE(msgtest::sqlite3(db, QStringLiteral("select group_concat(uti||':'||is_outgoing, ' ') from (select * "
                                                     "from attachment order by uti, is_outgoing)")),
                 QStringLiteral("public.:0 public.jpeg:0 public.jpeg:1 public.png:0"));
        QCOMPARE(msgtest::sqlite3(db, QStringLiteral("select count(*) from handle")), QStringLiteral("2"));
        QCOMPARE(msgtest::sqlite3(db, QStringLiteral("select _ct_name from handle where id='+15550100'")),
                 QStringLiteral("Ann"));
        const QString pic =
            msgtest::sqlite3(db, QStringLiteral("select filename from attachment where transfer_name='pic.jpg'"));
        QVERIFY(pic.startsWith(QLatin1String("~/Library/SMS/Attachments/")));
        // mid(2) drops the leading "~/", placing the copy under file-relay/var/mobile, where the
        // reader looks for attachment files.
        const QString copy = alpha + QStringLiteral("/file-relay/var/mobile/") + pic.mid(2);
        QCOMPARE(msgtest::sha1sum(copy), msgtest::sha1sum(alpha + QStringLiteral("/attachments/pic.jpg")));
        const QString escaped =
            msgtest::sqlite3(db, QStringLiteral("select filename from attachment where transfer_name='escape.jpg'"));
        // The escape.jpg row exists, but no file may appear at its path, since copies are taken
        // only from the attachments folder.
        QVERIFY(!QFileInfo::exists(alpha + QStringLiteral("/file-relay/var/mobile/") + escaped.mid(2)));

        // The old file back under its name: a second run adds nothing.
        QVERIFY(QFile::rename(alpha + QStringLiteral("/mms.db-bak"), alpha + QStringLiteral("/mms.db")));
        QVERIFY(convert(true));
        QCOMPARE(msgtest::sqlite3(db, QStringLiteral("select count(*) from message")), QStringLiteral("7"));
        // Four attachments, matching the four rows listed above after the first run.
        QCOMPARE(msgtest::sqlite3(db, QStringLiteral("select count(*) from attachment")), QStringLiteral("4"));
    }

    void brokenFolderKeepsItsFile()
    {
        const QString bad = localDatabasesDir().absoluteFilePath(QStringLiteral("bad"));
        QVERIFY(makeOld(bad, true));
        // convert(false) is true only when the conversion reports failure and the message box was
        // still answered.
        QVERIFY(convert(false));
        QVERIFY(QFileInfo::exists(bad + QStringLiteral("/mms.db")));
        // No new database may be left behind, so nothing from the broken folder was committed.
        QVERIFY(!QFileInfo::exists(msgtest::smsDbPath(bad)));
    }

private:
    // Installed once in initTestCase and kept for the whole run.
    Translator m_translator;
};

QTEST_MAIN(TestLegacyConvert)
#include "tst_legacyconvert.moc"
