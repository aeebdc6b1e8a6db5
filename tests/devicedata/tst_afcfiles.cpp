/*
 * Runs the download, upload, listing and removal workers against one simulated device, which
 * initTestCase starts once and fills from devicecontent.py with a fixed seed. Each test builds a
 * list of `_FileEntry` objects or local `QFileInfo` sources and runs a worker through
 * `runRecorded` with a recording progress form. It then checks the recorded percentages and the
 * success and error texts, and it checks the files on both sides: the device's side is the host
 * folder that `media()` returns. `init` clears injected service faults before every test, so only
 * a test that calls `setFaults` runs against a misbehaving AFC service.
 */
#include "AfcTestUtil.h"
#include "OrdinaryUser.h"
#include "SmallDisk.h"

#include <AfcClient.h>
#include <AfcFile.h>
#include <AfcFileCopy.h>
#include <FileEntry.h>
#include <IOSDownloadAfcFilesThread.h>
#include <IOSLoadFilesSysThread.h>
#include <IOSUploadAfcFilesThread.h>
#include <LocalFiles.h>
#include <Translator.h>

#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace afctest;
using Report = RecordingProgressForm::Report;

namespace {

// The single simulated device; every folder, fault and device lookup in this file goes through
// this name.
const QString kDevice = QStringLiteral("files");
// A non-ASCII name given as UTF-8 bytes. The literal is split because a hex escape runs on through
// any following hex digits, so "c" or "d" placed right after an escape would be swallowed into it.
const QString kUnicode = QString::fromUtf8("\xc3\x9cn\xc3\xaf"
                                           "c\xc3\xb8"
                                           "d\xc3\xa9 \xe5\x90\x8d"
                                           ".txt");

// Owns top-level entries made without a parent.
struct Entries
{
    // Entries built with a null parent; the caller adds them here so they are deleted when the
    // test returns, early or not.
    QList<_FileEntry*> list;
    // Only the top-level entries are deleted here; whatever a `_FileEntry` owns beyond that is up
    // to its own destructor.
    ~Entries() { qDeleteAll(list); }
};

// Builds a parentless file entry, which is a folder only when the second argument is true. The
// label, when given, is the name the download writes locally, as the hostile-name rows show.
_FileEntry* fileEntry(const QString& path, const QString& label = QString(), const QString& appId = QString())
{
    // All three permission flags are true, matching what `listDirectory` gives the media entries
    // in `listRootWithoutLinks`.
    return new _FileEntry(nullptr, false, path, label, true, true, true, appId);
}

// Returns the percent of the first recorded report whose text matches exactly.
int percentOf(const RecordingProgressForm& dialog, const QString& text)
{
    for (const Report& r : dialog.progress())
        if (r.text == text)
            return r.percent;
    // -100 is never a real percent, so a missing report fails the caller's `QCOMPARE` with a
    // visible value instead of matching 0.
    return -100;
}

} // namespace

// Download, upload and the folder tree over AFC against a generated simulated device: the trees
// checked by Python's filecmp and os.stat, failures by the files left on both sides.
class TestAfcFiles : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void downloadTreeEqualsDevice();
    void downloadAppContainer();
    void downloadPercentAfterThreeOfSeven();
    void downloadHostileNamesStayInside_data();
    void downloadHostileNamesStayInside();
    void downloadFailureKeepsOtherFiles_data();
    void downloadFailureKeepsOtherFiles();
    void downloadStopsOnFullDisk();
    void downloadOverReadOnlyFile();
    void downloadRepeatedGivesSameNames();
    void downloadNameNotUtf8();
    void mediaLinkLeadsNowhere();
    void downloadCancelAtEveryStep_data();
    void downloadCancelAtEveryStep();
    void downloadSqliteFileDropsStaleLog();

    void uploadTree();
    void uploadLongestName();
    void uploadPercentAfterOneOfThree();
    void uploadFailureKeepsDeviceFile_data();
    void uploadFailureKeepsDeviceFile();
    void uploadCancelAtEveryStep_data();
    void uploadCancelAtEveryStep();
    void twoRunsInOneSecond();

    void listRootWithoutLinks();
    void completeTreeListsOnlyUnlisted();
    void removeTreeDepthFirst();

private:
    // Maps an AFC path onto the host: "/DCIM/x" becomes the device folder plus "/media/DCIM/x".
    // With no argument it gives the media root itself.
    QString media(const QString& path = QString()) const { return m_devices.folder(kDevice) + "/media" + path; }
    // An empty app id gives the media area; a non-empty one gives that app's container, which
    // `downloadAppContainer` compares with the device's "apps/<id>" folder.
    std::unique_ptr<AfcClient> client(const QString& appId = QString());
    bool download(RecordingProgressForm& dialog, const QList<_FileEntry*>& entries, const QString& target);
    bool upload(RecordingProgressForm& dialog, const QList<QFileInfo>& sources, const QString& target);
    // `QVERIFY` here returns only from this helper, so a failed setup is reported but the calling
    // test runs on.
    void setFaults(const QString& inner)
    {
        // The inner plist fragment is wrapped for the "com.apple.afc" service only; `init` resets
        // it before the next test.
        QVERIFY(m_devices.setFaults(kDevice, SimulatorFixture::serviceFaults("com.apple.afc", inner)));
    }

    SimulatorFixture m_devices;
    // The device record handed to every worker; it is filled once in `initTestCase`.
    _IOSDevice m_record;
    // big.bin's bytes, read once. The cancel and upload tests compare with it to tell a whole copy
    // from a partial one.
    QByteArray m_big;
};

void TestAfcFiles::initTestCase()
{
    // Before any worker thread: the full-disk case's tmpfs is seen by the threads made later.
    (void)privateMounts();
    // The English translator makes the progress and error texts match the literal strings that the
    // tests compare.
    auto* translator = new Translator(this);
    QVERIFY(translator->loadEnglish());
    QCoreApplication::installTranslator(translator);
    QVERIFY(m_devices.start({kDevice}));
    // Seed 5 fixes the generated contents, so counts such as the 11 assets of Photos.sqlite stay
    // the same on every run.
    QVERIFY(generate("devicecontent.py", m_devices.folder(kDevice), {"--seed", "5"}));
    m_record = deviceRecord(m_devices, kDevice);
    m_big = readFile(media("/Downloads/big.bin"));
    // Chunk and report counts in the cancel tests depend on this exact size, 3 MiB plus 17 bytes,
    // so the check stops the run early if the generator changes.
    QCOMPARE(m_big.size(), 3 * 1024 * 1024 + 17);
}

void TestAfcFiles::init()
{
    // Clears any faults the previous test set, since the device lives for the whole run.
    QVERIFY(m_devices.setFaults(kDevice, {}));
}

std::unique_ptr<AfcClient> TestAfcFiles::client(const QString& appId)
{
    auto c = std::make_unique<AfcClient>(m_devices.device(kDevice));
    c->open(appId);
    return c;
}

bool TestAfcFiles::download(RecordingProgressForm& dialog, const QList<_FileEntry*>& entries, const QString& target)
{
    // The worker lives on this stack frame; `runRecorded` runs it to the end and returns whether
    // it succeeded.
    IOSDownloadAfcFilesThread worker(&m_record, entries, QDir(target), &dialog);
    return runRecorded(dialog, worker);
}

bool TestAfcFiles::upload(RecordingProgressForm& dialog, const QList<QFileInfo>& sources, const QString& target)
{
    // The target is a device folder such as "/" or "/fail"; the sources are local files or
    // folders.
    IOSUploadAfcFilesThread worker(&m_record, target, QString(), sources, &dialog);
    return runRecorded(dialog, worker);
}

void TestAfcFiles::downloadTreeEqualsDevice()
{
    // `listDirectory` gives only the top level; the loader below fills in the subfolders before
    // the download walks the tree.
    auto c = client();
    Entries roots;
    roots.list = IOSLoadFilesSysThread::listDirectory(*c, "/", nullptr, QString());
    {
        RecordingProgressForm dialog;
        IOSLoadFilesSysThread loader(c.get(), roots.list, &dialog);
        QVERIFY(runRecorded(dialog, loader));
    }
    QTemporaryDir target;
    // An existing folder is merged and an existing file overwritten.
    QVERIFY(writeFile(target.filePath("DCIM/keep.txt"), "mine"));
    QVERIFY(writeFile(target.filePath("Downloads/big.bin"), "old"));
    RecordingProgressForm dialog;
    QVERIFY(download(dialog, roots.list, target.path()));
    // The expected success count comes from the loaded tree itself, not from a fixed number, so it
    // follows the generated contents.
    qint64 files = 0;
    for (const _FileEntry* e : roots.list)
        files += e->countFiles();
    QCOMPARE(dialog.texts(Report::Succeed), QStringList{QString("Successfully extracted %1 files.").arg(files)});
    QCOMPARE(readFile(target.filePath("DCIM/keep.txt")), QByteArray("mine"));
    // keep.txt exists only locally; it is removed before `compareTrees`, which would otherwise
    // report an extra file.
    QVERIFY(QFile::remove(target.filePath("DCIM/keep.txt")));
    // Nested, empty and non-ASCII entries equal the device's, to the second; the link is absent.
    QCOMPARE(compareTrees(media(), target.path()), QString("same"));
    QVERIFY(!QFileInfo::exists(target.filePath("PhotosLink")));
    QVERIFY(QFileInfo(target.filePath("Empty")).isDir());
    QVERIFY(QFileInfo::exists(target.filePath(kUnicode)));
}

void TestAfcFiles::downloadAppContainer()
{
    // The app's label "../x" names the local folder: cleaned, it stays inside the target.
    auto c = client("com.example.dots");
    // A folder entry for the container root whose label "../x" becomes the local folder name.
    // `listDirectory` then adds the container's entries as its children.
    auto* top = new _FileEntry(nullptr, true, "/", "../x", false, true, false, "com.example.dots");
    Entries roots;
    roots.list = {top};
    IOSLoadFilesSysThread::listDirectory(*c, "/", top, "com.example.dots");
    RecordingProgressForm loadDialog;
    IOSLoadFilesSysThread loader(c.get(), roots.list, &loadDialog);
    QVERIFY(runRecorded(loadDialog, loader));
    QTemporaryDir parent;
    const QString target = parent.filePath("target");
    QVERIFY(QDir().mkpath(target));
    RecordingProgressForm dialog;
    QVERIFY(download(dialog, roots.list, target));
    // The sorted listing of the parent starts with "target", so no file named from "../x" was
    // written beside it.
    QCOMPARE(listAll(parent.path()).first(), QString("target"));
    // The slash is dropped from "../x", which gives "..x" inside the target.
    QCOMPARE(compareTrees(m_devices.folder(kDevice) + "/apps/com.example.dots", target + "/..x"), QString("same"));
}

void TestAfcFiles::downloadPercentAfterThreeOfSeven()
{
    // Seven files in two device folders, which makes 3 of 7 a fraction that does not divide
    // evenly.
    Entries entries;
    for (const QString& name : {"IMG_0001.JPG", "IMG_0002.JPG", "IMG_0003.JPG", "IMG_0004.MOV", "IMG_0005.MOV"})
        entries.list.append(fileEntry("/DCIM/100APPLE/" + QString(name)));
    entries.list.append(fileEntry("/DCIM/101APPLE/IMG_0101.JPG"));
    entries.list.append(fileEntry("/DCIM/101APPLE/IMG_0102.MOV"));
    QTemporaryDir target;
    RecordingProgressForm dialog;
    QVERIFY(download(dialog, entries.list, target.path()));
    // 3 × 100 / 7 = 42.86 is reported as 42, so the percent is truncated, not rounded.
    QCOMPARE(percentOf(dialog, "Files:3/7"), 42);
    QCOMPARE(percentOf(dialog, "Files:7/7"), 100);
    QCOMPARE(listAll(target.path()).size(), 7);
}

void TestAfcFiles::downloadHostileNamesStayInside_data()
{
    // Each row gives a device label and the local name expected for it.
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("localName"); // empty: refused
    // Slashes are removed, so "../x" becomes "..x".
    QTest::newRow("dot dot slash") << "../x"
                                   << "..x";
    // Names that mean the folder itself or its parent fall back to "unnamed".
    QTest::newRow("dot dot") << ".."
                             << "unnamed";
    QTest::newRow("dot") << "."
                         << "unnamed";
    QTest::newRow("slash inside") << "a/b"
                                  << "ab";
    QTest::newRow("absolute") << "/etc/passwd"
                              << "etcpasswd";
    // A label made only of slashes is empty once they are removed, so it also becomes "unnamed".
    QTest::newRow("only forbidden") << "//"
                                    << "unnamed";
    // "trap" is a link the test places in the target, and writing through it is refused outright.
    QTest::newRow("through a link") << "trap"
                                    << "";
}

void TestAfcFiles::downloadHostileNamesStayInside()
{
    QFETCH(QString, label);
    QFETCH(QString, localName);
    QTemporaryDir parent;
    const QString target = parent.filePath("target");
    // "outside" sits next to the target; every row then checks that nothing was written into it.
    QVERIFY(QDir().mkpath(target) && QDir().mkpath(parent.filePath("outside")));
    // The relative link points from target/trap to the sibling folder "outside".
    QVERIFY(QFile::link("../outside", target + "/trap"));
    Entries entries;
    entries.list = {fileEntry("/DCIM/100APPLE/IMG_0001.JPG", label)};
    RecordingProgressForm dialog;
    const bool ok = download(dialog, entries.list, target);
    QCOMPARE(listAll(parent.filePath("outside")), QStringList());
    // The refused row expects a failed run, exactly one error naming the label, and the target
    // holding only the link.
    if (localName.isEmpty()) {
        QVERIFY(!ok);
        QCOMPARE(dialog.errorTexts(), QStringList{"invalid file name " + label + "."});
        QCOMPARE(listAll(target), QStringList{"trap"});
        return;
    }
    QVERIFY(ok);
    // The link stays in the target next to the exported file; sorting matches the order `listAll`
    // gives.
    QStringList expected{localName, "trap"};
    expected.sort();
    QCOMPARE(listAll(target), expected);
    QCOMPARE(readFile(target + "/" + localName), readFile(media("/DCIM/100APPLE/IMG_0001.JPG")));
}

void TestAfcFiles::downloadFailureKeepsOtherFiles_data()
{
    // Each row names a device path, a fault fragment (empty for none), a local file size limit and
    // the start of the expected error.
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("faults");
    QTest::addColumn<int>("sizeLimit"); // a file size limit, or 0
    QTest::addColumn<QString>("error");
    const QString big = "/Downloads/big.bin";
    // gone.bin is not on the device, so opening it fails.
    QTest::newRow("vanished device file") << "/Downloads/gone.bin"
                                          << "" << 0 << "can not open device file /Downloads/gone.bin.";
    // Reads of big.bin fail after 1000000 bytes, partway through its 3 MiB.
    QTest::newRow("read fails midway")
        << big << "<key>ReadFailAfter</key><dict><key>/Downloads/big.bin</key><integer>1000000</integer></dict>" << 0
        << "read device file /Downloads/big.bin error.";
    QTest::newRow("status on open") << big
                                    << "<key>Status</key><dict><key>/Downloads/big.bin</key><integer>4</integer></dict>"
                                    << 0 << "can not open device file /Downloads/big.bin.";
    // A 1 MiB limit lets the small pictures through but stops big.bin's local write.
    QTest::newRow("file too large") << big << "" << 1024 * 1024 << "write file";
    // The last chunk is small: its short write must show too.
    QTest::newRow("file too large at the tail") << big << "" << 3 * 1024 * 1024 + 5 << "write file";
}

void TestAfcFiles::downloadFailureKeepsOtherFiles()
{
    QFETCH(QString, path);
    QFETCH(QString, faults);
    QFETCH(int, sizeLimit);
    QFETCH(QString, error);
    if (!faults.isEmpty())
        setFaults(faults);
    QTemporaryDir target;
    // The local name is the part after the last slash: "/Downloads/big.bin" becomes "big.bin".
    const QString local = target.filePath(path.mid(path.lastIndexOf('/') + 1));
    // An earlier local copy must survive the failed download unchanged.
    if (path.endsWith("big.bin"))
        QVERIFY(writeFile(local, "earlier copy"));
    Entries entries;
    // The failing file sits between two good ones, so the test shows that copying goes on after a
    // failure.
    entries.list = {fileEntry("/DCIM/100APPLE/IMG_0001.JPG"), fileEntry(path), fileEntry("/DCIM/100APPLE/IMG_0002.JPG")};
    RecordingProgressForm dialog;
    {
        // The limit object lives only for the download's scope, so the checks after it read files
        // without the limit.
        std::unique_ptr<FileSizeLimit> limit(sizeLimit ? new FileSizeLimit(rlim_t(sizeLimit)) : nullptr);
        QVERIFY(!download(dialog, entries.list, target.path()));
    }
    // The one failure is named, the files after it are copied all the same.
    QCOMPARE(dialog.texts(Report::Succeed), QStringList());
    QCOMPARE(dialog.errorTexts().size(), 1);
    // One of the three failed, hence "2 of 3"; the named failure follows the line break tag.
    const QString head = "Extracted 2 of 3 files. These could not be extracted:<br/>";
    QVERIFY2(dialog.errorTexts().first().startsWith(head + error), qPrintable(dialog.errorTexts().first()));
    for (const QString& name : {"IMG_0001.JPG", "IMG_0002.JPG"})
        QCOMPARE(readFile(target.filePath(name)), readFile(media("/DCIM/100APPLE/" + name)));
    QStringList expected{"IMG_0001.JPG", "IMG_0002.JPG"};
    if (path.endsWith("big.bin")) {
        QCOMPARE(readFile(local), QByteArray("earlier copy"));
        expected.append("big.bin");
    }
    expected.sort();
    QCOMPARE(listAll(target.path()), expected);
}

void TestAfcFiles::downloadStopsOnFullDisk()
{
    QTemporaryDir parent;
    SmallDisk disk(parent.filePath("disk"));
    // Without a private tmpfs the disk cannot be filled safely, so the test is skipped instead of
    // failing.
    if (!disk.mounted)
        QSKIP("a full disk needs a tmpfs of its own, which only root may mount");
    const QString target = parent.filePath("disk/out");
    QVERIFY(writeFile(target + "/big.bin", "earlier copy"));
    // Filling the disk and removing the filler measures how much room the tmpfs has; the smaller
    // filler written next sets the free space.
    disk.fill();
    QVERIFY(QFile::remove(parent.filePath("disk/filler")));
    // About a megabyte left: the first picture fits, the big file does not, and every later file
    // would fail the same way.
    QVERIFY(writeFile(parent.filePath("disk/filler"), QByteArray(7 * 1024 * 1024, 'x')));
    Entries entries;
    entries.list = {fileEntry("/DCIM/100APPLE/IMG_0001.JPG"), fileEntry("/Downloads/big.bin"),
                    fileEntry("/DCIM/100APPLE/IMG_0002.JPG")};
    RecordingProgressForm dialog;
    // The run reports only big.bin's write error. IMG_0002 is not in the listing below, so the run
    // stopped after the first full-disk failure.
    QVERIFY(!download(dialog, entries.list, target));
    QCOMPARE(dialog.errorTexts(),
             QStringList{QString("write file %1/big.bin failed. No space left on device").arg(target)});
    QCOMPARE(listAll(target), (QStringList{"IMG_0001.JPG", "big.bin"}));
    // The failed write left the earlier copy as it was.
    QCOMPARE(readFile(target + "/big.bin"), QByteArray("earlier copy"));
}

void TestAfcFiles::downloadOverReadOnlyFile()
{
    // Root writes any file: the checks run as an ordinary user.
    HC_AS_ORDINARY_USER();
    QTemporaryDir target;
    const QString local = target.filePath("IMG_0001.JPG");
    QVERIFY(writeFile(local, "kept by the user"));
    // Read-only for everyone, so the ordinary user cannot open the file for writing.
    QVERIFY(QFile::setPermissions(local, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    Entries entries;
    entries.list = {fileEntry("/DCIM/100APPLE/IMG_0001.JPG")};
    RecordingProgressForm dialog;
    QVERIFY(!download(dialog, entries.list, target.path()));
    // The error carries the system's reason, and the user's file keeps its contents.
    QCOMPARE(dialog.errorTexts(), QStringList{QString("create %1 error. Permission denied").arg(local)});
    QCOMPARE(readFile(local), QByteArray("kept by the user"));
    QCOMPARE(listAll(target.path()), QStringList{"IMG_0001.JPG"});
}

void TestAfcFiles::downloadRepeatedGivesSameNames()
{
    // Two device files exported under one name: the second of a run is numbered, and only
    // against what that run wrote, so a second run writes the same two files again.
    QTemporaryDir target;
    // This file, left by the user, is overwritten by the second device file on each run: the
    // numbering does not count it, so no "x(2).txt" appears.
    QVERIFY(writeFile(target.filePath("x(1).txt"), "left by the user"));
    Entries entries;
    entries.list = {fileEntry("/DCIM/100APPLE/IMG_0001.JPG", "x.txt"), fileEntry("/DCIM/100APPLE/IMG_0002.JPG", "x.txt")};
    for (int run = 0; run < 2; ++run) {
        RecordingProgressForm dialog;
        QVERIFY(download(dialog, entries.list, target.path()));
        QCOMPARE(listAll(target.path()), (QStringList{"x(1).txt", "x.txt"}));
        QCOMPARE(readFile(target.filePath("x.txt")), readFile(media("/DCIM/100APPLE/IMG_0001.JPG")));
        QCOMPARE(readFile(target.filePath("x(1).txt")), readFile(media("/DCIM/100APPLE/IMG_0002.JPG")));
    }
}

void TestAfcFiles::downloadNameNotUtf8()
{
    // "café.txt" in Latin-1: listed and exported under its readable form, with its own bytes.
    const QByteArray folder = QFile::encodeName(media("/latin1"));
    QVERIFY(QDir().mkpath(media("/latin1")));
    const QByteArray name = folder + "/caf\xe9 100%.txt";
    // The file is made with `fopen` from raw bytes, because a `QString` path would be re-encoded.
    FILE* raw = ::fopen(name.constData(), "wb");
    QVERIFY(raw);
    ::fputs("latin-1 name", raw);
    ::fclose(raw);
    auto c = client();
    Entries entries;
    entries.list = IOSLoadFilesSysThread::listDirectory(*c, "/latin1", nullptr, QString());
    QCOMPARE(entries.list.size(), 1);
    // Bytes that are not UTF-8 are percent-escaped, and so is "%" itself: 0xE9 becomes "%E9" and
    // "%" becomes "%25", which keeps the form reversible.
    QCOMPARE(entries.list.first()->label, QString("caf%E9 100%25.txt"));
    QTemporaryDir target;
    RecordingProgressForm dialog;
    const bool ok = download(dialog, entries.list, target.path());
    // The odd file is removed before the checks, since a failed `QVERIFY` returns at once and
    // would leave it for later tests.
    QVERIFY(::unlink(name.constData()) == 0 && QDir().rmdir(media("/latin1")));
    QVERIFY2(ok, qPrintable(dialog.errorTexts().join('\n')));
    QCOMPARE(readFile(target.filePath("caf%E9 100%25.txt")), QByteArray("latin-1 name"));
}

void TestAfcFiles::mediaLinkLeadsNowhere()
{
    // media/ itself a link to a folder outside the device folder: nothing behind it is served.
    QTemporaryDir outside;
    QVERIFY(writeFile(outside.filePath("DCIM/secret.txt"), "outside"));
    const QString real = m_devices.folder(kDevice) + "/media.real";
    // The real media folder is moved aside and replaced by a link to a folder outside the device.
    QVERIFY(QDir().rename(media(), real));
    QVERIFY(QFile::link(outside.path(), media()));
    auto c = client();
    // Listing, stat and open are all tried through the link before anything is asserted.
    const QList<_AfcFileInfo> listed = c->entryInfoList("/");
    const bool seen = c->fileInfo("/DCIM/secret.txt").isValid();
    AfcFile file;
    const bool opened = c->openForRead("/DCIM/secret.txt", file);
    // The real folder is restored first, so a failed check below cannot leave the device broken
    // for the tests after this one.
    QVERIFY(QFile::remove(media()) && QDir().rename(real, media()));
    QVERIFY(listed.isEmpty());
    QVERIFY(!seen);
    QVERIFY(!opened);
}

void TestAfcFiles::downloadCancelAtEveryStep_data()
{
    QTest::addColumn<int>("cancelAt");
    // A full run of the three files below posts 15 progress reports.
    for (int k = 1; k <= 15; ++k)
        QTest::addRow("at report %d", k) << k;
}

void TestAfcFiles::downloadCancelAtEveryStep()
{
    QFETCH(int, cancelAt);
    // A 3 ms delay on every reply slows the run enough for each report number to land while work
    // is still going on.
    setFaults("<key>ReplyDelayMs</key><integer>3</integer>");
    QTemporaryDir target;
    QVERIFY(writeFile(target.filePath("big.bin"), "earlier copy"));
    Entries entries;
    entries.list = {fileEntry("/DCIM/100APPLE/IMG_0001.JPG"), fileEntry("/Downloads/big.bin"),
                    fileEntry("/DCIM/100APPLE/IMG_0002.JPG")};
    // Cancels when the given report arrives, so every step of the run gets a cancel in turn.
    CancelingProgressForm dialog(cancelAt);
    // The result is ignored: depending on where the cancel lands, the run may or may not report
    // success.
    download(dialog, entries.list, target.path());
    // A cancel that comes after the last file finds the success posted already.
    QVERIFY(dialog.finals().isEmpty() || dialog.texts(Report::Succeed).size() == 1);
    // Every file is either the device's whole file or what was there before; nothing else.
    const QStringList names = listAll(target.path());
    for (const QString& name : names) {
        const QByteArray bytes = readFile(target.filePath(name));
        if (name == "big.bin")
            QVERIFY(bytes == "earlier copy" || bytes == m_big);
        else
            QCOMPARE(bytes, readFile(media("/DCIM/100APPLE/" + name)));
    }
    // big.bin was there before the run, so it is always present, either as the earlier copy or as
    // the whole device file.
    QVERIFY(names.contains("big.bin"));
    QVERIFY(names.size() <= 3);
}

void TestAfcFiles::downloadSqliteFileDropsStaleLog()
{
    QTemporaryDir dir;
    const QString local = dir.filePath("Photos.sqlite");
    // Stale companion files left from an earlier copy of the database would not match the main
    // file that is downloaded.
    QVERIFY(writeFile(local + "-wal", "stale log"));
    QVERIFY(writeFile(local + "-shm", "stale index"));
    // The device's library has no companions: only the main file is there afterwards.
    QVERIFY(!QFileInfo::exists(media("/PhotoData/Photos.sqlite-wal")));
    auto c = client();
    QVERIFY(downloadSqliteFile(*c, "/PhotoData/Photos.sqlite", local));
    QCOMPARE(listAll(dir.path()), QStringList{"Photos.sqlite"});
    // Opening the database with Python's sqlite3 shows the main file is readable on its own; with
    // seed 5 it holds 11 assets.
    QCOMPARE(python("import sqlite3,sys\nprint(sqlite3.connect(sys.argv[1]).execute("
                    "'select count(*) from ZGENERICASSET').fetchone()[0])",
                    {local}),
             QString("11"));
    // A device file that is missing gives false and creates nothing.
    QVERIFY(!downloadSqliteFile(*c, "/PhotoData/none.sqlite", dir.filePath("none.sqlite")));
    // A missing device file makes the call fail before any local file is created.
    QVERIFY(!QFileInfo::exists(dir.filePath("none.sqlite")));
}

void TestAfcFiles::uploadTree()
{
    QTemporaryDir source;
    const QString top = source.filePath("up");
    QVERIFY(writeFile(top + "/a.txt", "new a"));
    QVERIFY(writeFile(top + "/empty.txt", QByteArray()));
    QVERIFY(writeFile(top + "/nested/deeper/" + kUnicode, "named"));
    // Hidden files are skipped, so none of these three reach the device.
    QVERIFY(writeFile(top + "/.hidden", "not sent"));
    QVERIFY(writeFile(top + "/dots/.a", "not sent"));
    QVERIFY(writeFile(top + "/dots/.b", "not sent"));
    QVERIFY(QDir().mkpath(top + "/emptyfolder"));
    // A link back to its parent folder would loop if it were followed, and the file link
    // "alias.txt" is not sent either.
    QVERIFY(QFile::link("..", top + "/nested/loop"));
    QVERIFY(QFile::link("a.txt", top + "/alias.txt"));
    // Only a.txt, empty.txt and the non-ASCII file count; the hidden files and both links do not.
    QCOMPARE(countLocalFiles(QFileInfo(top)), 3);
    // dots holds only hidden files, yet it is still created on the device as an empty folder, as
    // the listing below shows.
    QCOMPARE(countLocalFiles(QFileInfo(top + "/dots")), 0);
    // An existing device file of the same name is overwritten.
    QVERIFY(writeFile(media("/up/a.txt"), "old a"));
    RecordingProgressForm dialog;
    QVERIFY(upload(dialog, {QFileInfo(top)}, "/"));
    QCOMPARE(dialog.texts(Report::Succeed), QStringList{"Successfully transferred 3 files to iPhone."});
    QCOMPARE(listAll(media("/up")), (QStringList{"a.txt", "dots", "empty.txt", "emptyfolder", "nested", "nested/deeper",
                                                 "nested/deeper/" + kUnicode}));
    QCOMPARE(readFile(media("/up/a.txt")), QByteArray("new a"));
    QCOMPARE(QFileInfo(media("/up/empty.txt")).size(), 0);
    QCOMPARE(readFile(media("/up/nested/deeper/" + kUnicode)), QByteArray("named"));
}

void TestAfcFiles::uploadLongestName()
{
    // A name as long as a name can be: its temporary name on the device must not be longer.
    QTemporaryDir source;
    // 251 + 4 = 255 characters, which is the longest name most file systems allow.
    const QString name = QString(251, QLatin1Char('n')) + ".txt";
    QVERIFY(writeFile(source.filePath(name), "longest"));
    QVERIFY(QDir().mkpath(media("/long")));
    RecordingProgressForm dialog;
    QVERIFY2(upload(dialog, {QFileInfo(source.filePath(name))}, "/long"), qPrintable(dialog.errorTexts().join('\n')));
    // Only the final name is left, with no temporary file next to it.
    QCOMPARE(listAll(media("/long")), QStringList{name});
    QCOMPARE(readFile(media("/long/" + name)), QByteArray("longest"));
}

void TestAfcFiles::uploadPercentAfterOneOfThree()
{
    QTemporaryDir source;
    QList<QFileInfo> sources;
    for (const char* name : {"one", "two", "three"}) {
        QVERIFY(writeFile(source.filePath(name), name));
        sources.append(QFileInfo(source.filePath(name)));
    }
    QVERIFY(QDir().mkpath(media("/three")));
    RecordingProgressForm dialog;
    QVERIFY(upload(dialog, sources, "/three"));
    // The upload writes "Files:1 / 3" with spaces, unlike the download's "Files:3/7". 1 × 100 / 3
    // = 33.3 is truncated to 33.
    QCOMPARE(percentOf(dialog, "Files:1 / 3"), 33);
    QCOMPARE(percentOf(dialog, "Files:3 / 3"), 100);
    QCOMPARE(compareTrees(source.path(), media("/three"), false), QString("same"));
}

void TestAfcFiles::uploadFailureKeepsDeviceFile_data()
{
    QTest::addColumn<QString>("faults");
    QTest::addColumn<bool>("fullDisk");
    QTest::addColumn<bool>("vanish");
    QTest::addColumn<QString>("error");
    // The faults are keyed on the temporary device path, because the upload writes big.bin there
    // first.
    const QString partial = IOSUploadAfcFilesThread::partialPath("/fail/big.bin");
    QTest::newRow("write fails midway")
        << "<key>WriteFailAfter</key><dict><key>" + partial + "</key><integer>700000</integer></dict>" << false
        << false << "write device file /fail/big.bin error.";
    QTest::newRow("device refuses the file")
        << "<key>Status</key><dict><key>" + partial + "</key><integer>7</integer></dict>" << false << false
        << "cant write device file /fail/big.bin.";
    // The 1 MiB file size limit stops the device side's write of the 3 MiB file.
    QTest::newRow("device disk full") << "" << true << false << "write device file /fail/big.bin error.";
    // Only the start "open " is fixed; the rest of the message holds the local path.
    QTest::newRow("local file vanished") << "" << false << true << "open ";
}

void TestAfcFiles::uploadFailureKeepsDeviceFile()
{
    QFETCH(QString, faults);
    QFETCH(bool, fullDisk);
    QFETCH(bool, vanish);
    QFETCH(QString, error);
    QTemporaryDir source;
    QVERIFY(writeFile(source.filePath("first.txt"), "first"));
    QVERIFY(writeFile(source.filePath("big.bin"), m_big));
    QVERIFY(writeFile(media("/fail/big.bin"), "device copy"));
    // The device's first.txt is removed first, so finding it afterwards proves this run copied it.
    QFile::remove(media("/fail/first.txt"));
    QList<QFileInfo> sources{QFileInfo(source.filePath("first.txt")), QFileInfo(source.filePath("big.bin"))};
    if (vanish) {
        // Chosen, then gone before the copy: the kept file information still says "file".
        QVERIFY(sources.last().isFile());
        QVERIFY(QFile::remove(source.filePath("big.bin")));
    }
    if (!faults.isEmpty())
        setFaults(faults);
    RecordingProgressForm dialog;
    {
        // The limit is held only for the upload and released before the device files are read
        // back.
        std::unique_ptr<FileSizeLimit> limit(fullDisk ? new FileSizeLimit(1024 * 1024) : nullptr);
        QVERIFY(!upload(dialog, sources, "/fail"));
    }
    QCOMPARE(dialog.errorTexts().size(), 1);
    QVERIFY2(dialog.errorTexts().first().startsWith(error), qPrintable(dialog.errorTexts().first()));
    // The device copy of big.bin is unchanged after each kind of failure.
    QCOMPARE(readFile(media("/fail/big.bin")), QByteArray("device copy"));
    QCOMPARE(readFile(media("/fail/first.txt")), QByteArray("first"));
    // Exactly two names are present, so no temporary file is left on the device.
    QCOMPARE(listAll(media("/fail")), (QStringList{"big.bin", "first.txt"}));
}

void TestAfcFiles::uploadCancelAtEveryStep_data()
{
    QTest::addColumn<int>("cancelAt");
    // Three files, the middle one of 7 chunks: 11 progress reports in a full run.
    for (int k = 1; k <= 11; ++k)
        QTest::addRow("at report %d", k) << k;
}

void TestAfcFiles::uploadCancelAtEveryStep()
{
    QFETCH(int, cancelAt);
    // A 2 ms reply delay gives every report of the run a chance to be the cancel point.
    setFaults("<key>ReplyDelayMs</key><integer>2</integer>");
    QTemporaryDir source;
    QVERIFY(writeFile(source.filePath("a.txt"), "new a"));
    QVERIFY(writeFile(source.filePath("big.bin"), m_big));
    QVERIFY(writeFile(source.filePath("c.txt"), "new c"));
    // A fresh folder each time, so files from an earlier row cannot pass for this run's output.
    QVERIFY(QDir(media("/cancel")).removeRecursively());
    QVERIFY(writeFile(media("/cancel/big.bin"), "device copy"));
    CancelingProgressForm dialog(cancelAt);
    upload(dialog,
           {QFileInfo(source.filePath("a.txt")), QFileInfo(source.filePath("big.bin")),
            QFileInfo(source.filePath("c.txt"))},
           "/cancel");
    // A cancel that arrives after the last file finds the success already posted.
    QVERIFY(dialog.finals().isEmpty() || dialog.texts(Report::Succeed).size() == 1);
    const QStringList names = listAll(media("/cancel"));
    for (const QString& name : names) {
        const QByteArray bytes = readFile(media("/cancel/" + name));
        // big.bin is either the old device copy or the whole new file, never a partial one.
        if (name == "big.bin")
            QVERIFY(bytes == "device copy" || bytes == m_big);
        else
            QCOMPARE(bytes, readFile(source.filePath(name)));
    }
    QVERIFY(names.contains("big.bin"));
    QVERIFY2(names.size() <= 3, qPrintable(names.join(',')));
}

void TestAfcFiles::twoRunsInOneSecond()
{
    QTemporaryDir source;
    QTemporaryDir target;
    QVERIFY(QDir().mkpath(media("/twice")));
    Entries entries;
    entries.list = {fileEntry("/twice/twice.txt")};
    // Two upload-and-download rounds run back to back, within the same second, with different
    // contents. Each round must return its own bytes and leave a single file on each side.
    for (const QByteArray& content : {QByteArray("first run"), QByteArray("second run")}) {
        QVERIFY(writeFile(source.filePath("twice.txt"), content));
        RecordingProgressForm up;
        QVERIFY(upload(up, {QFileInfo(source.filePath("twice.txt"))}, "/twice"));
        RecordingProgressForm down;
        QVERIFY(download(down, entries.list, target.path()));
        QCOMPARE(readFile(media("/twice/twice.txt")), content);
        QCOMPARE(readFile(target.filePath("twice.txt")), content);
    }
    QCOMPARE(listAll(media("/twice")), QStringList{"twice.txt"});
    QCOMPARE(listAll(target.path()), QStringList{"twice.txt"});
}

void TestAfcFiles::listRootWithoutLinks()
{
    auto c = client();
    Entries roots;
    roots.list = IOSLoadFilesSysThread::listDirectory(*c, "/", nullptr, QString());
    QStringList paths;
    for (const _FileEntry* e : roots.list) {
        paths.append(e->path);
        // A top-level entry's name is its path without the leading slash.
        QCOMPARE(e->name, e->path.mid(1));
        QVERIFY(e->canImport && e->canExport && e->canDelete);
        QVERIFY(e->label.isEmpty());
        // File sizes match the host file that stands for the device file.
        if (!e->isFolder)
            QCOMPARE(e->size, QFileInfo(media(e->path)).size());
    }
    paths.sort();
    QVERIFY(paths.contains("/DCIM"));
    // The link in the media root is left out of the listing.
    QVERIFY(!paths.contains("/PhotosLink"));
    QVERIFY(paths.contains("/" + kUnicode));
    // Given a parent, the entries become its children.
    _FileEntry parent(nullptr, true, "/DCIM", QString(), true, true, true, QString());
    const QList<_FileEntry*> children = IOSLoadFilesSysThread::listDirectory(*c, "/DCIM", &parent, QString());
    QCOMPARE(parent.children, children);
    QVERIFY(!children.isEmpty() && children.first()->parent == &parent);
    // A missing folder gives an empty list, not a failure.
    QVERIFY(IOSLoadFilesSysThread::listDirectory(*c, "/missing", nullptr, QString()).isEmpty());
}

void TestAfcFiles::completeTreeListsOnlyUnlisted()
{
    QVERIFY(QDir().mkpath(media("/tree/full")) && QDir().mkpath(media("/tree/empty")));
    QVERIFY(writeFile(media("/tree/full/one.txt"), "1"));
    auto c = client();
    _FileEntry root(nullptr, true, "/tree", QString(), true, true, true, QString());
    // Runs the loader over the root entry and also requires its first report to be at 99 percent.
    const auto complete = [&] {
        RecordingProgressForm dialog;
        IOSLoadFilesSysThread loader(c.get(), {&root}, &dialog);
        return runRecorded(dialog, loader) && dialog.progress().first().percent == 99;
    };
    QVERIFY(complete());
    // The first pass lists both folders and finds the single file.
    QCOMPARE(root.countFiles(), qint64(1));
    // New device files: the listed folder is not listed again, the empty one is.
    QVERIFY(writeFile(media("/tree/full/two.txt"), "2"));
    QVERIFY(writeFile(media("/tree/empty/new.txt"), "n"));
    QVERIFY(complete());
    // The count is 2, not 3: the listed folder was skipped, so two.txt stays unseen while the
    // empty folder was listed again.
    QCOMPARE(root.countFiles(), qint64(2));
    QStringList paths;
    for (const _FileEntry* folder : root.children)
        for (const _FileEntry* e : folder->children)
            paths.append(e->path);
    paths.sort();
    QCOMPARE(paths, (QStringList{"/tree/empty/new.txt", "/tree/full/one.txt"}));
}

void TestAfcFiles::removeTreeDepthFirst()
{
    QVERIFY(writeFile(media("/rm/a/b/deep.txt"), "d"));
    QVERIFY(writeFile(media("/rm/c.txt"), "c"));
    QVERIFY(writeFile(media("/rm/d/e.txt"), "e"));
    // Status 7 on e.txt makes its removal fail, so folder d cannot be emptied.
    setFaults("<key>Status</key><dict><key>/rm/d/e.txt</key><integer>7</integer></dict>");
    {
        auto c = client();
        // The client is scoped so it is gone before the faults are cleared and a new one is
        // opened.
        QVERIFY(!IOSLoadFilesSysThread::removeTree(*c, "/rm"));
    }
    // The listing is sorted: a (deepest first) and c went, d could not be emptied, so d and the
    // folder itself stay.
    QCOMPARE(listAll(media("/rm")), (QStringList{"d", "d/e.txt"}));
    // With the faults cleared, the removals below must all succeed.
    QVERIFY(m_devices.setFaults(kDevice, {}));
    auto c = client();
    QVERIFY(writeFile(media("/rm/c.txt"), "c"));
    // Given a file, `removeTree` removes only that file and leaves the rest of the folder.
    QVERIFY(IOSLoadFilesSysThread::removeTree(*c, "/rm/c.txt"));
    QCOMPARE(listAll(media("/rm")), (QStringList{"d", "d/e.txt"}));
    QVERIFY(IOSLoadFilesSysThread::removeTree(*c, "/rm"));
    // The whole tree, and "/rm" itself, is gone once nothing is refused.
    QVERIFY(!QFileInfo::exists(media("/rm")));
}

QTEST_MAIN(TestAfcFiles)
#include "tst_afcfiles.moc"
