/*
 * Tests the data-folder helpers under the test HOME. The tests cover where the per-user data root
 * and data folder lie and how a redirect file moves them. They also cover how free file names are
 * numbered, folder creation and its error texts, and file-name sanitizing. Further tests check MD5
 * against the system md5sum, recursive removal that leaves link targets alone, path confinement,
 * the URL opener hook with the umask its launches see, and the mode of the private cache folder.
 * init and cleanup delete the maker folder and call datafolders::resetForTests, so each test
 * resolves its folders afresh; cleanup also restores XDG_DATA_HOME.
 */
#include "DataFolders.h"
#include "FileModes.h"
#include "TestEnvironment.h"
#include "ThreadUmask.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {
// The private HOME the test environment made for this run.
QString testHome()
{
    return qEnvironmentVariable("HOME");
}

// A thread that waits until it is told to end.
class IdleThread
{
public:
    // The loop ends only once the new thread has stored a nonzero id, so id() is ready to use as
    // soon as construction returns.
    IdleThread()
        : m_thread([this] {
              m_id = currentThreadId();
              // Polls every millisecond instead of waiting on a condition; the thread only has to
              // exist so its umask can be read.
              while (!m_stop)
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
          })
    {
        while (m_id == 0)
            std::this_thread::yield();
    }
    // Stops and joins the thread before the members go away, so it never reads m_stop after
    // destruction.
    ~IdleThread()
    {
        m_stop = true;
        m_thread.join();
    }
    pid_t id() const { return m_id; }

private:
    std::atomic<pid_t> m_id{0};
    std::atomic<bool> m_stop{false};
    // Declared last so that m_id and m_stop are built before the thread starts and reads them;
    // moving it up would let the thread touch atomics that are not yet constructed.
    std::thread m_thread;
};
} // namespace

// Each private slot is a test function; a slot whose name ends in _data supplies the rows for the
// slot of the same name.
class TestDataFolders : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void appDataRoot_data();
    void appDataRoot();
    void redirect_data();
    void redirect();
    void writeRedirectRoundTrip();
    void dataDirRecreatesItsFolder();

    void uniqueFilePath_data();
    void uniqueFilePath();
    void freeFileNames();
    void runFileNamesRepeat();
    void makeFolderPath_data();
    void makeFolderPath();
    void sanitizeFileName_data();
    void sanitizeFileName();
    void md5Hex_data();
    void md5Hex();

    void removeDirRecursiveKeepsWhatLinksPointAt();
    void removeDirRecursiveOnLinkOrMissingPath();

    void confinedPath_data();
    void confinedPath();
    void openerSeamRecords();
    void openerRunsUnderTheUsersUmask();
    void privateCacheDirIsPrivate();

private:
    // The per-user folder under the default XDG data home that holds the product folder and its
    // redirect file; init and cleanup delete it.
    QString makerDir() const { return testHome() + QStringLiteral("/.local/share/DorvanQuill"); }
    // The name of the data folder inside the maker folder, and the stem of the redirect file.
    QString productId() const { return QString::fromLatin1(datafolders::kProductId); }
};

void TestDataFolders::init()
{
    // Deleting the maker folder and resetting the remembered resolution makes dataDir resolve and
    // create its folder again in each test.
    QDir(makerDir()).removeRecursively();
    datafolders::resetForTests();
}

void TestDataFolders::cleanup()
{
    // Puts XDG_DATA_HOME back inside the test HOME after appDataRoot has unset it or pointed it
    // elsewhere.
    qputenv("XDG_DATA_HOME", QFile::encodeName(testHome() + QStringLiteral("/.local/share")));
    QDir(makerDir()).removeRecursively();
    datafolders::resetForTests();
}

void TestDataFolders::appDataRoot_data()
{
    QTest::addColumn<QString>("xdgDataHome"); // empty: unset
    QTest::addColumn<QString>("expected");    // below HOME

    QTest::newRow("home default") << QString() << QStringLiteral("/.local/share/DorvanQuill");
    QTest::newRow("xdg data home") << QStringLiteral("/elsewhere/share")
                                   << QStringLiteral("/elsewhere/share/DorvanQuill");
}

void TestDataFolders::appDataRoot()
{
    QFETCH(QString, xdgDataHome);
    QFETCH(QString, expected);
    // With the variable unset the HOME default applies; otherwise it points below the test HOME.
    if (xdgDataHome.isEmpty())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", QFile::encodeName(testHome() + xdgDataHome));

    const QString maker = testHome() + expected;
    QCOMPARE(appDataDir(), maker);
    QVERIFY(!QFileInfo::exists(maker)); // appDataDir creates nothing
    // dataDir, unlike appDataDir, creates its folder, and that folder is the product folder inside
    // the maker folder.
    QCOMPARE(dataDir().absolutePath(), maker + QLatin1Char('/') + productId());
    QVERIFY(QFileInfo(dataDir().absolutePath()).isDir());
    // Removes the folder made for the XDG row, since cleanup only deletes the default maker
    // folder.
    QDir(testHome() + QStringLiteral("/elsewhere")).removeRecursively();
}

void TestDataFolders::redirect_data()
{
    QTest::addColumn<QByteArray>("content"); // "@" stands for an existing folder
    QTest::addColumn<bool>("redirected");

    QTest::newRow("existing folder") << QByteArray("@") << true;
    QTest::newRow("missing folder") << QByteArray("@/missing") << false;
    // The line break is not trimmed away, and the redirect is refused.
    QTest::newRow("trailing line break") << QByteArray("@\n") << false;
    QTest::newRow("NUL before the path") << QByteArray("\0@", 2) << false;
    // Bytes after the first NUL are ignored, so the path before it still redirects; a NUL at the
    // start leaves nothing to redirect to.
    QTest::newRow("NUL ends the path") << QByteArray("@\0junk", 6) << true;
    QTest::newRow("empty file") << QByteArray() << false;
    QTest::newRow("invalid UTF-8") << QByteArray("\xff\xfe") << false;
}

void TestDataFolders::redirect()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, redirected);

    // The target lies inside the test HOME and is removed when the row ends.
    QTemporaryDir target(testHome() + QStringLiteral("/target-XXXXXX"));
    QVERIFY(target.isValid());
    // Puts the real target path, as local-encoded bytes, in place of each @, so each row can give
    // its file contents relative to the target.
    content.replace('@', QFile::encodeName(target.path()));
    QVERIFY(QDir().mkpath(makerDir()));
    QFile file(makerDir() + QLatin1Char('/') + productId() + QStringLiteral(".redirect"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();

    // readRedirect gives the target path only when it accepts the file, and an empty string
    // otherwise; a refused redirect falls back to the maker folder.
    QCOMPARE(readRedirect(), redirected ? target.path() : QString());
    const QString expected = (redirected ? target.path() : makerDir()) + QLatin1Char('/') + productId();
    QCOMPARE(dataDir().absolutePath(), expected);
    // The product folder is created in whichever place won.
    QVERIFY(QFileInfo(expected).isDir());
}

void TestDataFolders::writeRedirectRoundTrip()
{
    QTemporaryDir target(testHome() + QStringLiteral("/target-XXXXXX"));
    const QString redirectFile = makerDir() + QLatin1Char('/') + productId() + QStringLiteral(".redirect");

    // The maker's folder is not made for the redirect.
    writeRedirect(target.path());
    QVERIFY(!QFileInfo::exists(redirectFile));

    QVERIFY(QDir().mkpath(makerDir()));
    // Writing twice checks that the second write replaces the file instead of appending to it.
    writeRedirect(QStringLiteral("/old/place"));
    writeRedirect(target.path());
    QFile file(redirectFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The file holds exactly the UTF-8 path with no line break, which is the form readRedirect
    // accepts.
    QCOMPARE(file.readAll(), target.path().toUtf8());
    QCOMPARE(readRedirect(), target.path());
}

void TestDataFolders::dataDirRecreatesItsFolder()
{
    const QString path = dataDir().absolutePath();
    QVERIFY(QFileInfo(path).isDir());
    // Deleting the folder behind dataDir's back shows that the next call makes it again at the
    // same path.
    QVERIFY(QDir(path).removeRecursively());
    QCOMPARE(dataDir().absolutePath(), path);
    QVERIFY(QFileInfo(path).isDir());

    // A redirect written during the run takes effect at the next start only.
    QTemporaryDir target(testHome() + QStringLiteral("/target-XXXXXX"));
    writeRedirect(target.path());
    QCOMPARE(dataDir().absolutePath(), path);
    // resetForTests acts as a restart: it drops the remembered resolution so the redirect file is
    // read again.
    datafolders::resetForTests();
    QCOMPARE(dataDir().absolutePath(), target.path() + QLatin1Char('/') + productId());

    // localDatabasesDir follows the redirected data folder and is created on demand.
    QCOMPARE(localDatabasesDir().absolutePath(), dataDir().absoluteFilePath(QStringLiteral("local_databases")));
    QVERIFY(QFileInfo(localDatabasesDir().absolutePath()).isDir());
}

void TestDataFolders::uniqueFilePath_data()
{
    QTest::addColumn<QStringList>("existing"); // a trailing "/" makes a folder, "->" a dangling link
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");

    QTest::newRow("missing path unchanged") << QStringList() << "report.txt"
                                            << "report.txt";
    QTest::newRow("first free") << QStringList{"report.txt"} << "report.txt"
                                << "report(1).txt";
    QTest::newRow("next free") << QStringList{"report.txt", "report(1).txt"} << "report.txt"
                               << "report(2).txt";
    // Only the last suffix counts: the number goes before the final dot.
    QTest::newRow("several dots") << QStringList{"archive.tar.gz"} << "archive.tar.gz"
                                  << "archive.tar(1).gz";
    QTest::newRow("dots in the name") << QStringList{"v1.2 notes.html"} << "v1.2 notes.html"
                                      << "v1.2 notes(1).html";
    QTest::newRow("leading dots") << QStringList{"....escape-path.html"} << "....escape-path.html"
                                  << "....escape-path(1).html";
    // A name that starts with a dot and has no further dot has no suffix, so the number goes at
    // the end.
    QTest::newRow("hidden file without suffix") << QStringList{".profile"} << ".profile"
                                                << ".profile(1)";
    QTest::newRow("no suffix") << QStringList{"README"} << "README"
                               << "README(1)";
    // Any entry with the name counts as taken, folders and dangling links included, not only
    // regular files.
    QTest::newRow("folder in the way") << QStringList{"photos/"} << "photos"
                                       << "photos(1)";
    QTest::newRow("dangling link in the way") << QStringList{"->x.txt"} << "x.txt"
                                              << "x(1).txt";
}

void TestDataFolders::uniqueFilePath()
{
    QFETCH(QStringList, existing);
    QFETCH(QString, name);
    QFETCH(QString, expected);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (const QString& entry : existing) {
        if (entry.endsWith(QLatin1Char('/'))) {
            QVERIFY(QDir(dir.path()).mkdir(entry.chopped(1)));
        } else if (entry.startsWith(QStringLiteral("->"))) {
            // The link points at "nowhere", which is never created, so it dangles.
            QVERIFY(QFile::link(dir.filePath(QStringLiteral("nowhere")), dir.filePath(entry.mid(2))));
        } else {
            QFile file(dir.filePath(entry));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
    }
    const QString path = dir.filePath(name);
    const QString result = ::uniqueFilePath(path);
    // With nothing existing, the path comes back unchanged.
    QCOMPARE(result, existing.isEmpty() ? path : dir.filePath(expected));
}

void TestDataFolders::freeFileNames()
{
    // A run's names are uniqueFilePath's at every step: numbered around the files there, a name
    // whose file was not made comes again, and each name has numbers of its own.
    QTemporaryDir dir;
    auto make = [&dir](const QString& name) {
        QFile file(dir.filePath(name));
        return file.open(QIODevice::WriteOnly);
    };
    // Files x.txt, x(2).txt and x(5).txt exist, so the free numbers run 1, 3, 4, 6, 7.
    for (const char* name : {"x.txt", "x(2).txt", "x(5).txt"})
        QVERIFY(make(QString::fromLatin1(name)));
    FreeFileNames names;
    QStringList taken;
    for (int i = 0; i < 6; ++i) {
        const QString expected = ::uniqueFilePath(dir.filePath("x.txt"));
        const QString name = names.take(dir.filePath("x.txt"));
        QCOMPARE(name, expected);
        taken << QFileInfo(name).fileName();
        // Skipping the file for the third name shows that FreeFileNames goes by the folder:
        // x(4).txt is handed out again, and because x(5).txt exists the next name is x(6).txt.
        if (i != 2)
            QVERIFY(make(taken.last()));
    }
    QCOMPARE(taken, (QStringList{"x(1).txt", "x(3).txt", "x(4).txt", "x(4).txt", "x(6).txt", "x(7).txt"}));
    // A name with no file in the way comes back unchanged.
    QCOMPARE(names.take(dir.filePath("y.txt")), dir.filePath("y.txt"));
    // A name that already carries a number is numbered as a stem of its own: x(1).txt becomes
    // x(1)(1).txt, not x(2).txt.
    QCOMPARE(names.take(dir.filePath("x(1).txt")), dir.filePath("x(1)(1).txt"));
}

void TestDataFolders::runFileNamesRepeat()
{
    // Numbered against this run's names only: what an earlier run (or the user) left is replaced,
    // so a repeated run claims the same names.
    QTemporaryDir dir;
    QFile earlier(dir.filePath("x(1).txt"));
    QVERIFY(earlier.open(QIODevice::WriteOnly));
    earlier.close();
    // Two runs in turn, each with a fresh RunFileNames, must give the same names, so no instance
    // carries anything over to the next.
    for (int run = 0; run < 2; ++run) {
        RunFileNames names;
        QCOMPARE(names.claim(dir.filePath("x.txt")), dir.filePath("x.txt"));
        QCOMPARE(names.claim(dir.filePath("x.txt")), dir.filePath("x(1).txt"));
        QCOMPARE(names.claim(dir.filePath("x(1).txt")), dir.filePath("x(1)(1).txt"));
        QCOMPARE(names.claim(dir.filePath("x.txt")), dir.filePath("x(2).txt"));
        // X.txt is distinct from x.txt: claims compare names case-sensitively.
        QCOMPARE(names.claim(dir.filePath("X.txt")), dir.filePath("X.txt"));
    }
}

void TestDataFolders::makeFolderPath_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("error"); // empty: made
    QTest::addColumn<QStringList>("made");
    QTest::newRow("existing folder") << "there" << QString() << QStringList();
    // Only the folders actually created are reported, parents first; the existing "there" is not
    // listed.
    QTest::newRow("missing parents") << "there/a/b" << QString() << QStringList{"there/a", "there/a/b"};
    QTest::newRow("below a file") << "file/a"
                                  << "Not a directory" << QStringList();
    // A file with the folder's own name makes the call fail instead of counting as done.
    QTest::newRow("a file in the way") << "file"
                                       << "Not a directory" << QStringList();
    QTest::newRow("read-only parent") << "locked/a"
                                      << "Permission denied" << QStringList();
}

void TestDataFolders::makeFolderPath()
{
    QFETCH(QString, folder);
    QFETCH(QString, error);
    QFETCH(QStringList, made);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir("there") && QDir(dir.path()).mkdir("locked"));
    QFile file(dir.filePath("file"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // The locked folder stays readable and searchable but is no longer writable by its owner.
    QVERIFY(QFile::setPermissions(dir.filePath("locked"), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    if (error == QLatin1String("Permission denied") && ::geteuid() == 0)
        QSKIP("root may write in any folder");
    QString reason;
    QStringList created;
    // makeFolderPath returns true only on success, puts the system error text in reason, and lists
    // each folder it made.
    QCOMPARE(::makeFolderPath(dir.filePath(folder), &reason, &created), error.isEmpty());
    QCOMPARE(reason, error);
    QStringList expected;
    for (const QString& name : made)
        expected << dir.filePath(name);
    QCOMPARE(created, expected);
    // After a failure no folder exists at the requested path.
    QCOMPARE(QFileInfo(dir.filePath(folder)).isDir(), error.isEmpty());
}

void TestDataFolders::sanitizeFileName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");

    // Forbidden characters are dropped and blanks are trimmed at both ends.
    QTest::newRow("forbidden characters and blanks") << " a:b*c?.txt  "
                                                     << "abc.txt";
    QTest::newRow("only forbidden characters") << "\\/:*?\"<>|"
                                               << "";
    // Slashes are removed but dots stay, so the path collapses into one file name with no
    // separators.
    QTest::newRow("path separators removed") << "../../etc/passwd"
                                             << "....etcpasswd";
    QTest::newRow("inner blanks and non-ASCII kept")
        << QString::fromUtf8("Grüße an <alle>.txt") << QString::fromUtf8("Grüße an alle.txt");
    // Only the listed characters and the outer blanks go: a tab and trailing dots remain.
    QTest::newRow("control characters and dots kept") << "a\tb.."
                                                      << "a\tb..";
}

void TestDataFolders::sanitizeFileName()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QCOMPARE(::sanitizeFileName(name), expected);
}

void TestDataFolders::md5Hex_data()
{
    QTest::addColumn<QString>("text");

    QTest::newRow("empty") << QString();
    QTest::newRow("ascii") << QStringLiteral("HomeDomain-Library/SMS/sms.db");
    QTest::newRow("non-ASCII") << QString::fromUtf8("Grüße 😀");
}

void TestDataFolders::md5Hex()
{
    QFETCH(QString, text);

    // The system md5sum supplies the expected digest for the same UTF-8 bytes; its output starts
    // with the 32 hexadecimal digits.
    QProcess md5sum;
    md5sum.start(QStringLiteral("md5sum"), {});
    QVERIFY(md5sum.waitForStarted());
    // The text is hashed as UTF-8, so non-ASCII letters and emoji must match byte for byte.
    md5sum.write(text.toUtf8());
    md5sum.closeWriteChannel();
    QVERIFY(md5sum.waitForFinished());
    const QString expected = QString::fromLatin1(md5sum.readAllStandardOutput().left(32));

    QCOMPARE(::md5Hex(text), expected);
    if (text.isEmpty())
        QCOMPARE(::md5Hex(text), QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
}

namespace {
// True only when the file opened and all four bytes were written; the file is closed when it goes
// out of scope.
bool writeFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("data") == 4;
}
} // namespace

void TestDataFolders::removeDirRecursiveKeepsWhatLinksPointAt()
{
    QTemporaryDir root;
    const QString outside = root.filePath(QStringLiteral("outside"));
    const QString victim = root.filePath(QStringLiteral("victim"));
    QVERIFY(QDir().mkpath(outside + QStringLiteral("/inner")));
    QVERIFY(writeFile(outside + QStringLiteral("/keep.txt")));
    QVERIFY(writeFile(outside + QStringLiteral("/inner/keep2.txt")));

    QVERIFY(QDir().mkpath(victim + QStringLiteral("/sub/deeper")));
    QVERIFY(QDir().mkpath(victim + QStringLiteral("/.dotdir")));
    QVERIFY(writeFile(victim + QStringLiteral("/a.txt")));
    QVERIFY(writeFile(victim + QStringLiteral("/.hidden")));
    QVERIFY(writeFile(victim + QStringLiteral("/.dotdir/x")));
    QVERIFY(writeFile(victim + QStringLiteral("/sub/deeper/y")));
    // Links to a folder, to a file and to nothing all sit inside victim; removal must delete the
    // links, not what they point at.
    QVERIFY(QFile::link(outside, victim + QStringLiteral("/link-to-folder")));
    QVERIFY(QFile::link(outside + QStringLiteral("/keep.txt"), victim + QStringLiteral("/sub/link-to-file")));
    QVERIFY(QFile::link(root.filePath(QStringLiteral("nowhere")), victim + QStringLiteral("/dangling")));

    QVERIFY(removeDirRecursive(victim));
    QVERIFY(!QFileInfo::exists(victim));
    // The outside files survive, so neither the folder link nor the file link was followed.
    QVERIFY(QFileInfo::exists(outside + QStringLiteral("/keep.txt")));
    QVERIFY(QFileInfo::exists(outside + QStringLiteral("/inner/keep2.txt")));
}

void TestDataFolders::removeDirRecursiveOnLinkOrMissingPath()
{
    QTemporaryDir root;
    const QString outside = root.filePath(QStringLiteral("outside"));
    const QString link = root.filePath(QStringLiteral("link"));
    QVERIFY(QDir().mkpath(outside));
    QVERIFY(writeFile(outside + QStringLiteral("/keep.txt")));
    QVERIFY(QFile::link(outside, link));

    // A link given as the folder is not a folder of ours: nothing behind it is touched.
    QVERIFY(!removeDirRecursive(link));
    QVERIFY(QFileInfo(link).isSymLink());
    QVERIFY(QFileInfo::exists(outside + QStringLiteral("/keep.txt")));

    // A missing path counts as removed.
    QVERIFY(removeDirRecursive(root.filePath(QStringLiteral("missing"))));
    // A regular file is not a folder: the call refuses it and leaves it in place.
    QVERIFY(!removeDirRecursive(outside + QStringLiteral("/keep.txt")));
    QVERIFY(QFileInfo::exists(outside + QStringLiteral("/keep.txt")));
}

void TestDataFolders::confinedPath_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected"); // relative to base; empty: refused

    QTest::newRow("plain name") << "sms.db"
                                << "sms.db";
    QTest::newRow("nested name") << "Library/SMS/sms.db"
                                 << "Library/SMS/sms.db";
    // Empty components are dropped, so a doubled slash is folded into one.
    QTest::newRow("doubled slash") << "Library//sms.db"
                                   << "Library/sms.db";
    // Only whole "." and ".." components are refused, not dots inside names.
    QTest::newRow("dots inside a name") << "..a/b..c"
                                        << "..a/b..c";
    QTest::newRow("real folder") << "real/x"
                                 << "real/x";
    QTest::newRow("empty refused") << ""
                                   << "";
    QTest::newRow("only slashes refused") << "//"
                                          << "";
    QTest::newRow("dot-dot refused") << ".."
                                     << "";
    QTest::newRow("escape in the middle refused") << "a/../../b"
                                                  << "";
    QTest::newRow("dot refused") << "./a"
                                 << "";
    // Refused even though a/.. would name base itself: ".." components are rejected outright
    // instead of being resolved.
    QTest::newRow("trailing dot-dot refused") << "a/.."
                                              << "";
    QTest::newRow("absolute refused") << "/etc/x"
                                      << "";
    QTest::newRow("NUL refused") << QStringLiteral("a") + QChar(0) + QStringLiteral("b") << "";
    // A symbolic link is refused at any position, whether it is a folder on the way or the last
    // component, and even when its target does not exist.
    QTest::newRow("linked component refused") << "linked/x"
                                              << "";
    QTest::newRow("link as last component refused") << "real/linked-file"
                                                    << "";
}

void TestDataFolders::confinedPath()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);

    QTemporaryDir root;
    const QString base = root.filePath(QStringLiteral("base"));
    QVERIFY(QDir().mkpath(base + QStringLiteral("/real")));
    QVERIFY(QDir().mkpath(root.filePath(QStringLiteral("outside"))));
    QVERIFY(QFile::link(root.filePath(QStringLiteral("outside")), base + QStringLiteral("/linked")));
    QVERIFY(QFile::link(root.filePath(QStringLiteral("outside/f")), base + QStringLiteral("/real/linked-file")));

    const QString result = ::confinedPath(base, name);
    QCOMPARE(result, expected.isEmpty() ? QString() : base + QLatin1Char('/') + expected);
    // An empty base refuses every name.
    QCOMPARE(::confinedPath(QString(), QStringLiteral("a")), QString());
}

void TestDataFolders::openerSeamRecords()
{
    QList<QUrl> opened;
    // setUrlOpener returns the opener it replaces so the test can put it back; while the lambda is
    // set, calls are recorded and nothing is launched.
    const UrlOpener previous = setUrlOpener([&opened](const QUrl& url) {
        opened.append(url);
        return true;
    });
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("a b#1.txt"));
    QVERIFY(writeFile(file));

    // openInExplorer and shellOpen both hand local paths to the opener as local-file URLs; a URL
    // with a scheme passes through unchanged.
    openInExplorer(dir.path());
    openInExplorer(file);
    shellOpen(file);
    shellOpen(QStringLiteral("https://example.org/help.html?x=1"));
    // A relative path is resolved against the current folder at the time of the call.
    QDir::setCurrent(dir.path());
    shellOpen(QStringLiteral("relative.txt"));
    setUrlOpener(previous);
    // After the restore this call must not reach the recording lambda.
    shellOpen(QStringLiteral("nothing-recorded-after-restore"));
    // Leaves no opener set for the tests that follow.
    setUrlOpener({});

    const QList<QUrl> expected{QUrl::fromLocalFile(dir.path()), QUrl::fromLocalFile(file), QUrl::fromLocalFile(file),
                               QUrl(QStringLiteral("https://example.org/help.html?x=1")),
                               QUrl::fromLocalFile(dir.filePath(QStringLiteral("relative.txt")))};
    QCOMPARE(opened, expected);
    // The space and the "#" in the file name survive the round trip through a local-file URL.
    QCOMPARE(opened.at(1).toLocalFile(), file);
}

// What the opener starts is the user's program: it runs under the umask the program was started
// with, while the program's own threads, made before or after, keep the private one.
void TestDataFolders::openerRunsUnderTheUsersUmask()
{
    // Starts from 027 as the user's umask; makeCreatedFilesPrivate then sets 077 for the program's
    // threads.
    const mode_t oldMask = ::umask(027);
    filemodes::makeCreatedFilesPrivate();
    // Clears the opener, resets filemodes and restores the old umask even when a comparison fails
    // and the test returns early.
    const auto restore = qScopeGuard([oldMask] {
        setUrlOpener({});
        filemodes::resetForTests();
        ::umask(oldMask);
    });
    QList<int> seen; // the opener's thread, then each worker's, at every call
    std::vector<std::unique_ptr<IdleThread>> workers;
    setUrlOpener([&](const QUrl&) {
        seen << umaskOfThread(currentThreadId());
        for (const auto& worker : workers)
            seen << umaskOfThread(worker->id());
        return true;
    });
    // One worker exists before the first call and the second only after it; both must report 077.
    workers.push_back(std::make_unique<IdleThread>());
    shellOpen(QStringLiteral("https://example.org/one"));
    workers.push_back(std::make_unique<IdleThread>()); // made by this thread after the first call
    openInExplorer(testHome());
    // First call: opener 027, one worker 077. Second call: opener 027, then two workers at 077.
    // That gives the five values.
    QCOMPARE(seen, QList<int>({027, 077, 027, 077, 077}));
    // Back on the calling thread, the private mask is in force again after the opener has run.
    QCOMPARE(umaskOfThread(currentThreadId()), 077);
}

void TestDataFolders::privateCacheDirIsPrivate()
{
    const QString expected = testHome() + QStringLiteral("/.cache/DorvanQuill");
    QVERIFY(QDir().mkpath(expected));
    // Starts at mode 0755, so the call must tighten a folder that already exists, not only create
    // a new one.
    QVERIFY(QFile::setPermissions(expected, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                                QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
    // The second round starts with the folder deleted, which tests creation.
    for (int round = 0; round < 2; ++round) {
        QCOMPARE(privateCacheDir(), expected);
        struct stat info
        {
        };
        QCOMPARE(::stat(QFile::encodeName(expected).constData(), &info), 0);
        QVERIFY(S_ISDIR(info.st_mode));
        // Only the permission bits are compared; the mask removes the file-type bits.
        QCOMPARE(info.st_mode & 07777, mode_t(0700));
        QVERIFY(QDir(expected).removeRecursively()); // made again when missing
    }
}

// Runs the tests with a QCoreApplication and no GUI.
QTEST_GUILESS_MAIN(TestDataFolders)
#include "TestDataFolders.moc"
