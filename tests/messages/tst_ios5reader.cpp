// The iOS 5 reader on the generated iOS 5 sms.db (with and without the madrid tables): chats,
// members and groups, message fields and links, iMessage attachments, MMS parts and their files,
// the copies made for later parts, confinement, re-reading and bad files.

#include "IOS5MessageDb.h"
#include "MessageTestUtil.h"
#include "MsgHelpers.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The character that, in the expected texts, stands where an attachment sits inside a message's
// text, as mmsParts checks for message 35 and its copies.
const QChar kObj(0xFFFC);

// Appends args after the folder. On a timeout or a non-zero exit, it prints the script's standard
// error and returns false so the QVERIFY that calls it fails.
bool generate5(const QString& folder, const QStringList& args = {})
{
    QProcess process;
    process.start(testenv::python(),
                  QStringList{testenv::sourceDir() + QStringLiteral("/tools/sampledata/sms5db.py"), folder} + args);
    if (!process.waitForFinished(120000) || process.exitCode() != 0) {
        qWarning() << process.readAllStandardError();
        return false;
    }
    return true;
}

// QDir::System also lists special files and broken links, so the confinement check in mmsParts
// sees anything the reader wrote, not just regular files.
QStringList filesBelow(const QString& root)
{
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(QDir(root).relativeFilePath(it.next()));
    files.sort();
    return files;
}

} // namespace

class TestIOS5Reader : public QObject
{
    Q_OBJECT

private slots:
    // Calls chats() on its own, without reading messages, and checks the group, single, empty and
    // duplicate-member chats together with the handles they create.
    void smsChats()
    {
        QTemporaryDir dir;
        QVERIFY(generate5(dir.path()));
        IOS5MessageDb db(QDir(dir.path()), QStringLiteral("310"));
        MsgStorePtr store = newMsgStore();
        db.chats(store);

        QVERIFY(!store->chats.contains(5)); // newest_message names no row
        const _MsgChat* group = store->chats.value(1);
        QVERIFY(group);
        // _last takes the newest message's date, 321692800 for the group.
        QCOMPARE(group->_last, 321692800);
        // The group's identifier comes from groupChatIdentifier, and its guid, room name and
        // account_id are built from that identifier. Style 43 marks a group here, against 45 for
        // the one-to-one chat below.
        const QString ident = groupChatIdentifier(QStringLiteral("SMS;-;+15550100"));
        QCOMPARE(group->chat_identifier, ident);
        QCOMPARE(group->guid, QStringLiteral("SMS;+;") + ident);
        QCOMPARE(group->room_name, ident);
        QCOMPARE(group->style, 43);
        QCOMPARE(group->account_id, md5Guid(group->guid.toUtf8()));
        QCOMPARE(group->chatHandles.size(), 3);

        const _MsgChat* single = store->chats.value(2);
        QCOMPARE(single->chat_identifier, QStringLiteral("+15550100"));
        QCOMPARE(single->guid, QStringLiteral("SMS;-;+15550100"));
        QCOMPARE(single->style, 45);

        // A chat with no members gets the identifier "unknown" and the guid shown.
        const _MsgChat* empty = store->chats.value(3);
        QCOMPARE(empty->chat_identifier, QStringLiteral("unknown"));
        QCOMPARE(empty->guid, QStringLiteral("SMS;-;-5"));

        // Two rows, one address: two handle records, one member.
        const _MsgChat* twice = store->chats.value(4);
        QCOMPARE(twice->chatHandles.size(), 1);
        QVERIFY(store->handles.contains(5) && store->handles.contains(6));
        QCOMPARE(store->handles.value(6)->id, QStringLiteral("+15550103"));
        QVERIFY(!store->handles.contains(9)); // member of a group the store lacks
    }

    // iMessage chats are expected under negative rowids, next to the positive ones of the SMS
    // chats. One participant gives style 45 and two give 43. Participants that cannot be read give
    // no members but still a chat, with style 45.
    void imessageChats_data()
    {
        QTest::addColumn<qint64>("chat");
        QTest::addColumn<QString>("guid");
        QTest::addColumn<int>("members");
        QTest::addColumn<int>("style");
        QTest::addColumn<int>("last");
        QTest::newRow("xml plist, one participant")
            << qint64(-1) << "iMessage;-;ann@example.com" << 1 << 45 << 321693200;
        QTest::newRow("binary plist, two participants")
            << qint64(-2) << "iMessage;+;chat123456" << 2 << 43 << 321692950;
        QTest::newRow("unreadable participants") << qint64(-3) << "iMessage;-;+15550105" << 0 << 45 << 321693000;
    }
    void imessageChats()
    {
        QFETCH(qint64, chat);
        QFETCH(QString, guid);
        QFETCH(int, members);
        QFETCH(int, style);
        QFETCH(int, last);
        QTemporaryDir dir;
        QVERIFY(generate5(dir.path()));
        IOS5MessageDb db(QDir(dir.path()), QStringLiteral("310"));
        MsgStorePtr store = newMsgStore();
        db.chats(store);
        const _MsgChat* c = store->chats.value(chat);
        QVERIFY(c);
        QCOMPARE(c->guid, guid);
        QCOMPARE(c->chatHandles.size(), members);
        QCOMPARE(c->style, style);
        QCOMPARE(c->service_name, QStringLiteral("iMessage"));
        QCOMPARE(c->_last, last);
        // Every member handle of an iMessage chat is expected to have a negative rowid and the
        // iMessage service.
        for (const _MsgHandle* h : c->chatHandles) {
            QVERIFY(h->rowid < 0);
            QCOMPARE(h->service, QStringLiteral("iMessage"));
        }
    }

    void messageFieldsAndLinks()
    {
        QTemporaryDir dir;
        QVERIFY(generate5(dir.path()));
        IOS5MessageDb db(QDir(dir.path()), QStringLiteral("310"));
        // messageCount reports 13 rows before any message has been read.
        QCOMPARE(db.messageCount(), qint64(13));
        MsgStorePtr store = newMsgStore();
        db.messages(store, 0);

        const _MsgMessage* fromMe = store->messages.value(1);
        QCOMPARE(fromMe->date, 321692800);
        QCOMPARE(fromMe->date_read, 321692800);
        QCOMPARE(fromMe->is_from_me, 1);
        // A message the device sent in a group has no sender handle.
        QCOMPARE(fromMe->msgHandle, nullptr); // group, from the device
        QCOMPARE(fromMe->service, QStringLiteral("SMS"));
        QCOMPARE(fromMe->account, QStringLiteral("e:"));
        // SMS rows get a generated 36-character guid, and it is this guid that twiceAddsNothing
        // sees change between reads.
        QCOMPARE(fromMe->guid.size(), 36);
        QCOMPARE(store->messages.value(2)->is_from_me, 0); // flags 2
        QCOMPARE(store->messages.value(2)->msgHandle, store->handles.value(2));
        QCOMPARE(store->messages.value(3)->msgHandle, nullptr); // no matching member
        QCOMPARE(store->messages.value(4)->msgHandle, store->handles.value(4));
        // The group chat holds three messages: rows 1 to 3.
        QCOMPARE(store->chats.value(1)->chatMessages.size(), 3);

        const _MsgMessage* im = store->messages.value(20);
        QCOMPARE(im->date, 321692800);
        QCOMPARE(im->is_from_me, 0);
        QCOMPARE(im->service, QStringLiteral("iMessage"));
        // iMessage rows keep their source guid, for example "G-20", and link to the negative-rowid
        // chat.
        QCOMPARE(im->guid, QStringLiteral("G-20"));
        QCOMPARE(im->msgChat, store->chats.value(-1));
        QCOMPARE(store->messages.value(22)->is_from_me, 1);
        QCOMPARE(store->messages.value(22)->msgHandle, nullptr);
        QCOMPARE(store->messages.value(21)->msgHandle->id, QStringLiteral("bob@example.com"));
        // +15550105 is both an SMS group and an iMessage chat: the iMessage row takes the latter.
        QCOMPARE(store->messages.value(23)->msgChat, store->chats.value(-3));

        // Reading again adds nothing.
        const int count = store->messages.size();
        db.messages(store, 0);
        QCOMPARE(store->messages.size(), count);
    }

    void imessageAttachments()
    {
        QTemporaryDir dir;
        QVERIFY(generate5(dir.path()));
        IOS5MessageDb db(QDir(dir.path()), QStringLiteral("310"));
        MsgStorePtr store = newMsgStore();
        db.messages(store, 0);

        const _MsgMessage* one = store->messages.value(20);
        QCOMPARE(one->msgAttachments.size(), 1);
        // With no body of its own, message 20 gets one built by makeAttributedBody from its
        // attachment's guid, 308 bytes long.
        QCOMPARE(one->attributedBody, makeAttributedBody(QStringLiteral("AAAAAAAA-1111-2222-3333-444444444444")));
        QCOMPARE(one->attributedBody.size(), 308);
        const _MsgAttachment* a = store->attachments.value(-1);
        // The recorded filename keeps "a:b.jpg", while the local path names the file ab.jpg below
        // file-relay.
        QCOMPARE(a->filename, QStringLiteral("~/Library/SMS/Attachments/ab/01/X/a:b.jpg"));
        QCOMPARE(a->localPath,
                 QDir(dir.path())
                     .absoluteFilePath(QStringLiteral("file-relay/var/mobile/Library/SMS/Attachments/ab/01/X/ab.jpg")));
        QCOMPARE(a->is_outgoing, 0);

        const _MsgMessage* two = store->messages.value(21);
        QCOMPARE(two->msgAttachments.size(), 2); // the unknown GUID is ignored
        // Message 21 keeps the body stored with it instead of a built one.
        QCOMPARE(two->attributedBody, QByteArray("OWNBODY"));
        QVERIFY(store->messages.value(24)->msgAttachments.isEmpty());
        QVERIFY(store->messages.value(24)->attributedBody.isEmpty());
        // A "../" filename keeps its record but gets no local path.
        QVERIFY(store->attachments.value(-4)->localPath.isEmpty());
    }

    // Generated with --no-madrid, there are no iMessage tables. Only positive-rowid chats may
    // exist, and message 20 is read with no attachments and no body.
    void withoutMadridTables()
    {
        QTemporaryDir dir;
        QVERIFY(generate5(dir.path(), {QStringLiteral("--no-madrid")}));
        IOS5MessageDb db(QDir(dir.path()), QStringLiteral("310"));
        MsgStorePtr store = newMsgStore();
        db.messages(store, 0);
        QVERIFY(store->chats.contains(1));
        for (const _MsgChat* c : std::as_const(store->chats))
            QVERIFY(c->rowid > 0);
        QVERIFY(store->messages.value(20)->msgAttachments.isEmpty());
        QVERIFY(store->messages.value(20)->attributedBody.isEmpty());
    }

    // Reads message 35, whose parts are split as follows. Part 11 (smil) is dropped, part 12
    // becomes the message's own attachment, and image parts 13 and 15 go to separate copy
    // messages.
    void mmsParts()
    {
        QTemporaryDir dir;
        QVERIFY(generate5(dir.path()));
        IOS5MessageDb db(QDir(dir.path()), QStringLiteral("310"));
        MsgStorePtr store = newMsgStore();
        db.messages(store, 0);

        const _MsgMessage* m = store->messages.value(35);
        // Parts in row order: the second text part comes after the first image.
        QCOMPARE(m->text, QStringLiteral("caption") + kObj + QStringLiteral("\nmore"));
        QCOMPARE(m->msgAttachments.size(), 1);
        const _MsgAttachment* first = store->attachments.value(12);
        QVERIFY(first);
        QVERIFY(!store->attachments.contains(11)); // application/smil
        QCOMPARE(m->msgAttachments.value(first->guid), first);
        QCOMPARE(first->uti, QStringLiteral("public.jpeg"));
        QCOMPARE(first->transfer_name, QStringLiteral("IMG_1.JPG"));
        const QString relay = QDir(dir.path()).absoluteFilePath(QStringLiteral("file-relay"));
        const QString partFile = relay + QStringLiteral("/var/mobile/Library/SMS/Parts/2c/03/35-2.JPG");
        // The part's data is written to this file below file-relay, and its SHA-1 must match the
        // bytes "JPEGDATA-ONE".
        QCOMPARE(first->localPath, partFile);
        QCOMPARE(msgtest::sha1sum(partFile),
                 QCryptographicHash::hash("JPEGDATA-ONE", QCryptographicHash::Sha1).toHex());

        // The second and third image parts go to copies, which stay in their conversation.
        const _MsgChat* chat = store->chats.value(300);
        for (const qint64 part : {13, 15}) {
            // A copy's rowid is -1647483648 minus the part number. For example, part 13 gives
            // -1647483661 and part 15 gives -1647483663.
            const _MsgMessage* copy = store->messages.value(-1647483648LL - part);
            QVERIFY(copy);
            QCOMPARE(copy->text, QString(kObj));
            QCOMPARE(copy->msgAttachments.size(), 1);
            QCOMPARE(copy->src_rowid, qint64(35));
            // Each copy is keyed in the chat by its rowid as a string, and its src_rowid points
            // back to message 35.
            QCOMPARE(chat->chatMessages.value(QString::number(copy->rowid)), copy);
        }
        // Three messages in chat 300: message 35 itself and its two copies.
        QCOMPARE(chat->chatMessages.size(), 3);
        // The "../" content_loc only names the suffix; every file stays below file-relay.
        const QStringList written = filesBelow(dir.path());
        for (const QString& f : written)
            QVERIFY2(f.startsWith(QLatin1String("file-relay/")), qPrintable(f));
        QVERIFY(written.contains(QStringLiteral("file-relay/var/mobile/Library/SMS/Parts/2c/03/35-5.png")));
    }

    void partGuidsDependOnData()
    {
        // Equal part numbers on two devices give one path R; different data must not share a guid.
        QTemporaryDir one;
        QTemporaryDir two;
        QVERIFY(generate5(one.path()));
        QVERIFY(generate5(two.path()));
        // After the update, piece 12 differs between the two folders while piece 13 stays
        // identical. The test treats empty output from sqlite3 as the update having run.
        QVERIFY(msgtest::sqlite3(msgtest::smsDbPath(two.path()),
                                 QStringLiteral("update msg_pieces set data=x'00ff' where rowid=12"))
                    .isEmpty());
        MsgStorePtr a = newMsgStore();
        MsgStorePtr b = newMsgStore();
        // The second argument 300 reads only chat 300, the MMS conversation. Its parts then get
        // guids in both stores.
        IOS5MessageDb(QDir(one.path()), QStringLiteral("310")).messages(a, 300);
        IOS5MessageDb(QDir(two.path()), QStringLiteral("310")).messages(b, 300);
        // Different data under the same part number must give different guids, and identical data
        // the same guid.
        QVERIFY(a->attachments.value(12)->guid != b->attachments.value(12)->guid);
        QCOMPARE(a->attachments.value(13)->guid, b->attachments.value(13)->guid);
    }

    void chatFilters()
    {
        QTemporaryDir dir;
        QVERIFY(generate5(dir.path()));
        IOS5MessageDb db(QDir(dir.path()), QStringLiteral("310"));
        MsgStorePtr store = newMsgStore();
        // Chat -2 alone yields messages 21 and 22. Only its two iMessage attachments enter the
        // store, with no MMS parts.
        db.messages(store, -2);
        QVERIFY(store->messages.contains(21) && store->messages.contains(22));
        QVERIFY(!store->messages.contains(1) && !store->messages.contains(35));
        QVERIFY(store->attachments.keys().size() == 2); // iMessage ones only, no MMS parts
        // Reading chat 1 into the same store adds message 1. Message 4 belongs to another chat and
        // stays out.
        db.messages(store, 1);
        QVERIFY(store->messages.contains(1) && !store->messages.contains(4));
    }

    // Without a home mobile country code, numbers are read in the country the chats' members
    // record (the messages' own where no member has one), else the fallback; so the address book's
    // national numbers find their people. A code given stands.
    void phoneCountryNamesNationalNumbers_data()
    {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("recorded"); // by members and messages
        QTest::addColumn<QString>("sql");      // run on the sms.db before reading
        QTest::addColumn<QString>("homeMcc");
        QTest::addColumn<QString>("fallback");
        QTest::addColumn<QStringList>("names"); // of members 1 to 5
        // Without a country from any source, or with a code given, only member 4 gets a name. The
        // fifth member matches no one in any row.
        const QStringList mg{"Hery Rakotomalala", "Voahangy Randrianarisoa", "Fara Andrianina", "Naina Rasoanaivo", ""};
        const QStringList mgInternational{"", "", "", "Naina Rasoanaivo", ""};
        QTest::newRow("Madagascar, recorded by the members") << "mg"
                                                             << "mg"
                                                             << ""
                                                             << ""
                                                             << "" << mg;
        QTest::newRow("United Kingdom, recorded by the members")
            << "gb"
            << "gb"
            << ""
            << ""
            << "" << QStringList{"Oliver Hughes", "Amelia Clarke", "Harry Patel", "Isla Morgan", ""};
        QTest::newRow("members without, messages with") << "mg"
                                                        << "mg"
                                                        << "update group_member set country=''"
                                                        << ""
                                                        << "" << mg;
        QTest::newRow("no country recorded, the phone's own number's") << "mg"
                                                                       << ""
                                                                       << ""
                                                                       << ""
                                                                       << "mg" << mg;
        QTest::newRow("no country anywhere") << "mg"
                                             << ""
                                             << ""
                                             << ""
                                             << "" << mgInternational;
        QTest::newRow("a code given stands") << "mg"
                                             << "mg"
                                             << ""
                                             << "234"
                                             << "" << mgInternational;
    }
    void phoneCountryNamesNationalNumbers()
    {
        QFETCH(QString, phone);
        QFETCH(QString, recorded);
        QFETCH(QString, sql);
        QFETCH(QString, homeMcc);
        QFETCH(QString, fallback);
        QFETCH(QStringList, names);
        QTemporaryDir dir;
        QVERIFY(
            generate5(dir.path(), {QStringLiteral("--national"), phone, QStringLiteral("--handle-country"), recorded}));
        // The SQL must print nothing, which shows it ran before the read.
        if (!sql.isEmpty())
            QCOMPARE(msgtest::sqlite3(msgtest::smsDbPath(dir.path()), sql), QString());
        IOS5MessageDb db(QDir(dir.path()), homeMcc);
        // The fallback is set before messages() is called, and is used only when neither the
        // members nor the messages record a country.
        db.setFallbackCountry(fallback);
        MsgStorePtr store = newMsgStore();
        db.messages(store, 0);
        QStringList got;
        // Collects the names of handles 1 to 5 in rowid order for comparison with the row's list.
        for (qint64 rowid = 1; rowid <= 5; ++rowid)
            got << store->handles.value(rowid)->_ct_name;
        QCOMPARE(got, names);
        // However the names come out, message 1 stays linked to member 1.
        QCOMPARE(store->messages.value(1)->msgHandle, store->handles.value(1));
    }

    void badFiles_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("missing file") << "missing";
        QTest::newRow("truncated") << "truncate";
        QTest::newRow("garbage") << "garbage";
        QTest::newRow("no msg_pieces table") << "drop";
    }
    // Damages the generated sms.db in one of four ways. Each time messages() must throw
    // std::runtime_error, and the Parts folder must not exist afterwards, so nothing from the
    // failed read is written.
    void badFiles()
    {
        QFETCH(QString, damage);
        QTemporaryDir dir;
        QVERIFY(generate5(dir.path()));
        const QString path = msgtest::smsDbPath(dir.path());
        if (damage == QLatin1String("missing")) {
            QVERIFY(QFile::remove(path));
        } else if (damage == QLatin1String("truncate")) {
            QFile f(path);
            // The file is cut to its first 1500 bytes.
            QVERIFY(f.resize(1500));
        } else if (damage == QLatin1String("garbage")) {
            QFile f(path);
            // Opening WriteOnly empties the file, so it ends up holding only 8192 'x' bytes.
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(8192, 'x'));
        } else {
            msgtest::sqlite3(path, QStringLiteral("drop table msg_pieces"));
        }
        IOS5MessageDb db(QDir(dir.path()), QStringLiteral("310"));
        MsgStorePtr store = newMsgStore();
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, db.messages(store, 0));
        QVERIFY(!QFileInfo::exists(dir.path() + QStringLiteral("/file-relay/var/mobile/Library/SMS/Parts")));
    }

    void rowFilter_data()
    {
        QTest::addColumn<QVariantList>("row");
        QTest::addColumn<bool>("accepted");
        // 33 zeros are accepted. Each row below copies this list and changes one value, or uses a
        // shorter list.
        QVariantList row(33, 0);
        QTest::newRow("zeros") << row << true;
        // A list of only 16 values is rejected.
        QTest::newRow("16 values") << QVariantList(16, 0) << false;
        QVariantList bad16 = row;
        bad16[16] = 2;
        QTest::newRow("value 16 is 2") << bad16 << false;
        QVariantList ok10 = row;
        // At index 10, the value 5 is accepted and the value 3 is rejected.
        ok10[10] = 5;
        QTest::newRow("value 10 is 5") << ok10 << true;
        QVariantList bad10 = row;
        bad10[10] = 3;
        QTest::newRow("value 10 is 3") << bad10 << false;
        QVariantList bad29 = row;
        bad29[29] = 7;
        QTest::newRow("value 29 is 7") << bad29 << false;
        // With 30 values, index 29 set to 7 is accepted, although the same value in a 33-value
        // list is rejected.
        QVariantList short29(30, 0);
        short29[29] = 7;
        QTest::newRow("value 29 ignored below 33 values") << short29 << true;
    }
    void rowFilter()
    {
        QFETCH(QVariantList, row);
        QFETCH(bool, accepted);
        // ios5MessageRowFilter is checked on the raw values alone, with no database behind them.
        QCOMPARE(ios5MessageRowFilter(row), accepted);
    }
};

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestIOS5Reader)
#include "tst_ios5reader.moc"
