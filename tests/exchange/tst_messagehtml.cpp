// Message text as HTML and the bubble markup: exact strings for the worked cases of the format,
// the date memory, attachment bubbles by type, and text that XML forbids.

#include "MessageHtml.h"

#include <MsgAttachment.h>
#include <MsgChat.h>
#include <MsgHandle.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Builds a string from raw UTF-16 code units, so rows can hold lone surrogates, NUL, C0 controls
// and non-characters that a literal would not carry.
QString units(std::initializer_list<char16_t> list)
{
    QString s;
    for (char16_t u : list)
        s.append(QChar(u));
    return s;
}

// The nine background cells, top-left to bottom-right, that every expected bubble holds before its
// content.
const QString kCells = QStringLiteral(
    "<div class=\"bb_bg top_left\"></div><div class=\"bb_bg top_middle\"></div><div class=\"bb_bg top_right\"></div>"
    "<div class=\"bb_bg middle_left\"></div><div class=\"bb_bg middle_middle\"></div><div class=\"bb_bg "
    "middle_right\"></div><div class=\"bb_bg bottom_left\"></div><div class=\"bb_bg bottom_middle\"></div><div "
    "class=\"bb_bg bottom_right\"></div>");

// The expected bubble markup: an optional name line, then bb2 for a sent bubble or bb1 for a
// received one, the cells, the content and a clearing div. escapedName goes in as given, so
// callers pass text that is already escaped.
QString bubble(const QString& content, bool sent, const QString& escapedName = QString())
{
    QString head;
    if (!escapedName.isEmpty())
        head = "<div class=\"ct_left\">" + escapedName + "</div><div class=\"clear\"></div>";
    return head + (sent ? "<div class=\"bb2\">" : "<div class=\"bb1\">") + kCells + content +
           "</div><div class=\"clear\"></div>";
}

// The hooks mark their output ("L:" for links, "P:" for pictures), so expected strings show which
// hook made each path; a picture path that is not an existing file gives the fixed "P:none".
MessageLinkHooks recordingHooks()
{
    MessageLinkHooks hooks;
    hooks.link = [](const QString& path) { return "L:" + path; };
    hooks.picture = [](const QString& path) {
        return QFileInfo(path).isFile() ? "P:" + path : QStringLiteral("P:none");
    };
    return hooks;
}

} // namespace

class TestMessageHtml : public QObject
{
    Q_OBJECT

private slots:
    void escape_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("less-than and ampersand") << "a < b & c"
                                                 << "a &lt; b &amp; c";
        // A CR LF pair gives one break, while a lone CR (next rows) passes through unchanged.
        QTest::newRow("crlf gives one break") << "one\r\ntwo"
                                              << "one<br/>two";
        QTest::newRow("lf") << "one\ntwo"
                            << "one<br/>two";
        QTest::newRow("lone cr unchanged") << "one\rtwo"
                                           << "one\rtwo";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("one emoji") << units({0xD83D, 0xDE04}) << "<img src=\"emoji/1F604.png\" />";
        QTest::newRow("letter and private-use emoji") << "a" + units({0xE001}) << "a<img src=\"emoji/E001.png\" />";
        // Escaping is not idempotent: an entity already in the text is escaped again.
        QTest::newRow("entity escaped again") << "&amp;"
                                              << "&amp;amp;";
        QTest::newRow("quotes kept") << "\"q\" 'a'"
                                     << "\"q\" 'a'";
        QTest::newRow("greater-than") << "x>y"
                                      << "x&gt;y";
        // Tab survives, while NUL and the other C0 controls each become one U+FFFD.
        QTest::newRow("NUL and C0 become U+FFFD")
            << units({'a', 0, 0x01, 0x1F, '\t'}) << units({'a', 0xFFFD, 0xFFFD, 0xFFFD, '\t'});
        QTest::newRow("lone surrogates become U+FFFD") << units({0xDE04, 'x', 0xD83D}) << units({0xFFFD, 'x', 0xFFFD});
        QTest::newRow("non-characters") << units({0xFFFE, 0xFFFF}) << units({0xFFFD, 0xFFFD});
        QTest::newRow("other pair kept") << units({0xD83E, 0xDD14}) << units({0xD83E, 0xDD14});
        // Two regional indicators make one picture whose file name joins both code points with a
        // hyphen.
        QTest::newRow("flag is one picture")
            << units({0xD83C, 0xDDEC, 0xD83C, 0xDDE7}) << "<img src=\"emoji/1F1EC-1F1E7.png\" />";
        // The keycap sequence '1', U+FE0F, U+20E3 becomes the file "31-20E3": the variation
        // selector is not part of the name.
        QTest::newRow("keycap after a tag")
            << "<b>1" + units({0xFE0F, 0x20E3}) << "&lt;b&gt;<img src=\"emoji/31-20E3.png\" />";
        QTest::newRow("thousands of breaks and entities")
            << QStringLiteral("a&\r\nb<\n").repeated(3000) << QStringLiteral("a&amp;<br/>b&lt;<br/>").repeated(3000);
        // Where no picture exists, the code units stay as they are: here a private-use unit and a
        // lone regional indicator.
        QTest::newRow("no picture: the character")
            << units({0xE000, 0xD83C, 0xDDEC, 'x'}) << units({0xE000, 0xD83C, 0xDDEC, 'x'});
    }
    void escape()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(htmlEscapeMessage(text), expected);
    }

    void pieces()
    {
        QCOMPARE(emojiImageHtml("2714"), QStringLiteral("<img src=\"emoji/2714.png\" />"));
        QCOMPARE(bubbleHtml("x", false, QString()), bubble("x", false));
        // The sender name is escaped and its emoji is turned into a picture before it goes into
        // the name line.
        QCOMPARE(bubbleHtml("x", true, "A<&>" + units({0xE001})),
                 bubble("x", true, "A&lt;&amp;&gt;<img src=\"emoji/E001.png\" />"));
        // One pass: a "%2" in the target is not filled again; the values are escaped.
        QCOMPARE(imageLinkHtml("files/50%2off&x.jpg", "files/t%5\".thumb", attachmentPictureAttributes()),
                 QStringLiteral("<a href=\"files/50%2off&amp;x.jpg\"><img src=\"files/t%5&quot;.thumb\" "
                                "style=\"max-width:120px;max-height:120px;\" /></a>"));
        // The attributes end in " /" so that the caller closes the tag with ">", as the attachment
        // bubbles below do.
        QCOMPARE(cardPictureAttributes(), QStringLiteral("style=\"max-width:200px;max-height:200px;\" /"));
    }

    void block_data()
    {
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("fromMe");
        QTest::addColumn<bool>("group");
        QTest::addColumn<QString>("expectedBody");
        QTest::newRow("subject then text") << "Hi"
                                           << "x" << false << false << bubble("&lt;Subject:Hi&gt;<br/>x", false);
        QTest::newRow("empty message keeps one bubble") << ""
                                                        << "" << true << false << bubble("", true);
        // A chat with two handles counts as a group, so a received message gets its handle's id as
        // the name line.
        QTest::newRow("group received shows the id") << ""
                                                     << "yo" << false << true << bubble("yo", false, "+15550100");
        QTest::newRow("group sent shows no name") << ""
                                                  << "yo" << true << true << bubble("yo", true);
        // U+FFFC is dropped from the text, so only "t" is left.
        QTest::newRow("object replacement dropped")
            << "" << units({0xFFFC}) + "t" << false << false << bubble("t", false);
    }
    void block()
    {
        QFETCH(QString, subject);
        QFETCH(QString, text);
        QFETCH(bool, fromMe);
        QFETCH(bool, group);
        QFETCH(QString, expectedBody);
        // Handle a is always in the chat; b is added only for group rows, which makes the chat
        // hold two handles.
        _MsgHandle a, b;
        a.id = "+15550100";
        b.id = "+15550101";
        _MsgChat chat;
        chat.chatHandles.insert("1", &a);
        if (group)
            chat.chatHandles.insert("2", &b);
        _MsgMessage m;
        m.subject = subject;
        m.text = text;
        m.is_from_me = fromMe;
        m.msgChat = &chat;
        m.msgHandle = &a;
        m.date = 100;
        int memory = 0;
        // Date 100 s gives the line "12:1 AM": minutes are not zero-padded.
        QCOMPARE(messageBlockHtml(m, recordingHooks(), memory),
                 "<div class=\"dt\">01 Jan 2001 12:1 AM</div>" + expectedBody);
        // The memory ends as the message date plus 978307200, the Unix time of 1 Jan 2001 00:00
        // UTC, which matches the date line.
        QCOMPARE(memory, 978307200 + 100);
    }

    // The bubble view's block of a long text or subject: the shown part and the note; the
    // export's: all of it.
    void blockOfLongText_data()
    {
        QTest::addColumn<bool>("subject");
        QTest::addColumn<int>("extent");
        QTest::addColumn<QString>("expectedContent");
        // The note counts characters of the source text (limit + 5), not of the escaped output,
        // where each '<' grows to "&lt;".
        const QString note = QStringLiteral("\u2026 (cut: %1 characters in all)").arg(kShownTextLimit + 5);
        const QString shown = QStringLiteral("&lt;").repeated(kShownTextLimit) + note;
        const QString whole = QStringLiteral("&lt;").repeated(kShownTextLimit + 5);
        QTest::newRow("text shown") << false << int(TextExtent::Shown) << shown;
        QTest::newRow("text whole") << false << int(TextExtent::Whole) << whole;
        // A subject is wrapped as "<Subject:...>" with a break after it; the empty text adds
        // nothing after the break.
        QTest::newRow("subject shown") << true << int(TextExtent::Shown) << "&lt;Subject:" + shown + "&gt;<br/>";
        QTest::newRow("subject whole") << true << int(TextExtent::Whole) << "&lt;Subject:" + whole + "&gt;<br/>";
    }
    void blockOfLongText()
    {
        QFETCH(bool, subject);
        QFETCH(int, extent);
        QFETCH(QString, expectedContent);
        _MsgMessage m;
        (subject ? m.subject : m.text) = QString(kShownTextLimit + 5, QLatin1Char('<'));
        int memory = INT_MAX; // no date line
        QCOMPARE(messageBlockHtml(m, recordingHooks(), memory, TextExtent(extent)), bubble(expectedContent, false));
    }

    void dateLines()
    {
        _MsgMessage m;
        m.text = "t";
        _MsgMessage system;
        // Item type 7 is a system message: it gets a sysif block with its own time inline instead
        // of a separate date line.
        system.item_type = 7;
        int memory = 0;
        m.date = 1000;
        QVERIFY(messageBlockHtml(m, recordingHooks(), memory).startsWith("<div class=\"dt\">"));
        const QString sys = messageBlockHtml(system, recordingHooks(), memory);
        QCOMPARE(sys, QStringLiteral("<div class=\"sysif\">System Information.<br/>01 Jan 2001 12:0 AM</div>"));
        // The system block still sets the memory to its own date.
        QCOMPARE(memory, 978307200 + 1000);
        m.date = 1060; // 60 s later: shares the line
        QVERIFY(!messageBlockHtml(m, recordingHooks(), memory).contains("class=\"dt\""));
        m.date = 1061; // 61 s after the dated one
        // 1061 s is 17 min 41 s after midnight, and the gap from 1000 is 61 s, over the 60 s that
        // share a line, so a new date line says 12:17 AM.
        QVERIFY(messageBlockHtml(m, recordingHooks(), memory).startsWith("<div class=\"dt\">01 Jan 2001 12:17 AM"));
    }

    void attachments()
    {
        QTemporaryDir dir;
        const QString text = dir.filePath("note.txt");
        QFile f(text);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The text file holds a NUL, and the expected bubble stops before it, so "hidden" never
        // shows.
        f.write(QByteArray("a<b\nc") + '\0' + "hidden");
        f.close();
        // The expected bubbles follow rowid order, not declaration order, so pic2 (rowid 1) comes
        // before pic1 (rowid 2).
        _MsgAttachment pic1, pic2, video, audio, card, other, plain, missingPlain;
        pic1.rowid = 2;
        // An upper-case MIME type is still treated as a picture.
        pic1.mime_type = "IMAGE/JPEG";
        pic1.localPath = dir.filePath("nothere1.jpg");
        pic2.rowid = 1;
        pic2.mime_type = "image/png";
        pic2.localPath = dir.filePath("nothere2.png");
        video.rowid = 3;
        video.mime_type = "video/mp4";
        video.localPath = "/v";
        audio.rowid = 4;
        audio.mime_type = "audio/amr";
        audio.localPath = "/a";
        card.rowid = 5;
        card.mime_type = "text/x-vcard";
        // A vCard whose file does not exist still gets its [VCARD] link.
        card.localPath = dir.filePath("none.vcf");
        other.rowid = 6;
        other.mime_type = "application/pdf";
        other.localPath = "/o";
        plain.rowid = 7;
        plain.mime_type = "text/plain";
        plain.localPath = text;
        missingPlain.rowid = 8;
        missingPlain.mime_type = "text/plain";
        // A plain-text attachment whose file is missing gives no bubble: eight attachments yield
        // seven bubbles.
        missingPlain.localPath = dir.filePath("gone.txt");
        _MsgMessage m;
        // The text is only two object-replacement characters; both are dropped, so the message
        // adds no text bubble of its own.
        m.text = units({0xFFFC, 0xFFFC});
        for (_MsgAttachment* a : {&pic1, &pic2, &video, &audio, &card, &other, &plain, &missingPlain})
            m.msgAttachments.insert(QString::number(a->rowid), a);
        int memory = INT_MAX; // no date line
        const QString attrs = attachmentPictureAttributes();
        const QString expected =
            bubble("<a href=\"L:" + pic2.localPath + "\"><img src=\"P:none\" " + attrs + "></a>", false) +
            bubble("<a href=\"L:" + pic1.localPath + "\"><img src=\"P:none\" " + attrs + "></a>", false) +
            bubble("<a href=\"L:/v\">[VIDEO]</a>", false) + bubble("<a href=\"L:/a\">[AUDIO]</a>", false) +
            bubble("<a href=\"L:" + card.localPath + "\">[VCARD]</a>", false) +
            bubble("<a href=\"L:/o\">[ATTACHMENT]</a>", false) + bubble("a&lt;b<br/>c", false);
        QCOMPARE(messageBlockHtml(m, recordingHooks(), memory), expected);
    }
};

// The tests build only strings and files, so the runner needs no GUI application.
QTEST_GUILESS_MAIN(TestMessageHtml)
#include "tst_messagehtml.moc"
