// The frameless message boxes, answered through the modal-box driver.
#include "IdsTextWalker.h"
#include "MessageBoxes.h"
#include "ModalDriver.h"
#include "StyleSheet.h"

#include <QNetworkAccessManager>
#include <QTest>

// Each function opens one message box helper and checks, through the driver's record, its buttons,
// icon, window flags, style and text.
class TestMessageBoxes : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void boxes_data();
    void boxes();
    void errorTemplate_data();
    void errorTemplate();
    void exceptionTextShownLiterally_data();
    void exceptionTextShownLiterally();
    void deviceTextsKeepTheirMarkup_data();
    void deviceTextsKeepTheirMarkup();
    void unexpectedBoxIsClosed();
};

// Runs before every test function and every data row, so an e-mail set by one errorTemplate row
// cannot carry into the next.
void TestMessageBoxes::init()
{
    qunsetenv("DORVANQUILL_WEB_HOST");
    qunsetenv("DORVANQUILL_SUPPORT_EMAIL");
}

// call picks the helper, press is the driver's answer, icon, buttons and text are the expected
// box, and result is what the call returned.
void TestMessageBoxes::boxes_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<int>("press");
    QTest::addColumn<int>("icon");
    QTest::addColumn<int>("buttons");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("result");

    // Plain ints, so the flag values can be combined and stored in int columns.
    const int yes = QMessageBox::Yes, no = QMessageBox::No, ok = QMessageBox::Ok, cancel = QMessageBox::Cancel;
    QTest::newRow("message box, all four buttons, Cancel")
        << "showMessageBox" << cancel << int(QMessageBox::Question) << (yes | no | ok | cancel) << "a<br/>b" << cancel;
    QTest::newRow("message box, Ok") << "showMessageBox" << ok << int(QMessageBox::Warning) << ok << "w" << ok;
    // askYesNo returns true only for Yes, recorded as 1; helpers that return nothing leave got at
    // 0.
    QTest::newRow("askYesNo, Yes") << "askYesNo" << yes << int(QMessageBox::Question) << (yes | no) << "Delete?" << 1;
    QTest::newRow("askYesNo, No") << "askYesNo" << no << int(QMessageBox::Question) << (yes | no) << "Delete?" << 0;
    QTest::newRow("info") << "showInfoMessage" << ok << int(QMessageBox::Information) << ok << "Done." << 0;
    QTest::newRow("warning with picture")
        << "showWarningMessage" << ok << int(QMessageBox::Warning) << ok << "<img src=\":sub_bg.jpg\"/>Careful" << 0;
    QTest::newRow("error and report") << "showErrorMessageAndReport" << ok << int(QMessageBox::Critical) << ok
                                      << "Plain <b>markup</b> kept" << 0;
    // Here text is the expected box text: "disk full" wrapped in the error template.
    QTest::newRow("error in the template")
        << "showErrorMessage" << ok << int(QMessageBox::Critical) << ok
        << "An Error Occurred. <br/><br/>disk full<br/><br/>" << 0;
}

void TestMessageBoxes::boxes()
{
    QFETCH(QString, call);
    QFETCH(int, press);
    QFETCH(int, icon);
    QFETCH(int, buttons);
    QFETCH(QString, text);
    QFETCH(int, result);

    ModalDriver driver;
    // The driver gives this one answer to the first box it sees.
    driver.answer(QMessageBox::StandardButton(press));
    int got = 0;
    if (call == QLatin1String("showMessageBox"))
        got = showMessageBox(QMessageBox::Icon(icon), text, QMessageBox::StandardButtons(buttons));
    else if (call == QLatin1String("askYesNo"))
        got = askYesNo(text) ? 1 : 0;
    else if (call == QLatin1String("showInfoMessage"))
        showInfoMessage(text);
    else if (call == QLatin1String("showWarningMessage"))
        showWarningMessage(text);
    else if (call == QLatin1String("showErrorMessageAndReport"))
        showErrorMessageAndReport(text);
    else if (call == QLatin1String("showErrorMessage"))
        showErrorMessage(QStringLiteral("disk full"));
    QCOMPARE(got, result);

    QVERIFY2(driver.failures().isEmpty(), qPrintable(driver.failures().join(QLatin1Char('\n'))));
    QCOMPARE(driver.seen().size(), 1);
    const ModalDriver::Seen& box = driver.seen().at(0);
    QCOMPARE(box.className, QStringLiteral("QMessageBox"));
    QCOMPARE(int(box.icon), icon);
    QCOMPARE(int(box.buttons), buttons);
    QCOMPARE(box.title, QStringLiteral("Dorvanquill Handset Courier"));
    // 0x803 is Qt::Dialog (0x3) combined with Qt::FramelessWindowHint (0x800).
    QCOMPARE(int(box.flags), 0x803);
    QVERIFY(!box.styleSheet.isEmpty());
    QCOMPARE(box.styleSheet, loadStyleSheet());
    // Box text is kept as given, so markup such as <br/> or <img> stays in the source text.
    QCOMPARE(box.text, text);
    // No web host configured: nothing was sent, and no network object was made.
    QVERIFY(QCoreApplication::instance()->findChildren<QNetworkAccessManager*>().isEmpty());
}

// The error template puts the message between two pairs of <br/>. A support e-mail, when set, adds
// one sentence at the end.
void TestMessageBoxes::errorTemplate_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("want");

    QTest::newRow("no support e-mail, no sentence") << "" << "An Error Occurred. <br/><br/>a<br>b<br/><br/>";
    QTest::newRow("support e-mail named")
        << "help@example.org" << "An Error Occurred. <br/><br/>a<br>b<br/><br/> Or you can contact help@example.org for help.";
}

// "a<br>b" comes back unchanged inside the template, because showErrorMessage does not escape
// markup.
void TestMessageBoxes::errorTemplate()
{
    QFETCH(QString, email);
    QFETCH(QString, want);
    if (!email.isEmpty())
        qputenv("DORVANQUILL_SUPPORT_EMAIL", email.toUtf8());

    ModalDriver driver;
    driver.answer(QMessageBox::Ok);
    showErrorMessage(QStringLiteral("a<br>b"));
    QVERIFY2(driver.failures().isEmpty(), qPrintable(driver.failures().join(QLatin1Char('\n'))));
    QCOMPARE(driver.seen().size(), 1);
    QCOMPARE(driver.seen().at(0).text, want);
}

// Exception text is escaped before it is shown, so markup, quotes and line breaks read literally.
void TestMessageBoxes::exceptionTextShownLiterally_data()
{
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<QString>("shown");

    QTest::newRow("markup and ampersand") << QByteArray("<b>x</b> & y") << "&lt;b&gt;x&lt;/b&gt; &amp; y";
    QTest::newRow("quotes and line break") << QByteArray("say \"hi\"\nnext") << "say &quot;hi&quot;<br/>next";
    // QString::fromUtf8 turns each invalid byte into U+FFFD.
    QTest::newRow("invalid UTF-8 as replacement")
        << QByteArray("bad \xff\xfe end") << QStringLiteral("bad \uFFFD\uFFFD end");
    QTest::newRow("long markup") << QByteArray("<&>").repeated(1300) << QStringLiteral("&lt;&amp;&gt;").repeated(1300);
    // 350000 × 3 = 1050000 characters are cut to the first 4000, that is 1333 full triples plus
    // '<', then " …". The 3900 characters of the row before fit whole.
    QTest::newRow("megabyte shown cut") << QByteArray("<&>").repeated(350000)
                                        << QStringLiteral("&lt;&amp;&gt;").repeated(1333) + QStringLiteral("&lt; \u2026");
}

void TestMessageBoxes::exceptionTextShownLiterally()
{
    QFETCH(QByteArray, raw);
    QFETCH(QString, shown);

    ModalDriver driver;
    driver.answer(QMessageBox::Ok);
    showExceptionMessage(QString::fromUtf8(raw));
    QVERIFY2(driver.failures().isEmpty(), qPrintable(driver.failures().join(QLatin1Char('\n'))));
    QCOMPARE(driver.seen().size(), 1);
    // The expected box text is the escaped string put through the same template that
    // showErrorMessage uses.
    QCOMPARE(driver.seen().at(0).text, ::errorTemplate(shown));
}

// The device layer's own texts carry markup for the box, also after a worker's own words (which
// show as written); the same markup in any other text is shown as written.
void TestMessageBoxes::deviceTextsKeepTheirMarkup_data()
{
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("shownPart");
    const QString trust = QStringLiteral("Please restart your iPhone and computer to try again. If a prompt message "
                                         "pops out on your iPhone, please click \"Trust\".<br/><br/>Error code: "
                                         "AMDeviceStartSession(-402653179)");
    const QString service = QStringLiteral(
        "Please turn off Wifi Sync on iTunes to try again.<br/>To do this:  Launch iTunes -&gt; Connect your device "
        "-&gt; Go Summary -&gt; Options -&gt; Uncheck Sync with this device over Wi-Fi.<br/><br/>Error code: "
        "AMDeviceStartService(com.apple.mobilesync)=-402653150");
    // shownText is the rendered text: <br/> becomes a line break and the code stays as written.
    QTest::newRow("session refused") << trust << "click \"Trust\".\n\nError code: AMDeviceStartSession(-402653179)";
    QTest::newRow("service refused") << service
                                     << "again.\nTo do this: Launch iTunes -> Connect your device -> Go Summary";
    // The worker's own words keep their literal "&" and "<lab>", while the device text after them
    // still renders its markup.
    QTest::newRow("after a worker's words with markup")
        << "copy R&D <lab> failed. " + service << "copy R&D <lab> failed. Please turn off Wifi Sync on iTunes to "
                                                 "try again.\nTo do this: Launch iTunes -> Connect";
    // Changing the text with <i> means it is no longer taken as device text, so its <br/> and
    // -&gt; appear as written.
    QTest::newRow("the same words, changed, in a file's text")
        << QString(service).replace(QStringLiteral("Wi-Fi"), QStringLiteral("<i>Wi-Fi</i>"))
        << "try again.<br/>To do this: Launch iTunes -&gt; Connect your device";
}

void TestMessageBoxes::deviceTextsKeepTheirMarkup()
{
    QFETCH(QString, raw);
    QFETCH(QString, shownPart);

    ModalDriver driver;
    driver.answer(QMessageBox::Ok);
    showExceptionMessage(raw);
    QVERIFY2(driver.failures().isEmpty(), qPrintable(driver.failures().join(QLatin1Char('\n'))));
    QCOMPARE(driver.seen().size(), 1);
    // shownText is what the box renders. The double space in "this:  Launch" renders as one.
    const QString shown = driver.seen().at(0).shownText;
    QVERIFY2(shown.contains(shownPart), qPrintable(shown));
    // Every row goes through the error template, whose two <br/> render as two line breaks.
    QVERIFY2(shown.startsWith(QLatin1String("An Error Occurred. \n\n")), qPrintable(shown));
}

void TestMessageBoxes::unexpectedBoxIsClosed()
{
    // The driver's own guarantee that a stray box cannot hang a test.
    {
        ModalDriver driver;
        // With no answer queued, the driver closes the box itself, so askYesNo returns false and
        // one failure is recorded.
        QVERIFY(!askYesNo(QStringLiteral("Nobody answers this")));
        const QStringList failures = driver.failures();
        QCOMPARE(failures.size(), 1);
        QVERIFY(failures.at(0).startsWith(QLatin1String("unexpected QMessageBox")));
    }
    {
        ModalDriver driver;
        driver.answer(QMessageBox::Ok);
        // The Ok answer closes the box; the untranslated id is reported as a failure all the same.
        showInfoMessage(QStringLiteral("IDS_NOT_TRANSLATED"));
        const QStringList failures = driver.failures();
        QCOMPARE(failures.size(), 1);
        QVERIFY(failures.at(0).startsWith(QLatin1String("untranslated text")));
    }
}

QTEST_MAIN(TestMessageBoxes)
#include "test_message_boxes.moc"
