// The text rules of the bookmark, calendar, call-history and notes exports and the file names
// they make, each alone; a note's HTML made inert.

#include <BookmarkExport.h>
#include <CalendarExport.h>
#include <CallHistoryExport.h>
#include <ExportFileNames.h>
#include <ExportText.h>
#include <InertHtml.h>
#include <NotesExport.h>

#include <QtTest>

#include <memory>

// Each slot ending in _data fills a table of rows, and QtTest runs the slot of the same name
// without that suffix once per row, reading the row's columns with QFETCH.
class TestDataExportRules : public QObject
{
    Q_OBJECT
private slots:
    void bookmarkLines();
    void bookmarkSiblingOrder();
    void icalText_data();
    void icalText();
    void icalFold_data();
    void icalFold();
    void icalEndDate_data();
    void icalEndDate();
    void icalRuleWithoutLineBreaks();
    void callWords_data();
    void callWords();
    void callTextTable();
    void noteFileNames_data();
    void noteFileNames();
    void notePageTitle();
    void inertMarkup_data();
    void inertMarkup();
    void inertMarkupWorkInStepWithSize_data();
    void inertMarkupWorkInStepWithSize();
    void fitFileName_data();
    void fitFileName();
    void percents_data();
    void percents();
    void csvSuffix_data();
    void csvSuffix();
};

void TestDataExportRules::bookmarkLines()
{
    // Both the title and the address hold every character that the link line must escape:
    // ampersand, the angle brackets and the double quote.
    _BookmarkRecord link(nullptr, false, QStringLiteral("A <b>&\"x\"</b>"), QStringLiteral("http://h/?a=1&b=\"2\""), 0,
                         {}, 0);
    QCOMPARE(bookmarkLinkLine(link),
             QStringLiteral("<DT><A HREF=\"http://h/?a=1&amp;b=&quot;2&quot;\">A &lt;b&gt;&amp;&quot;x&quot;"
                            "&lt;/b&gt;</A></DT>\r\n"));
    // The folder title holds a lone LF. The head writes it as CR LF, the same ending every other
    // line of the file uses.
    _BookmarkRecord folder(nullptr, true, QStringLiteral("F\nG"), {}, 0, {}, 0);
    QCOMPARE(bookmarkFolderHead(folder), QStringLiteral("<DT><H3>F\r\nG</H3>\r\n<DL>\r\n"));
    QCOMPARE(bookmarkFolderTail(), QStringLiteral("</DL>\r\n</DT>\r\n"));
    // With nothing between them, head and tail form the whole file of an export that has no
    // bookmarks. TestDataExports::bookmarksEmpty expects exactly these bytes on disk.
    QCOMPARE(bookmarkFileHead() + bookmarkFileTail(),
             QStringLiteral("<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\r\n"
                            "<TITLE>Bookmarks</TITLE>\r\n<DL>\r\n</DL>\r\n"));
}

// Siblings are ordered by their order field, not by insertion order. Here d (0) comes first and c
// (2) last. The tie between b and a, both 1, comes out as a then b, which is not the order they
// were added in.
void TestDataExportRules::bookmarkSiblingOrder()
{
    auto* top = new _BookmarkRecord(nullptr, true, QStringLiteral("top"), {}, 0, {}, 0);
    // The unique_ptr frees top when the test returns, whether a check passed or failed.
    std::unique_ptr<_BookmarkRecord> owner(top);
    const QStringList titles{"c", "b", "a", "d"};
    const QList<int> order{2, 1, 1, 0};
    for (int i = 0; i < titles.size(); ++i)
        top->children << new _BookmarkRecord(top, false, titles.at(i), QStringLiteral("u"), order.at(i), {}, 0);
    QStringList sorted;
    for (const _BookmarkRecord* r : sortedBookmarks(top->children))
        sorted << r->title;
    QCOMPARE(sorted, (QStringList{"d", "a", "b", "c"}));
    // countLinks counts only the four non-folder records under top, not the folder itself.
    QCOMPARE(countLinks({top}), 4);
}

void TestDataExportRules::icalText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("escaped");
    // RFC 5545 3.3.11: backslash, semicolon and comma escaped, line breaks as \n.
    QTest::newRow("plain") << "Lunch"
                           << "Lunch";
    // The input is a\b;c,d. Each of the three specials gains one backslash, so the single
    // backslash becomes two.
    QTest::newRow("specials") << "a\\b;c,d"
                              << "a\\\\b\\;c\\,d";
    // Each of CR LF, LF and CR becomes one \n, so a CR LF pair is not written as two breaks.
    QTest::newRow("CR LF, LF and CR") << "1\r\n2\n3\r4"
                                      << "1\\n2\\n3\\n4";
    // The explicit length of 6 keeps the embedded NUL in the string. NUL and 0x01 are dropped, and
    // the tab stays.
    QTest::newRow("controls dropped, tab kept") << QString::fromLatin1("a\0b\x01\tc", 6) << "ab\tc";
    QTest::newRow("colon and quotes stay") << "x: \"y\""
                                           << "x: \"y\"";
}

void TestDataExportRules::icalText()
{
    QFETCH(QString, text);
    QFETCH(QString, escaped);
    QCOMPARE(::icalText(text), escaped);
}

void TestDataExportRules::icalFold_data()
{
    QTest::addColumn<QString>("line");
    QTest::newRow("short") << "SUMMARY:x";
    // SUMMARY: is 8 octets, so 8 + 67 = 75 is the longest line that needs no fold, and the 76 row
    // needs exactly one fold.
    QTest::newRow("exactly 75") << "SUMMARY:" + QString(67, u'a');
    QTest::newRow("76") << "SUMMARY:" + QString(68, u'a');
    // Each é is two UTF-8 octets, so 208 octets must be folded without splitting any pair.
    QTest::newRow("two-byte characters") << "SUMMARY:" + QString(100, QChar(0xe9));
    QTest::newRow("four-byte characters") << "SUMMARY:" + QString::fromUtf8("😀").repeated(60);
    // The characters take 1, 2, 3 and 4 octets in turn, so the fold points fall at every offset
    // inside a character.
    QTest::newRow("mixed") << "DESCRIPTION:" + QString::fromUtf8("aé€😀").repeated(40);
}

void TestDataExportRules::icalFold()
{
    QFETCH(QString, line);
    const QByteArray folded = ::icalFold(line);
    QVERIFY(folded.endsWith("\r\n"));
    // chopped(2) drops the final CR LF so that split does not yield an empty trailing piece.
    const QList<QByteArray> physical = folded.chopped(2).split('\n');
    QByteArray unfolded;
    for (int i = 0; i < physical.size(); ++i) {
        QByteArray part = physical.at(i);
        if (i + 1 < physical.size()) {
            QVERIFY(part.endsWith('\r'));
            part.chop(1);
        }
        // The size is checked before the continuation space is removed, so the 75-octet limit
        // counts that space.
        QVERIFY2(part.size() <= 75, part.constData());
        if (i > 0) {
            QVERIFY(part.startsWith(' '));
            part.remove(0, 1);
        }
        // Every physical line is whole UTF-8.
        QCOMPARE(QString::fromUtf8(part).toUtf8(), part);
        // A multi-byte sequence cut in two decodes to U+FFFD, which this check catches even where
        // the round trip above happens to agree.
        QVERIFY(!QString::fromUtf8(part).contains(QChar::ReplacementCharacter));
        unfolded += part;
    }
    // Removing exactly one leading space from each continuation line must restore the input
    // character for character.
    QCOMPARE(QString::fromUtf8(unfolded), line);
}

void TestDataExportRules::icalEndDate_data()
{
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<QDateTime>("end");
    QTest::addColumn<QDate>("exclusiveEnd");
    const QDate day(2024, 3, 9);
    // The end is the exclusive day after the last day the event touches: 10:00–11:00 on the 9th
    // gives the 10th.
    QTest::newRow("one hour of one day") << QDateTime(day, QTime(10, 0)) << QDateTime(day, QTime(11, 0))
                                         << day.addDays(1);
    // A null end, and an end before the start in the next row, both fall back to the day after the
    // start.
    QTest::newRow("null end") << QDateTime(day, QTime(23, 59)) << QDateTime() << day.addDays(1);
    QTest::newRow("end before start") << QDateTime(day, QTime(10, 0)) << QDateTime(day.addDays(-2), QTime(10, 0))
                                      << day.addDays(1);
    // An end exactly at midnight of the 12th is itself exclusive, so the result is the 12th, not
    // the 13th.
    QTest::newRow("three days") << QDateTime(day, QTime(0, 0)) << QDateTime(day.addDays(3), QTime(0, 0))
                                << day.addDays(3);
}

void TestDataExportRules::icalEndDate()
{
    QFETCH(QDateTime, start);
    QFETCH(QDateTime, end);
    QFETCH(QDate, exclusiveEnd);
    _CalEventRecord event;
    event.start = start;
    event.end = end;
    QCOMPARE(::icalEndDate(event), exclusiveEnd);
}

void TestDataExportRules::icalRuleWithoutLineBreaks()
{
    _CalEventRecord event;
    event.start = QDateTime(QDate(2024, 1, 31), QTime(12, 0));
    // The CR LF inside the rule must be removed so RRULE stays on one physical line and is not
    // read as a new property.
    event.rrule = QStringLiteral("FREQ=WEEKLY;\r\nINTERVAL=2");
    const QByteArray ics = icalEvent(event, QStringLiteral("U"));
    QVERIFY2(ics.contains("\r\nRRULE:FREQ=WEEKLY;INTERVAL=2\r\n"), ics.constData());
    // The stamp is written as 000000Z on the start's day even though the start is 12:00, and it
    // comes right before RRULE.
    QVERIFY(ics.contains("\r\nDTSTAMP:20240131T000000Z\r\nRRULE"));
    // An empty location is still written, as a property with an empty value.
    QVERIFY(ics.contains("\r\nLOCATION:\r\n"));
    const QString uid = icalUid();
    // The UID must be five groups of 8-4-4-4-12 upper-case hex digits.
    QVERIFY2(QRegularExpression(QStringLiteral("^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$")).match(uid).hasMatch(),
             qPrintable(uid));
}

void TestDataExportRules::callWords_data()
{
    QTest::addColumn<int>("flags");
    QTest::addColumn<QString>("word");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QString>("duration");
    // Flags 4 and 5 give Incoming and Outgoing. Both 8 and 0 give Blocked. Durations are minutes'
    // seconds'' with no hours, so 185 s gives 3' 5'' and 3600 s gives 60' 0''.
    QTest::newRow("incoming, 185 s") << 4 << "Incoming" << 185 << "3' 5''";
    QTest::newRow("outgoing, 59 s") << 5 << "Outgoing" << 59 << "0' 59''";
    QTest::newRow("missed, 0 s") << 8 << "Blocked" << 0 << "0' 0''";
    QTest::newRow("other, one hour") << 0 << "Blocked" << 3600 << "60' 0''";
}

void TestDataExportRules::callWords()
{
    QFETCH(int, flags);
    QFETCH(QString, word);
    QFETCH(int, seconds);
    QFETCH(QString, duration);
    QCOMPARE(callFlagWord(flags), word);
    QCOMPARE(callDurationText(seconds), duration);
}

void TestDataExportRules::callTextTable()
{
    // The columns are padded to 15, 20, 20, 25 and 15 characters. For example, Flag plus 11 spaces
    // makes 15, and Date plus 21 spaces makes 25.
    QCOMPARE(callTextHead(),
             QByteArray("Flag           Number              Contact             Date                     "
                        "Duration       \r\n"));
    _CallRecord call;
    call.flags = 5;
    call.address = QStringLiteral("+4712345678901234567890123");
    call.person = QStringLiteral("Ann, B");
    call.duration = 185;
    // A long number pushes the later columns; the empty date fills its width.
    QCOMPARE(callTextRow(call), QByteArray("Outgoing       +4712345678901234567890123Ann, B              "
                                           "                         3' 5''         \r\n"));
}

void TestDataExportRules::noteFileNames_data()
{
    QTest::addColumn<QString>("srcId");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("name");
    QTest::newRow("forbidden characters removed") << "12"
                                                  << "Shopping: milk/eggs?"
                                                  << "12-Shopping milkeggs.html";
    // The summary is cut to 20 UTF-16 units after the forbidden characters are removed.
    QTest::newRow("30 characters cut to 20") << "7"
                                             << "abcdefghijklmnopqrstuvwxyz0123"
                                             << "7-abcdefghijklmnopqrst.html";
    QTest::newRow("only removed characters") << "3"
                                             << "\\/:*?\"<>|"
                                             << "3-.html";
    // An empty source id still leaves the dash in the name.
    QTest::newRow("empty source id") << ""
                                     << "x"
                                     << "-x.html";
    // The source id is cleaned too: a/b becomes ab, and ../.. keeps its four dots but loses both
    // slashes.
    QTest::newRow("source id with slash") << "a/b"
                                          << "x"
                                          << "ab-x.html";
    QTest::newRow("source id of dots") << "../.."
                                       << "x"
                                       << "....-x.html";
    // 19 a's plus the emoji make 21 units, so the pair would straddle the cut and is dropped
    // whole. With 18 a's the pair ends at unit 20 and is kept.
    QTest::newRow("surrogate pair at character 20")
        << "1" << QString(19, u'a') + QString::fromUtf8("😀bc") << "1-" + QString(19, u'a') + ".html";
    QTest::newRow("pair before character 20")
        << "1" << QString(18, u'a') + QString::fromUtf8("😀bc") << "1-" + QString(18, u'a') + "😀.html";
    // Control characters are dropped from both parts: the id 1\n becomes 1, and the summary's NUL
    // and LF go.
    QTest::newRow("controls dropped") << "1\n" << QString::fromLatin1("a\0b\nc", 5) << "1-abc.html";
    // The full name of 307 characters is fitted to 255 by cutting from the end of the base while
    // keeping .html, so the dash and x are lost along with 50 s's.
    QTest::newRow("long source id cut, suffix kept") << QString(300, u's') << "x" << QString(250, u's') + ".html";
}

void TestDataExportRules::noteFileNames()
{
    QFETCH(QString, srcId);
    QFETCH(QString, summary);
    QFETCH(QString, name);
    _NoteRecord note(QStringLiteral("udid"), srcId);
    note.summary = summary;
    QCOMPARE(noteFileName(note), name);
}

void TestDataExportRules::notePageTitle()
{
    _NoteRecord note(QString(), QStringLiteral("1"));
    // The title's <, & and > and the double quote are escaped, and 0x01 is dropped.
    note.title = QString::fromLatin1("<&>\x01\"", 5);
    note.content = QStringLiteral("<p>a\nb</p>");
    const QString page = notePage(note);
    // The content goes in unescaped right after the body tag, with its LF turned into CR LF. The
    // page ends at </html> with no line break after it.
    QVERIFY2(page.contains(QStringLiteral("<title>&lt;&amp;&gt;&quot;</title></head><body>\r\n<p>a\r\nb</p>"
                                          "</body></html>")),
             qPrintable(page));
    QVERIFY(page.endsWith(QStringLiteral("</body></html>")));
}

// Markup a browser would read otherwise than it looks, and what each keeps.
void TestDataExportRules::inertMarkup_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("kept");
    const QString formatted = QStringLiteral("<div style=\"color:red\"><b>bold</b> &amp; <i class=\"x\">it</i><br />"
                                             "<font face='Arial' size=3>f</font><br></div>");
    QTest::newRow("text and formatting") << formatted
                                         << "<div style=\"color:red\"><b>bold</b> &amp; <i class=\"x\">it</i><br />"
                                            "<font face=\"Arial\" size=\"3\">f</font><br></div>";
    // Script elements go with their content, in any case and with a space before the end tag's >.
    QTest::newRow("script with its content") << "a<script>x()</script>b<SCRIPT src=s.js>y</Script >c"
                                             << "abc";
    // A script left open takes everything after it to the end of the input.
    QTest::newRow("script left open") << "a<script>x()</p>"
                                      << "a";
    // on* attributes are removed in any case. The unquoted alt=p is kept and quoted.
    QTest::newRow("event handlers") << "<img src=\"p.png\" onerror=\"x()\" ONLOAD=y alt=p>"
                                    << "<img src=\"p.png\" alt=\"p\">";
    // javascript: is recognised after character references are decoded (&#x61; is a, &colon; is :)
    // and after a leading space and an inner tab are ignored. Only the href goes; the element and
    // its other attributes stay.
    QTest::newRow("javascript address in references")
        << "<a href=\"jav&#x61;script&colon;x()\" title=\"t\">t</a><a href=\" java\tscript:x()\">u</a>"
        << "<a title=\"t\">t</a><a>u</a>";
    // Attributes that would fetch from a remote host lose their value on img, form and table. The
    // link element goes entirely.
    QTest::newRow("remote addresses") << "<img src=\"http://h/x.png\"><link href=\"HTTPS://h/\">"
                                         "<form action=\"ftp://h/\"><table background=\"http://h/b.png\">"
                                      << "<img><form><table>";
    // Links the user may follow keep https, mailto and tel addresses. ftp and scheme-relative //
    // addresses are removed, and ping is removed even beside a kept http href.
    QTest::newRow("links the user may follow")
        << "<a href=\"HTTPS://h/\">a</a><a href=\"mailto:a@h\">m</a><area href=\"tel:+44\"><a href=\"ftp://h/\">f</a>"
           "<a href=\"//h/\">s</a><a href=\"http://h/\" ping=\"http://h/p\">p</a>"
        << "<a href=\"HTTPS://h/\">a</a><a href=\"mailto:a@h\">m</a><area href=\"tel:+44\"><a>f</a><a>s</a>"
           "<a href=\"http://h/\">p</a>";
    // //host, \\host and a space followed by /\host all count as remote.
    QTest::newRow("hosts without a scheme") << "<img src=\"//h/x.png\"><img src=\"\\\\h\\x.png\"><img src=\" /\\h/x\">"
                                            << "<img><img><img>";
    // file: with a named host is removed. An empty host, localhost, a relative path and a
    // #fragment are kept.
    QTest::newRow("files with and without a host")
        << "<img src=\"file://h/x.png\"><img src=\"file:///tmp/x.png\"><img src=\"file://localhost/x.png\">"
           "<img src=\"pictures/x.png\"><a href=\"#end\">e</a>"
        << "<img><img src=\"file:///tmp/x.png\"><img src=\"file://localhost/x.png\"><img src=\"pictures/x.png\">"
           "<a href=\"#end\">e</a>";
    QTest::newRow("data pictures") << "<img src=\"data:image/png;base64,iVBO=\" />"
                                   << "<img src=\"data:image/png;base64,iVBO=\" />";
    // The commas inside a data: address are not read as candidate separators. A srcset with any
    // remote candidate is removed whole.
    QTest::newRow("srcset") << "<img srcset=\"data:image/png;base64,A,B 1x, p.png 2x\">"
                               "<img srcset=\"p.png 1x,http://h/x.png 2x\"><img srcset=\"p.png, //h/x.png\">"
                            << "<img srcset=\"data:image/png;base64,A,B 1x, p.png 2x\"><img><img>";
    // A remote url(...) becomes none while the rest of the declaration, here red, stays. The
    // relative url keeps its quotes and spaces.
    QTest::newRow("css url") << "<p style=\"background:url(http://h/x.png) red;list-style:url( 'p.png' )\">"
                             << "<p style=\"background:none red;list-style:url( 'p.png' )\">";
    // CSS escapes (\72 is r, \75 is u, \6c is l) and &quot; are decoded before matching, so each
    // of the three disguised urls becomes none.
    QTest::newRow("css url written with escapes and references")
        << "<p style=\"a:u\\72l(//h/x);b:URL(&quot;http://h&quot;);c:\\75 \\72 \\6c (ftp:x)\">"
        << "<p style=\"a:none;b:none;c:none\">";
    // image-set(...) and expression(...) are replaced by none like url(...).
    QTest::newRow("css fetching functions")
        << "<p style=\"background-image:image-set('http://h/x.png' 1x);width:expression(x())\">"
        << "<p style=\"background-image:none;width:none\">";
    // Each @import rule goes up to its semicolon, in any case and with its media list.
    QTest::newRow("css import") << "<style>@import \"http://h/x.css\";@IMPORT url(y.css) screen; b{color:red}</style>"
                                << "<style> b{color:red}</style>";
    // A CSS string not closed by a quote ends at the line break, so the url after it is still
    // found and replaced.
    QTest::newRow("css string ended by a line") << "<style>b{content:\"a\nb:url(http://h/x)}</style>"
                                                << "<style>b{content:\"a\nb:none}</style>";
    QTest::newRow("css data url") << "<p style=\"background:url(data:image/png;base64,AA==)\">"
                                  << "<p style=\"background:url(data:image/png;base64,AA==)\">";
    // meta, base and link are removed whole, leaving only the text.
    QTest::newRow("tags that act from the head")
        << "<meta http-equiv=\"refresh\" content=\"0;url=http://h/\"><base href=\"http://h/\">"
           "<link rel=\"stylesheet\" href=\"http://h/s.css\">t"
        << "t";
    // The frame and plug-in tags, param included, are removed, and the text inside them is kept.
    QTest::newRow("frames and plug-ins keep their text")
        << "<iframe src=\"http://h/\">a</iframe><object data=\"http://h/\"><param name=\"m\">b</object>"
           "<embed src=\"http://h/\">"
        << "ab";
    // The noscript tags go, and their content is read as markup, so the fake end tag stays inside
    // the title's quotes.
    QTest::newRow("markup hidden in noscript")
        << "<noscript><p title=\"</noscript><img src=x onerror=y()>\"></p></noscript>"
        << "<p title=\"</noscript><img src=x onerror=y()>\"></p>";
    // Inside the kept style element, the < is written as the CSS escape \3c followed by a space,
    // so no tag can start there.
    QTest::newRow("markup hidden in a style element") << "<select><style><img src=x onerror=y()></style></select>"
                                                      << "<select><style>\\3c img src=x onerror=y()></style></select>";
    // textarea and title keep their content as text, with < written as &lt;. The space in
    // </textarea > is removed.
    QTest::newRow("text elements keep markup as text")
        << "<textarea><img src=x onerror=y()></textarea ><title>a<b</title>"
        << "<textarea>&lt;img src=x onerror=y()></textarea><title>a&lt;b</title>";
    // Comments, <!--> as a whole comment, CDATA with its content, processing instructions and </
    // g> are all dropped, so d is lost while c is kept.
    QTest::newRow("comments and declarations") << "a<!-- <script>x()</script> -->b<!-->c<![CDATA[d]]>e<?x y?>f</ g>h"
                                               << "abcefh";
    // The svg and math tags are removed and their children kept. The self-closing circle is
    // written with a space before />.
    QTest::newRow("svg and math roots") << "<svg onload=\"x()\"><circle r=\"2\"/></svg><math><mi>m</mi></math>"
                                        << "<circle r=\"2\" /><mi>m</mi>";
    QTest::newRow("document roots")
        << "<html><head></head><body onload=\"x()\" background=\"http://h/\">t</body></html>"
        << "t";
    // A < that starts no tag becomes &lt;, and a lone > is left as it is.
    QTest::newRow("lone less-than signs") << "a < b <3 <> c"
                                          << "a &lt; b &lt;3 &lt;> c";
    QTest::newRow("tag left open") << "a<img src=\"x.png"
                                   << "a";
    // Attribute names holding " or < are dropped with their values. A hyphen in a name is allowed.
    QTest::newRow("attribute names with markup") << "<p a\"b=1 c<d=2 e-f=3>"
                                                 << "<p e-f=\"3\">";
}

void TestDataExportRules::inertMarkup()
{
    QFETCH(QString, html);
    QFETCH(QString, kept);
    QCOMPARE(inert::markup(html), kept);
}

void TestDataExportRules::inertMarkupWorkInStepWithSize_data()
{
    // The markup is HEAD, UNIT a number of times, then TAIL.
    QTest::addColumn<QString>("head");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("tail");
    // Each row repeats a different construct, so every reading path of the markup is measured.
    QTest::newRow("comments") << ""
                              << "<!--x-->"
                              << "";
    QTest::newRow("word-processor markup")
        << "<html><head><style>p.MsoNormal{margin:0cm;font-family:\"Calibri\"}</style></head><body>"
        << "<!--[if gte mso 9]><xml><o:OfficeDocumentSettings><o:AllowPNG/></o:OfficeDocumentSettings></xml>"
           "<![endif]--><p class=MsoListParagraph style='margin-left:36.0pt;mso-list:l0 level1 lfo1'><![if "
           "!supportLists]><span lang=EN-US>1.<span style='font:7.0pt \"Times New Roman\"'>&nbsp; </span></span>"
           "<![endif]><span lang=EN-US>Text<o:p></o:p></span></p>\r\n"
        << "</body></html>";
    // Many attributes on one tag, which is kept in this row and dropped in the next.
    QTest::newRow("attributes of a kept tag") << "<p"
                                              << " a=\"1\" b='2' c=3 d"
                                              << ">";
    QTest::newRow("attributes of a dropped tag") << "<meta"
                                                 << " a=\"1\" b='2' c=3 d"
                                                 << ">";
    // Many dashes inside one comment, where each - may look like the start of its end.
    QTest::newRow("dashes in a comment") << "<!--"
                                         << "-- -"
                                         << "-->";
    // Many almost-end tags inside title content that only the last real one closes.
    QTest::newRow("near end tags of raw text") << "<title>"
                                               << "</titlex </title"
                                               << "</title>";
    QTest::newRow("declarations and instructions") << ""
                                                   << "<!x><?y?></ z>"
                                                   << "";
}

void TestDataExportRules::inertMarkupWorkInStepWithSize()
{
    QFETCH(QString, head);
    QFETCH(QString, unit);
    QFETCH(QString, tail);
    // The characters the reader looked at, not the clock: eight times the markup must cost about
    // eight times the work (a reader that searches to the end from each item: sixty-four).
    const auto work = [&](int units) {
        const QString html = head + unit.repeated(units) + tail;
        qint64 examined = 0;
        // The third argument receives the count of characters the reader examined, which the
        // checks below use.
        const QString page = inert::markup(html, {}, &examined);
        return std::pair<qint64, qint64>(html.size(), examined);
    };
    // 500 and 4000 units, so the large markup is about eight times the small one when the unit
    // dominates head and tail.
    const auto [smallSize, small] = work(500);
    const auto [largeSize, large] = work(4000);
    // At most four characters examined per input character.
    QVERIFY2(small <= 4 * smallSize, qPrintable(QStringLiteral("%1 looks at %2 characters").arg(small).arg(smallSize)));
    // Cross-multiplied, this checks that the cost per character grows by no more than 10% between
    // the two sizes. Quadratic work would make it about eight times larger.
    QVERIFY2(
        large * smallSize <= 1.1 * small * largeSize,
        qPrintable(
            QStringLiteral("%1 for %2 characters, %3 for %4").arg(small).arg(smallSize).arg(large).arg(largeSize)));
}

void TestDataExportRules::fitFileName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("fitted");
    QTest::newRow("short") << "a.jpg"
                           << "a.jpg";
    // The limit is 255 UTF-8 octets with the suffix kept: 251 a's plus .jpg is 255.
    QTest::newRow("300 ASCII, suffix kept") << QString(300, u'a') + ".jpg" << QString(251, u'a') + ".jpg";
    QTest::newRow("two-byte characters cut whole")
        << QString(200, QChar(0xe9)) + ".jpg" << QString(125, QChar(0xe9)) + ".jpg";
    QTest::newRow("four-byte characters cut whole")
        << QString::fromUtf8("😀").repeated(100) << QString::fromUtf8("😀").repeated(63);
    // A leading dot is not a suffix, so the name is cut at its end: the dot plus 254 x's is 255.
    QTest::newRow("no base left for the suffix") << "." + QString(300, u'x') << "." + QString(254, u'x');
}

void TestDataExportRules::fitFileName()
{
    QFETCH(QString, name);
    QFETCH(QString, fitted);
    QCOMPARE(::fitFileName(name), fitted);
    QVERIFY(::fitFileName(name).toUtf8().size() <= 255);
}

void TestDataExportRules::percents_data()
{
    QTest::addColumn<int>("done");
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("percent");
    QTest::newRow("1 of 3") << 1 << 3 << 33;
    QTest::newRow("2 of 3") << 2 << 3 << 66;
    // The result is done × 100 / total truncated, so 2 of 3 gives 66, not 67.
    QTest::newRow("3 of 3") << 3 << 3 << 100;
    QTest::newRow("29 of 100") << 29 << 100 << 29;
}

void TestDataExportRules::percents()
{
    QFETCH(int, done);
    QFETCH(int, total);
    QFETCH(int, percent);
    QCOMPARE(percentOf(done, total), percent);
}

void TestDataExportRules::csvSuffix_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("csv");
    // The suffix test ignores case. A name that is just csv, with no dot, does not count.
    QTest::newRow("capitals") << "/t/x.CSV" << true;
    QTest::newRow("lower") << "/t/x.csv" << true;
    QTest::newRow("ics") << "/t/x.ics" << false;
    QTest::newRow("csv in the name") << "/t/csv" << false;
}

void TestDataExportRules::csvSuffix()
{
    QFETCH(QString, path);
    QFETCH(bool, csv);
    QCOMPARE(isCsvPath(path), csv);
}

QTEST_GUILESS_MAIN(TestDataExportRules)
#include "tst_dataexportrules.moc"
