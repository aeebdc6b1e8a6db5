/*
 * Tests the file-system page against three sources: a simulated "Lab iPhone" whose apps and media
 * are files under the sample's device path, the sample device started by the run command, and a
 * virtual device backed by a folder on disk. initTestCase builds all of them once, and most tests
 * then open a fresh page through m_sample and drive it through its menu commands and its tree's
 * selection model, recording every message box. filedialogs::setChooser stands in for the folder
 * dialog, and setFaults makes the lab device's services misbehave; cleanup clears both after each
 * test. Results are checked against the disk with treeOf and cmp.
 */
#include "BoxRecorder.h"
#include "DataFolders.h"
#include "FileDialogs.h"
#include "FileEntry.h"
#include "FileSysMainForm.h"
#include "ItemModelFileSys.h"
#include "ItemModelMain.h"
#include "ItemNodeType.h"
#include "MainWindow.h"
#include "ModalDriver.h"
#include "MyTreeView.h"
#include "ProgressForm.h"
#include "SampleDeviceWindow.h"
#include "Screenshots.h"
#include "ServiceTimeouts.h"
#include "TestEnvironment.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {
const QString kSampleUdid = QStringLiteral("5a5a5a5a");
// The lab device's id: passed as its --udid and used as the name of its folder under devicePath,
// which holds apps.plist, apps, media and faults.plist.
const QString kLab = QStringLiteral("1ab1ab1ab");

// Creates any missing parent folders first, so a nested path can be written in one call; true only
// if the file opened and every byte was written.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    // The mkpath result is ignored; a failure here shows up as the open failing.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Column-0 texts of the parent's direct children in model order; the default invalid parent gives
// the top level. Only rows the model already holds are counted, so a folder not yet loaded gives
// an empty list.
QStringList rowTexts(const QAbstractItemModel* model, const QModelIndex& parent = {})
{
    QStringList texts;
    for (int row = 0; row < model->rowCount(parent); ++row)
        texts << model->index(row, 0, parent).data().toString();
    return texts;
}

// First direct child whose text matches exactly, case included; an invalid index when none does.
QModelIndex childNamed(const QAbstractItemModel* model, const QModelIndex& parent, const QString& name)
{
    for (int row = 0; row < model->rowCount(parent); ++row)
        if (model->index(row, 0, parent).data().toString() == name)
            return model->index(row, 0, parent);
    return {};
}

// Every file and folder below ROOT, relative, sorted.
QStringList treeOf(const QString& root)
{
    // Hidden and system entries are included so nothing written can escape a comparison; links to
    // folders are not descended into, since FollowSymlinks is not set.
    QStringList names;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        names << QDir(root).relativeFilePath(it.next());
    names.sort();
    return names;
}

// cmp -s exits 0 only when both files exist and their bytes are equal; a missing file, or cmp
// failing to start, gives another code and so false.
bool sameFile(const QString& a, const QString& b)
{
    return QProcess::execute(QStringLiteral("cmp"), {QStringLiteral("-s"), a, b}) == 0;
}

// Names and ids are escaped so that a name such as "../x" or one containing markup stays valid
// XML; an empty name is written as an empty CFBundleName string.
QByteArray appsPlist(const QList<QPair<QString, QString>>& apps)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><array>";
    for (const auto& [id, name] : apps)
        xml += QStringLiteral("<dict><key>CFBundleIdentifier</key><string>%1</string><key>CFBundleName</key>"
                              "<string>%2</string></dict>")
                   .arg(id.toHtmlEscaped(), name.toHtmlEscaped())
                   .toUtf8();
    return xml + "</array></plist>\n";
}
} // namespace

// m_sample and its devices live for the whole run, so anything one test writes to the lab device
// stays for the later ones unless that test removes it.
class TestFileSystemPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void sources_data();
    void sources();
    void applicationList_data();
    void applicationList();
    void mediaLevels();
    void exportChecks();
    void exportFolderWithItsFile();
    void exportStaysInsideTarget();
    void uploadIntoMedia();
    void deleteFolderAndFailure();
    void sizesAndWidths_data();
    void sizesAndWidths();
    void virtualDeviceCommands();
    void screenshot();

private:
    // A fresh page each time, even when the node is already the current one.
    FileSysMainForm* open(const QString& source)
    {
        // The cast gives null when the shown page is not a file-system page, which each caller
        // checks.
        return qobject_cast<FileSysMainForm*>(m_sample.showCategory(source, NODE_FILE_SYSTEM));
    }
    bool setFaults(const QByteArray& innerXml);
    QString labMedia() const { return m_sample.devicePath(kLab + "/media"); }

    QTemporaryDir m_virtualFiles;
    // Owns the sample window and every device the tests open.
    SampleDeviceWindow m_sample;
};

void TestFileSystemPage::initTestCase()
{
    pages::registerFileSysPage();

    // A virtual device whose files are a folder on disk, with a link loop and a hidden file.
    const QDir virtualDir(dataDir().absoluteFilePath(QStringLiteral("virtual_ios/v1")));
    // The display name here is what the tests open this device by.
    QVERIFY(writeFile(virtualDir.filePath("dev.txt"), "uid=virtual-1;displayName=Bench phone"));
    QVERIFY(writeFile(virtualDir.filePath("file-sys/Docs/b.txt"), "b"));
    QVERIFY(writeFile(virtualDir.filePath("file-sys/Docs/A.txt"), "a"));
    // One byte over a kilobyte, a size that must round up to the next whole KB.
    QVERIFY(writeFile(virtualDir.filePath("file-sys/zeta.bin"), QByteArray(1025, 'z')));
    QVERIFY(writeFile(virtualDir.filePath("file-sys/.hidden"), "h"));
    // "loop" points at its own folder and "up" at its parent; a listing that followed links would
    // recurse without end.
    QVERIFY(QFile::link(QStringLiteral("."), virtualDir.filePath("file-sys/loop")));
    QVERIFY(QFile::link(QStringLiteral(".."), virtualDir.filePath("file-sys/Docs/up")));

    // The run command's sample device and a plain one whose apps and media the tests set.
    QString error;
    QVERIFY2(m_sample.start(&error, {QStringLiteral("--udid"), kSampleUdid}), qPrintable(error));
    QVERIFY2(m_sample.addDevice(kLab, QStringLiteral("Lab iPhone"),
                                {"--udid", kLab, "--name", "Lab iPhone", "--seed", "2"}, &error),
             qPrintable(error));
    const QString lab = m_sample.devicePath(kLab);
    // Apps in unsorted, mixed-case order, with an empty name and a name holding a path separator,
    // so sorting, the identifier fallback and the written folder name are all exercised.
    QVERIFY(writeFile(lab + "/apps.plist", appsPlist({{"com.example.beta", "Beta"},
                                                      {"com.example.alpha", "alpha"},
                                                      {"com.example.blank", ""},
                                                      {"com.example.dots", "../x"}})));
    // Each container's readme holds its own id, so an exported copy can be compared back to the
    // device with cmp.
    for (const char* id : {"com.example.beta", "com.example.alpha", "com.example.blank", "com.example.dots"})
        QVERIFY(writeFile(lab + "/apps/" + id + "/Documents/readme.txt", QByteArray(id) + "\n"));
    // "Zed" and "alpha" put upper and lower case at one level to tell byte order from sorting
    // without case; "Delete/keep" is what survives deleteFolderAndFailure.
    for (const char* path : {"Zed/z.txt", "alpha/b.txt", "alpha/A.txt", "alpha/C/deep.txt", "Delete/keep/k.txt"})
        QVERIFY(writeFile(labMedia() + "/" + path, QByteArray("content of ") + path));
}

// Runs after every test function and data row, so no chooser or fault reaches the next one.
void TestFileSystemPage::cleanup()
{
    filedialogs::setChooser({});
    QVERIFY(setFaults({}));
}

// The old file is always removed first, so empty input leaves a device with no faults; otherwise
// the given entries are wrapped in the Services dictionary.
bool TestFileSystemPage::setFaults(const QByteArray& innerXml)
{
    const QString path = m_sample.devicePath(kLab + "/faults.plist");
    QFile::remove(path);
    if (innerXml.isEmpty())
        return true;
    return writeFile(path, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                           "<key>Services</key><dict>" +
                               innerXml + "</dict></dict></plist>\n");
}

void TestFileSystemPage::sources_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QStringList>("top");
    QTest::addColumn<QStringList>("underFirst");
    // An app with an empty name is listed by its identifier, as "com.example.blank" shows.
    QTest::newRow("simulated device") << "Lab iPhone" << QStringList{"Applications", "Media"}
                                      << QStringList{"../x", "alpha", "Beta", "com.example.blank"};
    QTest::newRow("run sample device") << "Sample iPhone" << QStringList{"Applications", "Media"}
                                       << QStringList{"atlas Maps", "Notes Example", "Weather Now"};
    // Links are not followed (a loop would never end) and hidden files are left out.
    QTest::newRow("virtual device") << "Bench phone" << QStringList{"Docs", "zeta.bin"}
                                    << QStringList{"A.txt", "b.txt"};
}

void TestFileSystemPage::sources()
{
    QFETCH(QString, source);
    QFETCH(QStringList, top);
    QFETCH(QStringList, underFirst);
    // Records every box shown while the page opens; none is expected from any source.
    BoxRecorder boxes;
    FileSysMainForm* page = open(source);
    QVERIFY(page);
    QCOMPARE(rowTexts(page->model()), top);
    // Children of the first top row: apps under Applications, or the files of Docs for the virtual
    // device.
    QCOMPARE(rowTexts(page->model(), page->model()->index(0, 0)), underFirst);
    QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join("; ")));
}

void TestFileSystemPage::applicationList_data()
{
    QTest::addColumn<QByteArray>("faults");
    QTest::addColumn<QStringList>("apps");
    QTest::newRow("complete, sorted without case")
        << QByteArray() << QStringList{"../x", "alpha", "Beta", "com.example.blank"};
    QTest::newRow("no Complete: as received")
        << QByteArray("<key>com.apple.mobile.installation_proxy</key><dict><key>BatchSize</key><integer>1</integer>"
                      "<key>NoComplete</key><true/></dict>")
        << QStringList{"Beta", "alpha", "com.example.blank", "../x"};
    QTest::newRow("Error reply ends the exchange")
        << QByteArray("<key>com.apple.mobile.installation_proxy</key><dict><key>ErrorReply</key>"
                      "<string>InstallationLookupFailed</string></dict>")
        << QStringList{};
}

void TestFileSystemPage::applicationList()
{
    QFETCH(QByteArray, faults);
    QFETCH(QStringList, apps);
    QVERIFY(setFaults(faults));
    // Waits shortened only where the device stays silent; the Error reply ends with the normal ones.
    std::unique_ptr<ScopedServiceTimeoutsForTest> shortWaits;
    // Only the no-Complete row waits on a silent device, so only it gets the shortened waits.
    if (faults.contains("NoComplete"))
        shortWaits = std::make_unique<ScopedServiceTimeoutsForTest>(800, 800);
    QElapsedTimer clock;
    clock.start();
    FileSysMainForm* page = open(QStringLiteral("Lab iPhone"));
    QVERIFY(page);
    QCOMPARE(rowTexts(page->model(), page->model()->index(0, 0)), apps);
    // The Error reply row must end without running into the long wait for more replies.
    QVERIFY2(clock.elapsed() < 30000, "an Error reply must not wait for more replies");
    // Both roots are listed even when the application list comes back empty.
    QCOMPARE(rowTexts(page->model()), (QStringList{"Applications", "Media"}));
}

void TestFileSystemPage::mediaLevels()
{
    FileSysMainForm* page = open(QStringLiteral("Lab iPhone"));
    QVERIFY(page);
    // Media is row 1, since Applications is row 0 for every source.
    const QModelIndex media = page->model()->index(1, 0);
    // The top level in the device's byte order; deeper folders sorted without case, listed once.
    QCOMPARE(rowTexts(page->model(), media), (QStringList{"Delete", "Zed", "alpha"}));
    const QModelIndex alpha = childNamed(page->model(), media, "alpha");
    // A deeper folder has no rows until it is selected, which loads it.
    QCOMPARE(page->model()->rowCount(alpha), 0);
    page->tree()->setCurrentIndex(alpha);
    // Sorted without case: "A.txt", "b.txt", then the folder "C".
    QCOMPARE(rowTexts(page->model(), alpha), (QStringList{"A.txt", "b.txt", "C"}));
    page->tree()->setCurrentIndex(media);
    page->tree()->setCurrentIndex(alpha);
    // Selecting Media and alpha again leaves three rows, so a second load adds no duplicates.
    QCOMPARE(page->model()->rowCount(alpha), 3);
    // An application's container: its top level when selected.
    const QModelIndex app = childNamed(page->model(), page->model()->index(0, 0), "alpha");
    page->tree()->setCurrentIndex(app);
    QCOMPARE(rowTexts(page->model(), app), (QStringList{"Documents"}));
}

void TestFileSystemPage::exportChecks()
{
    FileSysMainForm* page = open(QStringLiteral("Lab iPhone"));
    QVERIFY(page);
    QTemporaryDir out;
    int asked = 0;
    filedialogs::setChooser([&](filedialogs::Request&) {
        ++asked;
        return out.path();
    });
    {
        // Nothing selected: every root, so "Applications" stops it.
        BoxRecorder boxes;
        page->miToolbarExport();
        QCOMPARE(boxes.texts.size(), 1);
        QVERIFY2(boxes.texts.first().contains("Can't export files from folder Applications."),
                 qPrintable(boxes.texts.first()));
    }
    {
        // Two containers in one export.
        const QModelIndex apps = page->model()->index(0, 0);
        // ClearAndSelect then Select builds a two-row selection: an app container and the Media
        // root.
        page->tree()->selectionModel()->select(childNamed(page->model(), apps, "alpha"),
                                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        page->tree()->selectionModel()->select(page->model()->index(1, 0),
                                               QItemSelectionModel::Select | QItemSelectionModel::Rows);
        BoxRecorder boxes;
        page->miExport();
        QCOMPARE(boxes.texts.size(), 1);
        QVERIFY2(boxes.texts.first().contains("The file Media can't be extracted together."),
                 qPrintable(boxes.texts.first()));
    }
    // Both refusals come before the folder is asked for, so the chooser never runs and nothing is
    // written.
    QCOMPARE(asked, 0);
    QVERIFY(treeOf(out.path()).isEmpty());
}

void TestFileSystemPage::exportFolderWithItsFile()
{
    FileSysMainForm* page = open(QStringLiteral("Lab iPhone"));
    QVERIFY(page);
    QTemporaryDir out;
    filedialogs::setChooser([&](filedialogs::Request&) { return out.path(); });
    const QModelIndex media = page->model()->index(1, 0);
    const QModelIndex alpha = childNamed(page->model(), media, "alpha");
    // Selecting alpha loads its children, so the A.txt row exists to be added with Select.
    page->tree()->setCurrentIndex(alpha);
    page->tree()->selectionModel()->select(childNamed(page->model(), alpha, "A.txt"),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    BoxRecorder boxes;
    page->miExport();
    // Three files, not four: A.txt is counted once even though it was picked both alone and inside
    // alpha.
    QCOMPARE(boxes.texts, (QStringList{"Successfully extracted 3 files."}));
    // The file inside the folder is copied once, with the folder.
    QCOMPARE(treeOf(out.path()), (QStringList{"alpha", "alpha/A.txt", "alpha/C", "alpha/C/deep.txt", "alpha/b.txt"}));
    for (const char* file : {"alpha/A.txt", "alpha/b.txt", "alpha/C/deep.txt"})
        QVERIFY2(sameFile(out.filePath(file), labMedia() + "/" + file), file);
}

void TestFileSystemPage::exportStaysInsideTarget()
{
    FileSysMainForm* page = open(QStringLiteral("Lab iPhone"));
    QVERIFY(page);
    QTemporaryDir parent;
    const QString target = parent.filePath("target");
    QVERIFY(QDir().mkpath(target));
    filedialogs::setChooser([&](filedialogs::Request&) { return target; });
    // The application named "../x" is written inside the chosen folder.
    BoxRecorder boxes;
    // A double-clicked app exports its container through the chooser.
    page->dbClicked(childNamed(page->model(), page->model()->index(0, 0), "../x"));
    QCOMPARE(boxes.texts, (QStringList{"Successfully extracted 1 files."}));
    // The pattern keeps only top-level names of the parent; "target" alone means nothing was
    // written beside it.
    QCOMPARE(treeOf(parent.path()).filter(QRegularExpression("^[^/]*$")), (QStringList{"target"}));
    const QStringList written = treeOf(target);
    // The slash in "../x" is dropped, so the container becomes "..x" inside the target.
    QVERIFY2(written.contains("..x/Documents/readme.txt"), qPrintable(written.join(' ')));
    QVERIFY(sameFile(target + "/..x/Documents/readme.txt",
                     m_sample.devicePath(kLab + "/apps/com.example.dots/Documents/readme.txt")));
}

void TestFileSystemPage::uploadIntoMedia()
{
    FileSysMainForm* page = open(QStringLiteral("Lab iPhone"));
    QVERIFY(page);
    QTemporaryDir in;
    QVERIFY(writeFile(in.filePath("one.txt"), "first upload"));
    // A file in a subfolder, so the upload must recreate the folder on the device.
    QVERIFY(writeFile(in.filePath("sub/two.bin"), QByteArray(70000, '\x07')));
    {
        // Applications takes no uploads; a file is no target.
        page->tree()->setCurrentIndex(page->model()->index(0, 0));
        BoxRecorder boxes;
        page->miImport();
        QCOMPARE(boxes.texts, (QStringList{"You can't import files into file directory Applications."}));
    }
    const QModelIndex media = page->model()->index(1, 0);
    page->tree()->setCurrentIndex(media);
    // The handler answers the file dialog by selecting both the file and the folder from the input
    // folder.
    BoxRecorder boxes([&](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        QVERIFY(dialog);
        dialog->setDirectory(in.path());
        dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText("\"one.txt\" \"sub\"");
        QMetaObject::invokeMethod(dialog, "go");
    });
    page->miImport();
    // The folder counts by its one file, giving 2 transferred files.
    QCOMPARE(boxes.texts, (QStringList{"Successfully transferred 2 files to iPhone."}));
    QVERIFY(sameFile(in.filePath("one.txt"), labMedia() + "/one.txt"));
    QVERIFY(sameFile(in.filePath("sub/two.bin"), labMedia() + "/sub/two.bin"));
    // Media refreshed and sorted like any listed folder.
    QCOMPARE(rowTexts(page->model(), page->model()->index(1, 0)),
             (QStringList{"alpha", "Delete", "one.txt", "sub", "Zed"}));
    QVERIFY(page->tree()->isExpanded(page->model()->index(1, 0)));
    // Removed so that later tests, sharing the same device, see the original media.
    QVERIFY(QFile::remove(labMedia() + "/one.txt"));
    QVERIFY(QDir(labMedia() + "/sub").removeRecursively());
}

void TestFileSystemPage::deleteFolderAndFailure()
{
    // Written before the page opens so its listing of Delete already holds them.
    QVERIFY(writeFile(labMedia() + "/Delete/gone/g.txt", "g"));
    QVERIFY(writeFile(labMedia() + "/Delete/stuck.txt", "s"));
    FileSysMainForm* page = open(QStringLiteral("Lab iPhone"));
    QVERIFY(page);
    const QModelIndex media = page->model()->index(1, 0);
    {
        // A root cannot go.
        page->tree()->setCurrentIndex(media);
        BoxRecorder boxes;
        page->miDelete();
        QCOMPARE(boxes.texts, (QStringList{"Can't delete file Media."}));
    }
    QModelIndex folder = childNamed(page->model(), media, "Delete");
    page->tree()->setCurrentIndex(folder);
    // A model index is not kept valid across model changes, so Delete is looked up again after its
    // load.
    folder = childNamed(page->model(), page->model()->index(1, 0), "Delete");
    // The fault comes with the next media connection, after a container's.
    QVERIFY(setFaults("<key>com.apple.afc</key><dict><key>Status</key><dict><key>/Delete/stuck.txt</key>"
                      "<integer>7</integer></dict></dict>"));
    page->tree()->setCurrentIndex(childNamed(page->model(), page->model()->index(0, 0), "alpha"));
    const QModelIndex gone = childNamed(page->model(), folder, "gone");
    const QModelIndex stuck = childNamed(page->model(), folder, "stuck.txt");
    QVERIFY(gone.isValid() && stuck.isValid());
    page->tree()->selectionModel()->select(gone, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    page->tree()->selectionModel()->select(stuck, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    BoxRecorder boxes;
    page->miDelete();
    // The folder went with its content; the failed file is named, and no success is claimed.
    QCOMPARE(boxes.texts, (QStringList{"Confirm to delete selected files?", "Can't delete file stuck.txt."}));
    QCOMPARE(boxes.icons.last(), QMessageBox::Warning);
    QVERIFY(!QFileInfo::exists(labMedia() + "/Delete/gone"));
    QVERIFY(QFileInfo::exists(labMedia() + "/Delete/stuck.txt"));
    // The refreshed Delete lists what is left: "keep" and the file that failed.
    QCOMPARE(rowTexts(page->model(), childNamed(page->model(), page->model()->index(1, 0), "Delete")),
             (QStringList{"keep", "stuck.txt"}));
}

void TestFileSystemPage::sizesAndWidths_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    // Sizes round up to whole kilobytes with zero staying zero: 1 gives 1 KB, 1025 gives 2 KB.
    QTest::newRow("empty") << qint64(0) << "0 KB";
    QTest::newRow("one byte") << qint64(1) << "1 KB";
    QTest::newRow("one kilobyte") << qint64(1024) << "1 KB";
    QTest::newRow("one more") << qint64(1025) << "2 KB";
    // 2147483648 bytes is 2097152 KB, expected with six significant digits as 2.09715e+06.
    QTest::newRow("2^31") << qint64(2147483648) << "2.09715e+06 KB";
}

void TestFileSystemPage::sizesAndWidths()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(ItemModelFileSys::sizeText(bytes), text);
    // A page built on its own with null arguments, outside the sample window, just for its header.
    FileSysMainForm page(nullptr, nullptr);
    page.resize(1023, 400);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QHeaderView* header = page.tree()->header();
    // At 1023 pixels the four columns take 450, 200, 200 and 150, 1000 in all.
    QCOMPARE(
        (QList<int>{header->sectionSize(0), header->sectionSize(1), header->sectionSize(2), header->sectionSize(3)}),
        (QList<int>{450, 200, 200, 150}));
}

void TestFileSystemPage::virtualDeviceCommands()
{
    FileSysMainForm* page = open(QStringLiteral("Bench phone"));
    QVERIFY(page);
    // The folder behind the virtual device, snapshotted to prove no command changes it.
    const QString fileSys = dataDir().absoluteFilePath(QStringLiteral("virtual_ios/v1/file-sys"));
    const QStringList before = treeOf(fileSys);
    QTemporaryDir out;
    int asked = 0;
    filedialogs::setChooser([&](filedialogs::Request&) {
        ++asked;
        return out.path();
    });
    const QModelIndex docs = page->model()->index(0, 0);
    // Export, upload and delete each run against the same Docs row in turn.
    for (void (FileSysMainForm::*command)() :
         {&FileSysMainForm::miToolbarExport, &FileSysMainForm::miImport, &FileSysMainForm::miDelete}) {
        page->tree()->setCurrentIndex(docs);
        // Closes every box as it appears, so no command waits on a modal answer.
        BoxRecorder boxes([](QWidget* w) { w->close(); });
        (page->*command)();
        QCOMPARE(boxes.texts.size(), 1);
        // Each command is refused with a single critical box, before any chooser or write.
        QVERIFY2(boxes.texts.first().contains("No device connection."), qPrintable(boxes.texts.first()));
        QCOMPARE(boxes.icons.first(), QMessageBox::Critical);
    }
    QCOMPARE(asked, 0);
    QVERIFY(treeOf(out.path()).isEmpty());
    // The backing folder is unchanged, links and hidden file included.
    QCOMPARE(treeOf(fileSys), before);
}

void TestFileSystemPage::screenshot()
{
    FileSysMainForm* page = open(QStringLiteral("Sample iPhone"));
    QVERIFY(page);
    const QModelIndex media = page->model()->index(1, 0);
    // More than three Media rows, so the shot shows a filled listing.
    QVERIFY(page->model()->rowCount(media) > 3);
    page->tree()->expand(page->model()->index(0, 0));
    page->tree()->setCurrentIndex(media);
    page->tree()->expand(media);
    const QModelIndex downloads = childNamed(page->model(), media, "Downloads");
    QVERIFY(downloads.isValid());
    page->tree()->setCurrentIndex(downloads);
    page->tree()->expand(downloads);
    // Downloads on the sample device holds only big.bin.
    QCOMPARE(rowTexts(page->model(), downloads), (QStringList{"big.bin"}));
    // The main window shows a page it built once its load has returned to the event loop.
    QTRY_VERIFY(page->isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(m_sample.window()));
    // Saved under the name "file_system" once the main window is exposed.
    QVERIFY(saveScreenshot(m_sample.window(), QStringLiteral("file_system")));
}

QTEST_MAIN(TestFileSystemPage)
#include "test_file_system_page.moc"
