// The CSV, text and HTML message exports and the export worker, over the generated rendering set:
// Python's csv reads every row back, xmllint and a Python link check read every page, and the
// worker's codes, file names, progress, errors and cancels leave exactly what they should.

#include "FileSizeLimit.h"
#include "KilledChild.h"
#include "MessageExportTestUtil.h"
#include "OpenGate.h"

#include <ExportMessagesCsv.h>
#include <ExportMessagesTxt.h>
#include <MessageArt.h>
#include <MsgChat.h>
#include <MsgHandle.h>
#include <Translator.h>

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <sys/stat.h>
#include <unistd.h>

using namespace msgexporttest;

namespace {

// Python script that gets the export folder as its only argument. It parses every .html page there
// as XML, so a page that is not well-formed raises instead of printing "ok". Each href and src
// other than "#" is percent-decoded and resolved through real paths, so ".." and symbolic links
// are followed. The target must then be a regular file strictly below the folder. The script
// prints the offending "page: value" pairs, or "ok" when there are none; callers compare the
// trimmed output with "ok".
const char* kLinkCheck = R"(
import os, sys, urllib.parse, xml.etree.ElementTree as ET
root = os.path.realpath(sys.argv[1])
bad = []
for page in sorted(p for p in os.listdir(root) if p.endswith(".html")):
    for el in ET.parse(os.path.join(root, page)).iter():
        for attr in ("href", "src"):
            v = el.get(attr)
            if v is None or v == "#":
                continue
            target = os.path.realpath(os.path.join(root, urllib.parse.unquote(v)))
            if not target.startswith(root + os.sep) or not os.path.isfile(target):
                bad.append(page + ": " + v)
print("\n".join(bad) if bad else "ok")
)";

// Python script that reads the CSV named by its argument with Python's csv module. newline=""
// keeps line ends inside quoted fields. It prints every row, the header included, as one JSON
// array of string arrays, which the tests parse back with QJsonDocument.
const char* kCsvRead = R"(
import csv, json, sys
with open(sys.argv[1], newline="", encoding="utf-8") as f:
    print(json.dumps(list(csv.reader(f))))
)";

QStringList pages(const QString& dir)
{
    // Only regular .html files directly in the folder, sorted by name, so the result can be
    // compared with literal lists.
    return QDir(dir).entryList({QStringLiteral("*.html")}, QDir::Files, QDir::Name);
}

// TEXT with each "{f:PATH}" replaced by what identifies the file DIR/PATH as an export's record
// notes a file it made ("<device> <inode> <size> <mtime ns> <ctime ns>", from lstat), and each
// "{d:PATH}" by a folder's ("<device> <inode>"); "{f:PATH|size+1}" (inode, mtime, ctime) notes that
// one more.
QByteArray withIdentities(const QByteArray& text, const QString& dir)
{
    // Group 1 is f or d, group 2 the path up to '}' or '|', and group 3 the optional field name
    // before "+1". For example, "{f:keep/a.txt|size+1}" yields f, keep/a.txt and size.
    static const QRegularExpression token(QStringLiteral("\\{([fd]):([^}|]+)(?:\\|(\\w+)\\+1)?\\}"));
    QString result = QString::fromLatin1(text);
    // Each pass matches from the start again and rewrites only the first token. The loop ends
    // because the replacement is digits and spaces, which never contain '{'.
    for (QRegularExpressionMatch match; (match = token.match(result)).hasMatch();) {
        // The struct is zeroed, so a failed lstat leaves zeros in the identity; the token is still
        // replaced and only a warning is printed.
        struct stat st = {};
        // lstat rather than stat, so a symbolic link gets its own identity, not its target's; the
        // symbolic-links rows depend on this.
        if (::lstat(QFile::encodeName(QDir(dir).filePath(match.captured(2))).constData(), &st) != 0)
            qWarning("no identity for %s", qPrintable(match.captured(2)));
        const QString plus = match.captured(3);
        // Each comparison adds 0 or 1, so only the field named after '|' grows by one. A name
        // matching none of inode, size, mtime and ctime changes nothing.
        const quint64 inode = quint64(st.st_ino) + (plus == QLatin1String("inode"));
        const qint64 size = qint64(st.st_size) + (plus == QLatin1String("size"));
        // Nanoseconds as seconds times 10^9 plus the nanosecond part: tv_sec 2 and tv_nsec 5 give
        // 2000000005.
        const qint64 mtime =
            qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec + (plus == QLatin1String("mtime"));
        const qint64 ctime =
            qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec + (plus == QLatin1String("ctime"));
        // A folder's identity keeps only device and inode, so "+1" on size, mtime or ctime has no
        // effect for "d" tokens; "inode+1" still does.
        const QString identity =
            match.captured(1) == QLatin1String("d")
                ? QStringLiteral("%1 %2").arg(quint64(st.st_dev)).arg(inode)
                : QStringLiteral("%1 %2 %3 %4 %5").arg(quint64(st.st_dev)).arg(inode).arg(size).arg(mtime).arg(ctime);
        result.replace(match.capturedStart(), match.capturedLength(), identity);
    }
    // fromLatin1 and toLatin1 map each byte to one character and back, so the record bytes around
    // the tokens come out as they went in.
    return result.toLatin1();
}

} // namespace

// The generated store is built once in initTestCase and m_all is shared by every test. Tests that
// add an attachment to the latest conversation remove it again, so later tests see the original
// set.
class TestMessageExport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The translator is installed before any export runs, so the report and progress texts
        // compared below come out in English.
        QVERIFY(m_translator.loadEnglish());
        QCoreApplication::installTranslator(&m_translator);
        QVERIFY(m_source.isValid());
        m_store = generatedStore(m_source.path());
        m_all = allMessages(m_store);
        // Later tests count, sort and split this set, and they rely on it holding more than ten
        // messages.
        QVERIFY(m_all.size() > 10);
    }

    void csvReadBack()
    {
        QTemporaryDir out;
        const QString path = out.filePath("m.csv");
        // Code 1 is CSV. Reading the file back with Python's csv module judges quoting and
        // embedded line ends with a parser independent of the exporter.
        const Report final = runExport(m_all, path, 1);
        QCOMPARE(final.kind, Report::Succeed);
        // The count in the final text is the number of messages handed to the export.
        QCOMPARE(final.text, QStringLiteral("Successfully extracted %1 Messages.").arg(m_all.size()));
        bool ok = false;
        const QString json = runTool(testenv::python(), {"-c", kCsvRead, path}, &ok);
        QVERIFY2(ok, qPrintable(json));
        const QJsonArray rows = QJsonDocument::fromJson(json.toUtf8()).array();
        // A copy is sorted, so m_all keeps its order for the other tests; rows are expected in
        // sortMessages order.
        MsgMessageList sorted = m_all;
        sortMessages(sorted);
        // One header row plus one row per message.
        QCOMPARE(rows.size(), sorted.size() + 1);
        QCOMPARE(rows.at(0).toVariant().toStringList(), QStringList({"date", "send", "person", "number", "content"}));
        for (int i = 0; i < sorted.size(); ++i) {
            const _MsgMessage* m = sorted.at(i);
            QString person, number;
            // A group chat puts its identifier in both person and number. A chat with a handle
            // gives the handle's name and id. Anything else leaves both empty.
            if (m->msgChat && m->msgChat->isGroup())
                person = number = m->msgChat->chat_identifier;
            else if (m->msgChat && m->msgHandle)
                person = m->msgHandle->_ct_name, number = m->msgHandle->id;
            // The date uses 24-hour "hh", the send column is "1" or "0" from is_from_me, and the
            // content is msgDisplayText.
            const QStringList expected{macTimeToDateTime(m->date).toString("yyyy-MM-dd hh:mm:ss"),
                                       m->is_from_me ? "1" : "0", person, number, msgDisplayText(m)};
            QCOMPARE(rows.at(i + 1).toVariant().toStringList(), expected);
        }
        // csv.reader hides row ends, so the raw bytes are checked for CRLF separately.
        QVERIFY(readAll(path).contains("\r\n"));
        // The group chat's received message and the emoji placeholder appear as the format says.
        QVERIFY(json.contains("chat42"));
        QVERIFY(json.contains("[EMOJI]"));
    }

    void txtColumns_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("flag");
        QTest::addColumn<QString>("message");
        QTest::newRow("received") << "Ann"
                                  << "hi" << 0 << "From"
                                  << "hi";
        // CRLF and lone LF alike become single spaces, so a message stays on one line.
        QTest::newRow("three lines become one") << "Ann"
                                                << "a\r\nb\nc" << 0 << "From"
                                                << "a b c";
        // A 45-character name overflows its 40-wide column. leftJustified does not cut, so the
        // message starts at 30+6+45 = 81 instead of 76, and the expected string is built the same
        // way.
        QTest::newRow("long name pushes the message") << QString(45, 'N') << "x" << 0 << "From"
                                                      << "x";
        // Item type 7 with empty text gives an empty flag, and the message column is the literal
        // system-information line given here.
        QTest::newRow("system message has no flag") << "Ann"
                                                    << "" << 7 << ""
                                                    << "System Information. 01 Jan 2001 12:0 AM";
    }
    // A row is the date padded to 30, the flag to 6 and the name to 40, followed by the message.
    // The expected date is time zero in the system locale's short format, so the test takes a new
    // message's date to be zero.
    void txtColumns()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(int, type);
        QFETCH(QString, flag);
        QFETCH(QString, message);
        _MsgChat chat;
        chat.display_name = name;
        _MsgMessage m;
        m.text = text;
        m.item_type = type;
        m.msgChat = &chat;
        const QString date = QLocale::system().toString(macTimeToDateTime(0), QLocale::ShortFormat);
        const QString row = ExportMessagesTxt::row(m);
        QCOMPARE(row, date.leftJustified(30) + flag.leftJustified(6) + name.leftJustified(40) + message);
        // The flag column is characters 30 to 35.
        QCOMPARE(row.mid(30, 6), flag.leftJustified(6));
        QCOMPARE(ExportMessagesTxt::header(), QStringLiteral("Date").leftJustified(30) + QStringLiteral("Flag  ") +
                                                  QStringLiteral("Name").leftJustified(40) + QStringLiteral("Message"));
        // Without a chat, the name column at offset 36 starts with "Unknown".
        m.msgChat = nullptr;
        QVERIFY(ExportMessagesTxt::row(m).mid(36).startsWith(QStringLiteral("Unknown ")));
    }

    void textExportOneLinePerMessage()
    {
        QTemporaryDir out;
        const QString path = out.filePath("m.txt");
        // Code 0 is the text export.
        QCOMPARE(runExport(m_all, path, 0).kind, Report::Succeed);
        const QList<QByteArray> lines = readAll(path).split('\n');
        // Header, one line per message, and the empty rest after the last line end.
        QCOMPARE(lines.size(), m_all.size() + 2);
        // mid drops the empty piece after the final '\n'. Every other line must end in exactly one
        // '\r', which proves CRLF ends and that no message carried a line break of its own.
        for (const QByteArray& line : lines.mid(0, lines.size() - 1))
            QVERIFY2(line.endsWith('\r') && line.count('\r') == 1, line.constData());
    }

    void htmlExport()
    {
        QTemporaryDir out;
        const QString dir = out.filePath("export-html");
        // A style sheet already there is the user's and stays.
        QVERIFY(writeFile(dir + "/files/style.css", "user style"));
        // Code 3 is HTML.
        const Report final = runExport(m_all, dir, 3);
        QCOMPARE(final.kind, Report::Succeed);
        QCOMPARE(readAll(dir + "/files/style.css"), QByteArray("user style"));
        // One page per identifier: SMS and iMessage of +12015550105 share one; names cleaned alike
        // get "(1)".
        QCOMPARE(pages(dir), QStringList({"+12015550100.html", "+12015550105.html", "PlansQ(1).html", "PlansQ.html",
                                          "chat42.html"}));
        for (const QString& page : pages(dir)) {
            bool ok = false;
            // xmllint --noout prints nothing for a well-formed page; its output is shown only when
            // a page fails.
            const QString lint = runTool("xmllint", {"--noout", QDir(dir).filePath(page)}, &ok);
            QVERIFY2(ok, qPrintable(page + ": " + lint));
        }
        bool ok = false;
        // A single link check covers every page of the folder, including attachment, thumbnail,
        // style and emoji references.
        const QString links = runTool(testenv::python(), {"-c", kLinkCheck, dir}, &ok);
        QVERIFY2(ok && links.trimmed() == "ok", qPrintable(links));

        const QString page = QString::fromUtf8(readAll(dir + "/+12015550105.html"));
        // The page's hrefs are percent-encoded while the files keep raw names. "IMG_0001(1).JPG"
        // appears as %28/%29, and "50%2off&x.jpg" appears as "50%252off%26x.jpg": the '%' itself
        // becomes %25, so "%2o" is never read as an escape.
        QVERIFY(page.contains("href=\"files/IMG_0001.JPG\""));
        QVERIFY(page.contains("href=\"files/IMG_0001%281%29.JPG\""));
        QVERIFY(page.contains("href=\"files/50%252off%26x.jpg\""));
        QVERIFY(QFileInfo(dir + "/files/50%2off&x.jpg").isFile());
        // The second attachment named IMG_0001.JPG gets "(1)" before its extension.
        QVERIFY(QFileInfo(dir + "/files/IMG_0001(1).JPG").isFile());
        // A thumbnail beside each decodable picture of the set (two more in other conversations).
        QCOMPARE(QDir(dir + "/files").entryList({"*.thumb"}).size(), 5);
        // A missing picture shows empty_photo.jpg inside a link to "#", which the link check
        // skips.
        QVERIFY(page.contains("<a href=\"#\"><img src=\"files/empty_photo.jpg\"")); // missing picture
        QVERIFY(page.contains("src=\"files/empty_photo.jpg\""));                    // undecodable one
        // The subject is wrapped in escaped angle brackets, emoji become images, and markup typed
        // in the message is escaped as text.
        QVERIFY(page.contains("&lt;Subject:Hi&gt;<br/>Hi <img src=\"emoji/E001.png\" /> and "
                              "<img src=\"emoji/1F604.png\" /> &lt;b&gt; &amp; co"));
        QVERIFY(page.contains("caf\u00e9 line 1<br/>line 2 <img src=\"emoji/E001.png\" /></div>"));
        QVERIFY(page.contains("plain &amp; simple &lt;text&gt;"));
        QVERIFY(page.contains(">[AUDIO]</a>") && page.contains(">[VIDEO]</a>"));
        QVERIFY(page.contains("<div class=\"sysif\">"));
        // A C0 control character is not allowed in XML 1.0, so it must appear as U+FFFD or xmllint
        // would reject the page.
        QVERIFY(page.contains(QChar(QChar::ReplacementCharacter))); // the C0 control
        QVERIFY(page.startsWith("<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\""));
        QVERIFY(page.endsWith("</body></html>"));
        // Group chat senders stand above their bubbles.
        QVERIFY(readAll(dir + "/chat42.html").contains("<div class=\"ct_left\">+12015550101</div>"));
        // The pictures the pages show and the licences; no other picture of the folder.
        QCOMPARE(QDir(dir + "/emoji").entryList(QDir::Files, QDir::Name),
                 QStringList({"1F604.png", "203C.png", "E001.png", "LICENSE.txt"}));
        for (const char* name : {"1F604.png", "203C.png", "E001.png", "LICENSE.txt"})
            QCOMPARE(readAll(dir + "/emoji/" + name), readAll(testenv::binDir() + "/emoji/" + name));
        QVERIFY(QFileInfo(dir + "/files/bb1_05.png").isFile());
        QVERIFY(QFileInfo(dir + "/files/empty_photo.jpg").isFile());
    }

    void htmlWithoutEmojiFolder()
    {
        QTemporaryDir art;
        // The art folder holds only bubble/style.css, so no emoji folder exists to copy from.
        QVERIFY(QDir().mkpath(art.filePath("bubble")));
        QVERIFY(QFile::copy(testenv::binDir() + "/bubble/style.css", art.filePath("bubble/style.css")));
        setMessageArtDirForTests(art.path());
        QTemporaryDir out;
        const Report final = runExport(m_all, out.path(), 3);
        // The override is reset before any check, so a failing comparison that returns early
        // cannot leave it set for later tests.
        setMessageArtDirForTests(QString());
        QCOMPARE(final.kind, Report::Succeed);
        // Without the source folder the export still succeeds and creates no emoji folder; the
        // style sheet is still copied.
        QVERIFY(!QFileInfo::exists(out.filePath("emoji")));
        QVERIFY(QFileInfo(out.filePath("files/style.css")).isFile());
    }

    // The emoji conversation of smsdb.py --emoji: one picture (or, where the emoji set has none,
    // the character) per emoji in HTML, one "[EMOJI]" per emoji in CSV and text.
    void emojiKinds_data()
    {
        // html is the expected text inside the message's div; plain is the expected CSV field and
        // text column.
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("plain");
        // Sequences appear as one picture whose name joins the code points with '-'.
        const auto img = [](const char* code) { return QStringLiteral("<img src=\"emoji/%1.png\" />").arg(code); };
        QTest::newRow("flag") << "flag " + img("1F1EC-1F1E7") + " GB"
                              << "flag [EMOJI] GB";
        QTest::newRow("skin-toned hand") << "skin-toned hand " + img("1F44B-1F3FD") + " hi"
                                         << "skin-toned hand [EMOJI] hi";
        QTest::newRow("family") << "family " + img("1F468-200D-1F469-200D-1F467") + " home"
                                << "family [EMOJI] home";
        QTest::newRow("keycap") << "keycap " + img("31-20E3") + " first"
                                << "keycap [EMOJI] first";
        QTest::newRow("single") << "single " + img("1F604") + " smile"
                                << "single [EMOJI] smile";
        // The emoji set has no picture for this code point, so the HTML keeps the character itself
        // while CSV and text still show "[EMOJI]".
        QTest::newRow("unknown code point")
            << QStringLiteral("unknown \U0001F10D code point") << "unknown [EMOJI] code point";
    }
    void emojiKinds()
    {
        QFETCH(QString, html);
        QFETCH(QString, plain);
        // All rows share one lazily built set of exports, so the emoji conversation is generated
        // and exported only once.
        const EmojiExports& e = emojiExports();
        QVERIFY2(e.page.contains(">" + html + "</div>"), qPrintable(e.page));
        QVERIFY2(e.csvContents.contains(plain), qPrintable(e.csvContents.join('\n')));
        QVERIFY2(e.textLines.contains(plain), qPrintable(e.textLines.join('\n')));
    }
    void emojiPage()
    {
        const EmojiExports& e = emojiExports();
        bool ok = false;
        const QString lint = runTool("xmllint", {"--noout", e.dir + "/+12015550108.html"}, &ok);
        QVERIFY2(ok, qPrintable(lint));
        const QString links = runTool(testenv::python(), {"-c", kLinkCheck, e.dir}, &ok);
        QVERIFY2(ok && links.trimmed() == "ok", qPrintable(links));
        QCOMPARE(QDir(e.dir + "/emoji").entryList(QDir::Files, QDir::Name),
                 QStringList({"1F1EC-1F1E7.png", "1F44B-1F3FD.png", "1F468-200D-1F469-200D-1F467.png", "1F604.png",
                              "31-20E3.png", "LICENSE.txt"}));
        // Six content fields and six text lines, one per row of emojiKinds_data.
        QCOMPARE(e.csvContents.size(), 6);
        QCOMPARE(e.textLines.size(), 6);
    }

    void codes_data()
    {
        // code is the export code, target the path handed to the worker, and made a file that must
        // exist afterwards.
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("made");
        QTest::newRow("0 text") << 0 << "out.txt"
                                << "out.txt";
        QTest::newRow("1 csv") << 1 << "out.csv"
                               << "out.csv";
        QTest::newRow("2 pdf") << 2 << "pdf"
                               << "pdf/chat42.pdf";
        QTest::newRow("3 html") << 3 << "html"
                                << "html/chat42.html";
        // Code 4 builds a database file at a nested path below the target folder.
        QTest::newRow("4 database") << 4 << "db"
                                    << "db/file-relay/var/mobile/Library/SMS/sms.db";
    }
    void codes()
    {
        QFETCH(int, code);
        QFETCH(QString, target);
        QFETCH(QString, made);
        QTemporaryDir out;
        RecordingProgressForm dialog;
        const Report final = runExport(m_all, out.filePath(target), code, &dialog);
        QCOMPARE(final.kind, Report::Succeed);
        QVERIFY(QFileInfo(out.filePath(made)).isFile());
        // The first progress report carries the status text; the last carries the full count.
        QCOMPARE(dialog.progress().first().status, QStringLiteral("Exporting Messages..."));
        QCOMPARE(dialog.progress().last().text, QStringLiteral("Messages: %1/%1").arg(m_all.size()));
        if (code == 4)
            QCOMPARE(msgtest::sqlite3(out.filePath(made), "select count(*) from message").toInt(), m_all.size());
    }

    void unknownCodeAndEmptySelection()
    {
        QTemporaryDir out;
        Report final = runExport(m_all, out.filePath("x"), 5);
        // Code 5 is no known format. It ends in an exception and creates nothing under the target.
        QCOMPARE(final.kind, Report::Exception);
        QCOMPARE(final.text, QStringLiteral("not support export format."));
        QCOMPARE(listTree(out.path()), QStringList());
        // An empty selection succeeds for both text and HTML and reports zero messages.
        for (int code : {0, 3}) {
            final = runExport({}, out.filePath("empty"), code);
            QCOMPARE(final.kind, Report::Succeed);
            QCOMPARE(final.text, QStringLiteral("Successfully extracted 0 Messages."));
        }
    }

    void percents()
    {
        QTemporaryDir out;
        RecordingProgressForm dialog;
        // Three messages are exported as CSV.
        QCOMPARE(runExport(m_all.mid(0, 3), out.filePath("p.csv"), 1, &dialog).kind, Report::Succeed);
        QList<int> percents;
        QStringList texts;
        // The first report holds the status and is skipped; each later report is one message.
        for (const Report& r : dialog.progress().mid(1)) {
            percents.append(r.percent);
            texts.append(r.text);
        }
        // Percents for 1, 2 and 3 of 3 come out as 33, 66 and 100: 2/3 gives 66, not 67, which
        // matches i*100/3 truncated.
        QCOMPARE(percents, QList<int>({33, 66, 100}));
        QCOMPARE(texts, QStringList({"Messages: 1/3", "Messages: 2/3", "Messages: 3/3"}));
    }

    void cancelledCsvKeepsEarlierFile()
    {
        QTemporaryDir out;
        const QString path = out.filePath("m.csv");
        QVERIFY(writeFile(path, "earlier"));
        RecordingProgressForm dialog;
        // The flag is set and the cancel slot queued before the worker exists. The cancel is
        // delivered once runRecorded spins the event loop.
        dialog.canceled = true;
        QMetaObject::invokeMethod(&dialog, "cancel", Qt::QueuedConnection);
        ExportMessagesThread worker(m_all, path, 1, &dialog);
        runRecorded(dialog, worker);
        // A cancelled run sends no final report. It leaves the earlier file's bytes unchanged and
        // no temporary file next to it.
        QVERIFY(dialog.finals().isEmpty());
        QCOMPARE(readAll(path), QByteArray("earlier"));
        QCOMPARE(listTree(out.path()), QStringList({"m.csv"}));
    }

    void cancelledHtmlLeavesUserFiles()
    {
        // The last conversation's text attachment is held at its open after earlier pages and
        // copies are done; the test cancels, then lets the worker go on.
        QTemporaryDir out;
        const QString dir = out.filePath("export");
        QVERIFY(writeFile(dir + "/mine.txt", "user file"));
        QVERIFY(writeFile(dir + "/files/style.css", "user style"));
        const QStringList before = listTree(dir);
        const QString held = out.filePath("held.txt");
        QVERIFY(writeFile(held, "late"));
        _MsgChat* latest = latestChat();
        _MsgAttachment text;
        text.rowid = 999;
        text.mime_type = "text/plain";
        text.localPath = held;
        // The first message of the chat's map, by key order.
        _MsgMessage* m = latest->chatMessages.begin().value();
        m->msgAttachments.insert("999", &text);

        RecordingProgressForm dialog;
        ExportMessagesThread worker(m_all, dir, 3, &dialog);
        // OpenGate holds the worker at its open of `held` and runs the fed function there. The
        // cancel therefore lands while earlier pages and copies already exist.
        OpenGate gate(held);
        gate.feed([&dialog] {
            dialog.canceled = true;
            QMetaObject::invokeMethod(&dialog, "cancel", Qt::QueuedConnection);
        });
        runRecorded(dialog, worker);
        // The worker really did reach the held file; otherwise the cancel would not have hit
        // mid-run.
        QVERIFY(gate.readerCame());
        m->msgAttachments.remove("999");
        QVERIFY(dialog.finals().isEmpty());
        // The tree is exactly as before: every page, copy and folder the run made is gone, and
        // only the user's files remain.
        QCOMPARE(listTree(dir), before);
        QCOMPARE(readAll(dir + "/mine.txt"), QByteArray("user file"));
        QCOMPARE(readAll(dir + "/files/style.css"), QByteArray("user style"));
    }

    // An HTML export killed while it writes its last page leaves pages, copies, folders, the
    // page's temporary file and its record in the folder; the next export into that folder
    // clears them all and ends as an export into a fresh folder would, the user's own files kept.
    void killedHtmlClearedByTheNextExport()
    {
        QTemporaryDir out;
        const QString dir = out.filePath("export");
        const QString fresh = out.filePath("fresh");
        // Both folders start with the same user files, so their trees can be compared after the
        // two exports.
        for (const QString& folder : {dir, fresh}) {
            QVERIFY(writeFile(folder + "/mine.txt", "user file"));
            QVERIFY(writeFile(folder + "/files/mine.css", "user style"));
        }
        const QString held = out.filePath("held.txt");
        QVERIFY(writeFile(held, "last"));

        QString why;
        // Runs this binary as a child with three arguments; main routes those to
        // exportUntilKilled. why receives the reason when the child was not killed as planned.
        QVERIFY2(killedchild::run({m_source.path(), dir, held}, &why), qPrintable(why));
        const QStringList left = listTree(dir);
        // The kill leaves a ".part-" temporary file and a record named ".export-" plus 16 hex
        // digits plus ".run".
        QVERIFY2(!left.filter(QRegularExpression("^\\.part-")).isEmpty(), qPrintable(left.join(' ')));
        QVERIFY2(!left.filter(QRegularExpression("^\\.export-[0-9a-f]{16}\\.run$")).isEmpty(),
                 qPrintable(left.join(' ')));
        QVERIFY(left.contains("emoji/") && !pages(dir).isEmpty());
        // Each page, copy and folder it made is noted with what identifies it.
        const QString record = left.filter(QRegularExpression("^\\.export-")).first();
        const QList<QByteArray> notes = readAll(QDir(dir).filePath(record)).trimmed().split('\n');
        // A note is "file" with device, inode, size, mtime and ctime, or "folder" with device and
        // inode, then the path; withIdentities builds tokens in the same order.
        const QRegularExpression noteForm("^(file \\d+ \\d+ \\d+ \\d+ \\d+|folder \\d+ \\d+) \\S+$");
        for (const QByteArray& note : notes)
            QVERIFY2(noteForm.match(QString::fromUtf8(note)).hasMatch(), note.constData());
        // Every page left behind has a file note ending in ".html".
        const auto notedPages = std::count_if(notes.cbegin(), notes.cend(), [](const QByteArray& note) {
            return note.startsWith("file ") && note.endsWith(".html");
        });
        QCOMPARE(int(notedPages), int(pages(dir).size()));

        QCOMPARE(runExport(m_all, dir, 3).kind, Report::Succeed);
        QCOMPARE(runExport(m_all, fresh, 3).kind, Report::Succeed);
        // Exporting over the remains gives the same tree as a fresh export, so the pages, copies,
        // folders, temporary file and record are all cleared.
        QCOMPARE(listTree(dir), listTree(fresh));
        QCOMPARE(readAll(dir + "/mine.txt"), QByteArray("user file"));
        QCOMPARE(readAll(dir + "/files/mine.css"), QByteArray("user style"));
    }

    // A left record is a file in a folder others may write to: what it names outside the folder,
    // by ".." or through a link inside it, stays.
    void leftRecordRemovesNothingOutside()
    {
        QTemporaryDir out;
        const QString dir = out.filePath("export");
        QVERIFY(writeFile(out.filePath("outside/theirs.txt"), "theirs"));
        QVERIFY(writeFile(dir + "/mine.txt", "user file"));
        // A symbolic link inside the export folder points at the outside folder.
        QVERIFY(QFile::link(out.filePath("outside"), dir + "/link"));
        QVERIFY(
            writeFile(dir + "/.export-00000000000000aa.run", "f ../outside/theirs.txt\nf link/theirs.txt\nd link\nf " +
                                                                 out.filePath("outside/theirs.txt").toUtf8() + "\n"));
        QCOMPARE(runExport(m_all, dir, 3).kind, Report::Succeed);
        QCOMPARE(readAll(out.filePath("outside/theirs.txt")), QByteArray("theirs"));
        // The link itself stays a link, and the file it leads to keeps its content.
        QVERIFY(QFileInfo(dir + "/link").isSymLink());
        QCOMPARE(readAll(dir + "/mine.txt"), QByteArray("user file"));
        // The left record is removed even though nothing it named was.
        QVERIFY(!QFileInfo::exists(dir + "/.export-00000000000000aa.run"));
    }

    // A record planted in the folder names the user's files: by name alone (the older form), with
    // what identifies other files or the file as it was before it changed, second names (hard
    // links), links, and lines of odd bytes. The export succeeds and every file of the user stays
    // as it was; the record goes.
    void plantedRecordRemovesNoUserFile_data()
    {
        // record is the planted text before withIdentities fills in the tokens; links selects the
        // extra link setup: "hard", "symbolic" or none.
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QString>("links");
        QTest::newRow("names alone, the older form")
            << QByteArray("f mine.txt\nf keep/a.txt\nf files/user.png\nf files/style.css\nd keep\nd files\n") << "";
        // Each note carries the identity of a different file than the one it names.
        QTest::newRow("identities of other files")
            << QByteArray(
                   "file {f:keep/a.txt} mine.txt\nfile {f:mine.txt} keep/a.txt\nfile {f:mine.txt} files/user.png\n"
                   "file {f:files/user.png} files/style.css\nfolder {d:files} keep\n")
            << "";
        // Each note is its file's identity with exactly one field off by one, as if the file had
        // changed since being noted.
        QTest::newRow("files changed since")
            << QByteArray("file {f:mine.txt|mtime+1} mine.txt\nfile {f:keep/a.txt|size+1} keep/a.txt\n"
                          "file {f:files/user.png|inode+1} files/user.png\nfile {f:files/style.css|ctime+1} "
                          "files/style.css\n")
            << "";
        // keep/b.txt becomes a second name of mine.txt, so its identity is mine.txt's.
        // files/user.png gets a second name outside the folder.
        QTest::newRow("second names") << QByteArray("file {f:mine.txt} mine.txt\nfile {f:keep/b.txt} keep/b.txt\n"
                                                    "file {f:files/user.png} files/user.png\n")
                                      << "hard";
        // Notes for link.txt, a file reached through the keep/out link, the link itself as a
        // folder, and the same file by "..".
        QTest::newRow("symbolic links")
            << QByteArray("file {f:link.txt} link.txt\nfile {f:keep/out/theirs.txt} keep/out/theirs.txt\n"
                          "folder {d:keep/out} keep/out\nfile {f:keep/out/theirs.txt} ../outside/theirs.txt\n")
            << "symbolic";
        // Malformed lines: missing path or fields, numbers where identities belong, doubled
        // spaces, a CR or NUL in the path, escapes, "..", absolute paths, an uppercase keyword, a
        // leading '-', and a last line without a newline.
        QTest::newRow("odd bytes") << QByteArrayLiteral(
                                          "\0\xff\xfe\n"
                                          "file {f:mine.txt}\nfile 1 2 3 mine.txt\nfile x {f:mine.txt} mine.txt\n"
                                          "file  {f:mine.txt} mine.txt\nfile {f:mine.txt}  mine.txt\n"
                                          "file {f:mine.txt} mine.txt\r\nfile {f:mine.txt} mine.txt\0\n"
                                          "file {f:mine.txt} mine.txt%00\nfile {f:mine.txt} ../export/mine.txt\n"
                                          "file {f:mine.txt} %2E%2E/export/mine.txt\nfile {f:mine.txt} /mine.txt\n"
                                          "FILE {f:mine.txt} mine.txt\nfolder {d:keep}\nfile -{f:mine.txt} mine.txt\n"
                                          "\xef\xbb\xbf"
                                          "file {f:mine.txt} mine.txt")
                                   << "";
    }
    void plantedRecordRemovesNoUserFile()
    {
        QFETCH(QByteArray, record);
        QFETCH(QString, links);
        QTemporaryDir out;
        const QString dir = out.filePath("export");
        // The user's four files, checked byte for byte after the export.
        const QMap<QString, QByteArray> users{{"mine.txt", "user file"},
                                              {"keep/a.txt", "kept"},
                                              {"files/user.png", QByteArray("\x89PNG\r\n\x1a\n user", 13)},
                                              {"files/style.css", "user style"}};
        for (auto it = users.cbegin(); it != users.cend(); ++it)
            QVERIFY(writeFile(QDir(dir).filePath(it.key()), it.value()));
        QVERIFY(writeFile(out.filePath("outside/theirs.txt"), "theirs"));
        // Encoded path of NAME inside the export folder, for the POSIX calls.
        const auto path = [&dir](const char* name) { return QFile::encodeName(QDir(dir).filePath(name)); };
        if (links == "hard") {
            // Hard links: mine.txt gains keep/b.txt, and user.png gains a name outside the export
            // folder.
            QCOMPARE(::link(path("mine.txt"), path("keep/b.txt")), 0);
            QCOMPARE(::link(path("files/user.png"), QFile::encodeName(out.filePath("elsewhere.png"))), 0);
        } else if (links == "symbolic") {
            // link.txt is a relative link to mine.txt; keep/out links to the outside folder by
            // absolute path.
            QCOMPARE(::symlink("mine.txt", path("link.txt")), 0);
            QCOMPARE(::symlink(QFile::encodeName(out.filePath("outside")), path("keep/out")), 0);
        }
        const QString planted = dir + "/.export-0123456789abcdef.run";
        // Identities are filled in only after the links exist, so "{f:link.txt}" is the link's own
        // lstat and keep/b.txt carries mine.txt's inode.
        QVERIFY(writeFile(planted, withIdentities(record, dir)));
        const QStringList before = listTree(dir);

        QCOMPARE(runExport(m_all, dir, 3).kind, Report::Succeed);
        for (auto it = users.cbegin(); it != users.cend(); ++it)
            QCOMPARE(readAll(QDir(dir).filePath(it.key())), it.value());
        QCOMPARE(readAll(out.filePath("outside/theirs.txt")), QByteArray("theirs"));
        const QStringList after = listTree(dir);
        // Every entry present before still exists, apart from the planted record.
        for (const QString& entry : before)
            QVERIFY2(after.contains(entry) || entry == QFileInfo(planted).fileName(), qPrintable(entry));
        QVERIFY(!QFileInfo::exists(planted));
        struct stat st = {};
        if (links == "hard") {
            // A link count of 2 means neither name of a hard-linked file was removed.
            QVERIFY(::lstat(path("keep/b.txt"), &st) == 0 && st.st_nlink == 2);
            QVERIFY(::lstat(path("files/user.png"), &st) == 0 && st.st_nlink == 2);
        } else if (links == "symbolic") {
            QVERIFY(QFileInfo(dir + "/link.txt").isSymLink());
            QVERIFY(QFileInfo(dir + "/keep/out").isSymLink());
        }
    }

    void failedRunRemovesWhatItMade()
    {
        // The last conversation holds a file larger than the process may write, so its copy fails
        // after other pages and copies are done. All of the run goes, the folders it made too.
        QTemporaryDir out;
        QTemporaryDir large;
        QFile big(large.filePath("big.bin"));
        // 3 << 20 is 3145728 bytes, three times the 1048576-byte limit set below, so copying it
        // must fail.
        QVERIFY(big.open(QIODevice::WriteOnly) && big.resize(3 << 20));
        big.close();
        _MsgAttachment a;
        a.rowid = 997;
        a.mime_type = "application/octet-stream";
        a.localPath = big.fileName();
        _MsgMessage* m = latestChat()->chatMessages.begin().value();
        m->msgAttachments.insert("997", &a);
        // Both "new" and "export" are created by the run, so after the failure the whole of "out"
        // must be empty.
        const QString dir = out.filePath("new/export");
        Report final;
        {
            // The limit lives only in this block, so it is lifted before the checks and before
            // later tests.
            FileSizeLimit limit(1 << 20);
            final = runExport(m_all, dir, 3);
        }
        // The attachment is removed before any check can return early, since `a` dies with this
        // frame.
        m->msgAttachments.remove("997");
        QCOMPARE(final.kind, Report::Exception);
        // The failing copy ends the run as an exception whose text begins "write file error.".
        QVERIFY2(final.text.startsWith("write file error."), qPrintable(final.text));
        QCOMPARE(listTree(out.path()), QStringList());
    }

    // Two attachments of one name at the file system's limit (in UTF-8 bytes), or one whose name
    // the user's file in "files" has already: the numbered copy's name is cut to fit, and both
    // copies are there, each linked from its page.
    void longNamesFit_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("userCopy");
        // 251 + 4 = 255 bytes; "a", 125 two-byte characters and ".txt" give 1 + 250 + 4 = 255;
        // "ab", 83 three-byte characters and ".txt" give 2 + 249 + 4 = 255.
        const QString ascii = QString(251, 'n') + ".txt";
        const QString twoBytes = "a" + QString(125, QChar(0xe9)) + ".txt";
        const QString threeBytes = "ab" + QString(83, QChar(0x20ac)) + ".txt";
        QTest::newRow("two of one ascii name") << ascii << false;
        QTest::newRow("two of one name of two-byte characters") << twoBytes << false;
        QTest::newRow("two of one name of three-byte characters") << threeBytes << false;
        QTest::newRow("one, the name in files already") << twoBytes << true;
    }
    void longNamesFit()
    {
        QFETCH(QString, name);
        QFETCH(bool, userCopy);
        // Guards that arithmetic: every name sits exactly at a 255-byte limit.
        QCOMPARE(name.toUtf8().size(), 255);
        // Two separate source folders let both attachments carry the same file name.
        QTemporaryDir out, long1, long2;
        const QString dir = out.filePath("export");
        if (userCopy)
            QVERIFY(writeFile(dir + "/files/" + name, "the user's"));
        QVERIFY(writeFile(long1.filePath(name), "one"));
        QVERIFY(writeFile(long2.filePath(name), "two"));
        _MsgAttachment a1, a2;
        a1.rowid = 997;
        a2.rowid = 998;
        a1.mime_type = a2.mime_type = "application/octet-stream";
        a1.localPath = long1.filePath(name);
        a2.localPath = long2.filePath(name);
        _MsgMessage* m = latestChat()->chatMessages.begin().value();
        m->msgAttachments.insert("997", &a1);
        // With a user copy only one attachment is added; its copy collides with the user's file
        // instead.
        if (!userCopy)
            m->msgAttachments.insert("998", &a2);
        const Report final = runExport(m_all, dir, 3);
        m->msgAttachments.remove("997");
        m->msgAttachments.remove("998");
        QCOMPARE(final.kind, Report::Succeed);

        // The long names in "files": the plain one (the user's, else the first copy's) and the cut
        // one of the other copy.
        QMap<QByteArray, QStringList> byContent;
        // No name may exceed 255 bytes. Files over 200 bytes are the long ones, grouped by
        // content.
        for (const QString& file : QDir(dir + "/files").entryList(QDir::Files)) {
            const qsizetype bytes = QFile::encodeName(file).size();
            QVERIFY2(bytes <= 255, qPrintable(file));
            if (bytes > 200)
                byContent[readAll(dir + "/files/" + file)].append(file);
        }
        const QByteArray plain = userCopy ? "the user's" : "one";
        const QByteArray cut = userCopy ? "one" : "two";
        // Exactly two long files: the plain name holds the user's or the first copy's bytes, and
        // one shortened name holds the other copy.
        QCOMPARE(byContent.size(), 2);
        QCOMPARE(byContent.value(plain), QStringList({name}));
        QCOMPARE(byContent.value(cut).size(), 1);
        bool ok = false;
        const QString links = runTool(testenv::python(), {"-c", kLinkCheck, dir}, &ok);
        QVERIFY2(ok && links.trimmed() == "ok", qPrintable(links));
        // The shortened copy must be linked from some page under its percent-encoded name.
        const QByteArray href = "href=\"files/" + QUrl::toPercentEncoding(byContent.value(cut).value(0)) + "\"";
        bool linked = false;
        for (const QString& page : pages(dir))
            linked = linked || readAll(QDir(dir).filePath(page)).contains(href);
        QVERIFY(linked);
    }

    void userFileInTheWay_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("target");
        // A regular file "file" blocks each target, either as the target itself or as its parent.
        // For text, the parent folder is simply missing.
        QTest::newRow("html folder is a file") << 3 << "file";
        QTest::newRow("pdf folder below a file") << 2 << "file/sub";
        QTest::newRow("csv below a file") << 1 << "file/m.csv";
        QTest::newRow("text in a missing folder") << 0 << "missing/m.txt";
    }
    void userFileInTheWay()
    {
        QFETCH(int, code);
        QFETCH(QString, target);
        QTemporaryDir out;
        QVERIFY(writeFile(out.filePath("file"), "mine"));
        const Report final = runExport(m_all, out.filePath(target), code);
        QCOMPARE(final.kind, Report::Exception);
        // Every case fails with "create file error.", keeps the user's file intact, and creates
        // nothing else.
        QVERIFY2(final.text.startsWith("create file error."), qPrintable(final.text));
        QCOMPARE(readAll(out.filePath("file")), QByteArray("mine"));
        QCOMPARE(listTree(out.path()), QStringList({"file"}));
    }

private:
    // The conversation exported last.
    _MsgChat* latestChat() const
    {
        // Picks the non-empty chat with the greatest _last. The strict '>' keeps the first chat
        // found on a tie, and nullptr is returned when every chat is empty.
        _MsgChat* latest = nullptr;
        for (_MsgChat* c : m_store->chats)
            if (!c->chatMessages.isEmpty() && (!latest || c->_last > latest->_last))
                latest = c;
        return latest;
    }

    // The emoji conversation exported once as HTML, CSV and text.
    struct EmojiExports
    {
        QString dir;             // the HTML export
        QString page;            // its page
        QStringList csvContents; // the CSV's content fields
        QStringList textLines;   // the text export's lines, from the message column on
    };
    // Built on the first call, which is detected by an empty dir, then returned as is. Only the
    // +12015550108 conversation of a separately generated store is exported, in three formats.
    const EmojiExports& emojiExports()
    {
        if (!m_emoji.dir.isEmpty())
            return m_emoji;
        const QString source = m_emojiDir.filePath("source");
        m_emojiStore = generatedStore(source, {"--emoji"});
        MsgMessageList list;
        for (_MsgMessage* m : allMessages(m_emojiStore))
            if (m->msgChat && m->msgChat->chat_identifier == QLatin1String("+12015550108"))
                list.append(m);
        m_emoji.dir = m_emojiDir.filePath("html");
        // Failures only warn, so the per-row checks report what content is missing.
        if (runExport(list, m_emoji.dir, 3).kind != Report::Succeed ||
            runExport(list, m_emojiDir.filePath("m.csv"), 1).kind != Report::Succeed ||
            runExport(list, m_emojiDir.filePath("m.txt"), 0).kind != Report::Succeed)
            qWarning("an emoji export failed");
        m_emoji.page = QString::fromUtf8(readAll(m_emoji.dir + "/+12015550108.html"));
        const QString json = runTool(testenv::python(), {"-c", kCsvRead, m_emojiDir.filePath("m.csv")});
        const QJsonArray rows = QJsonDocument::fromJson(json.toUtf8()).array();
        // Row 0 is the header; the content field is the last of each row.
        for (qsizetype r = 1; r < rows.size(); ++r)
            m_emoji.csvContents.append(rows.at(r).toArray().last().toString());
        const QStringList lines = QString::fromUtf8(readAll(m_emojiDir.filePath("m.txt"))).split("\r\n");
        for (const QString& line : lines.mid(1))
            if (!line.isEmpty())
                m_emoji.textLines.append(line.mid(30 + 6 + 40));
        return m_emoji;
    }

    // Members are destroyed in reverse order of declaration, so each store goes before the
    // temporary folder it was generated in.
    Translator m_translator;
    QTemporaryDir m_emojiDir;
    MsgStorePtr m_emojiStore;
    EmojiExports m_emoji;
    QTemporaryDir m_source;
    MsgStorePtr m_store;
    MsgMessageList m_all;
};

// The child: the HTML export of the generated set in SOURCE into DIR, killed as it opens the file
// HELD, an attachment of the conversation exported last.
int exportUntilKilled(const QString& source, const QString& dir, const QString& held)
{
    // The child builds its store directly from the database in SOURCE rather than through the
    // test's helpers.
    MsgStorePtr store = newMsgStore();
    IOS6MessageDb db(QDir(source), QString(), false);
    db.messages(store, 0);
    _MsgChat* latest = nullptr;
    for (_MsgChat* c : store->chats)
        if (!c->chatMessages.isEmpty() && (!latest || c->_last > latest->_last))
            latest = c;
    _MsgAttachment text;
    text.rowid = 999;
    text.mime_type = "text/plain";
    text.localPath = held;
    // The attachment is added to the same conversation latestChat would pick, so its open comes
    // late in the run.
    latest->chatMessages.begin().value()->msgAttachments.insert("999", &text);
    // Every regular-file open passes its path here, and the child dies on the open of HELD.
    RegularFile::beforeOpen = [held](const QString& opened) {
        if (opened == held)
            killedchild::die();
    };
    runExport(allMessages(store), dir, 3);
    // Reaching this line means the kill never happened; returning 1 lets the parent tell that
    // apart from a kill.
    qWarning("The export ended before it was killed.");
    return 1;
}

int main(int argc, char* argv[])
{
    // Runs the test class normally. The child entry is used when the process is started with
    // exactly three arguments, which go to exportUntilKilled; any other count returns 1.
    return killedchild::testMain<QApplication, TestMessageExport>(argc, argv, [](const QStringList& args) {
        return args.size() == 3 ? exportUntilKilled(args.at(0), args.at(1), args.at(2)) : 1;
    });
}
#include "tst_messageexport.moc"
