/*
 * Tests the backup-picking dialog from outside, building backups on disk with the generator
 * helpers and answering its message boxes through a ModalDriver. QtTest runs the slots in their
 * declared order, and the tests share the default backup root. The empty-root test must come
 * first. The dated backups made by the listing test stay for the load, double-click and add-other
 * tests, which count on exactly three rows. The pipe test then deletes the whole root, so the
 * format test finds it empty apart from its own folder.
 */
#include "BackupManifest.h"
#include "GeneratedBackup.h"
#include "ItemModelLoadBk.h"
#include "LoadItunesBackupDlg.h"
#include "ManifestNode.h"
#include "ModalDriver.h"
#include "WorkerTestSupport.h"

#include <QHeaderView>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <sys/stat.h>
#include <sys/types.h>

namespace {

// True when the driver answered exactly one box: the error box for FOLDER, saying REASON.
bool oneLoadErrorBox(ModalDriver& driver, const QString& folder, const QString& reason)
{
    // Fails if no box was answered in time, if the driver saw a box it had no answer for, or if
    // there was anything other than a single box, so a second error box also counts as a failure.
    if (!driver.waitAnswered() || !driver.failures().isEmpty() || driver.seen().size() != 1) {
        qWarning() << "boxes:" << driver.seen().size() << driver.failures();
        return false;
    }
    const ModalDriver::Seen& box = driver.seen().first();
    // The header text and the reason are checked separately, because the message joins them and
    // may add more text around the reason.
    if (box.icon != QMessageBox::Critical || !box.text.contains("load " + folder + " error. ") ||
        !box.text.contains(reason)) {
        qWarning() << "box:" << box.text;
        return false;
    }
    return true;
}

} // namespace

class TestLoadItunesBackupDlg : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void emptyWhenRootMissing();
    void listsNewestFirstAndSkipsIncomplete();
    void columnsAt681();
    void loadCancelAndDoubleClick();
    void addOther();
    void pipeAndUndecodableName();
    void ios10FormatRefused_data();
    void ios10FormatRefused();

private:
    // Every test reads and writes this shared folder, so what one test leaves behind is what the
    // next one sees.
    QString defaultRoot() const { return BackupManifest::defaultBackupRoot().absolutePath(); }
    QTemporaryDir m_dir;
};

void TestLoadItunesBackupDlg::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The exact English message texts compared below depend on what this installs.
    workertest::installEnglish();
}

void TestLoadItunesBackupDlg::cleanup()
{
    // Runs after each test, so a chooser lambda that captures a test's local variable by reference
    // is never called after that local is gone.
    LoadItunesBackupDlg::setFolderChooser({});
}

void TestLoadItunesBackupDlg::emptyWhenRootMissing()
{
    // The dialog must be built with no root at all, which is only true before the listing test
    // creates one.
    QVERIFY(!QFileInfo::exists(defaultRoot()));
    ModalDriver driver;
    LoadItunesBackupDlg dialog;
    auto* view = dialog.findChild<QTreeView*>("listBackups");
    QCOMPARE(view->model()->rowCount(), 0);
    QCOMPARE(view->model()->columnCount(), 3);
    QCOMPARE(view->model()->headerData(1, Qt::Horizontal).toString(), QString("Backup Date"));
    QVERIFY(driver.failures().isEmpty());
}

void TestLoadItunesBackupDlg::listsNewestFirstAndSkipsIncomplete()
{
    const QString root = defaultRoot();
    QCOMPARE(generateDatedBackup(root + "/jan", "2013-01-01T10:00:00", "January"), QString());
    QCOMPARE(generateDatedBackup(root + "/mar", "2013-03-01T10:00:00", "March"), QString());
    QCOMPARE(generateDatedBackup(root + "/feb", "2013-02-01T10:00:00", "February"), QString());
    // Manifest.plist without Manifest.mbdb: passed over without a box.
    QCOMPARE(generateDatedBackup(root + "/nombdb", "2013-04-01T10:00:00", "NoMbdb"), QString());
    // The folder keeps its Manifest.plist but loses its .mbdb, so the dialog has a readable plist
    // with no database beside it.
    QVERIFY(QFile::remove(root + "/nombdb/Manifest.mbdb"));
    // Garbage Manifest.plist: one error box, the others stay listed.
    QVERIFY(QDir().mkpath(root + "/garbage"));
    // An empty .mbdb is created so that only the garbage plist can cause the error box.
    QFile mbdb(root + "/garbage/Manifest.mbdb");
    QVERIFY(mbdb.open(QIODevice::WriteOnly));
    mbdb.close();
    QFile plist(root + "/garbage/Manifest.plist");
    QVERIFY(plist.open(QIODevice::WriteOnly));
    plist.write("not a <property> list");
    plist.close();

    ModalDriver driver;
    driver.answer(QMessageBox::Ok);
    LoadItunesBackupDlg dialog;
    // The box is raised while the dialog is being constructed, so the driver must already have its
    // answer queued.
    QVERIFY(oneLoadErrorBox(driver, root + "/garbage", "is not a property list"));

    QAbstractItemModel* model = dialog.findChild<QTreeView*>("listBackups")->model();
    // Three rows remain: the folder without an .mbdb and the garbage folder are both left out.
    QCOMPARE(model->rowCount(), 3);
    QStringList names;
    for (int row = 0; row < 3; ++row)
        names << model->index(row, 0).data().toString().section('-', 0, 0);
    QCOMPARE(names, QStringList({"March", "February", "January"}));
    const QDateTime march(QDate(2013, 3, 1), QTime(10, 0));
    QCOMPARE(model->index(0, 1).data().toString(), QLocale::system().toString(march, QLocale::ShortFormat));
    QCOMPARE(model->index(0, 2).data().toString(), root + "/mar");
    // Every row asks for a height of 25, and the rows alternate in colour: row 0 is (250,250,250)
    // and row 1 is white.
    QCOMPARE(model->index(1, 0).data(Qt::SizeHintRole).toSize(), QSize(0, 25));
    QCOMPARE(model->index(1, 2).data(Qt::BackgroundRole).value<QBrush>().color(), QColor(255, 255, 255));
    QCOMPARE(model->index(0, 2).data(Qt::BackgroundRole).value<QBrush>().color(), QColor(250, 250, 250));
    QVERIFY(QDir(root + "/garbage").removeRecursively());
}

void TestLoadItunesBackupDlg::columnsAt681()
{
    ModalDriver driver;
    LoadItunesBackupDlg dialog;
    // The test checks the column sizes at this width: 240 + 150 + 210 = 600.
    dialog.resize(681, 400);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QHeaderView* header = dialog.findChild<QTreeView*>("listBackups")->header();
    QCOMPARE(header->sectionSize(0), 240);
    QCOMPARE(header->sectionSize(1), 150);
    QCOMPARE(header->sectionSize(2), 210);
    QVERIFY(driver.failures().isEmpty());
}

void TestLoadItunesBackupDlg::loadCancelAndDoubleClick()
{
    {
        ModalDriver driver;
        driver.answer(QMessageBox::Ok);
        LoadItunesBackupDlg dialog;
        dialog.show();
        // Load with nothing selected shows a warning box and leaves the dialog open instead of
        // accepting.
        QTest::mousePress(dialog.findChild<QPushButton*>("btnLoad"), Qt::LeftButton);
        QVERIFY(driver.waitAnswered());
        QCOMPARE(driver.seen().first().text, QString("Need to select an iTunes Backup to continue."));
        QVERIFY(driver.failures().isEmpty());
        QVERIFY(dialog.isVisible());
        QTest::mousePress(dialog.findChild<QPushButton*>("btnCancel"), Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(dialog.selectedBackup.isNull());
    }
    {
        ModalDriver driver;
        LoadItunesBackupDlg dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto* view = dialog.findChild<QTreeView*>("listBackups");
        // Rows are newest first, so row 1 is the February backup left by the listing test.
        const QRect rect = view->visualRect(view->model()->index(1, 0));
        // The single click selects the row first; the double-click then accepts the dialog with
        // that selection.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, rect.center());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(dialog.selectedBackup);
        QVERIFY(dialog.selectedBackup->displayName.startsWith("February"));
        QVERIFY(driver.failures().isEmpty());
    }
}

void TestLoadItunesBackupDlg::addOther()
{
    const QString outside = m_dir.filePath("elsewhere");
    QCOMPARE(generateDatedBackup(outside, "2014-01-01T10:00:00", "Elsewhere"), QString());
    QString chosen;
    // The chooser returns whatever `chosen` holds when the link fires, so each step below only
    // changes that string.
    LoadItunesBackupDlg::setFolderChooser([&chosen] { return chosen; });
    ModalDriver driver;
    LoadItunesBackupDlg dialog;
    auto* view = dialog.findChild<QTreeView*>("listBackups");
    auto* link = dialog.findChild<QLabel*>("lbAddOther");
    QVERIFY(link->text().contains("<a href=\"#\">HERE</a>"));

    // An empty path is treated as a cancel: no box and no new row.
    chosen.clear(); // the chooser was cancelled
    emit link->linkActivated("#");
    QCOMPARE(view->model()->rowCount(), 3);

    // A folder that is already listed shows an information box and adds no duplicate row.
    chosen = defaultRoot() + "/feb";
    driver.answer(QMessageBox::Ok);
    emit link->linkActivated("#");
    QVERIFY(driver.waitAnswered());
    QCOMPARE(driver.seen().last().text, QString("This iTunes Backup has been listed on the left."));
    QCOMPARE(view->model()->rowCount(), 3);

    // An empty folder has no manifest, so adding it fails with a load error box.
    chosen = m_dir.filePath("no-backup-here");
    QDir().mkpath(chosen);
    driver.answer(QMessageBox::Ok);
    emit link->linkActivated("#");
    QVERIFY(driver.waitAnswered());
    QVERIFY(driver.seen().last().text.contains("load " + chosen + " error. "));

    // The 2014 backup is newer than all the listed ones, so it is inserted at row 0 and becomes
    // the current row. No box is queued because none is expected.
    chosen = outside;
    emit link->linkActivated("#");
    QCOMPARE(view->model()->rowCount(), 4);
    QCOMPARE(view->currentIndex().row(), 0);
    QCOMPARE(view->currentIndex().data().toString().section('-', 0, 0), QString("Elsewhere"));
    // Load accepts the current row, which is the added backup, so its directory is the outside
    // folder.
    QTest::mousePress(dialog.findChild<QPushButton*>("btnLoad"), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.selectedBackup->dir.absolutePath(), outside);
    QVERIFY(driver.failures().isEmpty());
}

void TestLoadItunesBackupDlg::pipeAndUndecodableName()
{
    // A named pipe as Manifest.plist: the usual box, never a reader waiting for a writer.
    const QString root = defaultRoot();
    const QString pipeFolder = root + "/pipe";
    QVERIFY(QDir().mkpath(pipeFolder));
    QFile mbdb(pipeFolder + "/Manifest.mbdb");
    QVERIFY(mbdb.open(QIODevice::WriteOnly));
    mbdb.close();
    // mkfifo returns 0 on success. The folder has an .mbdb, so the dialog tries the plist and must
    // report the FIFO as not being a regular file.
    QCOMPARE(::mkfifo(QFile::encodeName(pipeFolder + "/Manifest.plist").constData(), 0600), 0);
    // A folder whose name is not UTF-8 (bytes FF FE): listed under a readable form of it.
    QCOMPARE(generateDatedBackup(m_dir.filePath("latin"), "2015-01-01T10:00:00", "Latin"), QString());
    // The name is built from raw bytes so that the on-disk name is not valid UTF-8. The rename
    // moves the generated backup into the default root under that name.
    const QByteArray rawName = QFile::encodeName(root) + "/bk-\xff\xfe-caf\xe9";
    QCOMPARE(::rename(QFile::encodeName(m_dir.filePath("latin")).constData(), rawName.constData()), 0);

    ModalDriver driver;
    driver.answer(QMessageBox::Ok);
    LoadItunesBackupDlg dialog;
    QVERIFY(oneLoadErrorBox(driver, pipeFolder, "is not a regular file"));

    auto* view = dialog.findChild<QTreeView*>("listBackups");
    QAbstractItemModel* model = view->model();
    // The four rows are Latin (2015), March, February and January; the pipe folder is not listed.
    QCOMPARE(model->rowCount(), 4);
    // Each byte that cannot be decoded is shown as a \xHH escape, and that text is what the later
    // load has to resolve back to the real folder.
    QCOMPARE(model->index(0, 0).data().toString(), QString("Latin-bk-\\xFF\\xFE-caf\\xE9"));
    QCOMPARE(model->index(1, 0).data().toString().section('-', 0, 0), QString("March"));

    // Loaded through the name shown, its files read as any other backup's.
    view->setCurrentIndex(model->index(0, 0));
    QTest::mousePress(dialog.findChild<QPushButton*>("btnLoad"), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(dialog.selectedBackup);
    BackupManifest& chosen = *dialog.selectedBackup;
    chosen.loadMbdb();
    // The list works as a stack for a depth-first search of the manifest tree. It stops as soon as
    // Library/a.txt is found.
    QList<_ManifestNode*> pending{&chosen.root};
    const _ManifestNode* file = nullptr;
    while (!pending.isEmpty() && !file) {
        _ManifestNode* node = pending.takeLast();
        pending += node->children;
        if (node->record.path.toString() == "Library/a.txt")
            file = node;
    }
    QVERIFY(file);
    // The file is copied out through the loaded manifest, which shows the raw-named folder was
    // really opened, not just listed.
    chosen.decryptFile(file, m_dir.filePath("a.txt"));
    QFile copy(m_dir.filePath("a.txt"));
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), QByteArray("a file"));
    QVERIFY(driver.failures().isEmpty());

    // Removing the whole root, including the raw-named folder, leaves the format test an empty
    // default root.
    QCOMPARE(QProcess::execute("rm", {"-rf", root}), 0);
}

void TestLoadItunesBackupDlg::ios10FormatRefused_data()
{
    QTest::addColumn<QString>("password");
    QTest::newRow("plain") << QString();
    // The second row makes an encrypted backup, to show that no password is asked before the
    // refusal.
    QTest::newRow("encrypted") << QStringLiteral("Lena 2017");
}

void TestLoadItunesBackupDlg::ios10FormatRefused()
{
    QFETCH(QString, password);
    // The data tag is part of the folder name, so each row gets its own folder.
    const QString folder = defaultRoot() + "/ios10-" + QTest::currentDataTag();
    QCOMPARE(generateIos10Backup(folder, password), QString());
    QVERIFY(QFileInfo::exists(folder + "/Manifest.db"));
    const QString reason = "This iTunes Backup is in the format of iOS 10 and later (Manifest.db), which this program "
                           "does not read.";

    // In the default folder it is not passed over in silence; no password is asked (a password
    // dialog would be a box the driver has no answer for).
    ModalDriver driver;
    driver.answer(QMessageBox::Ok);
    LoadItunesBackupDlg dialog;
    QVERIFY(oneLoadErrorBox(driver, folder, reason));
    auto* view = dialog.findChild<QTreeView*>("listBackups");
    // The refused backup is not listed, and nothing else is left in the root.
    QCOMPARE(view->model()->rowCount(), 0);

    // Added by hand: the same reason.
    LoadItunesBackupDlg::setFolderChooser([&folder] { return folder; });
    driver.answer(QMessageBox::Ok);
    emit dialog.findChild<QLabel*>("lbAddOther")->linkActivated("#");
    QVERIFY(driver.waitAnswered());
    // The driver keeps every box it saw, so the first error box plus this one make two.
    QCOMPARE(driver.seen().size(), 2);
    QCOMPARE(driver.seen().last().icon, QMessageBox::Critical);
    QVERIFY(driver.seen().last().text.contains("load " + folder + " error. "));
    QVERIFY2(driver.seen().last().text.contains(reason), qPrintable(driver.seen().last().text));
    QCOMPARE(view->model()->rowCount(), 0);
    QVERIFY(driver.failures().isEmpty());
    QVERIFY(QDir(folder).removeRecursively());
}

QTEST_MAIN(TestLoadItunesBackupDlg)
#include "test_load_itunes_backup_dlg.moc"
