// The messages page over the sample message set: each loading road (file_relay, the backup tool,
// a virtual device's cache, imported backups) against the generator, the run command's sample
// device in the main window with its screenshots, and bad message databases from a device.

#include "../messages/MessageTestUtil.h"
#include "BoxCatcher.h"
#include "BubbleViewMgr.h"
#include "IOSMobileBackupThread.h"
#include "ItemModelMain.h"
#include "ItemNodeType.h"
#include "MainWindow.h"
#include "MobileDeviceLibraries.h"
#include "MyTreeView.h"
#include "PagesRegistry.h"
#include "SMSMainForm.h"
#include "Screenshots.h"
#include "TestEnvironment.h"
#include "Translator.h"
#include "WindowImport.h"

#include <DataFolders.h>
#include <FileDialogs.h>

#include <QAction>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QWebEngineView>

#include <memory>

namespace {

// Used as the encrypted tool backup's password, as the encrypted imported backup's password, and
// as the text typed into the password dialog.
const char kPassword[] = "sample-pw";

// What the page shows: the count label, the conversation names (sorted) and the texts of the
// first and last listed messages.
struct Shown
{
    // The count label's text, such as "Total: 10".
    QString count;
    QStringList names;
    QString first;
    QString last;
};

// Reads the page through its widgets' object names (lbCount, listHandle, treeViewSMS). The
// conversation names are sorted so that the comparison does not depend on the list's order. A row
// whose internal pointer is null reads as empty text.
Shown shown(SMSMainForm& page)
{
    Shown s;
    s.count = page.findChild<QLabel*>(QStringLiteral("lbCount"))->text();
    auto* list = page.findChild<MyTreeView*>(QStringLiteral("listHandle"));
    for (int r = 0; r < list->model()->rowCount(); ++r)
        s.names << list->model()->index(r, 0).data().toString();
    s.names.sort();
    QAbstractItemModel* messages = page.findChild<MyTreeView*>(QStringLiteral("treeViewSMS"))->model();
    auto text = [messages](int row) {
        auto* m = static_cast<_MsgMessage*>(messages->index(row, 0).internalPointer());
        return m ? m->text : QString();
    };
    // An empty message model leaves first and last empty rather than reading row -1.
    if (messages->rowCount() > 0) {
        s.first = text(0);
        s.last = text(messages->rowCount() - 1);
    }
    return s;
}

// The same, as the generator's script says for the layout ("ios5" or "ios6").
Shown expected(const QString& layout)
{
    // The script imports samplechats from tools/sampledata. Under "ios6" a conversation takes its
    // own name when it has one. Otherwise the name joins its members, sorted by address, with ",
    // ", using "first last" for members with a known person and the bare address for the rest.
    // "ios5" also drops system messages. Texts are sorted by offset, so first and last are the
    // earliest and the latest.
    static const char script[] =
        "import json, sys\n"
        "sys.path.insert(0, sys.argv[1] + '/tools/sampledata')\n"
        "import samplechats\n"
        "ios6 = sys.argv[2] == 'ios6'\n"
        "names, texts = [], []\n"
        "for c in samplechats.conversations():\n"
        "    members = sorted(c['members'], key=lambda m: m[0])\n"
        "    names.append(c['name'] if c['name'] and ios6 else ', '.join(\n"
        "        p['first'] + ' ' + p['last'] if p else a for a, p in members))\n"
        "    texts += [(m['offset'], m['text']) for m in c['messages'] if ios6 or not m['system']]\n"
        "texts.sort()\n"
        "print(json.dumps({'count': len(texts), 'names': sorted(names), 'first': texts[0][1],\n"
        "                  'last': texts[-1][1]}))\n";
    QProcess p;
    p.start(testenv::python(), {QStringLiteral("-c"), QString::fromLatin1(script), testenv::sourceDir(), layout});
    p.waitForFinished(60000);
    // If the script fails, the JSON object is empty, so count reads "Total: 0" and names is empty.
    // The comparison then fails instead of the test crashing.
    const QJsonObject o = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    Shown s;
    s.count = QStringLiteral("Total: %1").arg(o.value(QStringLiteral("count")).toInt());
    for (const QJsonValue& v : o.value(QStringLiteral("names")).toArray())
        s.names << v.toString();
    s.first = o.value(QStringLiteral("first")).toString();
    s.last = o.value(QStringLiteral("last")).toString();
    return s;
}

void compareShown(const Shown& got, const Shown& want)
{
    QCOMPARE(got.count, want.count);
    QCOMPARE(got.names, want.names);
    QCOMPARE(got.first, want.first);
    QCOMPARE(got.last, want.last);
}

bool runPython(const QStringList& args, QString* output = nullptr)
{
    QProcess p;
    // Merging the channels makes the returned output carry the tool's errors as well, and it is
    // read even when the run fails.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(testenv::python(), args);
    // The run counts as good only if it ends within 180 s, by a normal exit, with code 0.
    const bool ok = p.waitForFinished(180000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (output)
        *output = QString::fromUtf8(p.readAll());
    return ok;
}

QString tool(const char* path)
{
    // Tool paths are given relative to the source tree.
    return testenv::sourceDir() + QLatin1Char('/') + QLatin1String(path);
}

// Every file below the folder with its sha1, so a test sees any file made, changed or removed.
QStringList fileSums(const QString& folder)
{
    // Each entry reads "relative/path sha1hex". Hidden and system files are included, and the list
    // is sorted so that the directory walk's order does not matter.
    QStringList sums;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        sums << QDir(folder).relativeFilePath(path) + QLatin1Char(' ') +
                    QString::fromLatin1(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1).toHex());
    }
    sums.sort();
    return sums;
}

int colours(QWidget* widget)
{
    // Samples every third pixel in each direction and stops after three distinct colours, so the
    // result is 0 to 3. A result above 2 means the widget showed at least three colours.
    const QImage image = widget->grab().toImage();
    QSet<QRgb> seen;
    for (int y = 0; y < image.height() && seen.size() < 3; y += 3)
        for (int x = 0; x < image.width() && seen.size() < 3; x += 3)
            seen.insert(image.pixel(x, y));
    return int(seen.size());
}

} // namespace

class TestMessagesLoading : public QObject
{
    Q_OBJECT

private:
    // Holds every folder the tests make: devices, backups, volume, virtual, import-*, national-*,
    // tree-*.
    QTemporaryDir m_tmp;
    // The folder given to HC_SIMULATED_DEVICES and to sampledevice.py. The backup tool's call log
    // is also read from here.
    QString m_devices;
    // Created in initTestCase and destroyed in cleanupTestCase, before the backup candidate source
    // is reset.
    std::unique_ptr<MainWindow> m_window;
    // Numbers the loadingRoads rows, so each row gets a new device: road1, road2, and so on.
    int m_serial = 0;

    _IOSDeviceItemNode* deviceNamed(const QString& name)
    {
        // A linear search of the window's device nodes by their text; it returns null when none
        // matches.
        for (auto* node : m_window->model()->rootDevice()->children)
            if (node->text == name)
                return static_cast<_IOSDeviceItemNode*>(node);
        return nullptr;
    }

    static QString udidOf(const QString& name)
    {
        // A name's udid is the SHA-1 hex of the name, so the same name always gives the same
        // 40-character udid.
        return QString::fromLatin1(QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha1).toHex());
    }

    // A simulated device named after its folder, connected to the main window.
    _IOSDeviceItemNode* makeDevice(const QString& name, const QStringList& args)
    {
        // Gathers the boxes raised while the device appears, so that they don't reach the caller's
        // own BoxCatcher.
        BoxCatcher boxes;
        QString output;
        if (!runPython(QStringList{tool("tools/sampledevice/sampledevice.py"), m_devices, QStringLiteral("--folder"),
                                   name, QStringLiteral("--name"), name, QStringLiteral("--udid"), udidOf(name)} +
                           args,
                       &output)) {
            qWarning("%s", qPrintable(output));
            return nullptr;
        }
        // Waits up to 30 s for the main window to list the device. On timeout it only warns, and
        // the lookup below returns null.
        if (!QTest::qWaitFor([&] { return deviceNamed(name) != nullptr; }, 30000))
            qWarning("device %s did not come", qPrintable(name));
        return deviceNamed(name);
    }

    int toolCalls() const
    {
        // Each backup tool call adds one line to this log. A missing log counts as zero calls, so
        // the first count before a page is still right.
        QFile log(m_devices + QStringLiteral("/.backuptool-calls.log"));
        if (!log.open(QIODevice::ReadOnly))
            return 0;
        return int(log.readAll().count('\n'));
    }

    // Imports the one backup under BACKUPS by the main window's command, answering the chooser
    // (and with PASSWORD the password box), and gives the local database node it made; null when
    // the import did not end in its success box.
    _LocalDbItemNode* importBackup(const QString& backups, const QString& password = QString())
    {
        // Points the import command at BACKUPS for this call; initTestCase set the default.
        qputenv("HC_BACKUP_ROOT", backups.toUtf8());
        // A snapshot of the local databases before the import, so the node the import adds can be
        // found afterwards.
        const QList<AbsTreeItemModel::_ItemNode*> before = m_window->model()->rootLocalDb()->children;
        const QStringList boxes = importFirstBackup(*m_window, password);
        // Only the success box as the last box counts. Any other ending logs every box text and
        // gives null.
        if (boxes.isEmpty() || boxes.last() != QLatin1String("Successfully imported data from iTunes Backup.")) {
            qWarning("import ended with: %s", qPrintable(boxes.join(u'\n')));
            return nullptr;
        }
        _LocalDbItemNode* node = nullptr;
        // The new node is a child that was not there before; if there are several, the last one
        // wins.
        for (auto* child : m_window->model()->rootLocalDb()->children)
            if (!before.contains(child))
                node = static_cast<_LocalDbItemNode*>(child);
        return node;
    }

    // Fills the folder's message database folder with the sample set (smsdb.py --sample).
    static bool fillCache(const QString& folder)
    {
        // Runs smsdb.py --sample on the folder. It fails when the script fails or runs past
        // runPython's limit.
        return runPython({tool("tools/sampledata/smsdb.py"), folder, "--sample"});
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        static Translator translator;
        QVERIFY(translator.loadEnglish());
        QCoreApplication::installTranslator(&translator);
        // The pages are registered before the main window is built.
        pages::registerPages();
        m_devices = m_tmp.filePath(QStringLiteral("devices"));
        QVERIFY(QDir().mkpath(m_devices));
        // These variables are set before the MainWindow exists, so it finds the simulated devices
        // and the backup root.
        qputenv("HC_SIMULATED_DEVICES", m_devices.toUtf8());
        qputenv("HC_BACKUP_ROOT", m_tmp.filePath(QStringLiteral("backups")).toUtf8());
        const QString temp = m_tmp.filePath(QStringLiteral("volume"));
        QVERIFY(QDir().mkpath(temp));
        // The backup thread is offered only the temporary volume folder.
        IOSMobileBackupThread::setCandidateSource([temp] { return QList<TempFolderCandidate>{{temp, 1000}}; });
        QString error;
        // The device libraries are loaded before the window is built, and their error text is
        // shown on failure.
        QVERIFY2(mobiledevice_load_libraries(error), qPrintable(error));
        m_window = std::make_unique<MainWindow>();
        m_window->resize(1100, 700);
        m_window->show();
    }

    void cleanupTestCase()
    {
        m_window.reset();
        // The candidate source is reset only after the window is gone.
        IOSMobileBackupThread::setCandidateSource({});
    }

    // The run command's sample device through the main window: the named group chat, names from
    // its address book, pictures and emoji; the screenshots of a conversation and the group.
    void sampleDeviceScreens()
    {
        QString error;
        {
            // The boxes raised while the sample device arrives stay in this inner scope, so the
            // page check below starts with none.
            BoxCatcher boxes;
            QVERIFY2(testenv::makeRunSampleDevice(m_devices, QStringLiteral("sample"), {}, &error), qPrintable(error));
            QTRY_VERIFY_WITH_TIMEOUT(deviceNamed(QStringLiteral("Sample iPhone")), 30000);
        }
        AbsTreeItemModel::_ItemNode* messagesNode = nullptr;
        // Finds the device's messages node by its type; if several match, the last one is used.
        for (auto* child : deviceNamed(QStringLiteral("Sample iPhone"))->children)
            if (child->type == NODE_SMS)
                messagesNode = child;
        QVERIFY(messagesNode);
        BoxCatcher boxes;
        // Making the node current in the tree makes the window show its page, which currentPage()
        // then returns.
        m_window->tree()->setCurrentIndex(m_window->model()->indexOfNode(messagesNode));
        auto* page = qobject_cast<SMSMainForm*>(m_window->currentPage());
        QVERIFY(page);
        QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join('\n')));
        // The sample device shows the full iOS 6 view of the sample set.
        compareShown(shown(*page), expected(QStringLiteral("ios6")));

        auto* list = page->findChild<MyTreeView*>(QStringLiteral("listHandle"));
        auto* web = page->findChild<QWebEngineView*>(QStringLiteral("webViewSMS"));
        // Succeeds only when exactly one conversation row has the name, and clicking the middle of
        // that row puts the name in the conversation label.
        auto open = [&](const QString& name) {
            const QModelIndexList found = list->model()->match(list->model()->index(0, 0), Qt::DisplayRole, name);
            if (found.size() != 1)
                return false;
            list->scrollTo(found.first());
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(found.first()).center());
            return page->findChild<QLabel*>(QStringLiteral("lbConversation"))->text() == name;
        };

        QVERIFY(open(QStringLiteral("Aiko Tanaka")));
        // The page text is read only after the bubble view has finished loading.
        QTRY_VERIFY_WITH_TIMEOUT(!page->bubbleView()->isLoading(), 30000);
        const QString aiko = page->bubbleView()->pageText();
        QVERIFY(aiko.contains(QLatin1String("sunset.png")));
        // The second alternative accepts any emoji image path.
        QVERIFY(aiko.contains(QLatin1String("emoji/1f604.png")) || aiko.contains(QLatin1String("emoji/")));
        // Waits until the web view has painted at least three colours before taking the
        // screenshot.
        QTRY_VERIFY_WITH_TIMEOUT(colours(web) > 2, 30000);
        QTest::qWait(500); // the bubble slices are painted after the page's load
        QVERIFY(saveScreenshot(m_window.get(), QStringLiteral("messages-conversation")));

        QVERIFY(open(QStringLiteral("Weekend in Bergen")));
        QTRY_VERIFY_WITH_TIMEOUT(!page->bubbleView()->isLoading(), 30000);
        const QString group = page->bubbleView()->pageText();
        QVERIFY(group.contains(QLatin1String("ferry.png")));
        for (const char* person : {"Marie Dubois", "Lars Nilsson", "Priya Sharma"})
            QVERIFY2(group.contains(QLatin1String(person)), person);
        // The group shows its members' address book names and the system message that named the
        // conversation.
        QVERIFY(group.contains(QLatin1String("named the conversation")));
        QTRY_VERIFY_WITH_TIMEOUT(colours(web) > 2, 30000);
        QTest::qWait(500);
        QVERIFY(saveScreenshot(m_window.get(), QStringLiteral("messages-group")));
    }

    // Each road to a device's messages ends in the same conversations as the generator wrote.
    void loadingRoads_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("layout");
        QTest::addColumn<bool>("throughTool");
        QTest::addColumn<bool>("encrypted");
        const QStringList sample{QStringLiteral("--backup-source"), QStringLiteral("sample")};
        // --product-version decides the relay layout: 5.1.1 reads as iOS 5, while 7.1.2 and an
        // empty version read as iOS 6.
        QTest::newRow("relay 5.1.1 reads as iOS 5")
            << QStringList{"--product-version", "5.1.1"} << "ios5" << false << false;
        QTest::newRow("relay 7.1.2 reads as iOS 6")
            << QStringList{"--product-version", "7.1.2"} << "ios6" << false << false;
        QTest::newRow("relay without a version") << QStringList{"--product-version", ""} << "ios6" << false << false;
        // Rows with "--backup-source sample" take the backup tool road, and they all read as iOS
        // 6, including 4.3.
        QTest::newRow("backup tool 8.4") << QStringList{"--product-version", "8.4"} + sample << "ios6" << true << false;
        QTest::newRow("backup tool 4.3") << QStringList{"--product-version", "4.3"} + sample << "ios6" << true << false;
        QTest::newRow("backup tool 8.4 encrypted")
            << QStringList{"--product-version", "8.4", "--will-encrypt", "true", "--backup-password", kPassword} +
                   sample
            << "ios6" << true << true;
    }
    void loadingRoads()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, layout);
        QFETCH(bool, throughTool);
        QFETCH(bool, encrypted);
        // Each row makes its own device, so no row reuses another row's cache.
        const QString name = QStringLiteral("road%1").arg(++m_serial);
        _IOSDeviceItemNode* device = makeDevice(name, args);
        QVERIFY(device);
        // The tool calls are counted before the page is built, so the check below counts only this
        // page's calls.
        const int callsBefore = toolCalls();
        BoxCatcher boxes;
        if (encrypted)
            boxes.handlers << [](QWidget* dialog) {
                QTest::keyClicks(dialog->findChild<QLineEdit*>(QStringLiteral("txtPasscode")), kPassword);
                QTest::mousePress(dialog->findChild<QPushButton*>(QStringLiteral("btnOK")), Qt::LeftButton);
            };
        {
            SMSMainForm page(device, m_window->model()->rootDevice());
            QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join('\n')));
            // For unencrypted rows no handler was added, so this holds trivially.
            QVERIFY(boxes.handlers.isEmpty()); // the password dialog came
            compareShown(shown(page), expected(layout));
        }
        // The tool road makes exactly one tool call; the relay road makes none.
        QCOMPARE(toolCalls(), callsBefore + (throughTool ? 1 : 0));
        // The device records a full backup time only on the tool road.
        QCOMPARE(device->device.loadedAt[_IOSDevice::FullBackupMade].isValid(), throughTool);

        // A second page uses what the first fetched through the tool: no second backup.
        if (throughTool) {
            SMSMainForm again(device, m_window->model()->rootDevice());
            QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join('\n')));
            compareShown(shown(again), expected(layout));
            // The call count stays at one more than before, so the second page made no backup of
            // its own.
            QCOMPARE(toolCalls(), callsBefore + 1);
        }
    }

    // A virtual device shows its cache folder as it is: nothing fetched, nothing changed.
    void virtualDevice()
    {
        _IOSDevice record;
        // Setting deviceFolder makes this a virtual device, as storePathBySource() shows for
        // DataMainForm.
        record.uniqueDeviceId = QStringLiteral("5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a");
        record.deviceFolder = m_tmp.filePath(QStringLiteral("virtual"));
        record.deviceName = QStringLiteral("Lab phone");
        const QString cache = record.cacheDir().absolutePath();
        QVERIFY(fillCache(cache));
        // The sums are taken after the cache is filled and before any page exists, to show that
        // the page changes nothing.
        const QStringList before = fileSums(cache + QStringLiteral("/file-relay"));
        _RootDeviceItemNode root;
        // The device hangs under a local root instead of the main window's tree.
        _IOSDeviceItemNode device(record, &root);
        BoxCatcher boxes;
        const int calls = toolCalls();
        {
            SMSMainForm page(&device, &root);
            QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join('\n')));
            compareShown(shown(page), expected(QStringLiteral("ios6")));
        }
        QCOMPARE(toolCalls(), calls);
        // A virtual device never gets a full backup time, a tool call or a relay archive, and its
        // relay folder keeps the same sums.
        QVERIFY(!device.device.loadedAt[_IOSDevice::FullBackupMade].isValid());
        QVERIFY(!QFileInfo::exists(cache + QStringLiteral("/file-relay.cpio")));
        QCOMPARE(fileSums(cache + QStringLiteral("/file-relay")), before);
    }

    // iCloud backup on: its box and an empty page. The tool failing: the worker's error, then
    // what the cache held from before.
    void backupRoadFailures_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("box");
        QTest::addColumn<bool>("cached");
        QTest::newRow("iCloud backup on")
            << QStringList{"--cloud-backup", "true"}
            << "Failed to transfer data to device. Please turn off iCloud backup on your iPhone to try again." << false;
        // The tool fault row fills the cache first, so after the error box the page shows the
        // earlier content.
        QTest::newRow("tool fault") << QStringList{"--backup-fault", "error"} << "injected failure" << true;
    }
    void backupRoadFailures()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, box);
        QFETCH(bool, cached);
        const QString name = cached ? QStringLiteral("faulty") : QStringLiteral("icloud");
        // Both rows go through the tool, with version 8.4 and the sample backup source, plus the
        // row's fault option.
        _IOSDeviceItemNode* device =
            makeDevice(name, QStringList{"--product-version", "8.4", "--backup-source", "sample"} + args);
        QVERIFY(device);
        if (cached)
            QVERIFY(fillCache(device->device.cacheDir().absolutePath()));
        const int calls = toolCalls();
        BoxCatcher boxes;
        SMSMainForm page(device, m_window->model()->rootDevice());
        // Each failure raises exactly one box, and its text contains the row's message.
        QCOMPARE(boxes.texts.size(), 1);
        QVERIFY2(boxes.texts.first().contains(box), qPrintable(boxes.texts.first()));
        // With iCloud backup on there is no tool call; the faulty tool is called once.
        QCOMPARE(toolCalls(), calls + (cached ? 1 : 0));
        if (cached) {
            compareShown(shown(page), expected(QStringLiteral("ios6")));
        } else {
            QCOMPARE(shown(page).count, QStringLiteral("Total: 0"));
            QVERIFY(shown(page).names.isEmpty());
        }
    }

    // backupgen's backups of the sample set, imported by the main window's command into a local
    // database that the page then shows.
    void importedBackups_data()
    {
        QTest::addColumn<bool>("encrypted");
        QTest::newRow("plain") << false;
        QTest::newRow("encrypted") << true;
    }
    void importedBackups()
    {
        QFETCH(bool, encrypted);
        // A separate root for each row keeps the plain and the encrypted backups apart.
        const QString root = m_tmp.filePath(QStringLiteral("import-%1").arg(encrypted));
        const QString source = root + QStringLiteral("/source");
        QStringList backup{tool("tools/backupgen/backupgen.py"),
                           QStringLiteral("backup"),
                           source,
                           root + QStringLiteral("/backups/one"),
                           QStringLiteral("--name"),
                           encrypted ? QStringLiteral("Locked phone") : QStringLiteral("Open phone"),
                           QStringLiteral("--udid"),
                           udidOf(root)};
        // Only the encrypted row passes a password, and the same one is given to the import below.
        if (encrypted)
            backup << QStringLiteral("--password") << QString::fromLatin1(kPassword);
        QString output;
        // backupgen first writes the sample source tree, then backs it up into backups/one.
        QVERIFY2(runPython({tool("tools/backupgen/backupgen.py"), QStringLiteral("sample-source"), source}, &output),
                 qPrintable(output));
        QVERIFY2(runPython(backup, &output), qPrintable(output));
        _LocalDbItemNode* node = importBackup(root + QStringLiteral("/backups"),
                                              encrypted ? QString::fromLatin1(kPassword) : QString());
        QVERIFY(node);
        BoxCatcher boxes;
        SMSMainForm page(node, m_window->model()->rootDevice());
        QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join('\n')));
        compareShown(shown(page), expected(QStringLiteral("ios6")));
    }

    // A phone whose handles record its country and whose address book writes numbers nationally,
    // imported by the main window's command into a local database: every sender in the book is
    // named in the conversation list and its titles, the CSV and text exports and the HTML file
    // names; the number in no book stays a number.
    void importedNationalNumbers_data()
    {
        QTest::addColumn<QString>("country");
        QTest::addColumn<QStringList>("senders"); // number|name, name empty for none
        QTest::newRow("Madagascar") << "mg"
                                    << QStringList{"+261340433511|Hery Rakotomalala",
                                                   "+261321123456|Voahangy Randrianarisoa",
                                                   "+261331234567|Fara Andrianina", "+261342012345|Naina Rasoanaivo",
                                                   "+261349876543|"};
        QTest::newRow("United Kingdom") << "gb"
                                        << QStringList{"+447400123456|Oliver Hughes", "+442079460958|Amelia Clarke",
                                                       "+447911123456|Harry Patel", "+447723456789|Isla Morgan",
                                                       "+441134960000|"};
    }
    void importedNationalNumbers()
    {
        QFETCH(QString, country);
        QFETCH(QStringList, senders);
        const QString root = m_tmp.filePath(QStringLiteral("national-") + country);
        const QString source = root + QStringLiteral("/source");
        QString output;
        // Writes the national-number message database for the country into a temporary folder,
        // then copies its Library into source/HomeDomain/Library, where backupgen reads it.
        QVERIFY2(runPython({QStringLiteral("-c"),
                            QStringLiteral("import sys, shutil, tempfile\n"
                                           "sys.path.insert(0, sys.argv[1] + '/tools/sampledata')\n"
                                           "import smsdb\n"
                                           "with tempfile.TemporaryDirectory() as tmp:\n"
                                           "    smsdb.write_national(tmp, sys.argv[3], sys.argv[3])\n"
                                           "    shutil.copytree(tmp + '/file-relay/var/mobile/Library',\n"
                                           "                    sys.argv[2] + '/HomeDomain/Library')\n"),
                            testenv::sourceDir(), source, country},
                           &output),
                 qPrintable(output));
        QVERIFY2(runPython({tool("tools/backupgen/backupgen.py"), QStringLiteral("backup"), source,
                            root + QStringLiteral("/backups/one"), QStringLiteral("--name"),
                            QStringLiteral("Phone ") + country, QStringLiteral("--udid"), udidOf(root)},
                           &output),
                 qPrintable(output));
        _LocalDbItemNode* node = importBackup(root + QStringLiteral("/backups"));
        QVERIFY(node);

        // Each sender as the list and the exports show it: by name, or by number without one.
        QStringList shownNames;
        QStringList csvRows;
        QStringList htmlFiles;
        // Builds what each sender should look like. For example, "+261349876543|" gives the shown
        // name "+261349876543", the CSV row "|+261349876543" and the file "+261349876543.html",
        // while a named sender gives "Name (number).html".
        for (const QString& sender : std::as_const(senders)) {
            const QString number = sender.section(QLatin1Char('|'), 0, 0);
            const QString name = sender.section(QLatin1Char('|'), 1);
            shownNames << (name.isEmpty() ? number : name);
            csvRows << name + QLatin1Char('|') + number;
            htmlFiles << (name.isEmpty() ? number : QStringLiteral("%1 (%2)").arg(name, number)) +
                             QStringLiteral(".html");
        }
        shownNames.sort();
        csvRows.sort();
        htmlFiles.sort();

        BoxCatcher boxes;
        SMSMainForm page(node, m_window->model()->rootDevice());
        QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join('\n')));
        QCOMPARE(shown(page).names, shownNames);
        // The page lists the ten messages of the written database.
        QCOMPARE(shown(page).count, QStringLiteral("Total: 10"));

        // The exports of every message, through the page's own command.
        const QList<QAction*> actions = page.toolbarActions();
        QAction* exportAction = nullptr;
        // The export command is found by its English text among the page's toolbar actions.
        for (QAction* a : actions)
            if (a->text() == QLatin1String("Export Messages to file"))
                exportAction = a;
        QVERIFY(exportAction);
        const QString out = root + QStringLiteral("/export");
        for (const char* filter : {"CSV Files(*.csv)", "Text Files(*.txt)", "HTML Files(*.html)"}) {
            // For this export only, the chooser is replaced so that it picks the filter and
            // returns out; the previous chooser is restored right after the trigger.
            const auto previous = filedialogs::setChooser([&](filedialogs::Request& r) {
                r.selectedFilter = QLatin1String(filter);
                return out;
            });
            boxes.texts.clear();
            exportAction->trigger();
            filedialogs::setChooser(previous);
            // Each export raises only the success box for all ten messages.
            QCOMPARE(boxes.texts, QStringList{QStringLiteral("Successfully extracted 10 Messages.")});
        }
        // Reads out.csv and out.txt: the CSV with BOM-tolerant UTF-8, skipping the header and
        // joining columns 2 and 3 with '|'; the text file split on CRLF with its first and last
        // pieces dropped, reading characters 36 to 76 as the sender. Sets drop repeated senders.
        QVERIFY2(runPython({QStringLiteral("-c"),
                            QStringLiteral("import csv, json, sys\n"
                                           "rows = list(csv.reader(open(sys.argv[1] + '.csv', newline='',\n"
                                           "                               encoding='utf-8-sig')))\n"
                                           "lines = open(sys.argv[1] + '.txt', encoding='utf-8', newline='').read()\n"
                                           "lines = lines.split('\\r\\n')[1:-1]\n"
                                           "print(json.dumps({'csv': sorted({r[2] + '|' + r[3] for r in rows[1:]}),\n"
                                           "                  'txt': sorted({l[36:76].strip() for l in lines})}))\n"),
                            out},
                           &output),
                 qPrintable(output));
        const QJsonObject exports = QJsonDocument::fromJson(output.toUtf8()).object();
        QCOMPARE(exports.value(QStringLiteral("csv")).toVariant().toStringList(), csvRows);
        QCOMPARE(exports.value(QStringLiteral("txt")).toVariant().toStringList(), shownNames);
        // The HTML export writes one file per conversation into the "-html" folder beside out.
        QStringList written = QDir(out + QStringLiteral("-html")).entryList({QStringLiteral("*.html")}, QDir::Files);
        written.sort();
        QCOMPARE(written, htmlFiles);

        // A conversation is titled by its person.
        auto* list = page.findChild<MyTreeView*>(QStringLiteral("listHandle"));
        // The first sender has a name, so its conversation is found and titled by that name.
        const QString first = senders.first().section(QLatin1Char('|'), 1);
        const QModelIndexList found = list->model()->match(list->model()->index(0, 0), Qt::DisplayRole, first);
        QCOMPARE(found.size(), 1);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(found.first()).center());
        QCOMPARE(page.findChild<QLabel*>(QStringLiteral("lbConversation"))->text(), first);
        // The first sender's conversation holds two of the ten messages.
        QCOMPARE(page.findChild<QLabel*>(QStringLiteral("lbCount"))->text(), QStringLiteral("Total: 2"));
    }

    // A relay archive whose sms.db is no database, is cut short or is missing: the wrapper's error
    // box, an empty page, and the fetched files as the archive held them (nothing made or changed).
    void badRelayDatabase_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("wrapperText");
        QTest::newRow("no database") << "garbage"
                                     << "file is not a database: ";
        QTest::newRow("truncated") << "truncated"
                                   << "database disk image is malformed: ";
        QTest::newRow("missing") << "missing"
                                 << "unable to open database file: ";
    }
    void badRelayDatabase()
    {
        QFETCH(QString, kind);
        QFETCH(QString, wrapperText);
        // Version 7.1.2 with no backup source puts the device on the relay road.
        _IOSDeviceItemNode* device = makeDevice(QStringLiteral("bad-") + kind, {"--product-version", "7.1.2"});
        QVERIFY(device);
        const QString tree = m_tmp.filePath(QStringLiteral("tree-") + kind);
        // Builds a full sample tree, then damages its sms.db: it is overwritten with 20000 'x'
        // bytes, cut to 8192 bytes, or removed.
        QVERIFY(fillCache(tree));
        const QString sms = msgtest::smsDbPath(tree);
        QFile db(sms);
        if (kind == QLatin1String("garbage")) {
            QVERIFY(db.open(QIODevice::WriteOnly | QIODevice::Truncate));
            db.write(QByteArray(20000, 'x'));
            db.close();
        } else if (kind == QLatin1String("truncated")) {
            QVERIFY(db.resize(8192));
        } else {
            QVERIFY(db.remove());
        }
        // The archive is written where the simulated device serves its relay, as a gzip-compressed
        // newc cpio of the file-relay folder.
        const QString archive = m_devices + QLatin1Char('/') + QStringLiteral("bad-") + kind +
                                QStringLiteral("/relay/UserDatabases.cpio.gz");
        QCOMPARE(QProcess::execute(QStringLiteral("bsdtar"),
                                   {QStringLiteral("--format"), QStringLiteral("newc"), QStringLiteral("-czf"), archive,
                                    QStringLiteral("-C"), tree + QStringLiteral("/file-relay"), QStringLiteral(".")}),
                 0);
        // The sums of what the relay serves, compared at the end with the device's cache to show
        // that the files arrived unchanged and nothing was added.
        const QStringList served = fileSums(tree + QStringLiteral("/file-relay"));

        BoxCatcher boxes;
        {
            SMSMainForm page(device, m_window->model()->rootDevice());
            // SQLite's error reaches the user as exactly one box, and the page stays empty.
            QCOMPARE(boxes.texts.size(), 1);
            QVERIFY2(boxes.texts.first().contains(wrapperText), qPrintable(boxes.texts.first()));
            QCOMPARE(shown(page).count, QStringLiteral("Total: 0"));
            QVERIFY(shown(page).names.isEmpty());
        }
        QCOMPARE(fileSums(device->device.cacheDir().absoluteFilePath(QStringLiteral("file-relay"))), served);
    }
};

QTEST_MAIN(TestMessagesLoading)
#include "tst_messagesloading.moc"
