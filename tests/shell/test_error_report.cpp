// The error report: its field encoding, its body, and its one HTTPS request to a local server.
#include "ErrorReport.h"
#include "MessageBoxes.h"
#include "ModalDriver.h"
#include "ShellSettings.h"
#include "TestEnvironment.h"
#include "TestHttpsServer.h"

#include <QNetworkAccessManager>
#include <QProcess>
#include <QTest>
#include <QUrlQuery>

namespace {

// Reverses the report's three substitutions ("%2B" to "+", "-" to "=", "!" to "/") and then
// base64-decodes. For example, "YQ--" becomes "YQ==", which decodes to "a". Aborting on decoding
// errors means characters outside the alphabet are not skipped, so a wrong encoding cannot slip
// through as a match.
QByteArray decodeField(QByteArray value)
{
    value.replace("%2B", "+").replace('-', '=').replace('!', '/');
    return QByteArray::fromBase64(value, QByteArray::AbortOnBase64DecodingErrors);
}

// Splits a form body on "&" and decodes each value after the first "=" of its pair. Padding
// travels as "-", so that first "=" is always the separator. A repeated key keeps its last value.
QHash<QByteArray, QByteArray> decodeBody(const QByteArray& body)
{
    QHash<QByteArray, QByteArray> fields;
    for (const QByteArray& pair : body.split('&')) {
        const qsizetype eq = pair.indexOf('=');
        fields.insert(pair.left(eq), decodeField(pair.mid(eq + 1)));
    }
    return fields;
}

// Counts the QNetworkAccessManager objects under the application object. The tests use this to see
// whether a report made a client and whether that client was deleted once its reply ended.
int networkObjects()
{
    return int(QCoreApplication::instance()->findChildren<QNetworkAccessManager*>().size());
}

} // namespace

// One local HTTPS server serves every case. Each case points the report at it, or away from it,
// through the DORVANQUILL_WEB_HOST environment variable.
class TestErrorReport : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void encodeField_data();
    void encodeField();
    void hostSetting_data();
    void hostSetting();
    void reportPosted_data();
    void reportPosted();
    void noHostNoConnection_data();
    void noHostNoConnection();
    void serverFailureIsSilent_data();
    void serverFailureIsSilent();

private:
    // Started once in initTestCase. init puts it back into its default mode before each case.
    TestHttpsServer m_server;
};

void TestErrorReport::initTestCase()
{
    // Without a listening server no case can run, so a start failure ends the whole test with the
    // server's reason.
    QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
}

void TestErrorReport::init()
{
    // A case that sets no host must see none, so any value an earlier case set is cleared here.
    // The server goes back to answering 200 because serverFailureIsSilent switches it to other
    // modes.
    qunsetenv("DORVANQUILL_WEB_HOST");
    m_server.setMode(TestHttpsServer::Mode::Answer, 200);
}

void TestErrorReport::encodeField_data()
{
    // The rows are chosen so each substitution appears: plain base64 "//4=" must come out as
    // "!!4-", "++8=" as "%2B%2B8-", and the double padding "YQ==" as "YQ--".
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("want");

    QTest::newRow("empty") << QByteArray() << "";
    QTest::newRow("abc") << QByteArray("abc") << "YWJj";
    QTest::newRow("slash and padding") << QByteArray("\xff\xfe") << "!!4-";
    QTest::newRow("plus written %2B") << QByteArray("\xfb\xef") << "%2B%2B8-";
    QTest::newRow("two pads") << QByteArray("a") << "YQ--";
}

void TestErrorReport::encodeField()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, want);
    QCOMPARE(encodeReportBytes(bytes), want);

    // Independent check: python's base64 with the report's three substitutions.
    QProcess python;
    // The bytes are passed as hex so that any byte value reaches Python unchanged. The three
    // replacements cannot affect each other, because no replacement text contains another one's
    // target.
    python.start(testenv::python(),
                 {QStringLiteral("-c"),
                  QStringLiteral("import base64,sys; s=base64.b64encode(bytes.fromhex(sys.argv[1])).decode();"
                                 "print(s.replace('/','!').replace('=','-').replace('+','%2B'), end='')"),
                  QString::fromLatin1(bytes.toHex())});
    QVERIFY(python.waitForFinished(30000));
    QCOMPARE(python.exitCode(), 0);
    QCOMPARE(QString::fromLatin1(python.readAllStandardOutput()), want);
}

void TestErrorReport::hostSetting_data()
{
    // Only a bare host name or host:port is accepted. A scheme, path, space, user part, port 0 or
    // a port above 65535 gives an empty host.
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("host");

    QTest::newRow("empty") << "" << "";
    QTest::newRow("name") << "reports.example.org" << "reports.example.org";
    QTest::newRow("name and port") << "127.0.0.1:8443" << "127.0.0.1:8443";
    QTest::newRow("url refused") << "http://x" << "";
    QTest::newRow("path refused") << "x/y" << "";
    QTest::newRow("space refused") << "a b" << "";
    QTest::newRow("port 0 refused") << "x:0" << "";
    QTest::newRow("port too big refused") << "x:70000" << "";
    QTest::newRow("user part refused") << "u@x" << "";
}

void TestErrorReport::hostSetting()
{
    QFETCH(QString, value);
    QFETCH(QString, host);
    qputenv("DORVANQUILL_WEB_HOST", value.toUtf8());
    QCOMPARE(shell::webHost(), host);
    // A refused value must also stop sendErrorReport before it creates any network client.
    if (host.isEmpty()) {
        sendErrorReport(QStringLiteral("x"));
        QCOMPARE(networkObjects(), 0);
    }
}

void TestErrorReport::reportPosted_data()
{
    // The br tag in each spelling becomes CR LF, "<" and ">" become entities, and a bare "&" stays
    // as it is. The last row turns 350000 copies of "<&>" (1,050,000 characters) into 3,150,000
    // bytes.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("err");

    QTest::newRow("each br form as CR LF, markup as entities")
        << "a<br>b<BR/>c< br />d<Br >e <x> & y" << QByteArray("a\r\nb\r\nc\r\nd\r\ne &lt;x&gt; & y");
    QTest::newRow("non-ASCII kept as UTF-8") << QStringLiteral("Fehler: Größe") << QStringLiteral("Fehler: Größe").toUtf8();
    QTest::newRow("megabyte of markup") << QStringLiteral("<&>").repeated(350000)
                                        << QByteArray("&lt;&&gt;").repeated(350000);
}

void TestErrorReport::reportPosted()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, err);
    // hostSetting is the server's address with its port, so the report goes to this process's own
    // server.
    qputenv("DORVANQUILL_WEB_HOST", m_server.hostSetting().toUtf8());
    const int before = int(m_server.requests().size());

    sendErrorReport(text);
    // The server runs in this thread: had the call waited for the reply, it would have the request.
    QCOMPARE(int(m_server.requests().size()), before);

    // QTRY keeps the event loop running, which lets both the client and the server in this thread
    // make progress.
    QTRY_COMPARE_WITH_TIMEOUT(int(m_server.requests().size()), before + 1, 15000);
    const TestHttpsServer::Request request = m_server.requests().last();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.path, QByteArray("/err_report.php"));
    QCOMPARE(request.headers.value("content-type"), QByteArray("application/x-www-form-urlencoded"));
    // The Host header must be exactly the configured host:port.
    QCOMPARE(request.headers.value("host"), m_server.hostSetting().toLatin1());

    // The body must also survive a standard form decoder: no bare "+" that turns into a space.
    const QUrlQuery query(QString::fromLatin1(request.body));
    // The three fields are prod, ver and err.
    QCOMPARE(query.queryItems().size(), 3);
    // The base64 alphabet has no space, so a space here could only come from a "+" that was not
    // written as %2B.
    QVERIFY(!query.queryItemValue(QStringLiteral("err"), QUrl::FullyDecoded).contains(QLatin1Char(' ')));

    const QHash<QByteArray, QByteArray> fields = decodeBody(request.body);
    QCOMPARE(fields.value("prod"), QByteArray("Dorvanquill Handset Courier"));
    QCOMPARE(fields.value("ver"), QByteArray("3.1.17(17)"));
    QCOMPARE(fields.value("err"), err);
    QTRY_COMPARE_WITH_TIMEOUT(networkObjects(), 0, 15000); // the client goes with its reply
}

void TestErrorReport::noHostNoConnection_data()
{
    QTest::addColumn<QString>("value");
    QTest::newRow("empty") << "";
    QTest::newRow("url instead of a host") << "http://127.0.0.1";
}

void TestErrorReport::noHostNoConnection()
{
    QFETCH(QString, value);
    qputenv("DORVANQUILL_WEB_HOST", value.toUtf8());
    // These baselines are taken so that leftovers from earlier cases are not counted against this
    // one.
    const int connections = m_server.connections();
    const int objects = networkObjects(); // a report of an earlier case may still be finishing

    ModalDriver driver;
    driver.answer(QMessageBox::Ok);
    // The error box is still shown and answered, but with no valid host no client may appear.
    showErrorMessage(QStringLiteral("a<br>b"));
    QVERIFY2(driver.failures().isEmpty(), qPrintable(driver.failures().join(QLatin1Char('\n'))));
    QCOMPARE(networkObjects(), objects);
    // This gives any connection attempt time to reach the server before its count is checked.
    QTest::qWait(300);
    QCOMPARE(m_server.connections(), connections);
}

void TestErrorReport::serverFailureIsSilent_data()
{
    // Refuse closes the connection before a request arrives, so only the connection is seen. Stall
    // reads the request and never answers.
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("requestSeen");

    QTest::newRow("status 500") << int(TestHttpsServer::Mode::Answer) << 500 << true;
    QTest::newRow("refused") << int(TestHttpsServer::Mode::Refuse) << 0 << false;
    QTest::newRow("stalled") << int(TestHttpsServer::Mode::Stall) << 0 << true;
}

void TestErrorReport::serverFailureIsSilent()
{
    QFETCH(int, mode);
    QFETCH(int, status);
    QFETCH(bool, requestSeen);
    m_server.setMode(TestHttpsServer::Mode(mode), status);
    qputenv("DORVANQUILL_WEB_HOST", m_server.hostSetting().toUtf8());
    const int requests = int(m_server.requests().size());
    const int connections = m_server.connections();

    ModalDriver driver; // the error box only: any later box is unexpected and fails
    driver.answer(QMessageBox::Ok);
    showErrorMessage(QStringLiteral("failure"));

    // Each mode must produce exactly one connection, whether or not a request follows it.
    QTRY_COMPARE_WITH_TIMEOUT(m_server.connections(), connections + 1, 15000);
    if (requestSeen)
        QTRY_COMPARE_WITH_TIMEOUT(int(m_server.requests().size()), requests + 1, 15000);
    // A stalled reply keeps its client alive, so only the other modes wait for it to go.
    if (TestHttpsServer::Mode(mode) != TestHttpsServer::Mode::Stall)
        QTRY_COMPARE_WITH_TIMEOUT(networkObjects(), 0, 15000);
    QTest::qWait(200);
    QCOMPARE(m_server.connections(), connections + 1); // not retried
    QVERIFY2(driver.failures().isEmpty(), qPrintable(driver.failures().join(QLatin1Char('\n'))));
    // Only the error box appeared: the failed report raised nothing of its own.
    QCOMPARE(driver.seen().size(), 1);
    // A stalled report goes with the application; here it goes with the test, while the event loop
    // still runs to release its connection's objects.
    qDeleteAll(QCoreApplication::instance()->findChildren<QNetworkAccessManager*>());
    QTest::qWait(100);
}

QTEST_MAIN(TestErrorReport)
#include "test_error_report.moc"
