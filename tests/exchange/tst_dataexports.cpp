// The bookmark, call-history and notes export workers under the recording progress dialog: their
// files read back by html.parser, Python's csv module and xmllint; write failures and cancels
// that leave no new file and an older one as it was.

#include "DataExportTestUtil.h"

#include <ExportBookmarkThread.h>
#include <ExportCallHistoryThread.h>
#include <ExportFile.h>
#include <ExportItemHook.h>
#include <ExportNotesThread.h>
#include <RecordingProgressForm.h>
#include <Translator.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace exporttest;
using Report = RecordingProgressForm::Report;

namespace {

// Lists every entry, hidden ones included, sorted by name, so any file an export leaves behind
// shows up in a comparison.
QStringList listing(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// Top-level bookmark records, owning their trees.
struct Bookmarks
{
    QList<_BookmarkRecord*> top;
    Bookmarks() = default;
    Bookmarks(const Bookmarks&) = delete;
    Bookmarks& operator=(const Bookmarks&) = delete;
    ~Bookmarks() { qDeleteAll(top); }

    // Puts the new record in its parent's children, or in top when there is no parent, and returns
    // it so children can be added under it.
    _BookmarkRecord* add(_BookmarkRecord* parent, bool folder, const QString& title, const QString& url, int order)
    {
        auto* r = new _BookmarkRecord(parent, folder, title, url, order, QString(), 0);
        if (parent)
            parent->children << r;
        else
            top << r;
        return r;
    }
};

// The tree as check_data_exports.py prints it.
QJsonArray treeOf(const QList<_BookmarkRecord*>& records)
{
    QList<_BookmarkRecord*> sorted = records;
    // A stable sort with the same comparison as the export, so the expected tree has the export's
    // sibling order at each level.
    std::stable_sort(sorted.begin(), sorted.end(), bookmarkLessThan);
    QJsonArray array;
    for (const _BookmarkRecord* r : sorted) {
        if (r->isFolder)
            array << QJsonObject{{"title", r->title}, {"children", treeOf(r->children)}};
        else
            array << QJsonObject{{"title", r->title}, {"url", r->url}};
    }
    return array;
}

_CallRecord call(int flags, const QString& number, const QString& person, const QDateTime& date, int duration)
{
    _CallRecord c;
    c.flags = flags;
    c.address = number;
    c.person = person;
    c.date = date;
    c.duration = duration;
    return c;
}

_NoteRecord note(const QString& srcId, const QString& summary, const QString& title, const QString& content)
{
    // Every note gets the same fixed first argument, and only the source id and texts vary.
    _NoteRecord n(QStringLiteral("udid"), srcId);
    n.summary = summary;
    n.title = title;
    n.content = content;
    return n;
}

} // namespace

class TestDataExports : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void bookmarkTree();
    void bookmarksEmpty();
    void bookmarksCancelKeepsOlderFile();
    void callHistoryCsv();
    void callHistoryText();
    void notesFiles();
    void notesCancel();
    void notesCancelInsideLongNote();
    void singleFileFailures_data();
    void singleFileFailures();
    void notesFailure();

private:
    template <typename Worker, typename List>
    bool runExport(RecordingProgressForm& dialog, const List& list, const QString& path)
    {
        // The worker reports to the dialog it is given, and runRecorded returns whether the export
        // succeeded.
        Worker worker(list, path, &dialog);
        return runRecorded(dialog, worker);
    }
    void cancelAt(RecordingProgressForm& dialog, int n)
    {
        // The hook receives each item number before that item is written. With n = 4 the bookmark
        // export records three progress reports, and with n = 3 only notes 1 and 2 are written.
        exportItemHookForTest = [&dialog, n](int item) {
            if (item == n)
                QMetaObject::invokeMethod(&dialog, "cancel", Qt::BlockingQueuedConnection);
        };
    }

    Translator m_translator;
    // Shared by all tests, which each write under their own name inside it.
    QTemporaryDir m_dir;
};

void TestDataExports::initTestCase()
{
    // The English translation makes the message texts compared below exact.
    QVERIFY(m_translator.loadEnglish());
    QCoreApplication::installTranslator(&m_translator);
}

void TestDataExports::cleanup()
{
    // Resets both hooks after every test, so no hook that captured a finished test's locals is
    // called later.
    exportItemHookForTest = nullptr;
    ExportFile::deviceHookForTest = nullptr;
}

void TestDataExports::bookmarkTree()
{
    Bookmarks b;
    b.add(nullptr, false, QStringLiteral("Second <b> & \"quoted\" 'x'"), QStringLiteral("http://e.org/?a=1&b=\"<2>\""),
          2);
    _BookmarkRecord* one = b.add(nullptr, true, QStringLiteral("Folder & one"), QString(), 1);
    b.add(one, false, QStringLiteral("z"), QStringLiteral("http://z/"), 0);
    _BookmarkRecord* two = b.add(one, true, QStringLiteral("Two"), QString(), 1);
    _BookmarkRecord* three = b.add(two, true, QStringLiteral("Three"), QString(), 0);
    b.add(three, false, QString::fromUtf8("Dyp ø"), QStringLiteral("https://d/ø"), 0);
    b.add(two, true, QStringLiteral("Empty"), QString(), 1);
    b.add(one, false, QStringLiteral("a"), QStringLiteral("http://a/"), 0);
    // The root has First (0), Folder & one (1) and Second (2). Every level is added out of order
    // so that sorting is checked.
    b.add(nullptr, false, QStringLiteral("First"), QStringLiteral("http://f/"), 0);

    const QString path = m_dir.filePath(QStringLiteral("bookmarks.html"));
    RecordingProgressForm dialog;
    QVERIFY((runExport<ExportBookmarkThread>(dialog, b.top, path)));
    // Only the five links count, not the folders, so item 2 of 5 is 40%.
    QCOMPARE(dialog.texts(Report::Succeed), QStringList{"Successfully extracted 5 Bookmarks."});
    QCOMPARE(dialog.progress().size(), 5);
    QCOMPARE(dialog.progress().at(1).text, QStringLiteral("2 / 5"));
    QCOMPARE(dialog.progress().at(1).percent, 40);
    QCOMPARE(dialog.progress().at(1).status, QStringLiteral("Extracting Bookmarks now. Please wait..."));

    QString error;
    const QJsonDocument tree = readBack(QStringLiteral("bookmarks"), path, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(tree.array(), treeOf(b.top));
    const QByteArray bytes = readAll(path);
    // Every LF belongs to a CR LF pair.
    QCOMPARE(bytes.count("\r\n"), bytes.count('\n'));
    // The file starts without a UTF-8 byte order mark.
    QVERIFY(!bytes.startsWith("\xef\xbb\xbf"));
}

void TestDataExports::bookmarksEmpty()
{
    const QString path = m_dir.filePath(QStringLiteral("empty.html"));
    RecordingProgressForm dialog;
    QVERIFY((runExport<ExportBookmarkThread>(dialog, QList<_BookmarkRecord*>(), path)));
    QCOMPARE(dialog.texts(Report::Succeed), QStringList{"Successfully extracted 0 Bookmarks."});
    QCOMPARE(readAll(path), QByteArray("<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\r\n"
                                       "<TITLE>Bookmarks</TITLE>\r\n<DL>\r\n</DL>\r\n"));
}

void TestDataExports::bookmarksCancelKeepsOlderFile()
{
    Bookmarks b;
    for (int i = 0; i < 10; ++i)
        b.add(nullptr, false, QStringLiteral("b%1").arg(i), QStringLiteral("http://b/%1").arg(i), i);
    const QString folder = m_dir.filePath(QStringLiteral("cancel-bookmarks"));
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/older.html");
    QVERIFY(writeAll(path, "older"));
    RecordingProgressForm dialog;
    // The older file must survive a cancel unchanged, with no temporary file left beside it.
    cancelAt(dialog, 4);
    QVERIFY(!(runExport<ExportBookmarkThread>(dialog, b.top, path)));
    // A cancelled export reports no final message at all.
    QCOMPARE(dialog.finals().size(), 0);
    QCOMPARE(dialog.progress().size(), 3);
    QCOMPARE(readAll(path), QByteArray("older"));
    QCOMPARE(listing(folder), QStringList{"older.html"});
}

void TestDataExports::callHistoryCsv()
{
    const QDateTime date(QDate(2024, 2, 29), QTime(23, 59, 30));
    // The rows carry a quote and a comma in the contact, a comma in the number, a CR LF, non-ASCII
    // text, an invalid date and empty fields, all of which must read back intact through the csv
    // module.
    const QList<_CallRecord> calls{
        call(4, QStringLiteral("+47 22 33 44 55"), QStringLiteral("Smith, \"Jo\""), date, 185),
        call(5, QStringLiteral("555,1"), QStringLiteral("Line\r\nBreak"), date.addDays(-400), 59),
        call(8, QStringLiteral("112"), QString::fromUtf8("Åse Ødegård"), QDateTime(), 0),
        call(0, QString(), QString(), date, 7)};
    // The upper-case .CSV suffix still selects CSV output.
    const QString path = m_dir.filePath(QStringLiteral("calls.CSV"));
    RecordingProgressForm dialog;
    QVERIFY((runExport<ExportCallHistoryThread>(dialog, calls, path)));
    QCOMPARE(dialog.texts(Report::Succeed), QStringList{"Successfully extracted 4 Call history."});
    QCOMPARE(dialog.progress().at(0).text, QStringLiteral("1 / 4"));
    QCOMPARE(dialog.progress().at(0).status, QString());

    QString error;
    const QJsonDocument rows = readBack(QStringLiteral("csv"), path, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // Appended, not braced: {QJsonArray{...}} is a copy of the header row to clang.
    QJsonArray expected;
    expected.append(QJsonArray{"Flag", "Number", "Contact", "Date", "Duration"});
    const QStringList words{"Incoming", "Outgoing", "Blocked", "Blocked"};
    for (int i = 0; i < calls.size(); ++i) {
        const _CallRecord& c = calls.at(i);
        const QString dateText =
            c.date.isValid() ? QLocale::system().toString(c.date, QLocale::ShortFormat) : QString();
        expected << QJsonArray{words.at(i), c.address, c.person, dateText, QString::number(c.duration)};
    }
    QCOMPARE(rows.array(), expected);
}

void TestDataExports::callHistoryText()
{
    const QString path = m_dir.filePath(QStringLiteral("calls.txt"));
    RecordingProgressForm dialog;
    QVERIFY(
        (runExport<ExportCallHistoryThread>(dialog, QList<_CallRecord>{call(4, "1", "A, B", QDateTime(), 185)}, path)));
    // Splitting on LF gives the head, the row and an empty piece after the last CR LF.
    const QList<QByteArray> lines = readAll(path).split('\n');
    QCOMPARE(lines.size(), 3);
    // 1 padded to 20, A, B padded to 20, and the empty date as 25 spaces.
    QCOMPARE(lines.at(1), QByteArray("Incoming       1                   A, B                                         "
                                     "3' 5''         \r"));
}

void TestDataExports::notesFiles()
{
    // The nested folder does not exist yet, so the export has to create it.
    const QString folder = m_dir.filePath(QStringLiteral("notes/Notes 20240101"));
    const QList<_NoteRecord> notes{
        note("12", "Shopping: milk/eggs?", "<&> title", "<p>Milk &amp; eggs</p>\n<p>Bread</p>"),
        note("5", "Same", "First", "<div>one</div>"), note("5", "Same", "Second", "<div>two</div>")};
    RecordingProgressForm dialog;
    QVERIFY((runExport<ExportNotesThread>(dialog, notes, folder)));
    QCOMPARE(dialog.texts(Report::Succeed), QStringList{"Successfully extracted 3 Notes."});
    QCOMPARE(dialog.progress().at(2).text, QStringLiteral("Notes:3 / 3"));
    QCOMPARE(dialog.progress().at(2).status, QStringLiteral("Extracting Notes now. Please wait..."));
    // The second note named 5-Same gets (1) before the suffix rather than overwriting the first.
    QCOMPARE(listing(folder), (QStringList{"12-Shopping milkeggs.html", "5-Same(1).html", "5-Same.html"}));
    QVERIFY(readAll(folder + QStringLiteral("/5-Same.html")).contains("<div>one</div>"));
    QVERIFY(readAll(folder + QStringLiteral("/5-Same(1).html")).contains("<div>two</div>"));
    // Repeated into the same folder: the same files, numbered against this run's notes only.
    RecordingProgressForm again;
    QVERIFY((runExport<ExportNotesThread>(again, notes, folder)));
    QCOMPARE(listing(folder), (QStringList{"12-Shopping milkeggs.html", "5-Same(1).html", "5-Same.html"}));
    QVERIFY(readAll(folder + QStringLiteral("/5-Same(1).html")).contains("<div>two</div>"));
    QString error;
    for (const QString& name : listing(folder)) {
        // Each page must be well-formed XML, or xmllint reports an error.
        run(QStringLiteral("xmllint"), {QStringLiteral("--noout"), folder + u'/' + name}, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }
    const QString title = run(QStringLiteral("xmllint"),
                              {QStringLiteral("--xpath"), QStringLiteral("string(//*[local-name()='title'])"),
                               folder + QStringLiteral("/12-Shopping milkeggs.html")},
                              &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // The XPath string value decodes the escaped title back to the original text.
    QCOMPARE(title, QStringLiteral("<&> title\n"));
}

void TestDataExports::notesCancel()
{
    const QString folder = m_dir.filePath(QStringLiteral("notes-cancel"));
    QList<_NoteRecord> notes;
    for (int i = 1; i <= 5; ++i)
        notes << note(QString::number(i), QStringLiteral("n"), QStringLiteral("t"), QStringLiteral("<p/>"));
    RecordingProgressForm dialog;
    cancelAt(dialog, 3);
    // The cancel comes just before note 3, so only notes 1 and 2 remain.
    QVERIFY(!(runExport<ExportNotesThread>(dialog, notes, folder)));
    QCOMPARE(dialog.finals().size(), 0);
    QCOMPARE(listing(folder), (QStringList{"1-n.html", "2-n.html"}));
}

void TestDataExports::notesCancelInsideLongNote()
{
    const QString folder = m_dir.filePath(QStringLiteral("notes-cancel-long"));
    // 4 MB of comments, as a note pasted from a word processor carries them.
    const QList<_NoteRecord> notes{
        note(QStringLiteral("1"), QStringLiteral("short"), QStringLiteral("t"), QStringLiteral("<p/>")),
        note(QStringLiteral("2"), QStringLiteral("long"), QStringLiteral("t"),
             QStringLiteral("<!--x-->").repeated(1 << 19)),
        note(QStringLiteral("3"), QStringLiteral("after"), QStringLiteral("t"), QStringLiteral("<p/>"))};
    RecordingProgressForm dialog;
    // Cancel pressed once the long note's file is open: past the check between notes, so only a
    // check inside the note ends it.
    ExportFile::deviceHookForTest = [&dialog](const QString& path) -> QIODevice* {
        if (path.endsWith(QLatin1String("/2-long.html")))
            QMetaObject::invokeMethod(&dialog, "cancel", Qt::BlockingQueuedConnection);
        // The hook returns no device of its own; it only uses the open of this file to press
        // cancel.
        return nullptr;
    };
    QVERIFY(!(runExport<ExportNotesThread>(dialog, notes, folder)));
    QCOMPARE(dialog.finals().size(), 0);
    // The long note's half-made file is gone; the note before it stays, the one after never came.
    QCOMPARE(listing(folder), QStringList{"1-short.html"});
}

void TestDataExports::singleFileFailures_data()
{
    QTest::addColumn<bool>("csv");
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("error");
    // Each failure is tried for both single-file exports.
    for (const bool csv : {false, true}) {
        const QByteArray kind = csv ? "calls" : "bookmarks";
        // older is an existing file written through a device that fails; plain/x lies below a
        // regular file; folder is an existing directory.
        QTest::newRow(kind + " full disk") << csv << "older"
                                           << "write file error. No space left on device";
        QTest::newRow(kind + " below a regular file") << csv << "plain/x"
                                                      << "create file error. ";
        QTest::newRow(kind + " a folder at the path") << csv << "folder"
                                                      << "create file error. ";
    }
}

void TestDataExports::singleFileFailures()
{
    QFETCH(bool, csv);
    QFETCH(QString, where);
    QFETCH(QString, error);
    // A base folder per kind and row, so no row sees another's files.
    const QString base = m_dir.filePath(QStringLiteral("failures-%1-%2").arg(csv).arg(QTest::currentDataTag()));
    QVERIFY(QDir().mkpath(base + QStringLiteral("/folder/inside")));
    QVERIFY(writeAll(base + QStringLiteral("/plain"), "plain"));
    QVERIFY(writeAll(base + QStringLiteral("/older"), "older"));
    const QStringList before = listing(base);
    FailingDevice full;
    // Only the older row swaps in the failing device. The other rows fail when the file is
    // created.
    if (where == QLatin1String("older"))
        ExportFile::deviceHookForTest = [&](const QString&) { return &full; };

    RecordingProgressForm dialog;
    Bookmarks b;
    b.add(nullptr, false, QStringLiteral("t"), QStringLiteral("u"), 0);
    const QString path = base + u'/' + where;
    const bool ok =
        csv ? runExport<ExportCallHistoryThread>(dialog, QList<_CallRecord>{call(4, "1", "", QDateTime(), 1)}, path)
            : runExport<ExportBookmarkThread>(dialog, b.top, path);
    QVERIFY(!ok);
    QCOMPARE(dialog.texts(Report::Succeed), QStringList());
    QCOMPARE(dialog.errorTexts().size(), 1);
    QVERIFY2(dialog.errorTexts().first().startsWith(error), qPrintable(dialog.errorTexts().first()));
    // The folder holds exactly what it held before, with no partial or temporary file.
    QCOMPARE(listing(base), before);
    QCOMPARE(readAll(base + QStringLiteral("/older")), QByteArray("older"));
    QCOMPARE(listing(base + QStringLiteral("/folder")), QStringList{"inside"});
}

void TestDataExports::notesFailure()
{
    const QString folder = m_dir.filePath(QStringLiteral("notes-fail"));
    FailingDevice full;
    int opens = 0;
    // The second file opened gets the failing device: note 1 is written, note 2 fails, and note 3
    // is never tried.
    ExportFile::deviceHookForTest = [&](const QString&) { return ++opens == 2 ? &full : nullptr; };
    QList<_NoteRecord> notes;
    for (int i = 1; i <= 3; ++i)
        notes << note(QString::number(i), QStringLiteral("n"), QStringLiteral("t"), QStringLiteral("<p/>"));
    RecordingProgressForm dialog;
    QVERIFY(!(runExport<ExportNotesThread>(dialog, notes, folder)));
    QCOMPARE(dialog.errorTexts(), QStringList{"write file error. No space left on device"});
    QCOMPARE(listing(folder), QStringList{"1-n.html"});

    // A folder that cannot be made says why.
    ExportFile::deviceHookForTest = nullptr;
    QVERIFY(writeAll(m_dir.filePath(QStringLiteral("plain-notes")), "x"));
    RecordingProgressForm second;
    // The parent of sub is a regular file, so the folder cannot be made and the error gives the
    // system's reason.
    QVERIFY(!(runExport<ExportNotesThread>(second, notes, m_dir.filePath(QStringLiteral("plain-notes/sub")))));
    QCOMPARE(second.errorTexts(), QStringList{"create file error. Not a directory"});
}

QTEST_MAIN(TestDataExports)
#include "tst_dataexports.moc"
