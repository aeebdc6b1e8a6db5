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
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineView>

#include <stdexcept>

using namespace msgexporttest;

namespace {

int pdfPages(const QString& pdf)
{
    const QString info = runTool("pdfinfo", {pdf});
    const QRegularExpressionMatch m = QRegularExpression("Pages:\\s+(\\d+)").match(info);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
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
        int y0 = 0;
        int dpi = 0;
        {
            ExportMessagesPdf exporter(pdf);
            exporter.begin();
            content = exporter.context().content;
            dpi = exporter.context().printer->resolution();
            exporter.exportItem(received);
            y0 = content.top() + 24; // below the date line
            exporter.exportItem(sent);
            exporter.end();
        }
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
        ModalDriver driver(30000);
        int pages = 0;
        driver.answerWith([&pages](QWidget* w) {
            auto* preview = w->findChild<QPrintPreviewWidget*>();
            QVERIFY(preview);
            QTRY_VERIFY(preview->pageCount() > 0);
            pages = preview->pageCount();
            w->resize(900, 700);
            QVERIFY(saveScreenshot(w, "print-messages"));
            w->close();
        });
        MMSPrinter printer;
        printer.print(m_all);
        QVERIFY(driver.waitAnswered());
        QVERIFY(pages >= 1);
        QCOMPARE(driver.seen().value(0).title, QStringLiteral("Print Messages"));
        QVERIFY(driver.failures().isEmpty());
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
    Translator m_translator;
    QTemporaryDir m_source;
    MsgStorePtr m_store;
    MsgMessageList m_all;
};

QTEST_MAIN(TestMessagePdf)
#include "tst_messagepdf.moc"
