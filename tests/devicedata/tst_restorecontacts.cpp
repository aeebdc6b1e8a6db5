// The contact sender against a simulated device: what reaches the device's records.plist (read
// by python3 plistlib) and what the cache keeps (read by the sqlite3 CLI) must always agree, after
// a success, a failure in any session or a cancel at any step. Batches of 10, remapped ids written
// back, merges, and the mended faults of one batch storing twice into one contact and of a cached
// contact the device does not know.

#include "../device/SimulatorFixture.h"
#include "CFType.h"
#include "ContactSyncIds.h"
#include "EntityType.h"
#include "IOSContactCombineRule.h"
#include "IOSDevice.h"
#include "IOSRestoreContactsThread.h"
#include "LocalContactsDb.h"
#include "RecordingProgressForm.h"
#include "ServiceTimeouts.h"
#include "Translator.h"

#include <QProcess>
#include <QTest>

namespace {

// The simulated device's id, used both to start the simulator and to find its folder and fault
// settings.
const QString kDevice = QStringLiteral("sendcontacts");
// The sync service's name, which prefixes the journal lines and names the wire-log files.
const QString kMobileSync = QStringLiteral("com.apple.mobilesync");

using Report = RecordingProgressForm::Report;

// Runs a helper program for up to 60 seconds and returns stdout followed by stderr, trimmed. Error
// output therefore shows up in the comparisons, and a timeout returns a text naming the program,
// which fails any check.
QString run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000))
        return QStringLiteral("%1 timed out").arg(program);
    return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError()).trimmed();
}

// With -batch, several statements print their results one per line; for example, two counts come
// back as "0\n0".
QString sqlite(const QString& file, const QString& sql)
{
    return run(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), file, sql});
}

// data1 is always set, and data2 only when a valid value is given; for example, row(phone, 2)
// gives a phone row with type 2.
pim::_Entity row(const QString& data1, const QVariant& data2 = QVariant())
{
    pim::_Entity entity;
    entity.values.insert(QStringLiteral("data1"), data1);
    if (data2.isValid())
        entity.values.insert(QStringLiteral("data2"), data2);
    return entity;
}

// The name row stores the full name "given family" in data1, the given name in data2 and the
// family name in data3. Each phone gets data2 = 2, and the e-mail, if there is one, gets data2 =
// 1.
pim::_Contact person(const QString& given, const QString& family, const QStringList& phones,
                     const QString& email = QString())
{
    pim::_Contact contact(0, QString(), given + QLatin1Char(' ') + family);
    pim::_Entity name = row(contact.fullName, given);
    name.values.insert(QStringLiteral("data3"), family);
    contact.entities[pim::ENTITY_NAME] << name;
    for (const QString& phone : phones)
        contact.entities[pim::ENTITY_PHONE] << row(phone, 2);
    if (!email.isEmpty())
        contact.entities[pim::ENTITY_EMAIL] << row(email, 1);
    return contact;
}

// 25 people of several scripts: every one with a phone, every other one with an e-mail.
QList<pim::_Contact> twentyFive()
{
    // Each name is split at its first space: the first word is the given name and the rest is the
    // family name, as in "Γιώργος Παππάς".
    const QStringList names{
        "Ingrid Berg",    "Tomás Ruiz",    "Aiko Tanaka",  "Olu Adeyemi", "Zoë Lindqvist",
        "Дмитрий Орлов",  "Mei Chen",      "Amara Okafor", "Lars Holm",   "Priya Nair",
        "Yusuf Demir",    "Élodie Martin", "Kenji Sato",   "Sofia Rossi", "李 小龙",
        "Nadia Haddad",   "Björn Ek",      "Chloé Dubois", "Ravi Patel",  "Hana Novak",
        "Γιώργος Παππάς", "Fatima Zahra",  "Sven Dahl",    "Lucía Gómez", "Ngozi Eze",
    };
    QList<pim::_Contact> contacts;
    for (int i = 0; i < names.size(); ++i) {
        const QString given = names.at(i).section(QLatin1Char(' '), 0, 0);
        const QString family = names.at(i).section(QLatin1Char(' '), 1);
        // Even indexes get an e-mail, 13 in all (0, 2, … 24). Together with the 25 phones this
        // makes the 38 data rows that newContactsGoInBatches() expects.
        const QString email = i % 2 ? QString() : QStringLiteral("person%1@example.org").arg(i);
        // Phones run from "+1 555 010 1000" for index 0 to "+1 555 010 1024" for index 24.
        contacts << person(given, family, {QStringLiteral("+1 555 010 %1").arg(1000 + i)}, email);
    }
    return contacts;
}

} // namespace

class TestRestoreContacts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The English translator makes the exact progress and result texts comparable.
        QVERIFY(m_translator.loadEnglish());
        QCoreApplication::installTranslator(&m_translator);
        QVERIFY(m_devices.start({kDevice}));
        m_device.uniqueDeviceId = kDevice;
        m_device.device = m_devices.device(kDevice);
        QVERIFY(m_device.device);
        // The cache database sits in the device's cache folder, and records.plist is where the
        // simulator stores the contacts it received.
        m_storePath = m_device.cacheDir().absoluteFilePath(QStringLiteral("contacts.db"));
        m_records = m_devices.folder(kDevice) + QStringLiteral("/sync/com.apple.Contacts/records.plist");
    }

    void init()
    {
        // Each test starts with no cancel hook, no faults, and no device records, cache or
        // journal, so counts never carry over between tests.
        IOSRestoreContactsThread::beforeCancelPoint = nullptr;
        QVERIFY(m_devices.setFaults(kDevice, {}));
        QFile::remove(m_records);
        QFile::remove(m_storePath);
        QFile::remove(journalPath());
    }

    // The static hook is cleared even when a test stops early, so it cannot fire in a later test.
    void cleanup() { IOSRestoreContactsThread::beforeCancelPoint = nullptr; }

    void remapKeys_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<qint64>("contactId");
        QTest::addColumn<qint64>("rowId");
        // Only a key that is a whole negative number gives a contact id, and the id is that number
        // without its sign.
        QTest::newRow("new contact") << "-17" << qint64(17) << qint64(0);
        QTest::newRow("known contact") << "17" << qint64(0) << qint64(0);
        QTest::newRow("contact key with more") << "-17a" << qint64(0) << qint64(0);
        // A row key is read from the pattern "type/contact/-row", which needs a non-empty contact
        // part. The pattern is found even inside a longer key ("x3/1/-4y" gives 4).
        QTest::newRow("new row") << "3/118/-42" << qint64(0) << qint64(42);
        QTest::newRow("row of a contact without id") << "3//-42" << qint64(0) << qint64(0);
        QTest::newRow("row pattern inside a longer key") << "x3/1/-4y" << qint64(0) << qint64(4);
        // A number that does not fit in 64 bits gives 0 instead of wrapping around.
        QTest::newRow("id beyond 64 bits") << "-99999999999999999999" << qint64(0) << qint64(0);
    }
    void remapKeys()
    {
        QFETCH(QString, key);
        QFETCH(qint64, contactId);
        QFETCH(qint64, rowId);
        QCOMPARE(contactsync::remappedContactId(key), contactId);
        QCOMPARE(contactsync::remappedRowId(key), rowId);
    }

    void remapValuesThatAreNotTextAreNoIds()
    {
        CFType remap = CFType::newDictionary();
        remap.setValue(CFType::fromString(QStringLiteral("-5")), CFType::fromString(QStringLiteral("77")));
        // A remap value that is a number or a dictionary is skipped, so only the text value "77"
        // reaches the callback.
        remap.setValue(CFType::fromString(QStringLiteral("-6")), CFType::fromInt(42));
        remap.setValue(CFType::fromString(QStringLiteral("3/7/-9")), CFType::newDictionary());
        QStringList seen;
        contactsync::forEachRemap(remap, [&](const QString& key, const QString& value) { seen << key + "=" + value; });
        QCOMPARE(seen, QStringList{QStringLiteral("-5=77")});
        // A null CFType calls the callback nothing at all; the list keeps its single entry.
        contactsync::forEachRemap(CFType(), [&](const QString&, const QString&) { seen << QString(); });
        QCOMPARE(seen.size(), 1);
    }

    // 25 new contacts as sessions of 10, 10 and 5, then the same 25 again: all merged, nothing sent.
    void newContactsGoInBatches()
    {
        RecordingProgressForm dialog;
        QVERIFY(send(dialog, twentyFive()));
        QCOMPARE(dialog.errorTexts(), QStringList());
        QCOMPARE(dialog.texts(Report::Succeed), QStringList{QStringLiteral("Successfully restored 25 Contacts.")});
        const QList<Report> progress = dialog.progress();
        // One report at 0% before sending, then one per contact: 1 + 25.
        QCOMPARE(progress.size(), 26);
        QCOMPARE(progress.first().status, QStringLiteral("Restoring Contacts to Device. Please wait..."));
        QCOMPARE(progress.first().percent, 0);
        for (int k = 1; k <= 25; ++k) {
            QCOMPARE(progress.at(k).text, QStringLiteral("Contacts: %1/25").arg(k));
            // The percent is k*100/25 in integer division; for example, k = 1 gives 4 and k = 13
            // gives 52.
            QCOMPARE(progress.at(k).percent, k * 100 / 25);
        }
        // Each session: the contact records, then their rows keyed by the new contact ids.
        QCOMPARE(journal(QStringLiteral("changes: ")),
                 QStringList({"10 added, 0 replaced, 0 deleted", "15 added, 0 replaced, 0 deleted",
                              "10 added, 0 replaced, 0 deleted", "15 added, 0 replaced, 0 deleted",
                              "5 added, 0 replaced, 0 deleted", "8 added, 0 replaced, 0 deleted"}));
        QCOMPARE(journal(QStringLiteral("committed ")).size(), 3);
        const QStringList device = deviceSummary();
        // 25 contact records plus 38 phone and e-mail rows.
        QCOMPARE(device.size(), 25 + 38);
        QCOMPARE(cacheSummary(), device);
        // After the remap, no contact keeps an empty or negative source id, and every phone or
        // e-mail row has a source id of the form "t/contact/row".
        QCOMPARE(
            sqlite(m_storePath, QStringLiteral("select count(*) from contact where src_id = '' or src_id like '-%';"
                                               "select count(*) from data where type in (3, 4) and src_id not "
                                               "like '_/%/%';")),
            QStringLiteral("0\n0"));

        RecordingProgressForm again;
        QVERIFY(send(again, twentyFive()));
        QCOMPARE(again.texts(Report::Succeed),
                 QStringList{QStringLiteral("Successfully restored 0 Contacts with 25 merged.")});
        // The journal still holds only the six change lines of the first run: fully merged
        // contacts open no session.
        QCOMPARE(journal(QStringLiteral("changes: ")).size(), 6);
        QCOMPARE(journal(QStringLiteral("committed ")).size(), 3);
        QCOMPARE(cacheSummary(), device);
        QCOMPARE(deviceSummary(), device);
    }

    void anEmptyListSendsNothing()
    {
        RecordingProgressForm dialog;
        QVERIFY(send(dialog, {}));
        QCOMPARE(dialog.texts(Report::Succeed), QStringList{QStringLiteral("Successfully restored 0 Contacts.")});
        // An empty list may create no journal at all, or one without change lines.
        QVERIFY(!QFile::exists(journalPath()) || journal(QStringLiteral("changes: ")).isEmpty());
    }

    // A new phone of a contact the device knows: one data-row request, no contact record.
    void aChangedPhoneSendsOneRow()
    {
        RecordingProgressForm first;
        QVERIFY(send(first, twentyFive().mid(0, 3)));
        // The first run's journal lines are removed, so the checks below see only the second send.
        QFile::remove(journalPath());
        // Recording the wire lets sentRequests() read the exact change request afterwards.
        QVERIFY(setSyncFaults(QString(), true));
        // Aiko Tanaka already exists on the device from the first three contacts; only the new
        // phone is unknown.
        pim::_Contact changed = person(QStringLiteral("Aiko"), QStringLiteral("Tanaka"), {"+81 90 9999 0000"});
        RecordingProgressForm dialog;
        QVERIFY(send(dialog, {changed}));
        QCOMPARE(dialog.texts(Report::Succeed),
                 QStringList{QStringLiteral("Successfully restored 0 Contacts with 1 merged.")});
        QCOMPARE(journal(QStringLiteral("changes: ")), QStringList{"1 added, 0 replaced, 0 deleted"});
        const QString aiko = sqlite(m_storePath, QStringLiteral("select src_id from contact where full_name = "
                                                                "'Aiko Tanaka';"));
        const QString rowId =
            sqlite(m_storePath, QStringLiteral("select _id from data where data1 = '+81 90 9999 0000';"));
        // The row is sent under the negated cache row id, and its contact list holds Aiko's device
        // id, so no contact record is sent with it.
        QCOMPARE(sentRequests(), QStringList{QStringLiteral("3/%1/-%2|contact=%1").arg(aiko, rowId)});
        const QStringList device = deviceSummary();
        QCOMPARE(cacheSummary(), device);
        // The new phone is on the device exactly once, attached to Aiko's id.
        QCOMPARE(device.filter(QStringLiteral("|%1|+81 90 9999 0000").arg(aiko)).size(), 1);
    }

    // Two contacts of one name in one batch: both phones reach the device on the one contact.
    void oneNameTwiceInABatchSendsBothPhones()
    {
        const QList<pim::_Contact> two{person(QStringLiteral("Mei"), QStringLiteral("Chen"), {"+86 10 5555 0001"}),
                                       person(QStringLiteral("Mei"), QStringLiteral("Chen"), {"+86 10 5555 0002"})};
        RecordingProgressForm dialog;
        QVERIFY(send(dialog, two));
        // The second entry of the same name is merged into the first, giving one contact and two
        // phones.
        QCOMPARE(dialog.texts(Report::Succeed),
                 QStringList{QStringLiteral("Successfully restored 1 Contacts with 1 merged.")});
        const QStringList device = deviceSummary();
        QCOMPARE(device.size(), 3);
        // On a fresh device the first contact gets id 1, and the "C|" line sorts before the "I|"
        // lines.
        QCOMPARE(device.first(), QStringLiteral("C|1|Mei Chen"));
        QCOMPARE(device.filter(QStringLiteral("|1|+86 10 5555 0001")).size(), 1);
        QCOMPARE(device.filter(QStringLiteral("|1|+86 10 5555 0002")).size(), 1);
        QCOMPARE(cacheSummary(), device);
    }

    // A cached contact the device never got: its record goes with the new row, and both ids stick.
    void aCachedContactWithoutDeviceIdGetsItsRecord()
    {
        {
            LocalContactsDb store(m_storePath, rule());
            store.open();
            pim::_Contact lone = person(QStringLiteral("Lars"), QStringLiteral("Holm"), {});
            // The contact is cached with the empty source id person() gives, so the device has
            // never received it.
            store.insertContact(lone);
            pim::_Entity name = lone.entities[pim::ENTITY_NAME].first();
            store.insertDataRow(lone.id, pim::ENTITY_NAME, name);
            store.close();
        }
        RecordingProgressForm dialog;
        QVERIFY(send(dialog, {person(QStringLiteral("Lars"), QStringLiteral("Holm"), {}, "lars@example.org")}));
        QCOMPARE(dialog.errorTexts(), QStringList());
        const QStringList device = deviceSummary();
        // The device holds the contact under id 1 and the e-mail row keyed by type 4 and that
        // contact.
        QCOMPARE(device, QStringList({"C|1|Lars Holm", "I|4/1/2|1|lars@example.org"}));
        QCOMPARE(cacheSummary(), device);
    }

    // A failure in one session: the earlier batches stay on both sides, the failing one on
    // neither; with the failure in the first session both files are exactly as they were.
    void failuresKeepEarlierBatches_data()
    {
        QTest::addColumn<int>("session");
        QTest::addColumn<QString>("faults");
        QTest::addColumn<QString>("error");
        // A reply of this fault answers the remap step with a bogus message, which makes the
        // sender report an invalid feedback.
        const QString remap = QStringLiteral("<key>WrongName</key><dict><key>remap</key><string>SDMessageBogus</string>"
                                             "</dict>");
        for (int session : {1, 2}) {
            const QByteArray s = QByteArray::number(session);
            QTest::newRow("refused start, session " + s)
                << session
                << "<key>WrongName</key><dict><key>start</key><string>SDMessageRefuseToSyncDataClassWithComputer"
                   "</string></dict>"
                << "invalid feedback after send SDMessageSyncDataClassWithDevice.";
            QTest::newRow("no remap, session " + s)
                << session << remap << "invalid feedback after send SDMessageProcessChanges.";
            QTest::newRow("closed at the remap, session " + s)
                << session << "<key>Close</key><dict><key>remap</key><true/></dict>"
                << "";
            QTest::newRow("stalled at the remap, session " + s)
                << session << "<key>Silent</key><dict><key>remap</key><true/></dict>"
                << "";
            QTest::newRow("device disk full, session " + s) << session << "<key>DiskFull</key><true/>"
                                                            << "";
        }
    }
    void failuresKeepEarlierBatches()
    {
        QFETCH(int, session);
        QFETCH(QString, faults);
        QFETCH(QString, error);
        RecordingProgressForm first;
        // Two contacts are already on both sides, so a later failure can be checked against them.
        QVERIFY(send(first, twentyFive().mid(0, 2)));
        const QStringList before = deviceSummary();
        const QString deviceBefore = sha1(m_records);
        const QString cacheBefore = cacheDump();

        // Sessions count from the new faults: the run's first batch is session 1.
        QVERIFY(setSyncFaults(QStringLiteral("<key>Session</key><integer>%1</integer>").arg(session) + faults));
        // Short waits let the "Silent" rows fail within seconds instead of waiting out the normal
        // timeouts.
        const ScopedServiceTimeoutsForTest shortWaits(1500, 1500);
        RecordingProgressForm dialog;
        // Indexes 2–13 make a batch of 10 (indexes 2–11) and a batch of 2 (indexes 12–13).
        QVERIFY(!send(dialog, twentyFive().mid(2, 12)));
        QCOMPARE(dialog.texts(Report::Succeed), QStringList());
        QCOMPARE(dialog.errorTexts().size(), 1);
        QVERIFY(!dialog.errorTexts().first().isEmpty());
        QVERIFY2(dialog.errorTexts().first().contains(error), qPrintable(dialog.errorTexts().first()));

        const QStringList device = deviceSummary();
        QCOMPARE(cacheSummary(), device);
        // A failure in the first session must leave both files byte for byte as they were, not
        // just equal in summary.
        if (session == 1) {
            QCOMPARE(sha1(m_records), deviceBefore);
            QCOMPARE(cacheDump(), cacheBefore);
        } else {
            // In the second-session case, the first batch stays: the 2 earlier contacts plus 10
            // more. Kenji Sato (index 12) was in the failing batch, and Élodie Martin (index 11)
            // was not.
            QCOMPARE(device.filter(QRegularExpression("^C\\|")).size(), 2 + 10);
            for (const QString& line : before)
                QVERIFY(device.contains(line));
            QVERIFY(device.filter(QStringLiteral("Kenji Sato")).isEmpty());
            QVERIFY(!device.filter(QStringLiteral("Élodie Martin")).isEmpty());
        }
    }

    // A cancel before any step of either batch: the batches done stay, the one under way is gone
    // from both sides, and nothing is reported.
    void cancelAtEveryStep_data()
    {
        QTest::addColumn<int>("point");
        // 15 contacts make two batches, with four cancel points each, so 8 points cover every
        // step.
        for (int point = 1; point <= 8; ++point)
            QTest::newRow(qPrintable(QStringLiteral("cancel point %1").arg(point))) << point;
    }
    void cancelAtEveryStep()
    {
        QFETCH(int, point);
        RecordingProgressForm dialog;
        ProgressForm* form = &dialog;
        IOSRestoreContactsThread::beforeCancelPoint = [point, form](int k) {
            if (k == point) { // as the Cancel button does
                // The flag is set at once and cancel() is queued, the same two effects a press of
                // Cancel has.
                form->canceled = true;
                QMetaObject::invokeMethod(form, "cancel", Qt::QueuedConnection);
            }
        };
        QVERIFY(!send(dialog, twentyFive().mid(0, 15)));
        // A cancelled run reports neither success nor error.
        QCOMPARE(dialog.finals().size(), 0);
        // Four cancel points a batch: the session start, the two requests and the finish.
        const int contacts = point <= 4 ? 0 : 10;
        const QStringList device = deviceSummary();
        QCOMPARE(device.filter(QRegularExpression("^C\\|")).size(), contacts);
        QCOMPARE(cacheSummary(), device);
        // The cache must hold exactly the contacts the device kept.
        QCOMPARE(sqlite(m_storePath, QStringLiteral("select count(*) from contact;")), QString::number(contacts));
    }

    // The cache cannot grow (as on a full disk): the batch fails in the store, nothing is sent.
    void fullCacheDiskChangesNothing()
    {
        RecordingProgressForm first;
        QVERIFY(send(first, twentyFive().mid(0, 2)));
        const QString deviceBefore = sha1(m_records);
        const QString cacheBefore = cacheDump();
        // The test opens its own connection and passes it to send(), because max_page_count
        // applies only to the connection that set it.
        LocalContactsDb store(m_storePath, rule());
        store.open();
        QString error;
        // A limit of one page means any write that grows the file fails, as on a full disk.
        QCOMPARE(store.db.exec(QStringLiteral("PRAGMA max_page_count = 1;"), error), 0);
        QList<pim::_Contact> big = twentyFive().mid(2, 5);
        for (pim::_Contact& contact : big)
            contact.entities[pim::ENTITY_NOTE] << row(QString(8000, QLatin1Char('n')));
        RecordingProgressForm dialog;
        QVERIFY(!send(dialog, big, &store));
        store.close();
        QCOMPARE(dialog.errorTexts().size(), 1);
        // The SQLite error for a full database contains "full".
        QVERIFY2(dialog.errorTexts().first().contains(QStringLiteral("full")), qPrintable(dialog.errorTexts().first()));
        QCOMPARE(sha1(m_records), deviceBefore);
        QCOMPARE(cacheDump(), cacheBefore);
    }

    void aVirtualDeviceGetsAClearError()
    {
        // The device is given only an id and no device handle, so the sender cannot reach a
        // device.
        _IOSDevice virtualDevice;
        virtualDevice.uniqueDeviceId = kDevice;
        RecordingProgressForm dialog;
        LocalContactsDb store(m_storePath, rule());
        IOSRestoreContactsThread worker(&virtualDevice, &store, twentyFive().mid(0, 1), &dialog);
        QVERIFY(!runRecorded(dialog, worker));
        store.close();
        QCOMPARE(dialog.errorTexts().size(), 1);
        QVERIFY(!dialog.errorTexts().first().isEmpty());
        // Nothing is cached for a device that was never reached.
        QCOMPARE(sqlite(m_storePath, QStringLiteral("select count(*) from contact;")), QStringLiteral("0"));
    }

private:
    static QSharedPointer<AbsContactCombineRule> rule()
    {
        return QSharedPointer<AbsContactCombineRule>(new IOSContactCombineRule);
    }

    bool send(RecordingProgressForm& dialog, const QList<pim::_Contact>& contacts, LocalContactsDb* store = nullptr)
    {
        // A store is always created here; it is used only when the caller passes none. A store
        // passed in is closed by the caller.
        LocalContactsDb own(m_storePath, rule());
        IOSRestoreContactsThread worker(&m_device, store ? store : &own, contacts, &dialog);
        const bool done = runRecorded(dialog, worker);
        own.close();
        return done;
    }

    // The fault text is wrapped for the mobilesync service. recordWire also makes the simulator
    // log each message under "wire" for sentRequests().
    bool setSyncFaults(const QString& inner, bool recordWire = false)
    {
        return m_devices.setFaults(kDevice, SimulatorFixture::serviceFaults(kMobileSync, inner, recordWire));
    }

    QString journalPath() const { return m_devices.folder(kDevice) + QStringLiteral("/journal.log"); }

    // The mobilesync journal lines holding `part`, from it on.
    QStringList journal(const QString& part) const
    {
        QFile file(journalPath());
        if (!file.open(QIODevice::ReadOnly))
            return {QStringLiteral("no journal")};
        QStringList lines;
        for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n')))
            if (line.startsWith(QLatin1String("com.apple.mobilesync: ")) && line.contains(part))
                lines << line.mid(line.indexOf(part) + (part.endsWith(QLatin1Char(' ')) ? part.size() : 0));
        return lines;
    }

    QString sha1(const QString& file) const
    {
        // A missing file gives "absent", so a file that was missing both before and after compares
        // equal.
        return QFile::exists(file) ? run(QStringLiteral("sha1sum"), {file}).section(QLatin1Char(' '), 0, 0)
                                   : QStringLiteral("absent");
    }

    // The full SQL dump, so any change to the cache's rows or schema shows.
    QString cacheDump() const { return sqlite(m_storePath, QStringLiteral(".dump")); }

    // The device's records as "C|id|first last" and "I|id|contact ids|value", sorted (plistlib).
    QStringList deviceSummary() const
    {
        // A device that never received records gives an empty list, the same as an empty cache.
        if (!QFile::exists(m_records))
            return {};
        const QString script =
            QStringLiteral("import plistlib,sys\n"
                           "out=[]\n"
                           "for k,r in plistlib.load(open(sys.argv[1],'rb')).items():\n"
                           "  e=r['com.apple.syncservices.RecordEntityName']\n"
                           "  if e=='com.apple.contacts.Contact': out.append('C|%s|%s %s'%(k,r.get('first name',''),"
                           "r.get('last name','')))\n"
                           "  else: out.append('I|%s|%s|%s'%(k,','.join(r['contact']),r.get('value','')))\n"
                           "print('\\n'.join(sorted(out)))\n");
        // The Python script sorts by code point. The device keys are the ids, and the contact
        // lines join the first and last name the way full_name does in the cache.
        const QString out = run(testenv::python(), {QStringLiteral("-c"), script, m_records});
        return out.isEmpty() ? QStringList() : out.split(QLatin1Char('\n'));
    }

    // The same of the cache's phones and e-mails (sqlite3), sorted the same way.
    QStringList cacheSummary() const
    {
        // Only phone and e-mail rows (types 3 and 4) are listed, the same rows the device summary
        // shows.
        const QString out = sqlite(
            m_storePath, QStringLiteral("select 'C|' || src_id || '|' || full_name from contact union all "
                                        "select 'I|' || d.src_id || '|' || c.src_id || '|' || d.data1 from data d "
                                        "join contact c on c._id = d.contact_id where d.type in (3, 4);"));
        QStringList lines = out.isEmpty() ? QStringList() : out.split(QLatin1Char('\n'));
        // Sorting by UTF-8 bytes gives the same order as Python's code-point sort, so names in
        // other scripts line up in both lists.
        std::sort(lines.begin(), lines.end(),
                  [](const QString& a, const QString& b) { return a.toUtf8() < b.toUtf8(); });
        return lines;
    }

    // The change requests of the wire log as "id|contact=ids", one per record (plistlib).
    QStringList sentRequests() const
    {
        // The wire files are ordered by the two numbers before the final "-in.xml" part. Only
        // SDMessageProcessChanges messages are read, and each record becomes "key|contact=ids", or
        // just the key if it has no contact list.
        const QString script = QStringLiteral(
            "import glob,plistlib,sys\n"
            "out=[]\n"
            "def order(f):\n"
            "  p=f.split('-')\n"
            "  return (int(p[-3]),int(p[-2]))\n"
            "for f in sorted(glob.glob(sys.argv[1]+'/com.apple.mobilesync-*-in.xml'),key=order):\n"
            "  m=plistlib.load(open(f,'rb'))\n"
            "  if m[0]!='SDMessageProcessChanges': continue\n"
            "  for k,r in m[2].items():\n"
            "    out.append('%s|contact=%s'%(k,','.join(r['contact'])) if isinstance(r,dict) and 'contact' in r "
            "else k)\n"
            "print('\\n'.join(out))\n");
        const QString out = run(testenv::python(), {QStringLiteral("-c"), script, m_devices.folder(kDevice) + "/wire"});
        return out.isEmpty() ? QStringList() : out.split(QLatin1Char('\n'));
    }

    Translator m_translator;
    // The simulator runs for the whole test run; each test resets its faults and files in init().
    SimulatorFixture m_devices;
    // Holds the device id and handle that send() passes to the sender, and gives the cache folder.
    _IOSDevice m_device;
    QString m_storePath;
    QString m_records;
};

QTEST_MAIN(TestRestoreContacts)
#include "tst_restorecontacts.moc"
