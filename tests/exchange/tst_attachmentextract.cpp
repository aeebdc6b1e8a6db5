// Attachment extraction: the copy names, the file times (read back by Python's os.stat), the
// skipped and failed copies, and cancels and failures that leave only what was there before.

#include "ExportTestUtil.h"

#include <AttachmentExtractThread.h>
#include <ExportFileNames.h>
#include <MsgAttachment.h>
#include <RecordingProgressForm.h>
#include <RegularFile.h>
#include <Translator.h>

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace exporttest;
using Report = RecordingProgressForm::Report;

namespace {

// Entries sorted by name, with hidden and system ones included, so a leftover dot file would show
// up as well.
QStringList listing(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
}

// Messages with attachments, owning both.
struct Messages
{
    // std::list keeps each element's address when more are added, so the references add returns
    // and the attachment pointers stored in messages stay valid.
    std::list<_MsgMessage> messages;
    std::list<_MsgAttachment> attachments;

    _MsgMessage& add(int date)
    {
        messages.emplace_back();
        // Rowids count from 1 in the order messages are added.
        messages.back().rowid = qint64(messages.size());
        messages.back().date = date;
        return messages.back();
    }
    void attach(_MsgMessage& m, qint64 rowid, const QString& filename, const QString& localPath)
    {
        attachments.emplace_back();
        _MsgAttachment& a = attachments.back();
        a.rowid = rowid;
        a.filename = filename;
        a.localPath = localPath;
        // Keyed by the rowid as text; the message holds a pointer into attachments, which this
        // struct owns.
        m.msgAttachments.insert(QString::number(rowid), &a);
    }
    MsgMessageList list()
    {
        MsgMessageList l;
        for (_MsgMessage& m : messages)
            l << &m;
        return l;
    }
};

} // namespace

class TestAttachmentExtract : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void copyNames_data();
    void copyNames();
    void copiesDatedAndNamed();
    void oddNamesStayInside();
    void skippedSources();
    void emptyList();
    void failedCopyLeavesNothing();
    void cancelRemovesOnlyThisRun();
    void cancelInsideLongCopy();
    void unwritableTarget_data();
    void unwritableTarget();

private:
    // Writes a source file under src/ in the shared temporary folder; results are ignored, so a
    // failed write surfaces later as a missing copy.
    QString source(const QString& name, const QByteArray& bytes = "data")
    {
        const QString path = m_dir.filePath(QStringLiteral("src/") + name);
        (void)QDir().mkpath(QFileInfo(path).path());
        (void)writeAll(path, bytes);
        return path;
    }
    bool run(RecordingProgressForm& dialog, Messages& m, const QString& folder)
    {
        AttachmentExtractThread worker(&dialog, m.list(), folder);
        return runRecorded(dialog, worker);
    }

    Translator m_translator;
    QTemporaryDir m_dir;
};

void TestAttachmentExtract::initTestCase()
{
    QVERIFY(m_translator.loadEnglish());
    QCoreApplication::installTranslator(&m_translator);
}

void TestAttachmentExtract::cleanup()
{
    // Clears the copy hook so that a lambda capturing a finished test's dialog never runs again.
    AttachmentExtractThread::copyForTest = nullptr;
}

void TestAttachmentExtract::copyNames_data()
{
    QTest::addColumn<QString>("devicePath");
    QTest::addColumn<QString>("name");
    QTest::newRow("last component") << "~/Library/SMS/Attachments/0a/10/IMG_1.JPG"
                                    << "IMG_1.JPG";
    // Colon, star, question mark, quote, angle brackets, pipe and backslash are dropped from the
    // last component, so "x:y*?\"<>|\\z.png" gives "xyz.png"; the backslash is not taken as a
    // separator.
    QTest::newRow("forbidden characters") << "/a/x:y*?\"<>|\\z.png"
                                          << "xyz.png";
    // Names that are empty, or that clean to a dot or a dot-dot, become "attachment".
    QTest::newRow("dot dot") << ".."
                             << "attachment";
    QTest::newRow("dot") << "dir/."
                         << "attachment";
    QTest::newRow("empty") << ""
                           << "attachment";
    QTest::newRow("folder path") << "a/"
                                 << "attachment";
    // "/x/.:." loses its colon and leaves "..", which also falls back.
    QTest::newRow("cleans to dot dot") << "/x/.:."
                                       << "attachment";
    // The explicit size 11 keeps the embedded NUL; the literal is split before "c.jpg" so that
    // \x7f is not read as the longer hex escape \x7fc.
    QTest::newRow("NUL and controls") << QString::fromLatin1("a\0b\x01\x1f\x7f"
                                                             "c.jpg",
                                                             11)
                                      << "abc.jpg";
    // Leading and trailing blanks are trimmed.
    QTest::newRow("blanks") << "  x.gif  "
                            << "x.gif";
    QTest::newRow("non-ASCII") << QString::fromUtf8("/p/ø é 😀.heic") << QString::fromUtf8("ø é 😀.heic");
}

void TestAttachmentExtract::copyNames()
{
    QFETCH(QString, devicePath);
    QFETCH(QString, name);
    QCOMPARE(attachmentCopyName(devicePath), name);
}

void TestAttachmentExtract::copiesDatedAndNamed()
{
    // The & and angle brackets in the folder name check that the success text HTML-escapes the
    // path.
    const QString folder = m_dir.filePath(QStringLiteral("dated&<x>/attachments(20240101-120000)"));
    Messages m;
    _MsgMessage& first = m.add(0);
    m.attach(first, 7, QStringLiteral("/var/mobile/x.jpg"), source(QStringLiteral("one.jpg"), "one"));
    m.attach(first, 12, QStringLiteral("/var/mobile/other/x.jpg"), source(QStringLiteral("two.jpg"), "two"));
    // A message without attachments adds no copy and no progress step.
    m.add(1000); // no attachments
    // Each file time is the message date plus 978307200, the Unix time of 2001-01-01: date 0 gives
    // 978307200 and 700000000 gives 1678307200.
    _MsgMessage& third = m.add(700000000);
    m.attach(third, 3, QStringLiteral("clip&<b>.mov"), source(QStringLiteral("three.mov"), "three"));

    RecordingProgressForm dialog;
    QVERIFY(run(dialog, m, folder));
    QStringList progress;
    for (const Report& r : dialog.progress())
        progress << QStringLiteral("%1|%2|%3").arg(r.status).arg(r.percent).arg(r.text);
    const QString title = QStringLiteral("Extracting Messages attachment now.Please wait...");
    // Three copies give one report each: 100*k/3 in integer steps, that is 33, 66 and 100.
    QCOMPARE(progress, (QStringList{title + "|33|", title + "|66|", title + "|100|"}));
    QCOMPARE(dialog.texts(Report::Succeed), QStringList{QStringLiteral("Successfully extracted 3 MMS attachment to %1.")
                                                            .arg(QDir(folder).absolutePath().toHtmlEscaped())});
    // Two copies are named x.jpg, so the second gets (1); "clip&<b>.mov" loses its angle brackets.
    QCOMPARE(listing(folder), (QStringList{"clip&b.mov", "x(1).jpg", "x.jpg"}));

    QString error;
    // Python's os.stat reads mtime and atime independently of Qt.
    const QString times =
        exporttest::run(QStringLiteral(HC_PYTHON),
                        {"-c",
                         "import os,sys\nfor n in sorted(os.listdir(sys.argv[1])):\n"
                         " s=os.stat(os.path.join(sys.argv[1],n)); print(n, int(s.st_mtime), int(s.st_atime))",
                         folder},
                        &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(
        times.split(u'\n', Qt::SkipEmptyParts),
        (QStringList{"clip&b.mov 1678307200 1678307200", "x(1).jpg 978307200 978307200", "x.jpg 978307200 978307200"}));
    // Read after the times: reading moves the access time. The lower rowid keeps the plain name.
    QCOMPARE(readAll(folder + "/x.jpg"), QByteArray("one"));
    // The copy from rowid 12 got the counter name.
    QCOMPARE(readAll(folder + "/x(1).jpg"), QByteArray("two"));
}

void TestAttachmentExtract::oddNamesStayInside()
{
    const QString parent = m_dir.filePath(QStringLiteral("odd"));
    const QString folder = parent + QStringLiteral("/target");
    QVERIFY(QDir().mkpath(folder));
    // A file named attachment beside the target: the fallback names must land inside target and
    // leave this file alone.
    QVERIFY(writeAll(parent + QStringLiteral("/attachment"), "mine"));
    const QStringList before = listing(parent);

    // 300 copies of é take 600 UTF-8 bytes, so each copy's name must be cut to 255 bytes while
    // keeping .jpg.
    const QString longName = QString(300, QChar(0xe9)) + QStringLiteral(".jpg");
    Messages m;
    _MsgMessage& msg = m.add(5);
    // Five of these fall back ("..", empty, "a/", "/." and "~/../.."), giving attachment and
    // attachment(1) to attachment(4); the NUL one becomes nul.png.
    QStringList odd{QStringLiteral(".."), QString(),
                    QStringLiteral("a/"), QString::fromLatin1("n\0ul.png", 8),
                    QStringLiteral("/."), QStringLiteral("~/../..")};
    // Past ten of one name cut to the limit, the counter of the cut name grows a digit too.
    for (int i = 0; i < 14; ++i)
        odd << longName;
    // 20 attachments in all, 6 odd names and 14 long ones, each with its own source file.
    for (int i = 0; i < odd.size(); ++i)
        m.attach(msg, i + 1, odd.at(i), source(QStringLiteral("odd%1").arg(i)));

    RecordingProgressForm dialog;
    QVERIFY(run(dialog, m, folder));
    QCOMPARE(dialog.texts(Report::Succeed).size(), 1);
    QVERIFY(dialog.texts(Report::Succeed).first().startsWith(QStringLiteral("Successfully extracted 20 ")));
    // Nothing appears or changes beside the target.
    QCOMPARE(listing(parent), before);
    QCOMPARE(readAll(parent + QStringLiteral("/attachment")), QByteArray("mine"));
    const QStringList names = listing(folder);
    QCOMPARE(names.size(), 20);
    QVERIFY(names.contains(QStringLiteral("attachment")));
    QVERIFY(names.contains(QStringLiteral("attachment(4)")));
    QVERIFY(names.contains(QStringLiteral("nul.png")));
    int longOnes = 0;
    for (const QString& name : names) {
        // No name may pass 255 UTF-8 bytes, counter suffix included.
        QVERIFY2(name.toUtf8().size() <= 255, qPrintable(name));
        if (name.startsWith(QChar(0xe9))) {
            ++longOnes;
            QVERIFY2(name.endsWith(QStringLiteral(".jpg")), qPrintable(name));
        }
    }
    // All 14 long copies remain, as distinct names.
    QCOMPARE(longOnes, 14);
}

void TestAttachmentExtract::skippedSources()
{
    const QString folder = m_dir.filePath(QStringLiteral("skipped"));
    const QString real = source(QStringLiteral("real.txt"));
    // A symlink to a real file. Like the missing, empty-path and folder sources, it leaves no
    // copy; only real.txt is copied.
    const QString link = m_dir.filePath(QStringLiteral("src/link.txt"));
    QVERIFY(QFile::link(real, link));
    const QString subfolder = m_dir.filePath(QStringLiteral("src/subfolder"));
    QVERIFY(QDir().mkpath(subfolder));

    Messages m;
    _MsgMessage& msg = m.add(1);
    m.attach(msg, 1, QStringLiteral("missing.txt"), m_dir.filePath(QStringLiteral("src/none.txt")));
    m.attach(msg, 2, QStringLiteral("empty.txt"), QString());
    m.attach(msg, 3, QStringLiteral("link.txt"), link);
    m.attach(msg, 4, QStringLiteral("folder.txt"), subfolder);
    m.attach(msg, 5, QStringLiteral("real.txt"), real);

    RecordingProgressForm dialog;
    // The skipped sources do not make the run fail; it still succeeds, with 1 extracted.
    QVERIFY(run(dialog, m, folder));
    QVERIFY(dialog.texts(Report::Succeed).first().startsWith(QStringLiteral("Successfully extracted 1 ")));
    QCOMPARE(listing(folder), QStringList{"real.txt"});
}

void TestAttachmentExtract::emptyList()
{
    const QString folder = m_dir.filePath(QStringLiteral("empty"));
    Messages m;
    RecordingProgressForm dialog;
    // With no attachments there is no progress report, but there is a success with 0.
    QVERIFY(run(dialog, m, folder));
    QCOMPARE(dialog.progress().size(), 0);
    QVERIFY(dialog.texts(Report::Succeed).first().startsWith(QStringLiteral("Successfully extracted 0 ")));
}

void TestAttachmentExtract::failedCopyLeavesNothing()
{
    const QString parent = m_dir.filePath(QStringLiteral("failing"));
    const QString folder = parent + QStringLiteral("/new");
    QVERIFY(QDir().mkpath(parent));
    Messages m;
    _MsgMessage& msg = m.add(1);
    m.attach(msg, 1, QStringLiteral("a.jpg"), source(QStringLiteral("a.jpg")));
    m.attach(msg, 2, QStringLiteral("b.jpg"), source(QStringLiteral("b.jpg")));
    // The third attachment, on a second message.
    m.attach(m.add(2), 3, QStringLiteral("c.jpg"), source(QStringLiteral("c.jpg")));

    // Fails only the copy to c.jpg, after a.jpg and b.jpg were copied.
    AttachmentExtractThread::copyForTest = [](const QString& from, const QString& to, QString* error) {
        if (to.endsWith(QStringLiteral("c.jpg"))) {
            *error = QStringLiteral("No space left on device");
            return false;
        }
        return QFile::copy(from, to);
    };
    RecordingProgressForm dialog;
    QVERIFY(!run(dialog, m, folder));
    // The error names the file and the reason the hook gave.
    QCOMPARE(dialog.errorTexts(), QStringList{"copy file error. c.jpg: No space left on device"});
    QCOMPARE(dialog.texts(Report::Succeed), QStringList());
    // The folder "new" that this run made is removed with a.jpg and b.jpg, leaving parent empty.
    QCOMPARE(listing(parent), QStringList());
}

void TestAttachmentExtract::cancelRemovesOnlyThisRun()
{
    const QString folder = m_dir.filePath(QStringLiteral("cancelled"));
    QVERIFY(QDir().mkpath(folder));
    // The folder and an x.jpg exist before the run; both must survive the cancel.
    QVERIFY(writeAll(folder + QStringLiteral("/x.jpg"), "earlier"));
    Messages m;
    // Three attachments all named x.jpg, so this run's copies get counter names beside the earlier
    // x.jpg.
    for (int i = 0; i < 3; ++i)
        m.attach(m.add(i), i + 1, QStringLiteral("x.jpg"), source(QStringLiteral("c%1.jpg").arg(i)));

    RecordingProgressForm dialog;
    int copies = 0;
    AttachmentExtractThread::copyForTest = [&](const QString& from, const QString& to, QString*) {
        const bool ok = QFile::copy(from, to);
        // Cancels after the second copy and waits until the dialog has handled it, so the worker
        // sees the cancel before the third copy.
        if (++copies == 2)
            QMetaObject::invokeMethod(&dialog, "cancel", Qt::BlockingQueuedConnection);
        return ok;
    };
    QVERIFY(!run(dialog, m, folder));
    // A cancel gives no final report.
    QCOMPARE(dialog.finals().size(), 0);
    // The third copy never starts.
    QCOMPARE(copies, 2);
    // Only the earlier x.jpg remains, with its content; this run's two copies are removed.
    QCOMPARE(listing(folder), QStringList{"x.jpg"});
    QCOMPARE(readAll(folder + QStringLiteral("/x.jpg")), QByteArray("earlier"));
}

void TestAttachmentExtract::cancelInsideLongCopy()
{
    const QString folder = m_dir.filePath(QStringLiteral("cancelled-inside"));
    Messages m;
    m.attach(m.add(1), 1, QStringLiteral("small.jpg"), source(QStringLiteral("small.jpg")));
    // 8 << 20 is 8388608 bytes of 'v'.
    const QString large = source(QStringLiteral("large.mov"), QByteArray(8 << 20, 'v'));
    m.attach(m.add(2), 2, QStringLiteral("large.mov"), large);

    RecordingProgressForm dialog;
    // Cancel pressed once the large file is open for its copy: past the check between files, so
    // only a check inside the copy ends it.
    RegularFile::beforeOpen = [&dialog, large](const QString& path) {
        if (path == large)
            QMetaObject::invokeMethod(&dialog, "cancel", Qt::BlockingQueuedConnection);
    };
    // The guard clears the hook even when a QVERIFY returns early.
    auto restore = qScopeGuard([] { RegularFile::beforeOpen = nullptr; });
    QVERIFY(!run(dialog, m, folder));
    QCOMPARE(dialog.finals().size(), 0);
    // Neither the half-made copy nor the earlier one of this run stays; the folder it made goes.
    QVERIFY2(!QFileInfo::exists(folder), qPrintable(listing(folder).join(QLatin1Char(' '))));
}

void TestAttachmentExtract::unwritableTarget_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("start");
    // A folder below a regular file cannot be created.
    QTest::newRow("below a regular file") << "plainfile/sub"
                                          << "create folder error. ";
    // The target path is itself a regular file.
    QTest::newRow("a regular file") << "plainfile"
                                    << "create folder error. ";
}

void TestAttachmentExtract::unwritableTarget()
{
    QFETCH(QString, folder);
    QFETCH(QString, start);
    const QString base = m_dir.filePath(QStringLiteral("unwritable"));
    QVERIFY(QDir().mkpath(base));
    // The data rows share base, so plainfile is written only when it is absent.
    QVERIFY(QFileInfo::exists(base + QStringLiteral("/plainfile")) ||
            writeAll(base + QStringLiteral("/plainfile"), "f"));
    Messages m;
    m.attach(m.add(1), 1, QStringLiteral("a.jpg"), source(QStringLiteral("a.jpg")));
    RecordingProgressForm dialog;
    // Both targets need a folder where a regular file stands.
    QVERIFY(!run(dialog, m, base + u'/' + folder));
    QCOMPARE(dialog.texts(Report::Succeed), QStringList());
    QCOMPARE(dialog.errorTexts().size(), 1);
    QVERIFY2(dialog.errorTexts().first().startsWith(start), qPrintable(dialog.errorTexts().first()));
    // The file in the way keeps its content, and nothing else appears in base.
    QCOMPARE(readAll(base + QStringLiteral("/plainfile")), QByteArray("f"));
    QCOMPARE(listing(base), QStringList{"plainfile"});
}

QTEST_MAIN(TestAttachmentExtract)
#include "tst_attachmentextract.moc"
