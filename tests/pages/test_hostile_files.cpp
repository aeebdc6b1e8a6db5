// Inputs someone else made, used through the main window: backups whose index or stored files are
// named pipes or links (to /dev/zero, to another backup's index, to a file outside), a local
// database whose attachment is a link, and a virtual device whose thumbnails and album are links
// into other folders; contact files chosen for import that are a named pipe or a link to /dev/zero.
// Each command ends with an error box or a skip, as for a damaged or missing file; the window
// answers; a canary file outside every input is never read into any output, written or changed;
// and the process's peak memory and written bytes stay bounded. A watchdog fails the run at once if
// a command hangs (a reader waiting on a pipe holds the GUI thread).

#include "CallHistoryMainForm.h"
#include "DataFolders.h"
#include "FileDialogs.h"
#include "LoadItunesBackupDlg.h"
#include "MyListView.h"
#include "PagesRegistry.h"
#include "PhotosMainForm.h"
#include "QueuedClickWindow.h"
#include "QueuedClicks.h"
#include "SMSMainForm.h"
#include "TestEnvironment.h"
#include "UserInput.h"
#include "WorkerRun.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QLabel>
#include <QProcess>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray kCanary("CANARY 5b1e0f: a file outside every input");
const QString kVirtual = QStringLiteral("Hostile phone");

// Ends the process when a step has not finished in time: the GUI thread itself may be the one
// that hangs, so no timer of its own could report it.
class Watchdog
{
public:
    explicit Watchdog(const char* step, int seconds = 120)
        : m_thread([this, step, seconds] {
              std::unique_lock<std::mutex> lock(m_mutex);
              if (!m_done.wait_for(lock, std::chrono::seconds(seconds), [this] { return m_finished; })) {
                  std::fprintf(stderr, "FAIL: \"%s\" did not end within %d s\n", step, seconds);
                  std::abort();
              }
          })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_all();
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    std::thread m_thread;
};

// A number of /proc/self/FILE: the value after "KEY:" (status lines in kB, io lines in bytes).
qint64 procValue(const char* file, const char* key)
{
    QFile f(QStringLiteral("/proc/self/") + QLatin1String(file));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(key) + ':';
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').first().toLongLong();
    return -1;
}

// Peak memory and bytes written, before and after a command.
struct Usage
{
    qint64 peakKiB = procValue("status", "VmHWM");
    qint64 written = procValue("io", "wchar");
    qint64 stored = procValue("io", "write_bytes");
};

QByteArray readBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.flush();
}

bool link(const QString& target, const QString& path)
{
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()) == 0;
}

QString fileId(const QString& domainAndPath)
{
    return QString::fromLatin1(QCryptographicHash::hash(domainAndPath.toUtf8(), QCryptographicHash::Sha1).toHex());
}

// The regular files under FOLDER (links not followed) that hold the canary's bytes.
QStringList holdingCanary(const QString& folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (readBytes(path).contains(kCanary))
            found << path;
    }
    return found;
}

// Every entry under FOLDER with its link target, or its size and time: what must not change.
QStringList snapshot(const QString& folder)
{
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        entries << info.filePath() + QLatin1Char(' ') +
                       (info.isSymLink()
                            ? info.symLinkTarget()
                            : QStringLiteral("%1 %2").arg(info.size()).arg(info.lastModified().toMSecsSinceEpoch()));
    }
    entries.sort();
    return entries;
}

} // namespace

class TestHostileFiles : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void importRefusesHostileBackup_data();
    void importRefusesHostileBackup();
    void exportIntoHostileBackup_data();
    void exportIntoHostileBackup();
    void attachmentLinkIsNotFollowed();
    void virtualDeviceLinksAreNotFollowed();
    void contactImportRefusesPipeAndDevice_data();
    void contactImportRefusesPipeAndDevice();
    void cleanupTestCase();

private:
    MainWindow* window() const { return m_window.window(); }
    QString outside(const QString& name) const { return m_outside.filePath(name); }
    // A copy of Ann's backup, which the row then spoils.
    QString copyOfBackup(const QString& name) const;
    // The chooser's answer: FOLDER added through its link, then Load.
    static std::function<void(QWidget*)> chooseFolder(const QString& folder);
    // The command's boxes and dialogs after the chooser: OK.
    static void answerOk(QWidget* w);
    QString afterCommand(const Usage& before) const;

    QueuedClickWindow m_window;
    QTemporaryDir m_outside;
    QTemporaryDir m_inputs;
    QStringList m_outsideBefore;
    int m_serial = 0;
};

void TestHostileFiles::initTestCase()
{
    QVERIFY(m_outside.isValid() && m_inputs.isValid());
    QVERIFY(writeBytes(outside(QStringLiteral("canary.txt")), kCanary));
    QVERIFY(QDir().mkpath(outside(QStringLiteral("elsewhere"))));
    QVERIFY(QDir().mkpath(outside(QStringLiteral("pictures"))));

    // The virtual device is read when the window opens. Its thumbnails still to be made are
    // dangling links into another folder; one album is a link to a folder outside, one picture a
    // link to the canary.
    const QString device = dataDir().absoluteFilePath(QStringLiteral("virtual_ios/hostile"));
    QCOMPARE(QProcess::execute(testenv::python(), {testenv::sourceDir() + "/tools/sampledevice/virtualdevice.py",
                                                   device, "--name", kVirtual, "--uid", "hostile-1"}),
             0);
    QVERIFY(!QFileInfo::exists(device + "/photos/Camera Roll/IMG_0002.thm"));
    QVERIFY(link(outside("elsewhere/IMG_0002.thm"), device + "/photos/Camera Roll/IMG_0002.thm"));
    QVERIFY(!QFileInfo::exists(device + "/videos/Clips/MOV_0002.thm"));
    QVERIFY(link(outside("elsewhere/MOV_0002.thm"), device + "/videos/Clips/MOV_0002.thm"));
    QVERIFY(QFile::copy(device + "/photos/Camera Roll/IMG_0001.jpg", outside("pictures/IMG_0042.jpg")));
    QVERIFY(link(outside("pictures"), device + "/photos/Linked"));
    QVERIFY(link(outside("canary.txt"), device + "/photos/Holidays/IMG_0009.jpg"));

    const QString error = m_window.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    pages::registerPages();
    m_outsideBefore = snapshot(m_outside.path());
}

void TestHostileFiles::cleanup()
{
    filedialogs::setChooser({});
    LoadItunesBackupDlg::setFolderChooser({});
}

void TestHostileFiles::cleanupTestCase()
{
    // Nothing of the canary anywhere the program writes.
    QCOMPARE(holdingCanary(dataDir().absolutePath()), QStringList());
    QCOMPARE(holdingCanary(privateCacheDir()), QStringList());
    QCOMPARE(holdingCanary(m_inputs.path()), QStringList());
}

QString TestHostileFiles::copyOfBackup(const QString& name) const
{
    const QString copy = m_inputs.filePath(name);
    return QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), m_window.scratch("backups/ann"), copy}) == 0
               ? copy
               : QString();
}

std::function<void(QWidget*)> TestHostileFiles::chooseFolder(const QString& folder)
{
    return [folder](QWidget* w) {
        LoadItunesBackupDlg::setFolderChooser([folder] { return folder; });
        emit w->findChild<QLabel*>(QStringLiteral("lbAddOther"))->linkActivated(QStringLiteral("#"));
        LoadItunesBackupDlg::setFolderChooser({});
        QTest::mousePress(w->findChild<QPushButton*>(QStringLiteral("btnLoad")), Qt::LeftButton);
    };
}

void TestHostileFiles::answerOk(QWidget* w)
{
    if (auto* box = qobject_cast<QMessageBox*>(w))
        box->button(QMessageBox::Ok)->click();
    else if (auto* ok = w->findChild<QPushButton*>(QStringLiteral("btnOK")))
        QTest::mousePress(ok, Qt::LeftButton);
}

// What went wrong after a command, or nothing: the window answers, everything outside the inputs
// (the canary among it) is as it was, and the command took a bounded share of memory and disk.
QString TestHostileFiles::afterCommand(const Usage& before) const
{
    if (!settleWindow(*window()))
        return QStringLiteral("the window kept events queued");
    bool fired = false;
    QTimer::singleShot(0, window(), [&fired] { fired = true; });
    if (!QTest::qWaitFor([&fired] { return fired; }, 5000))
        return QStringLiteral("the window does not answer");
    if (snapshot(m_outside.path()) != m_outsideBefore || readBytes(outside(QStringLiteral("canary.txt"))) != kCanary)
        return QStringLiteral("a file outside the inputs changed");
    const Usage after;
    if (after.peakKiB - before.peakKiB >= 512 * 1024)
        return QStringLiteral("peak memory grew by %1 KiB").arg(after.peakKiB - before.peakKiB);
    if (after.written - before.written >= 256 << 20 || after.stored - before.stored >= 256 << 20)
        return QStringLiteral("%1 bytes written").arg(after.written - before.written);
    return QString();
}

void TestHostileFiles::importRefusesHostileBackup_data()
{
    QTest::addColumn<QString>("entry"); // "Manifest.mbdb" or a stored file's domain and path
    QTest::addColumn<QString>("kind");  // "pipe", "zero", "other index", "canary"
    const QString addressBook = QStringLiteral("HomeDomain-Library/AddressBook/AddressBook.sqlitedb");
    QTest::newRow("index a named pipe") << "Manifest.mbdb"
                                        << "pipe";
    QTest::newRow("index a link to /dev/zero") << "Manifest.mbdb"
                                               << "zero";
    QTest::newRow("index a link to another backup's index") << "Manifest.mbdb"
                                                            << "other index";
    QTest::newRow("address book a named pipe") << addressBook << "pipe";
    QTest::newRow("address book a link to /dev/zero") << addressBook << "zero";
    QTest::newRow("attachment a link to a file outside") << "MediaDomain-Library/SMS/Attachments/0a/10/IMG_0001.JPG"
                                                         << "canary";
}

void TestHostileFiles::importRefusesHostileBackup()
{
    QFETCH(QString, entry);
    QFETCH(QString, kind);
    const QString backup = copyOfBackup(QStringLiteral("import%1").arg(++m_serial));
    QVERIFY(!backup.isEmpty());
    const QString name = entry == QLatin1String("Manifest.mbdb") ? entry : fileId(entry);
    const QString spoiled = backup + QLatin1Char('/') + name;
    QVERIFY2(QFile::remove(spoiled), qPrintable(spoiled));
    if (kind == QLatin1String("pipe"))
        QCOMPARE(::mkfifo(QFile::encodeName(spoiled).constData(), 0600), 0);
    else if (kind == QLatin1String("zero"))
        QVERIFY(link(QStringLiteral("/dev/zero"), spoiled));
    else if (kind == QLatin1String("other index"))
        QVERIFY(link(m_window.scratch("backups/bob/Manifest.mbdb"), spoiled));
    else
        QVERIFY(link(outside(QStringLiteral("canary.txt")), spoiled));
    const QStringList otherBackup = snapshot(m_window.scratch("backups/bob"));
    const QStringList databases = localDatabasesDir().entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    const QString messages = m_window.store("file-relay/var/mobile/Library/SMS/sms.db");
    const QString messageRows = importfixture::sqlite(messages, QStringLiteral("select count(*) from message"));

    const Usage before;
    BoxCatcher boxes;
    boxes.handlers << chooseFolder(backup) << answerOk << answerOk;
    {
        Watchdog watchdog("Import from iTunes");
        window()->findChild<QAction*>(QStringLiteral("miLoadItunesBackup"))->trigger();
    }
    const QString problem = afterCommand(before);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    // The error box names the file, as for a damaged one; no database is added or changed.
    QVERIFY2(!boxes.texts.isEmpty() && boxes.texts.last().contains(spoiled + QStringLiteral(" is not a regular file.")),
             qPrintable(boxes.texts.join(QStringLiteral(" | "))));
    QCOMPARE(localDatabasesDir().entryList(QDir::Dirs | QDir::NoDotAndDotDot), databases);
    QCOMPARE(importfixture::sqlite(messages, QStringLiteral("select count(*) from message")), messageRows);
    QCOMPARE(snapshot(m_window.scratch("backups/bob")), otherBackup);
    QCOMPARE(holdingCanary(dataDir().absolutePath()), QStringList());
}

void TestHostileFiles::exportIntoHostileBackup_data()
{
    QTest::addColumn<int>("category");
    QTest::newRow("Export SMS to iTunes Backup") << int(NODE_SMS);
    QTest::newRow("Export Call History to iTunes Backup") << int(NODE_CALL_HISTORY);
}

void TestHostileFiles::exportIntoHostileBackup()
{
    QFETCH(int, category);
    // A backup whose index is a link to the index of another backup (of the same phone, so it
    // lists the files the export replaces), which must stay as it is.
    const QString other = copyOfBackup(QStringLiteral("other%1").arg(++m_serial));
    const QString backup = copyOfBackup(QStringLiteral("export%1").arg(m_serial));
    QVERIFY(!other.isEmpty() && !backup.isEmpty());
    const QString index = backup + QStringLiteral("/Manifest.mbdb");
    QVERIFY(QFile::remove(index));
    QVERIFY(link(other + QStringLiteral("/Manifest.mbdb"), index));
    const QStringList otherBackup = snapshot(other);
    const QStringList target = snapshot(backup);

    AbsMainForm* page = m_window.open(m_window.database(), category);
    QVERIFY(page);
    const Usage before;
    BoxCatcher boxes;
    boxes.handlers << chooseFolder(backup) << answerOk << answerOk;
    {
        Watchdog watchdog("Export into an iTunes backup");
        if (auto* messages = dynamic_cast<SMSMainForm*>(page)) {
            auto* conversations = page->findChild<QAbstractItemView*>(QStringLiteral("listHandle"));
            QVERIFY(QueuedClickWindow::clickRow(conversations, conversations->model()->index(0, 0)));
            messages->miHandle2Itunes();
        } else {
            auto* calls = dynamic_cast<CallHistoryMainForm*>(page);
            QVERIFY(calls);
            calls->miAll2Itunes();
        }
    }
    const QString problem = afterCommand(before);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QVERIFY2(!boxes.texts.isEmpty() && boxes.texts.last().contains(index + QStringLiteral(" is not a regular file.")),
             qPrintable(boxes.texts.join(QStringLiteral(" | "))));
    QCOMPARE(boxes.texts.filter(QStringLiteral("Successfully")), QStringList());
    QCOMPARE(snapshot(other), otherBackup);
    QCOMPARE(snapshot(backup), target);
}

void TestHostileFiles::attachmentLinkIsNotFollowed()
{
    // A picture attachment of the imported database replaced by a link to the canary.
    const QString linked = m_window.store("file-relay/var/mobile/Library/SMS/Attachments/22/02/sunset.png");
    QVERIFY(QFile::remove(linked));
    QVERIFY(link(outside(QStringLiteral("canary.txt")), linked));

    auto* page = dynamic_cast<SMSMainForm*>(m_window.open(m_window.database(), NODE_SMS));
    QVERIFY(page);
    auto* conversations = page->findChild<QAbstractItemView*>(QStringLiteral("listHandle"));
    const QString out = m_inputs.filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(out));
    int serial = 0;
    filedialogs::setChooser([&out, &serial](filedialogs::Request& request) {
        const QString path = QStringLiteral("%1/%2").arg(out).arg(++serial);
        if (request.kind == filedialogs::Kind::Folder)
            return QDir().mkpath(path) ? path : QString();
        request.selectedFilter = request.filter.split(QStringLiteral(";;")).last(); // HTML
        return path;
    });
    const Usage before;
    BoxCatcher boxes;
    for (int row = 0; row < conversations->model()->rowCount(); ++row) {
        QVERIFY(QueuedClickWindow::clickRow(conversations, conversations->model()->index(row, 0)));
        Watchdog watchdog("Extract attachment and Export Messages as HTML");
        page->miToolbarExtractMedia();
        page->miToolbarExport();
    }
    const QString problem = afterCommand(before);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    // Passed over as a missing attachment: every command succeeded, the other pictures were
    // copied, and no output holds the canary.
    QVERIFY2(boxes.texts.filter(QStringLiteral("rror")).isEmpty(), qPrintable(boxes.texts.join(QStringLiteral(" | "))));
    const QStringList written = filesUnder(out);
    QCOMPARE(written.filter(QStringLiteral("/ferry.png")).size(), 2);
    QCOMPARE(written.filter(QStringLiteral("/sunset.png")), QStringList());
    QCOMPARE(holdingCanary(out), QStringList());
    QVERIFY(QFileInfo(linked).isSymLink());
}

void TestHostileFiles::virtualDeviceLinksAreNotFollowed()
{
    const QString device = dataDir().absoluteFilePath(QStringLiteral("virtual_ios/hostile"));
    const Usage before;
    for (const int category : {NODE_PHOTOS, NODE_VIDEOS}) {
        Watchdog watchdog("a virtual device's Photos and Videos pages");
        auto* page = dynamic_cast<PhotosMainForm*>(m_window.open(m_window.sample().sourceNamed(kVirtual), category));
        QVERIFY(page);
        QStringList albums;
        for (int row = 0; row < page->bucketList()->model()->rowCount(); ++row)
            albums << page->bucketList()->model()->index(row, 0).data().toString();
        QVERIFY2(!albums.contains(QStringLiteral("Linked")), qPrintable(albums.join(QLatin1Char(','))));
        QVERIFY(page->grid()->model()->rowCount() > 0);
    }
    const QString problem = afterCommand(before);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    // The thumbnails behind the links were not made, there or anywhere: the links stay dangling.
    QCOMPARE(QDir(outside(QStringLiteral("elsewhere"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList());
    QVERIFY(QFileInfo(device + "/photos/Camera Roll/IMG_0002.thm").isSymLink());
    QVERIFY(QFileInfo(device + "/videos/Clips/MOV_0002.thm").isSymLink());
    QVERIFY(!QFileInfo::exists(device + "/photos/Holidays/IMG_0009.thm"));
    // The pictures that are no links got theirs.
    QVERIFY(QFileInfo(device + "/photos/Holidays/IMG_0002.thm").isFile());
}

void TestHostileFiles::contactImportRefusesPipeAndDevice_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("kind"); // "pipe" or "zero"
    QTest::newRow("vCard file a named pipe") << "VCard Files(*.vcf)"
                                             << "pipe";
    QTest::newRow("CSV file a named pipe") << "CSV Files(*.csv)"
                                           << "pipe";
    QTest::newRow("vCard file a link to /dev/zero") << "VCard Files(*.vcf)"
                                                    << "zero";
    QTest::newRow("CSV file a link to /dev/zero") << "CSV Files(*.csv)"
                                                  << "zero";
}

void TestHostileFiles::contactImportRefusesPipeAndDevice()
{
    QFETCH(QString, filter);
    QFETCH(QString, kind);
    const QString chosen = m_inputs.filePath(
        QStringLiteral("contacts%1.%2").arg(++m_serial).arg(filter.startsWith(QLatin1String("CSV")) ? "csv" : "vcf"));
    if (kind == QLatin1String("pipe"))
        QCOMPARE(::mkfifo(QFile::encodeName(chosen).constData(), 0600), 0);
    else
        QVERIFY(link(QStringLiteral("/dev/zero"), chosen));
    const QString contacts = m_window.store("contacts.db");
    const QString rows = importfixture::sqlite(contacts, QStringLiteral("select count(*) from contact"));
    QVERIFY(!rows.isEmpty());

    QVERIFY(m_window.open(m_window.database(), NODE_CONTACTS));
    filedialogs::setChooser([chosen, filter](filedialogs::Request& request) {
        request.selectedFilter = filter;
        return chosen;
    });
    const Usage before;
    BoxCatcher boxes;
    boxes.handlers << answerOk;
    {
        Watchdog watchdog("Import Contacts from file", 60);
        // Where the user sees it: the tool bar laid out for the page's actions.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QAction* import = m_window.toolbarAction(QStringLiteral("Import Contacts from file"));
        QVERIFY(import);
        userinput::click(window()->toolBar()->widgetForAction(import));
        QVERIFY(QTest::qWaitFor([&boxes] { return !boxes.texts.isEmpty() && !workerRunning(); }, 30000));
    }
    const QString problem = afterCommand(before);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    // The error box names the file at once; nothing is imported.
    QCOMPARE(boxes.texts.size(), 1);
    QVERIFY2(boxes.texts.first().contains(chosen + QStringLiteral(" is not a regular file.")),
             qPrintable(boxes.texts.first()));
    QCOMPARE(importfixture::sqlite(contacts, QStringLiteral("select count(*) from contact")), rows);
    // The window takes the next click: the Notes page opens.
    AbsTreeItemModel::_ItemNode* notes = QueuedClickWindow::child(m_window.database(), NODE_NOTES);
    QVERIFY(notes);
    const QModelIndex index = window()->model()->indexOfNode(notes);
    window()->tree()->scrollTo(index);
    userinput::click(window()->tree()->viewport(), window()->tree()->visualRect(index).center());
    QVERIFY(QTest::qWaitFor(
        [this, notes] { return window()->model()->nodeOf(window()->tree()->currentIndex()) == notes; }, 10000));
}

QTEST_MAIN(TestHostileFiles)
#include "test_hostile_files.moc"
