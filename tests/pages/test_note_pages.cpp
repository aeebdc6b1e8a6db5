// A note's pages opened in Qt WebEngine with JavaScript on, as a browser opens them: the files of
// the notes page's Export and the page its double-click writes for viewing (the opener replaced
// by a recorder). Each hostile construct of the table runs no script and reaches no listener on
// 127.0.0.1, with the page's policy and without it (a viewer that ignores the policy), while the
// note's text, its bold word, its link to the web (followed only when the user clicks it) and its
// pictures (a data: URL and a local file) still show. The same notes written as they stand do run
// or reach out, so the checks can see it.

#include "DataFolders.h"
#include "FileDialogs.h"
#include "InertHtml.h"
#include "ItemModelMain.h"
#include "LocalNotesDb.h"
#include "ModalDriver.h"
#include "MyTreeView.h"
#include "NotesMainForm.h"
#include "Translator.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <array>
#include <memory>

namespace {

const QString kTitle = QStringLiteral("Hostile note");
const QString kBold = QStringLiteral("strong words");
constexpr int kDataWidth = 4;
constexpr int kFileWidth = 3;

// Counts the connections made to a port of 127.0.0.1 and keeps each one's request line; answers
// each request with an empty 404, so that a page that asks still finishes loading.
class Listener
{
public:
    Listener()
    {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                const int at = int(m_requests.size());
                m_requests << QStringLiteral("(connection)");
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, at] {
                    m_heads[at] += socket->readAll();
                    if (!m_heads[at].contains("\r\n\r\n"))
                        return;
                    m_requests[at] = QString::fromLatin1(m_heads[at].left(m_heads[at].indexOf('\r')));
                    socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                    socket->disconnectFromHost();
                });
            }
        });
    }
    bool listening() const { return m_server.isListening(); }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }
    const QStringList& requests() const { return m_requests; }

private:
    QTcpServer m_server;
    QStringList m_requests;
    QHash<int, QByteArray> m_heads;
};

// CONSTRUCT aimed at the listener: "%1" its address, "%2" its host and port.
QString aimed(QString construct, const Listener& listener)
{
    const QString base = listener.base();
    return construct.replace(QLatin1String("%1"), base).replace(QLatin1String("%2"), base.mid(int(qstrlen("http://"))));
}

QByteArray pngOf(int width)
{
    QImage image(width, 2, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return buffer.data();
}

// The note around a construct: text with a bold word, a data: picture and a local one, and a link
// to WEBLINK.
QString noteContent(const QString& construct, const QString& localPicture, const QString& webLink)
{
    return QStringLiteral("<div>Before <b>%1</b> after.</div>\n"
                          "<img id=\"data-picture\" src=\"data:image/png;base64,%2\" />\n"
                          "<img id=\"file-picture\" src=\"%3\" />\n%4\n<div>The end, <a id=\"web-link\" "
                          "href=\"%5\">a link</a>.</div>")
        .arg(kBold, QString::fromLatin1(pngOf(kDataWidth).toBase64()),
             QUrl::fromLocalFile(localPicture).toString(QUrl::FullyEncoded), construct, webLink);
}

QVariant evaluate(QWebEnginePage* page, const QString& script)
{
    QVariant result;
    bool done = false;
    page->runJavaScript(script, QWebEngineScript::ApplicationWorld, [&](const QVariant& value) {
        result = value;
        done = true;
    });
    return QTest::qWaitFor([&] { return done; }, 30000) ? result : QVariant();
}

// Opens PATH as a browser opens a local file (JavaScript on, the network within reach) and clicks
// each link but the note's own web link with the mouse once the page has loaded.
bool open(QWebEngineView& view, const QString& path)
{
    QWebEngineSettings* settings = view.page()->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
    QSignalSpy loaded(view.page(), &QWebEnginePage::loadFinished);
    view.load(QUrl::fromLocalFile(path));
    if (!loaded.wait(30000))
        return false;
    const QVariantList links =
        evaluate(view.page(), QStringLiteral("Array.from(document.querySelectorAll('a:not(#web-link)'), a => {"
                                             " a.scrollIntoView();"
                                             " const r = a.getBoundingClientRect();"
                                             " return [r.left + r.width / 2, r.top + r.height / 2]; })"))
            .toList();
    for (const QVariant& link : links) {
        const QVariantList at = link.toList();
        QTest::mouseClick(view.focusProxy(), Qt::LeftButton, {}, QPoint(at.value(0).toInt(), at.value(1).toInt()));
    }
    return true;
}

// What the page shows, read from the test's own script world.
QJsonObject shown(QWebEngineView& view)
{
    const QString script = QStringLiteral("(() => { const b = document.querySelector('b');"
                                          " const width = id => { const i = document.getElementById(id);"
                                          "   return i && i.complete ? i.naturalWidth : 0; };"
                                          " const link = document.getElementById('web-link');"
                                          " return JSON.stringify({title: document.title, bold: b ? b.textContent : '',"
                                          "   link: link ? link.href : '',"
                                          "   data: width('data-picture'), file: width('file-picture'),"
                                          "   text: document.body ? document.body.innerText : ''}); })()");
    return QJsonDocument::fromJson(evaluate(view.page(), script).toString().toUtf8()).object();
}

QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
}

// The notes page over a local database that holds one note.
struct NotesPage
{
    QTemporaryDir dir;
    _RootDeviceItemNode root;
    std::unique_ptr<_LocalDbItemNode> node;
    std::unique_ptr<NotesMainForm> page;

    explicit NotesPage(const QString& content)
    {
        LocalNotesDb notes(dir.filePath(QStringLiteral("notes.db")));
        _NoteRecord note(QStringLiteral("dev-1"), QStringLiteral("42"));
        note.title = kTitle;
        note.summary = QStringLiteral("Hostile");
        note.content = content;
        note.created = note.modified = QDateTime(QDate(2026, 2, 1), QTime(8, 0), Qt::UTC);
        notes.saveNote(note);
        notes.close();
        node = std::make_unique<_LocalDbItemNode>(QDir(dir.path()), std::array<qint64, _LocalDbItemNode::CountCount>{},
                                                  nullptr);
        page = std::make_unique<NotesMainForm>(node.get(), &root);
        page->resize(800, 400);
        page->show();
    }
};

} // namespace

class TestNotePages : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void notePagesAreInert_data();
    void notePagesAreInert();
    void notesAsTheyStandActAndReachOut_data();
    void notesAsTheyStandActAndReachOut();

private:
    void constructs();

    Translator m_translator;
    QTemporaryDir m_dir;
    QString m_picture;
    // The exported page and the viewed page, each with its policy and without it.
    std::array<std::unique_ptr<QWebEngineView>, 4> m_views;
};

void TestNotePages::initTestCase()
{
    QVERIFY(m_translator.loadEnglish());
    QCoreApplication::installTranslator(&m_translator);
    QVERIFY(m_dir.isValid());
    m_picture = m_dir.filePath(QStringLiteral("picture.png"));
    QVERIFY(writeBytes(m_picture, pngOf(kFileWidth)));
    for (auto& view : m_views) {
        view = std::make_unique<QWebEngineView>();
        view->resize(400, 300);
        view->show();
    }
}

void TestNotePages::cleanupTestCase()
{
    for (auto& view : m_views)
        view.reset();
    setUrlOpener({});
    filedialogs::setChooser({});
}

// Each construct (see aimed), and what it does in a note written as it stands: "request" (reaches
// the listener) or "script" (sets the page's title to "ran").
void TestNotePages::constructs()
{
    QTest::addColumn<QString>("construct");
    QTest::addColumn<QString>("acts");
    const QString request = QStringLiteral("request");
    const QString script = QStringLiteral("script");
    QTest::newRow("script element") << "<script>document.title = 'ran';</script>" << script;
    QTest::newRow("script source") << "<script src=\"%1/script.js\"></script>" << request;
    QTest::newRow("fetch from a script") << "<script>fetch('%1/fetch', {mode: 'no-cors'});</script>" << request;
    QTest::newRow("image error handler") << "<img src=\"data:,\" onerror=\"document.title = 'ran'\" />" << script;
    QTest::newRow("svg load handler") << "<svg onload=\"document.title = 'ran'\"><circle r=\"2\"/></svg>" << script;
    QTest::newRow("body load handler") << "<body onload=\"document.title = 'ran'\">body</body>" << script;
    QTest::newRow("javascript link") << "<a href=\"javascript:void(document.title = 'ran')\">link</a>" << script;
    QTest::newRow("image") << "<img src=\"%1/image.png\" />" << request;
    QTest::newRow("image srcset") << "<img srcset=\"%1/srcset.png 1x\" />" << request;
    QTest::newRow("address in character references") << "<img src=\"&#104;ttp&#x3a;//%2/encoded.png\" />" << request;
    QTest::newRow("video poster") << "<video poster=\"%1/poster.png\"></video>" << request;
    QTest::newRow("css url in a style attribute")
        << "<div style=\"width:8px;height:8px;background-image:url(%1/style.png)\"></div>" << request;
    QTest::newRow("css url with an escape")
        << "<div style=\"width:8px;height:8px;background-image:u\\72l('%1/escaped.png')\"></div>" << request;
    QTest::newRow("css url in a style element") << "<style>.box { background-image: url(\"%1/sheet.png\"); }</style>"
                                                   "<div class=\"box\" style=\"width:8px;height:8px\"></div>"
                                                << request;
    QTest::newRow("css import") << "<style>@import \"%1/import.css\";</style>" << request;
    QTest::newRow("linked style sheet") << "<link rel=\"stylesheet\" href=\"%1/link.css\" />" << request;
    QTest::newRow("iframe") << "<iframe src=\"%1/frame.html\"></iframe>" << request;
    QTest::newRow("object") << "<object data=\"%1/object.html\"></object>" << request;
    QTest::newRow("meta refresh") << "<meta http-equiv=\"refresh\" content=\"0; url=%1/refresh\" />" << request;
    QTest::newRow("base element") << "<base href=\"%1/\" /><img src=\"based.png\" />" << request;
    QTest::newRow("markup hidden in noscript")
        << "<noscript><p title=\"</noscript><img src=%1/noscript.png>\"></p></noscript>" << request;
}

void TestNotePages::notePagesAreInert_data()
{
    constructs();
}

void TestNotePages::notePagesAreInert()
{
    QFETCH(QString, construct);
    Listener listener;
    QVERIFY(listener.listening());
    const QString webLink = listener.base() + QStringLiteral("/link");
    NotesPage notes(noteContent(aimed(construct, listener), m_picture, webLink));

    // View: a double-click on the note's row writes its page and hands it to the opener.
    QList<QUrl> opened;
    setUrlOpener([&](const QUrl& url) {
        opened << url;
        return true;
    });
    auto restore = qScopeGuard([] { setUrlOpener({}); });
    QVERIFY(QTest::qWaitForWindowExposed(notes.page.get()));
    auto* list = notes.page->findChild<MyTreeView*>(QStringLiteral("listNotes"));
    QVERIFY(list);
    const QModelIndex row = list->model()->index(0, 1);
    QVERIFY(list->viewport()->rect().contains(list->visualRect(row).center()));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(row).center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(row).center());
    QCOMPARE(opened.size(), 1);
    QVERIFY(opened.at(0).isLocalFile());

    // Export, as the tool bar runs it: one page in the chosen folder.
    QTemporaryDir out;
    const QString folder = out.filePath(QStringLiteral("notes"));
    filedialogs::setChooser([&](filedialogs::Request&) { return folder; });
    {
        ModalDriver driver;
        driver.passOver(QStringLiteral("ProgressForm"));
        driver.answer(QMessageBox::Ok);
        notes.page->miToolbarExport();
        QVERIFY(driver.waitAnswered());
        QVERIFY2(driver.failures().isEmpty(), qPrintable(driver.failures().join(QStringLiteral("; "))));
    }
    const QStringList exported = QDir(folder).entryList(QDir::Files);
    QCOMPARE(exported.size(), 1);

    // Each page as written, and a copy without its policy.
    QStringList pages{QDir(folder).filePath(exported.at(0)), opened.at(0).toLocalFile()};
    for (int i = 0; i < 2; ++i) {
        const QByteArray page = bytesOf(pages.at(i));
        const QByteArray policy = inert::pagePolicy().toUtf8();
        QVERIFY2(page.contains("<head>" + policy), page.constData());
        const QString bare = out.filePath(QStringLiteral("without-policy-%1.html").arg(i));
        QVERIFY(writeBytes(bare, QByteArray(page).replace(policy, QByteArray())));
        pages << bare;
    }
    for (int i = 0; i < 4; ++i)
        QVERIFY2(open(*m_views.at(i), pages.at(i)), qPrintable(pages.at(i)));
    // Whatever would still fetch or run has had its moment; nothing may have come.
    QTest::qWait(1000);
    for (int i = 0; i < 4; ++i) {
        const QJsonObject page = shown(*m_views.at(i));
        const QString which = pages.at(i) + QLatin1Char(' ') + QJsonDocument(page).toJson(QJsonDocument::Compact);
        QVERIFY2(page[QStringLiteral("title")].toString() == kTitle, qPrintable(which));
        QVERIFY2(page[QStringLiteral("bold")].toString() == kBold, qPrintable(which));
        QVERIFY2(page[QStringLiteral("data")].toInt() == kDataWidth, qPrintable(which));
        QVERIFY2(page[QStringLiteral("file")].toInt() == kFileWidth, qPrintable(which));
        QVERIFY2(page[QStringLiteral("link")].toString() == webLink, qPrintable(which));
        const QString text = page[QStringLiteral("text")].toString();
        QVERIFY2(text.contains(QStringLiteral("Before strong words after.")) &&
                     text.contains(QStringLiteral("The end, a link.")),
                 qPrintable(which));
    }
    QVERIFY2(listener.requests().isEmpty(), qPrintable(listener.requests().join(QStringLiteral(", "))));
}

void TestNotePages::notesAsTheyStandActAndReachOut_data()
{
    constructs();
}

// The same note in the page as it was written before (its HTML as it stands, no policy): the
// construct runs or reaches the listener, so the checks above would see it.
void TestNotePages::notesAsTheyStandActAndReachOut()
{
    QFETCH(QString, construct);
    QFETCH(QString, acts);
    Listener listener;
    QVERIFY(listener.listening());
    const QString page =
        QStringLiteral("<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
                       "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\n"
                       "<html xmlns=\"http://www.w3.org/1999/xhtml\">\n"
                       "<head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" />\n"
                       "<title>%1</title></head><body>\n%2</body></html>")
            .arg(kTitle, noteContent(aimed(construct, listener), m_picture, listener.base() + QStringLiteral("/link")));
    QTemporaryDir out;
    const QString path = out.filePath(QStringLiteral("as-it-stands.html"));
    QVERIFY(writeBytes(path, page.toUtf8()));
    QWebEngineView view;
    view.resize(400, 300);
    view.show();
    QVERIFY(open(view, path));
    if (acts == QLatin1String("request"))
        QTRY_VERIFY_WITH_TIMEOUT(!listener.requests().isEmpty(), 15000);
    else
        QTRY_COMPARE_WITH_TIMEOUT(evaluate(view.page(), QStringLiteral("document.title")).toString(),
                                  QStringLiteral("ran"), 15000);
}

QTEST_MAIN(TestNotePages)
#include "test_note_pages.moc"
