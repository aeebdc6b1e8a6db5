/*
 * Tests the guards that decide whether a device may be backed up and whether a backup folder may
 * be opened, plus the password dialog. ModalDriver answers and records each modal box the code
 * under test raises. Each test therefore queues answers first, calls the function, then checks
 * waitAnswered, failures and seen. initTestCase installs English text so message comparisons hold,
 * makes four simulated devices whose flags set iCloud backup, encryption and a session start
 * failure, and generates three dated backups, one encrypted with kPw. PasscodeDlg is driven
 * through its widgets' object names.
 */
#include "BackupChecks.h"
#include "BackupManifest.h"
#include "GeneratedBackup.h"
#include "ModalDriver.h"
#include "PasscodeDlg.h"
#include "SimulatedDevices.h"
#include "WorkerTestSupport.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace {
// The password the encrypted backup is generated with; the passcode tests enter it to succeed.
const char kPw[] = "right one";
}

class TestBackupChecks : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void settings_data();
    void settings();
    void guardRefusesEncryptedBackup();
    void secondOpenReopensTheFirst();
    void cancelledPasswordLeavesTreeUnread();
    void passcodeWrongThreeTimesThenRight();
    void passcodeEmptyAndCancel();
    void ios10BackupRefusedBeforePassword_data();
    void ios10BackupRefusedBeforePassword();

private:
    QTemporaryDir m_dir;
    SimulatedDevices* m_devices = nullptr;
};

void TestBackupChecks::initTestCase()
{
    QVERIFY(m_dir.isValid());
    workertest::installEnglish();
    m_devices = new SimulatedDevices(m_dir.filePath("devices"));
    QCOMPARE(m_devices->make("both", {"--seed", "1", "--cloud-backup", "true", "--will-encrypt", "true"}), QString());
    QCOMPARE(m_devices->make("enc", {"--seed", "2", "--will-encrypt", "true"}), QString());
    QCOMPARE(m_devices->make("none", {"--seed", "3"}), QString());
    // This device's session start fails, so the settings query fails; the table expects the check
    // to pass with no box.
    QCOMPARE(m_devices->make("nosession", {"--seed", "4", "--will-encrypt", "true", "--cloud-backup", "true",
                                           "--start-session-error", "0x80000005"}),
             QString());
    m_devices->start();
    // generateDatedBackup returns an empty string on success; the display name given here is
    // checked as a prefix later.
    QCOMPARE(generateDatedBackup(m_dir.filePath("plain"), "2013-01-01T10:00:00", "Plain"), QString());
    QCOMPARE(generateDatedBackup(m_dir.filePath("other"), "2013-02-01T10:00:00", "Other"), QString());
    QCOMPARE(generateDatedBackup(m_dir.filePath("encrypted"), "2013-03-01T10:00:00", "Locked", kPw), QString());
}

void TestBackupChecks::settings_data()
{
    QTest::addColumn<QString>("udid");
    QTest::addColumn<bool>("checkICloud");
    QTest::addColumn<bool>("checkEncryption");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("picture"); // the one box's picture, or empty for none
    // With both iCloud and encryption on, only one box appears, the iCloud one, and the check
    // fails.
    QTest::newRow("iCloud and encryption: only the iCloud box")
        << "both" << true << true << false << ":res/close_icloudbk.jpg";
    QTest::newRow("encryption not checked passes") << "enc" << true << false << true << "";
    QTest::newRow("encryption checked") << "enc" << true << true << false << ":res/close_itunesbkenc.jpg";
    QTest::newRow("nothing on") << "none" << true << true << true << "";
    QTest::newRow("query fails: passes") << "nosession" << true << true << true << "";
}

void TestBackupChecks::settings()
{
    QFETCH(QString, udid);
    QFETCH(bool, checkICloud);
    QFETCH(bool, checkEncryption);
    QFETCH(bool, result);
    QFETCH(QString, picture);
    _IOSDevice device = m_devices->device(udid);
    QVERIFY(device.device);
    ModalDriver driver;
    // An answer is queued only when a box is expected; a box with no queued answer shows up in
    // failures.
    if (!picture.isEmpty())
        driver.answer(QMessageBox::Ok);
    QCOMPARE(checkBackupSettings(device, checkICloud, checkEncryption), result);
    QVERIFY(driver.waitAnswered());
    QVERIFY(driver.failures().isEmpty());
    QCOMPARE(driver.seen().size(), picture.isEmpty() ? 0 : 1);
    if (!picture.isEmpty()) {
        // The box embeds its picture as an HTML img tag, and that resource path must exist among
        // the built-in resources.
        QVERIFY(driver.seen().first().text.contains("<img src=\"" + picture + "\"/>"));
        QVERIFY(QFile::exists(picture));
        QCOMPARE(driver.seen().first().icon, QMessageBox::Warning);
    }
}

void TestBackupChecks::guardRefusesEncryptedBackup()
{
    BackupManifest encrypted(m_dir.filePath("encrypted"));
    encrypted.loadManifestPlist();
    BackupManifest plain(m_dir.filePath("plain"));
    plain.loadManifestPlist();
    ModalDriver driver;
    driver.answer(QMessageBox::Ok);
    // refuseEncryptedBackup returns false and shows one warning for the encrypted backup, and
    // returns true with no box for the plain one.
    QVERIFY(!refuseEncryptedBackup(encrypted));
    QVERIFY(refuseEncryptedBackup(plain));
    QVERIFY(driver.waitAnswered());
    QVERIFY(driver.failures().isEmpty());
    QCOMPARE(driver.seen().size(), 1);
    QVERIFY(driver.seen().first().text.contains("Your iTunes backup is encrypted."));
}

void TestBackupChecks::secondOpenReopensTheFirst()
{
    _IOSDevice device;
    // The device starts with no backup; openBackup loads the plain folder and fills the file tree.
    QVERIFY(openBackup(device, m_dir.filePath("plain")));
    QVERIFY(!device.backup->root.children.isEmpty());
    // A second openBackup on the same device still succeeds but keeps the first folder, as the
    // path and display name below show.
    QVERIFY(openBackup(device, m_dir.filePath("other")));
    QCOMPARE(device.backup->dir.absolutePath(), m_dir.filePath("plain"));
    QVERIFY(device.backup->displayName.startsWith("Plain"));
}

void TestBackupChecks::cancelledPasswordLeavesTreeUnread()
{
    _IOSDevice device;
    ModalDriver driver;
    // Answers the password dialog by pressing Cancel; openBackup then returns false, leaving
    // device.backup set but with no children read.
    driver.answerWith([](QWidget* w) { QTest::mousePress(w->findChild<QPushButton*>("btnCancel"), Qt::LeftButton); });
    QVERIFY(!openBackup(device, m_dir.filePath("encrypted")));
    QVERIFY(driver.waitAnswered());
    QVERIFY(driver.failures().isEmpty());
    QVERIFY(device.backup);
    QVERIFY(device.backup->root.children.isEmpty());
}

void TestBackupChecks::passcodeWrongThreeTimesThenRight()
{
    BackupManifest backup(m_dir.filePath("encrypted"));
    backup.loadManifestPlist();
    PasscodeDlg dialog(&backup);
    dialog.show();
    auto* field = dialog.findChild<QLineEdit*>("txtPasscode");
    auto* ok = dialog.findChild<QPushButton*>("btnOK");
    QVERIFY(field && ok);
    QCOMPARE(field->echoMode(), QLineEdit::Password);
    ModalDriver driver;
    // Each wrong password shows one Invalid password box, clears the field and leaves the dialog
    // open, so one answer is queued per attempt.
    for (int i = 0; i < 3; ++i) {
        driver.answer(QMessageBox::Ok);
        field->setText(QString("wrong %1").arg(i));
        QTest::mousePress(ok, Qt::LeftButton); // acts on press, before any release
        QVERIFY(dialog.isVisible());
        QCOMPARE(field->text(), QString());
    }
    // The right password accepts and hides the dialog on the fourth press.
    field->setText(kPw);
    QTest::mousePress(ok, Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(!dialog.isVisible());
    QVERIFY(driver.waitAnswered());
    QVERIFY(driver.failures().isEmpty());
    QCOMPARE(driver.seen().size(), 3);
    for (const ModalDriver::Seen& seen : driver.seen())
        QCOMPARE(seen.text, QString("Invalid password."));
}

void TestBackupChecks::passcodeEmptyAndCancel()
{
    BackupManifest backup(m_dir.filePath("encrypted"));
    backup.loadManifestPlist();
    PasscodeDlg dialog(&backup);
    dialog.show();
    QCOMPARE(dialog.findChild<QLineEdit*>("txtPasscode")->placeholderText(), QString("Enter password"));
    ModalDriver driver;
    driver.answer(QMessageBox::Ok);
    // Pressing OK with an empty field shows Password is required. and keeps the dialog open.
    QTest::mousePress(dialog.findChild<QPushButton*>("btnOK"), Qt::LeftButton);
    QVERIFY(dialog.isVisible());
    QTest::mousePress(dialog.findChild<QPushButton*>("btnCancel"), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(driver.waitAnswered());
    QVERIFY(driver.failures().isEmpty());
    QCOMPARE(driver.seen().size(), 1);
    QCOMPARE(driver.seen().first().text, QString("Password is required."));
    // After Cancel, no class key holds a KEY entry.
    for (const BackupKeyBag::ClassKey& key : backup.keyBag.classKeys)
        QVERIFY(!key.contains("KEY"));
}

void TestBackupChecks::ios10BackupRefusedBeforePassword_data()
{
    QTest::addColumn<QString>("password");
    QTest::newRow("plain") << QString();
    QTest::newRow("encrypted") << QString(kPw);
}

void TestBackupChecks::ios10BackupRefusedBeforePassword()
{
    QFETCH(QString, password);
    // Each data row gets its own folder, named from its data tag.
    const QString folder = m_dir.filePath(QStringLiteral("ios10-") + QTest::currentDataTag());
    QCOMPARE(generateIos10Backup(folder, password), QString());
    _IOSDevice device;
    // No answer is queued: a password dialog would be a failure of the driver.
    ModalDriver driver;
    QString error;
    // openBackup is expected to throw std::runtime_error for the iOS 10 layout, and its text is
    // compared whole.
    try {
        openBackup(device, folder);
    } catch (const std::runtime_error& e) {
        error = QString::fromUtf8(e.what());
    }
    QCOMPARE(error, QString("This iTunes Backup is in the format of iOS 10 and later (Manifest.db), which this "
                            "program does not read. Only backups of iOS 9 and earlier can be opened."));
    QVERIFY(driver.waitAnswered());
    QVERIFY(driver.failures().isEmpty());
    QVERIFY(driver.seen().isEmpty());
    QVERIFY(device.backup);
    // Even for the encrypted row, isEncrypted stays false and no tree is read, because the refusal
    // comes before any password step.
    QVERIFY(!device.backup->info.isEncrypted);
    QVERIFY(device.backup->root.children.isEmpty());
}

QTEST_MAIN(TestBackupChecks)
#include "test_backup_checks.moc"
