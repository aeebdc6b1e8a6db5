// The update check against a local HTTPS server: when it is sent, what it asks for, which replies
// write the time file, and which bodies are offered, through the main window that owns it.
#include "DataFolders.h"
#include "MainWindow.h"
#include "ModalDriver.h"
#include "TestHttpsServer.h"
#include "Translator.h"
#include "UpdateCheck.h"

#include <QAction>
#include <QFile>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QSslSocket>
#include <QTest>
#include <QUrl>

namespace {

// A fixed time in seconds returned by the clock that initTestCase installs, so the expected
// contents of the time file are known in advance.
constexpr qint64 kNow = 2000000000;

QString timeFile()
{
    return dataDir().absoluteFilePath(QStringLiteral("last-check-version-time"));
}

QByteArray readTimeFile()
{
    QFile file(timeFile());
    // The word "missing" separates a file that does not exist from one that exists but is empty,
    // which is its own row in whenSent_data.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("missing");
}

void writeTimeFile(const QByteArray& content)
{
    QFile file(timeFile());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The whole content must be written; a short write fails the calling test.
    QCOMPARE(file.write(content), content.size());
}

} // namespace

class TestUpdateCheck : public QObject
{
    Q_OBJECT

private:
    // A local HTTPS server whose mode, status and body each test sets. m_opened collects the URLs
    // handed to the opener in place of a browser.
    TestHttpsServer m_server;
    QList<QUrl> m_opened;

private slots:
    void initTestCase()
    {
        static Translator translator;
        QVERIFY(translator.loadEnglish());
        QCoreApplication::installTranslator(&translator);
        qunsetenv("HC_SIMULATED_DEVICES");
        QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
        // Every check in this test object sees the same current time.
        UpdateCheck::setClock([] { return kNow; });
    }

    void init()
    {
        // Each test starts with the host pointing at the local server, a 200 reply of "0" and no
        // time file, so an automatic check is due.
        qputenv("DORVANQUILL_WEB_HOST", m_server.hostSetting().toUtf8());
        m_server.setMode(TestHttpsServer::Mode::Answer, 200);
        m_server.setBody("0");
        QFile::remove(timeFile());
        m_opened.clear();
        setUrlOpener([this](const QUrl& url) {
            m_opened << url;
            return true;
        });
    }

    void cleanup() { setUrlOpener({}); }

    void noHostNoConnection()
    {
        qunsetenv("DORVANQUILL_WEB_HOST");
        const int connections = m_server.connections();
        ModalDriver driver;
        MainWindow window;
        // Waits long enough for a queued check to have connected. The unchanged connection count,
        // together with the absence of network objects, shows that no request was attempted.
        QTest::qWait(300);
        QCOMPARE(m_server.connections(), connections);
        QVERIFY(window.findChildren<QNetworkAccessManager*>().isEmpty());
        QVERIFY(window.findChildren<QSslSocket*>().isEmpty());
        QVERIFY(!window.updateCheck()->connection());
        // Without a host, the manual check menu action is disabled as well.
        QVERIFY(!window.findChild<QAction*>(QStringLiteral("miCheckForUpdate"))->isEnabled());
        QVERIFY(driver.failures().isEmpty());
    }

    void whenSent_data()
    {
        QTest::addColumn<QByteArray>("content"); // "missing": no time file
        QTest::addColumn<bool>("sent");
        QTest::newRow("no file") << QByteArray("missing") << true;
        // Exactly 86400 seconds since the last check does not send; 86401 does. Zero, letters, an
        // empty file and a time in the future all send, as does a missing file.
        QTest::newRow("86400 s ago") << QByteArray::number(kNow - 86400) << false;
        QTest::newRow("86401 s ago") << QByteArray::number(kNow - 86401) << true;
        QTest::newRow("zero") << QByteArray("0") << true;
        QTest::newRow("letters") << QByteArray("soon") << true;
        QTest::newRow("empty") << QByteArray() << true;
        QTest::newRow("an hour ahead") << QByteArray::number(kNow + 3600) << true;
    }

    void whenSent()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, sent);
        if (content != "missing")
            writeTimeFile(content);
        const qsizetype before = m_server.requests().size();
        UpdateCheck check;
        // start() reports whether a request was sent, and connection() is non-null in exactly the
        // same cases.
        QCOMPARE(check.start(), sent);
        QCOMPARE(check.connection() != nullptr, sent);
        if (!sent)
            return;
        QTRY_COMPARE(m_server.requests().size(), before + 1);
        const TestHttpsServer::Request& request = m_server.requests().last();
        QCOMPARE(request.method, QByteArray("GET"));
        // The automatic check's path ends with q=1; compare the manual check's address in
        // manualCheckOpensThePage, which has no q parameter.
        QCOMPARE(request.path, QByteArray("/sms_check_update.php?pid=") + datafolders::kProductId + "&ver=17&q=1");
        // The time file receives kNow only after the reply arrives, so this check waits for it.
        QTRY_COMPARE(readTimeFile(), QByteArray::number(kNow));
    }

    void replies_data()
    {
        // Offered addresses must point at this exact host and port; every rejected row below
        // differs from it in host, scheme, user information or length.
        const QByteArray here = "127.0.0.1:" + QByteArray::number(m_server.port());
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("split");
        QTest::addColumn<QString>("offered"); // empty: nothing asked
        QTest::newRow("capital HTTP address")
            << 200 << "HTTP://" + here + "/new" << false << "http://" + QString::fromLatin1(here) + "/new";
        QTest::newRow("address in two writes")
            << 200 << "https://" + here + "/new?v=18" << true << "https://" + QString::fromLatin1(here) + "/new?v=18";
        QTest::newRow("no update") << 200 << QByteArray("0") << false << QString();
        QTest::newRow("not found") << 404 << "http://" + here + "/new" << false << QString();
        QTest::newRow("server error") << 500 << "http://" + here + "/new" << false << QString();
        QTest::newRow("another host") << 200 << QByteArray("http://example.com/new") << false << QString();
        QTest::newRow("file address") << 200 << QByteArray("file:///etc/passwd") << false << QString();
        QTest::newRow("script") << 200 << QByteArray("javascript:alert(1)") << false << QString();
        QTest::newRow("user info") << 200 << "http://me:pw@" + here + "/new" << false << QString();
        // A body of 5000 x's pushes the reply past 4 KiB, so nothing is offered even though the
        // host matches.
        QTest::newRow("over 4 KiB") << 200 << "http://" + here + "/" + QByteArray(5000, 'x') << false << QString();
    }

    // Every reply with a status writes the time file; only an address on the host asks.
    void replies()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, split);
        QFETCH(QString, offered);
        m_server.setMode(TestHttpsServer::Mode::Answer, status);
        m_server.setBody(body, split);
        // Rows that offer an address run twice, answering No and then Yes. Rows that offer nothing
        // stop after the first pass because no box is expected.
        for (const bool yes : {false, true}) {
            if (offered.isEmpty() && yes)
                break;
            // The time file is removed on each pass so that the wait below sees a fresh write.
            QFile::remove(timeFile());
            ModalDriver driver;
            if (!offered.isEmpty())
                driver.answer(yes ? QMessageBox::Yes : QMessageBox::No);
            MainWindow window;
            window.show();
            QTRY_COMPARE(readTimeFile(), QByteArray::number(kNow));
            if (offered.isEmpty()) {
                // Gives any box time to appear before asserting that none was shown and nothing
                // was opened.
                QTest::qWait(200);
                QVERIFY(driver.seen().isEmpty());
                QVERIFY(m_opened.isEmpty());
                continue;
            }
            QVERIFY(driver.waitAnswered());
            QVERIFY2(driver.failures().isEmpty(), qPrintable(driver.failures().join("; ")));
            QCOMPARE(driver.seen().first().text,
                     QStringLiteral("A new version of Dorvanquill Handset Courier is available. Would you like to "
                                    "download it now?"));
            if (yes) {
                QCOMPARE(m_opened, QList<QUrl>{QUrl(offered)});
                // Answering Yes opens the offered address and then the window closes; answering No
                // leaves it open.
                QTRY_VERIFY(!window.isVisible());
            } else {
                QVERIFY(m_opened.isEmpty());
                QVERIFY(window.isVisible());
            }
        }
    }

    // However the host answers, the check is one request; an answer without an HTTP status
    // leaves the time file as it was.
    void oneRequestWhateverComesBack_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        const int notHttp = int(TestHttpsServer::Mode::NotHttp);
        const int answer = int(TestHttpsServer::Mode::Answer);
        // A banner that is not HTTP, text with no line end, a hang-up, a 404 and an unfollowed 302
        // redirect each cost exactly one request.
        QTest::newRow("not HTTP") << notHttp << 0 << QByteArray("SSH-2.0-OpenSSH_9.2\r\n");
        QTest::newRow("not HTTP, no line end") << notHttp << 0 << QByteArray("hello");
        QTest::newRow("hangs up") << int(TestHttpsServer::Mode::HangUp) << 0 << QByteArray();
        QTest::newRow("not found") << answer << 404 << QByteArray("0");
        QTest::newRow("redirect") << answer << 302 << QByteArray();
    }

    // However the host answers, the check is one request; only an answer with an HTTP status
    // writes the time file.
    void oneRequestWhateverComesBack()
    {
        QFETCH(int, mode);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        m_server.setMode(TestHttpsServer::Mode(mode), status);
        m_server.setBody(body);
        // The time file starts as "0" so a check is due. Rows with status 0 expect it to stay "0";
        // the others expect kNow.
        writeTimeFile("0");
        const qsizetype before = m_server.requests().size();
        ModalDriver driver;
        MainWindow window;
        QVERIFY(window.updateCheck()->connection());
        QSignalSpy finished(window.updateCheck(), &UpdateCheck::finished);
        // Allows up to 60 seconds for a non-HTTP or silent peer to end the check before finished
        // is emitted.
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);
        QCOMPARE(m_server.requests().size(), before + 1);
        QCOMPARE(readTimeFile(), status ? QByteArray::number(kNow) : QByteArray("0"));
        QVERIFY(driver.seen().isEmpty());
    }

    void refusedLeavesTimeFile()
    {
        // The server refuses the connection; the connection is still counted, but after half a
        // second the time file is unchanged and no box has appeared.
        m_server.setMode(TestHttpsServer::Mode::Refuse);
        writeTimeFile("0");
        const int connections = m_server.connections();
        ModalDriver driver;
        MainWindow window;
        QTRY_COMPARE(m_server.connections(), connections + 1);
        QTest::qWait(500);
        QCOMPARE(readTimeFile(), QByteArray("0"));
        QVERIFY(driver.seen().isEmpty());
    }

    void manualCheckOpensThePage()
    {
        MainWindow window;
        QAction* action = window.findChild<QAction*>(QStringLiteral("miCheckForUpdate"));
        QVERIFY(action->isEnabled());
        m_opened.clear();
        action->trigger();
        // The manual check opens the page in the opener using the same pid and version, without
        // q=1.
        QCOMPARE(m_opened, QList<QUrl>{QUrl(QStringLiteral("https://%1/sms_check_update.php?pid=%2&ver=17")
                                                .arg(m_server.hostSetting(), QLatin1String(datafolders::kProductId)))});
    }
};

QTEST_MAIN(TestUpdateCheck)
#include "test_update_check.moc"
