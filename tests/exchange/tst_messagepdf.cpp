// The message painter: bubble sizes, PDF exports read back by poppler (pages, texts, where the
// bubbles went), the print preview, and the screens of the preview, an HTML page and a PDF page.

#include "MessageExportTestUtil.h"

#include <ExportMessagesPdf.h>
#include <MMSPrinter.h>
#include <MessageArt.h>
#include <MessagePainter.h>
#include <ModalDriver.h>
#include <MsgChat.h>
#include <MsgHandle.h>
#include <Screenshots.h>
#include <Translator.h>

#include <QApplication>
#include <QFontMetricsF>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineView>
#include <QtMath>

#include <stdexcept>

using namespace msgexporttest;

namespace {

int pdfPages(const QString& pdf)
{
    const QString info = runTool("pdfinfo", {pdf});
    const QRegularExpressionMatch m = QRegularExpression("Pages:\\s+(\\d+)").match(info);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// The messages exported as one PDF; the content rectangle and the resolution it was painted with.
void paintPdf(const QString& pdf, const QList<const _MsgMessage*>& messages, QRect* content, int* dpi)
{
    ExportMessagesPdf exporter(pdf);
    exporter.begin();
    *content = exporter.context().content;
    *dpi = exporter.context().printer->resolution();
    for (const _MsgMessage* m : messages)
        exporter.exportItem(*m);
    exporter.end();
}

// Every page of the PDF rendered at the printer's resolution, in order.
QList<QImage> renderPages(const QString& pdf, int dpi, const QString& outBase)
{
    runTool("pdftoppm", {"-png", "-r", QString::number(dpi), pdf, outBase});
    const QFileInfo base(outBase);
    QList<QImage> pages;
    for (const QString& name :
         QDir(base.absolutePath()).entryList({base.fileName() + "-*.png"}, QDir::Files, QDir::Name))
        pages.append(QImage(base.absoluteDir().filePath(name)));
    return pages;
}

// Rows of the page, top to bottom, holding ink of black text inside the content.
QList<bool> blackTextRows(const QImage& page, const QRect& content)
{
    QList<bool> rows;
    for (int y = content.top(); y <= content.bottom(); ++y) {
        bool ink = false;
        for (int x = content.left(); x <= content.right() && !ink; ++x) {
            const QColor c = page.pixelColor(x, y);
            ink = c.red() + c.green() + c.blue() < 200;
        }
        rows.append(ink);
    }
    return rows;
}

// Page 1 of the PDF rendered at the printer's resolution.
QImage renderFirstPage(const QString& pdf, int dpi, const QString& outBase)
{
    runTool("pdftoppm", {"-png", "-r", QString::number(dpi), "-f", "1", "-l", "1", "-singlefile", pdf, outBase});
    return QImage(outBase + ".png");
}

} // namespace

class TestMessagePdf : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_translator.loadEnglish());
        QCoreApplication::installTranslator(&m_translator);
        m_store = generatedStore(m_source.path());
        m_all = allMessages(m_store);
        QVERIFY(!m_all.isEmpty());
    }

    void artIsBesideTheProgram()
    {
        for (const char* name : {"emoji/E001.png", "emoji/203C.png", "emoji/1F604.png"}) {
            const QImage image(testenv::binDir() + "/" + name);
            QCOMPARE(image.size(), QSize(64, 64));
        }
        QVERIFY(QFileInfo(testenv::binDir() + "/emoji/LICENSE.txt").size() > 10000);
        for (int kind = 1; kind <= 2; ++kind)
            for (int i = 1; i <= 9; ++i)
                QVERIFY(!QImage(testenv::binDir() + QString("/bubble/bb%1_0%2.png").arg(kind).arg(i)).isNull());
        QVERIFY(!emptyPhoto().isNull());
        QVERIFY(QFileInfo(testenv::binDir() + "/bubble/style.css").isFile());
    }

    void bubbleSizes_data()
    {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("one word") << QSize() << QSize(90, 52);
        QTest::newRow("120 x 80 thumbnail") << QSize(120, 80) << QSize(170, 110);
        QTest::newRow("20 x 10 picture") << QSize(20, 10) << QSize(90, 52);
    }
    void bubbleSizes()
    {
        QFETCH(QSize, picture);
        QFETCH(QSize, expected);
        for (bool sent : {false, true}) {
            QImage bubble;
            if (picture.isValid()) {
                QImage p(picture, QImage::Format_RGB32);
                p.fill(Qt::red);
                bubble = makeImageBubble(p, sent);
            } else {
                bubble = makeTextBubble("word", 600, sent);
            }
            QCOMPARE(bubble.size(), expected);
        }
        QVERIFY(makeImageBubble(QImage(), false).isNull());
    }

    void bubblesLeftAndRight()
    {
        _MsgMessage received;
        received.text = "word";
        received.date = 0;
        _MsgMessage sent = received;
        sent.is_from_me = 1;
        sent.date = 10;
        QTemporaryDir out;
        const QString pdf = out.filePath("two.pdf");
        QRect content;
        int dpi = 0;
        paintPdf(pdf, {&received, &sent}, &content, &dpi);
        const int y0 = content.top() + 24; // below the date line
        QCOMPARE(pdfPages(pdf), 1);
        const QImage page = renderFirstPage(pdf, dpi, out.filePath("two"));
        QVERIFY(!page.isNull());
        const QColor bg = bubbleBackground();
        const auto isBubble = [&](int x, int y) {
            const QColor c = page.pixelColor(x, y);
            return qAbs(c.red() - bg.red()) + qAbs(c.green() - bg.green()) + qAbs(c.blue() - bg.blue()) > 30;
        };
        const int midReceived = y0 + 26;
        const int midSent = y0 + 52 + 10 + 26;
        // Received: the bubble body lies just right of the content's left edge, nothing at its right.
        QVERIFY(isBubble(content.left() + 45, midReceived));
        QVERIFY(!isBubble(content.right() - 45, midReceived));
        // Sent: the other way round.
        QVERIFY(isBubble(content.right() - 45, midSent));
        QVERIFY(!isBubble(content.left() + 45, midSent));
    }

    // A word wider than the page breaks anywhere; a text taller than a page goes on over the next
    // pages, split between lines. Nothing but the page number is drawn outside the content, and
    // every line of text is drawn whole, once.
    void textLargerThanThePage_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<int>("itemType");
        QTest::addColumn<QString>("sender");
        // The black lines drawn: the text's and the last message's; 0: as many as the word
        // needs, give or take one; -1: not counted (a system line is grey).
        QTest::addColumn<int>("lines");
        QStringList lines;
        for (int i = 1; i <= 150; ++i)
            lines << QStringLiteral("line %1").arg(i);
        const QString word(3000, QLatin1Char('w'));
        QTest::newRow("3,000-character word") << word << false << 0 << QString() << 0;
        QTest::newRow("150 lines, sent") << lines.join(QLatin1Char('\n')) << true << 0 << QString() << 150;
        QTest::newRow("150 lines, CR LF") << lines.join(QStringLiteral("\r\n")) << false << 0 << QString() << 150;
        QTest::newRow("system line of a 3,000-character name") << word << false << 2 << QString() << -1;
        QTest::newRow("sender of 3,000 characters") << "hi" << false << 0 << word << 1;
    }
    void textLargerThanThePage()
    {
        QFETCH(QString, text);
        QFETCH(bool, sent);
        QFETCH(int, itemType);
        QFETCH(QString, sender);
        QFETCH(int, lines);
        _MsgHandle handle;
        handle.id = sender;
        _MsgHandle other;
        _MsgChat group;
        group.chatHandles.insert(QStringLiteral("1"), &handle);
        group.chatHandles.insert(QStringLiteral("2"), &other);
        _MsgMessage message;
        message.text = text;
        message.group_title = text;
        message.item_type = itemType;
        message.is_from_me = sent ? 1 : 0;
        if (!sender.isEmpty()) {
            message.msgChat = &group;
            message.msgHandle = &handle;
        }
        _MsgMessage after;
        after.text = QStringLiteral("after");
        after.date = 10;
        QTemporaryDir out;
        const QString pdf = out.filePath("long.pdf");
        QRect content;
        int dpi = 0;
        paintPdf(pdf, {&message, &after}, &content, &dpi);
        const int maxWidth = int(content.width() * 0.8);
        QVERIFY(makeTextBubble(text, maxWidth, sent).width() <= maxWidth);

        QFont font = QGuiApplication::font();
        font.setPointSize(12);
        const QImage device(1, 1, QImage::Format_ARGB32);
        const QFontMetricsF metrics(font, &device);
        int tolerance = 0;
        if (lines == 0) {
            lines = qCeil(text.size() * metrics.horizontalAdvance(QLatin1Char('w')) / (maxWidth - 50));
            tolerance = 1;
        }

        const QList<QImage> pages = renderPages(pdf, dpi, out.filePath("page"));
        QCOMPARE(pages.size(), pdfPages(pdf));
        if (lines > 0) // the pages a text of that many lines needs at least
            QVERIFY2(pages.size() >= qCeil(lines * metrics.height() / content.height()),
                     qPrintable(QString::number(pages.size())));
        const QRect inked = content.adjusted(-1, -1, 1, 1); // the content's edge may blend
        int textLines = 0;
        for (int p = 0; p < pages.size(); ++p) {
            const QImage& page = pages.at(p);
            // The page number at the foot's right is the only ink outside the content.
            const QRect number(content.right() - 40, content.bottom() + 2, 42, 20);
            for (int y = 0; y < page.height(); ++y)
                for (int x = 0; x < page.width(); ++x) {
                    if (inked.contains(x, y) || number.contains(x, y))
                        continue;
                    const QColor c = page.pixelColor(x, y);
                    QVERIFY2(c.red() >= 245 && c.green() >= 245 && c.blue() >= 245,
                             qPrintable(QStringLiteral("ink at %1,%2 of page %3").arg(x).arg(y).arg(p + 1)));
                }
            const QString numberText =
                runTool("pdftotext", {"-f", QString::number(p + 1), "-l", QString::number(p + 1), pdf, "-"});
            QVERIFY2(numberText.split(QRegularExpression("\\s+"), Qt::SkipEmptyParts).contains(QString::number(p + 1)),
                     qPrintable(numberText));
            // Runs of rows with black ink: one per line of text; a line cut by the page would count twice.
            const QList<bool> rows = blackTextRows(page, content);
            for (int y = 0; y < rows.size(); ++y)
                if (rows.at(y) && (y == 0 || !rows.at(y - 1)))
                    ++textLines;
            QVERIFY2(!rows.first(), "a line touches the content's top");
            QVERIFY2(!rows.last(), "a line touches the content's foot");
        }
        // The text's lines, then "after".
        if (lines >= 0)
            QVERIFY2(qAbs(textLines - (lines + 1)) <= tolerance,
                     qPrintable(QStringLiteral("%1 lines drawn, %2 expected").arg(textLines).arg(lines + 1)));
    }

    void exportReadBack()
    {
        QTemporaryDir out;
        // A longer conversation, so that pages turn.
        QTemporaryDir source;
        MsgStorePtr store = generatedStore(source.path(), {"--messages", "120"});
        const Report final = runExport(allMessages(store), out.filePath("pdf"), 2);
        QCOMPARE(final.kind, Report::Succeed);
        const QString big = out.filePath("pdf/+12015550100.pdf");
        QVERIFY(pdfPages(big) > 2);
        const QString text = runTool("pdftotext", {"-layout", big, "-"});
        QVERIFY2(text.contains(QRegularExpression("\\d\\d \\w\\w\\w 2013 \\d+:\\d+ [AP]M")),
                 qPrintable(text.left(400)));
        QVERIFY(text.contains(QRegularExpression("^\\s+2\\s*$", QRegularExpression::MultilineOption)));
        const QString group = runTool("pdftotext", {"-layout", out.filePath("pdf/chat42.pdf"), "-"});
        QVERIFY2(group.contains("+12015550101"), qPrintable(group)); // a sender above a received bubble
        // Bubbles are pictures; a system line is text on the page.
        const QString one = runTool("pdftotext", {out.filePath("pdf/+12015550105.pdf"), "-"});
        QVERIFY2(one.contains("named the conversation \"Renamed\"."), qPrintable(one));
        QCOMPARE(QDir(out.filePath("pdf")).entryList(QDir::Files | QDir::Hidden).filter(".part"), QStringList());
        // The first page of a conversation as a screen.
        QDir().mkpath(testenv::binaryDir() + "/screens");
        QVERIFY(!renderFirstPage(out.filePath("pdf/+12015550105.pdf"), 96,
                                 testenv::binaryDir() + "/screens/message-export-pdf")
                     .isNull());
    }

    void unwritablePdf()
    {
        QTemporaryDir out;
        QVERIFY(writeFile(out.filePath("file"), "mine"));
        ExportMessagesPdf exporter(out.filePath("file/x.pdf"));
        try {
            exporter.begin();
            QFAIL("begin() did not throw");
        } catch (const std::runtime_error& e) {
            QVERIFY2(QString::fromUtf8(e.what()).startsWith("create file error."), e.what());
        }
        QCOMPARE(listTree(out.path()), QStringList({"file"}));
    }

    void printPreview()
    {
        int pages = 0;
        showPrintPreview(m_all, &pages, "print-messages");
        QVERIFY(pages >= 1);
    }

    // The preview is painted in the GUI thread: a long text takes the pages of the part the views
    // show, not the two thousand its whole text would.
    void printPreviewOfLongText()
    {
        _MsgMessage message;
        message.text = QStringLiteral("a few words on a line\n").repeated(100000);
        int pages = 0;
        showPrintPreview({&message}, &pages);
        QVERIFY2(pages >= 1 && pages < 30, qPrintable(QString::number(pages)));
    }

    void htmlPageInWebView()
    {
        QTemporaryDir out;
        QCOMPARE(runExport(m_all, out.filePath("html"), 3).kind, Report::Succeed);
        QWebEngineView view;
        view.resize(800, 900);
        QSignalSpy loaded(&view, &QWebEngineView::loadFinished);
        view.load(QUrl::fromLocalFile(out.filePath("html/+12015550105.html")));
        view.show();
        QVERIFY(loaded.wait(60000));
        QCOMPARE(loaded.first().first().toBool(), true);
        QTest::qWait(500);
        QVERIFY(saveScreenshot(&view, "message-export-html"));
    }

private:
    // Prints the messages as the page's command does: the pages of its preview go to *pages, and
    // with SCREENSHOT a screenshot of it under that name.
    void showPrintPreview(const MsgMessageList& messages, int* pages, const char* screenshot = nullptr)
    {
        ModalDriver driver(60000);
        driver.answerWith([pages, screenshot](QWidget* w) {
            auto* preview = w->findChild<QPrintPreviewWidget*>();
            QVERIFY(preview);
            QTRY_VERIFY(preview->pageCount() > 0);
            *pages = preview->pageCount();
            if (screenshot) {
                w->resize(900, 700);
                QVERIFY(saveScreenshot(w, screenshot));
            }
            w->close();
        });
        MMSPrinter printer;
        printer.print(messages);
        QVERIFY(driver.waitAnswered());
        QCOMPARE(driver.seen().value(0).title, QStringLiteral("Print Messages"));
        QVERIFY(driver.failures().isEmpty());
    }

    Translator m_translator;
    QTemporaryDir m_source;
    MsgStorePtr m_store;
    MsgMessageList m_all;
};

QTEST_MAIN(TestMessagePdf)
#include "tst_messagepdf.moc"
