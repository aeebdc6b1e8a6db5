// The iOS 6+ reader on the generated device layouts (a, b) and on a local database: which chats,
// handles, messages and attachments enter the store, how they are linked, canonical addresses,
// contact names, attachment paths, and re-reading.

#include "IOS6MessageDb.h"
#include "MessageTestUtil.h"
#include "MsgHelpers.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Checks what IOS6MessageDb reads from folders made by msgtest::generate. Each test generates a
// fresh temporary folder for one layout or option set, builds a new reader and reads into a new
// store, so no state carries over between rows. chats() fills only chats and handles, while
// messages() also fills messages and attachments and links them to chats, handles and each other
// by string keys holding rowids. Contact names come from an address book under file-relay, through
// a ct-phone.db index kept beside the database. kBase is the offset that the expected dates and
// _last values are built on.
constexpr int kBase = 400000000;

// QList::keys() of a QHash comes in no fixed order, so keys are sorted before they are compared
// with the expected lists.
QList<qint64> sortedKeys(const QList<qint64>& keys)
{
    QList<qint64> sorted = keys;
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

// Chat maps are keyed by strings, so the records' own rowids are collected and sorted instead.
QList<qint64> sortedRowids(const QHash<QString, _MsgMessage*>& map)
{
    QList<qint64> rowids;
    for (const _MsgMessage* m : map)
        rowids.append(m->rowid);
    return sortedKeys(rowids);
}

} // namespace

class TestIOS6Reader : public QObject
{
    Q_OBJECT

private slots:
    // Rows give the expected handle rowids and the _last of chats 1 to 3, in that order.
    void chatsAndHandles_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QList<qint64>>("handles");
        QTest::addColumn<QList<int>>("lasts");
        // Chat 1's expected _last is kBase + 360.
        const int chat1 = kBase + 60 * 6;
        QTest::newRow("variant a") << "a" << QList<qint64>{1, 2, 3} << QList<int>{chat1, kBase + 300, 0};
        // Handle 4 only sends message 5; the item_type 4 message 7 counts for _last.
        QTest::newRow("variant b") << "b" << QList<qint64>{1, 2, 3, 4} << QList<int>{chat1, kBase + 480, 0};
        // Here the _last values are the ones stored in the local file, not ones worked out from
        // message dates.
        QTest::newRow("local database stored _last")
            << "local" << QList<qint64>{1, 2, 3} << QList<int>{1001, 1002, 1003};
    }
    // Every layout yields chats 1 to 3. Only the handles and the _last values differ between rows.
    void chatsAndHandles()
    {
        QFETCH(QString, layout);
        QFETCH(QList<qint64>, handles);
        QFETCH(QList<int>, lasts);
        QTemporaryDir dir;
        QVERIFY(msgtest::generate(dir.path(), {QStringLiteral("--layout"), layout}));
        // The second argument is the home mobile country code; the phone-country tests below pass
        // it as homeMcc.
        IOS6MessageDb db(QDir(dir.path()), QStringLiteral("310"), false);
        MsgStorePtr store = newMsgStore();
        db.chats(store);
        // Row a shows that all three chats are read even though handle 4 exists only in b.
        QCOMPARE(sortedKeys(store->chats.keys()), (QList<qint64>{1, 2, 3}));
        QCOMPARE(sortedKeys(store->handles.keys()), handles);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(store->chats.value(i + 1)->_last, lasts[i]);
        // chats() must not read messages; the message tests rely on messages() for that.
        QVERIFY(store->messages.isEmpty());

        const _MsgChat* group = store->chats.value(2);
        QCOMPARE(group->display_name, QStringLiteral("Team"));
        QCOMPARE(group->service_name, QStringLiteral("iMessage"));
        QVERIFY(group->isGroup());
        // The group chat holds handles 2 and 3, which the canonical-address checks below cover as
        // a number and an e-mail address.
        QCOMPARE(keysInOrder(group->chatHandles.keys()), (QStringList{"2", "3"}));
        QVERIFY(!store->chats.value(1)->isGroup());

        // Canonical addresses: a national number gets the country's prefix, an empty country the
        // home country, an e-mail address lower case.
        QCOMPARE(store->handles.value(1)->id, QStringLiteral("+12015550100"));
        QCOMPARE(store->handles.value(1)->uncanonicalized_id, QStringLiteral("(201) 555-0100"));
        // Handle 2 records "us" as its country, and its id gets the same +1 prefix as handle 1.
        QCOMPARE(store->handles.value(2)->country, QStringLiteral("us"));
        QCOMPARE(store->handles.value(2)->id, QStringLiteral("+12015550101"));
        QCOMPARE(store->handles.value(3)->id, QStringLiteral("ann@example.com"));
        QCOMPARE(store->handles.value(3)->service, QStringLiteral("iMessage"));
        // Without an address book the index stays closed, makes no file, and names stay as read.
        QVERIFY(!db.contactIndex.isOpen());
        // No ct-phone.db is written when there is no address book. contactNames checks that the
        // file appears only when names are found.
        QVERIFY(!QFile::exists(QDir(dir.path()).filePath(QStringLiteral("ct-phone.db"))));
        // A local file keeps the stored name "Stored 1", while a device layout has no stored name
        // and leaves it empty.
        QCOMPARE(store->handles.value(1)->_ct_name,
                 layout == QLatin1String("local") ? QStringLiteral("Stored 1") : QString());
    }

    void messagesOfChat_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<qint64>("chat");
        QTest::addColumn<QList<qint64>>("messages");
        QTest::addColumn<QList<qint64>>("attachments");
        // Chat 0 and a negative chat both mean every chat.
        QTest::newRow("a, all chats") << "a" << 0LL << QList<qint64>{1, 2, 3, 4, 5, 6}
                                      << QList<qint64>{1, 2, 3, 4, 5, 6};
        QTest::newRow("a, negative chat reads all")
            << "a" << -1LL << QList<qint64>{1, 2, 3, 4, 5, 6} << QList<qint64>{1, 2, 3, 4, 5, 6};
        // Message 3 is in both chat 1 and chat 2, so it is read whichever chat is asked for.
        QTest::newRow("a, chat 1") << "a" << 1LL << QList<qint64>{1, 2, 3, 6} << QList<qint64>{1, 3, 4, 5, 6};
        QTest::newRow("a, chat 2") << "a" << 2LL << QList<qint64>{3, 4, 5} << QList<qint64>{2};
        // item_type 4 (message 7) is left out; its attachment still enters the store.
        QTest::newRow("b, all chats") << "b" << 0LL << QList<qint64>{1, 2, 3, 4, 5, 6, 8}
                                      << QList<qint64>{1, 2, 3, 4, 5, 6, 7};
        // Chat 2 in b gains message 8 and attachment 7, the attachment whose message is left out.
        QTest::newRow("b, chat 2") << "b" << 2LL << QList<qint64>{3, 4, 5, 8} << QList<qint64>{2, 7};
        QTest::newRow("local, all chats")
            << "local" << 0LL << QList<qint64>{1, 2, 3, 4, 5, 6} << QList<qint64>{1, 2, 3, 4, 5, 6};
    }
    void messagesOfChat()
    {
        QFETCH(QString, layout);
        QFETCH(qint64, chat);
        QFETCH(QList<qint64>, messages);
        QFETCH(QList<qint64>, attachments);
        QTemporaryDir dir;
        QVERIFY(msgtest::generate(dir.path(), {QStringLiteral("--layout"), layout}));
        IOS6MessageDb db(QDir(dir.path()), QStringLiteral("310"), false);
        MsgStorePtr store = newMsgStore();
        db.messages(store, chat);
        // All three chats are loaded even when messages() reads a single chat.
        QCOMPARE(store->chats.size(), 3);
        QCOMPARE(sortedKeys(store->messages.keys()), messages);
        QCOMPARE(sortedKeys(store->attachments.keys()), attachments);
        // Messages read from the device keep their source rowid as their own rowid.
        for (const _MsgMessage* m : store->messages)
            QCOMPARE(m->src_rowid, m->rowid);
        // Every attachment is keyed in its message's map by its rowid as a string.
        for (const _MsgAttachment* a : store->attachments)
            for (const _MsgMessage* m : store->messages)
                if (m->msgAttachments.values().contains(const_cast<_MsgAttachment*>(a)))
                    QCOMPARE(m->msgAttachments.key(const_cast<_MsgAttachment*>(a)), QString::number(a->rowid));
        // Attachment 7 is in the store, but no kept message may refer to it.
        if (store->attachments.contains(7)) {
            for (const _MsgMessage* m : store->messages)
                QVERIFY(!m->msgAttachments.contains(QStringLiteral("7")));
        }

        // Re-reading into the same store adds nothing and keeps the records.
        const QHash<qint64, _MsgMessage*> before = store->messages;
        const QHash<qint64, _MsgAttachment*> attachmentsBefore = store->attachments;
        db.messages(store, chat);
        QCOMPARE(store->messages, before);
        QCOMPARE(store->attachments, attachmentsBefore);
        QCOMPARE(store->chats.size(), 3);
    }

    void links_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::newRow("variant a") << "a";
        QTest::newRow("variant b") << "b";
        QTest::newRow("local database") << "local";
    }
    // All three layouts share the same messages 1 to 6 and attachments 1 to 6. Only b adds a
    // departed sender and an item_type message.
    void links()
    {
        QFETCH(QString, layout);
        QTemporaryDir dir;
        QVERIFY(msgtest::generate(dir.path(), {QStringLiteral("--layout"), layout}));
        IOS6MessageDb db(QDir(dir.path()), QStringLiteral("310"), false);
        MsgStorePtr store = newMsgStore();
        // Chat 0 reads every chat, so every message and attachment is present for the lookups
        // below.
        db.messages(store, 0);
        const auto message = [&store](qint64 rowid) { return store->messages.value(rowid); };

        QCOMPARE(message(1)->msgHandle, store->handles.value(1));
        QCOMPARE(message(1)->country, QStringLiteral("us"));
        QCOMPARE(message(1)->text, QStringLiteral("hello"));
        // Dates stay relative to kBase with no conversion; message 1's date is kBase + 60.
        QCOMPARE(message(1)->date, kBase + 60);
        // A message sent from this phone (is_from_me 1) has no sender handle, so msgHandle is
        // null.
        QCOMPARE(message(2)->msgHandle, nullptr);
        QCOMPARE(message(2)->is_from_me, 1);
        // One record in both chats; msgChat is the chat of the later row.
        QCOMPARE(store->chats.value(1)->chatMessages.value(QStringLiteral("3")), message(3));
        QCOMPARE(store->chats.value(2)->chatMessages.value(QStringLiteral("3")), message(3));
        QVERIFY(message(3)->msgChat == store->chats.value(1) || message(3)->msgChat == store->chats.value(2));
        // Chat 1's messages are 1, 2, 3 and 6, the same set that messagesOfChat reads for chat 1.
        QCOMPARE(sortedRowids(store->chats.value(1)->chatMessages), (QList<qint64>{1, 2, 3, 6}));
        QVERIFY(store->chats.value(3)->chatMessages.isEmpty());

        // Attachment paths below file-relay; refused names give no path but keep the record.
        const QDir relay(QDir(dir.path()).filePath(QStringLiteral("file-relay")));
        // The stored filename is resolved under file-relay/var/mobile, so an attachment in the SMS
        // folder and one directly under var/mobile both get absolute paths.
        QCOMPARE(store->attachments.value(1)->localPath,
                 relay.absoluteFilePath(QStringLiteral("var/mobile/Library/SMS/Attachments/ab/12/x.jpg")));
        QCOMPARE(message(2)->msgAttachments.value(QStringLiteral("1")), store->attachments.value(1));
        QCOMPARE(store->attachments.value(2)->localPath, relay.absoluteFilePath(QStringLiteral("var/mobile/ab.jpg")));
        // Message 6 carries four attachments, and the loop below expects each of 3 to 6 to keep
        // its filename but get no path.
        QCOMPARE(message(6)->msgAttachments.size(), 4);
        for (qint64 hostile : {3, 4, 5, 6}) {
            QVERIFY(!store->attachments.value(hostile)->filename.isEmpty());
            QCOMPARE(store->attachments.value(hostile)->localPath, QString());
        }

        if (layout == QLatin1String("b")) {
            // The sender who left the chat is still the sender, though not a member.
            QCOMPARE(message(5)->msgHandle, store->handles.value(4));
            QCOMPARE(store->handles.value(4)->id, QStringLiteral("+12015550104"));
            // Handle 4 sent message 5, yet chat 2's handle list omits it; msgHandle comes from the
            // message row, not from membership.
            QVERIFY(!store->chats.value(2)->chatHandles.contains(QStringLiteral("4")));
            // Message 8 is an item_type 1 row whose other_handle 3 is resolved to handle 3 and
            // whose group_title is read.
            QCOMPARE(message(8)->item_type, 1);
            QCOMPARE(message(8)->other_handle, 3);
            QCOMPARE(message(8)->otherMsgHandle, store->handles.value(3));
            QCOMPARE(message(8)->group_title, QStringLiteral("Trip"));
            QCOMPARE(message(1)->otherMsgHandle, nullptr);
        } else {
            QCOMPARE(message(5)->msgHandle, store->handles.value(3));
            // Layout a has no item_type columns (hasItemType is false for it) and gives 0. The
            // local schema declares other_handle with default -1.
            QCOMPARE(message(1)->other_handle, layout == QLatin1String("a") ? 0 : -1);
        }
    }

    void contactNames_data()
    {
        QTest::addColumn<QString>("layout");
        // Each row gives generator options, the expected names of handles 1 and 3, handle 1's
        // photo, and an optional SQL statement.
        QTest::addColumn<QStringList>("bookArgs"); // empty: no address book
        QTest::addColumn<QString>("name1");
        QTest::addColumn<QString>("name3"); // an iMessage handle: Ann's e-mail address in another case
        QTest::addColumn<QByteArray>("photo1");
        QTest::addColumn<QString>("bookSql"); // run on the address book before the reading
        const QStringList book{QStringLiteral("--addressbook")};
        QTest::newRow("device with address book") << "a" << book << "Ann Lee"
                                                  << "Ann Lee" << QByteArray("\x02\x02") << QString();
        QTest::newRow("local, found") << "local" << book << "Ann Lee"
                                      << "Ann Lee" << QByteArray("\x02\x02") << QString();
        // After these ABMultiValue rows are deleted, handle 1 is still named but e-mail handle 3
        // is not, so handle 3's match depends on those rows.
        QTest::newRow("local, found and blanked")
            << "local" << book << "Ann Lee"
            << "" << QByteArray("\x02\x02") << "delete from ABMultiValue where property=4";
        QTest::newRow("local, no address book keeps names") << "local" << QStringList() << "Stored 1"
                                                            << "Stored 3" << QByteArray() << QString();
        QTest::newRow("no images: no photo") << "a" << QStringList{"--addressbook", "--no-images"} << "Ann Lee"
                                             << "Ann Lee" << QByteArray() << QString();
        // With the ABMultiValue table left out, the book cannot be used, and the stored names stay
        // as in the row with no book at all.
        QTest::newRow("broken address book keeps names")
            << "local" << QStringList{"--addressbook", "--omit", "ABMultiValue"} << "Stored 1"
            << "Stored 3" << QByteArray() << QString();
    }
    void contactNames()
    {
        QFETCH(QString, layout);
        QFETCH(QStringList, bookArgs);
        QFETCH(QString, name1);
        QFETCH(QString, name3);
        QFETCH(QByteArray, photo1);
        QFETCH(QString, bookSql);
        QTemporaryDir dir;
        // The layout options and the address-book options go on one generator command line.
        QVERIFY(msgtest::generate(dir.path(), QStringList{QStringLiteral("--layout"), layout} + bookArgs));
        // The sqlite3 shell prints nothing on success, so an empty result means the statement ran.
        if (!bookSql.isEmpty())
            QCOMPARE(msgtest::sqlite3(
                         dir.filePath(QStringLiteral("file-relay/var/mobile/Library/AddressBook/AddressBook.sqlitedb")),
                         bookSql),
                     QString());
        IOS6MessageDb db(QDir(dir.path()), QStringLiteral("310"), false);
        MsgStorePtr store = newMsgStore();
        // Only chats() is called, so names and photos are set while handles are read.
        db.chats(store);
        QCOMPARE(store->handles.value(1)->_ct_name, name1);
        QCOMPARE(store->handles.value(1)->_photo, photo1);
        QCOMPARE(store->handles.value(3)->_ct_name, name3);
        if (name1 == QLatin1String("Ann Lee")) {
            // One number shared by two persons: the first row found wins.
            QVERIFY(store->handles.value(2)->_ct_name == QLatin1String("Bob Ray") ||
                    store->handles.value(2)->_ct_name == QLatin1String("Solo"));
        }
        // A name is found only when a usable address book was read, and only then is the index
        // file written. In the book-less and broken rows it stays absent.
        const bool indexed = name1 == QLatin1String("Ann Lee");
        QCOMPARE(QFile::exists(QDir(dir.path()).filePath(QStringLiteral("ct-phone.db"))), indexed);
    }

    // A reading given no home mobile country code reads numbers in the country the phone records
    // for its handles (else the fallback country), so the address book's national numbers find
    // their people; a code given is used as it stands.
    void phoneCountryNamesNationalNumbers_data()
    {
        // phone picks the country of the generated address book's national numbers, and
        // handleCountry is written into every handle's country field.
        QTest::addColumn<QString>("phone");         // smsdb.py --national
        QTest::addColumn<QString>("handleCountry"); // what its handles record
        QTest::addColumn<QString>("homeMcc");
        QTest::addColumn<QString>("fallback");
        QTest::addColumn<QStringList>("names"); // of handles 1 to 5
        QTest::addColumn<QString>("country");   // that handle 1 ends with
        // Handle 5's name is always empty, so chat 5 is titled by its number in every row.
        const QStringList mg{"Hery Rakotomalala", "Voahangy Randrianarisoa", "Fara Andrianina", "Naina Rasoanaivo", ""};
        const QStringList gb{"Oliver Hughes", "Amelia Clarke", "Harry Patel", "Isla Morgan", ""};
        // Only the number the book writes with "+261" meets without a country.
        const QStringList mgInternational{"", "", "", "Naina Rasoanaivo", ""};
        QTest::newRow("Madagascar, recorded by the handles") << "mg"
                                                             << "mg"
                                                             << ""
                                                             << "" << mg << "mg";
        QTest::newRow("United Kingdom, recorded by the handles") << "gb"
                                                                 << "gb"
                                                                 << ""
                                                                 << "" << gb << "gb";
        QTest::newRow("handles win over the fallback") << "mg"
                                                       << "mg"
                                                       << ""
                                                       << "gb" << mg << "mg";
        // The fallback is given in upper case here, yet handle 1 ends with "mg", so the fallback
        // matches regardless of case and is stored in lower case.
        QTest::newRow("no country recorded, the phone's own number's") << "mg"
                                                                       << ""
                                                                       << ""
                                                                       << "MG" << mg << "mg";
        // Names use the fallback mg because xx is unknown, but handle 1 keeps the recorded xx.
        QTest::newRow("unknown country recorded, the fallback") << "mg"
                                                                << "xx"
                                                                << ""
                                                                << "mg" << mg << "xx";
        // With no country at all, national numbers cannot be read, and only the number written
        // with +261 in the book finds its person.
        QTest::newRow("no country anywhere") << "mg"
                                             << ""
                                             << ""
                                             << "" << mgInternational << "";
        // The given code 234 overrides the handles' mg for reading names, so only the
        // international number matches, while handle 1 still records mg.
        QTest::newRow("a code given stands: United Kingdom") << "mg"
                                                             << "mg"
                                                             << "234"
                                                             << "" << mgInternational << "mg";
        // The given code 646 wins over the gb fallback, and all the mg names are found though the
        // handles record no country.
        QTest::newRow("a code given stands: Madagascar") << "mg"
                                                         << ""
                                                         << "646"
                                                         << "gb" << mg << "mg";
    }
    void phoneCountryNamesNationalNumbers()
    {
        QFETCH(QString, phone);
        QFETCH(QString, handleCountry);
        QFETCH(QString, homeMcc);
        QFETCH(QString, fallback);
        QFETCH(QStringList, names);
        QFETCH(QString, country);
        QTemporaryDir dir;
        QVERIFY(msgtest::generate(
            dir.path(), {QStringLiteral("--national"), phone, QStringLiteral("--handle-country"), handleCountry}));
        // An empty homeMcc lets the reader take its country from the handles or the fallback. A
        // non-empty one is used as given.
        IOS6MessageDb db(QDir(dir.path()), homeMcc, false);
        db.setFallbackCountry(fallback);
        MsgStorePtr store = newMsgStore();
        db.messages(store, 0);
        QStringList got;
        // Handles 1 to 5 are expected in every row. A missing handle would make value() return
        // null.
        for (qint64 rowid = 1; rowid <= 5; ++rowid)
            got << store->handles.value(rowid)->_ct_name;
        QCOMPARE(got, names);
        QCOMPARE(store->handles.value(1)->country, country);
        // The conversation is titled by its person, or by the number without one.
        QCOMPARE(chatDisplayName(store->chats.value(1), false),
                 names.first().isEmpty() ? store->handles.value(1)->id : names.first());
        QCOMPARE(chatDisplayName(store->chats.value(5), false), store->handles.value(5)->id);
    }

    // The same folder read first without and then with the phone's country: the index built for
    // the first reading is rebuilt for the second, which names the people.
    void secondReadingWithTheCountry_data()
    {
        QTest::addColumn<QString>("firstMcc");
        QTest::addColumn<QString>("secondMcc");
        QTest::addColumn<QString>("secondFallback");
        // The first reading is done without a usable country and the second with one, so the index
        // has to be rebuilt between them.
        QTest::newRow("no country, then Madagascar's code") << ""
                                                            << "646"
                                                            << "";
        QTest::newRow("United Kingdom's code, then Madagascar's") << "234"
                                                                  << "646"
                                                                  << "";
        // In this row the second reading gets its country only from the fallback, since the
        // handles record none.
        QTest::newRow("no country, then the phone's own number's") << ""
                                                                   << ""
                                                                   << "mg";
    }
    void secondReadingWithTheCountry()
    {
        QFETCH(QString, firstMcc);
        QFETCH(QString, secondMcc);
        QFETCH(QString, secondFallback);
        QTemporaryDir dir;
        QVERIFY(msgtest::generate(dir.path(), {QStringLiteral("--national"), QStringLiteral("mg"),
                                               QStringLiteral("--handle-country"), QString()}));
        // Each call builds its own reader and store, so every reading is a separate open of the
        // same folder and its ct-phone.db.
        const auto heryOf = [&dir](const QString& mcc, const QString& fallback) {
            IOS6MessageDb db(QDir(dir.path()), mcc, false);
            db.setFallbackCountry(fallback);
            MsgStorePtr store = newMsgStore();
            db.messages(store, 0);
            return store->handles.value(1)->_ct_name;
        };
        // Without Madagascar as the country, Hery's national number finds no one.
        QCOMPARE(heryOf(firstMcc, QString()), QString());
        QCOMPARE(heryOf(secondMcc, secondFallback), QStringLiteral("Hery Rakotomalala"));
        // After the second reading the index records MG as its home country, showing it was
        // rebuilt for that country.
        QCOMPARE(msgtest::sqlite3(dir.filePath(QStringLiteral("ct-phone.db")),
                                  QStringLiteral("select sn from home_country")),
                 QStringLiteral("MG"));
        // And back: the first country's reading is rebuilt for it again.
        QCOMPARE(heryOf(firstMcc, QString()), QString());
    }

    // A handle that records no country is read in the one the phone's other handles record, as
    // it would be in a device's home country.
    void handleWithoutCountryTakesThePhones()
    {
        QTemporaryDir dir;
        // No --handle-country is given, so the other handles keep the country the generator
        // records, which the checks below show as gb.
        QVERIFY(msgtest::generate(dir.path(), {QStringLiteral("--national"), QStringLiteral("gb")}));
        // Handle 1 gets a national number and an empty country, leaving the other handles as the
        // only source of its country.
        QCOMPARE(msgtest::sqlite3(msgtest::smsDbPath(dir.path()),
                                  QStringLiteral("update handle set id='07400 123456', country='' where rowid=1")),
                 QString());
        // An empty home code and no fallback leave the handles' own country as the only source.
        IOS6MessageDb db(QDir(dir.path()), QString(), false);
        MsgStorePtr store = newMsgStore();
        db.messages(store, 0);
        const _MsgHandle* oliver = store->handles.value(1);
        QCOMPARE(oliver->country, QStringLiteral("gb"));
        // Read as gb, "07400 123456" loses the space and the leading 0 and gets the +44 prefix.
        QCOMPARE(oliver->id, QStringLiteral("+447400123456"));
        QCOMPARE(oliver->_ct_name, QStringLiteral("Oliver Hughes"));
        // Handle 2 still records its country and is named as before, so the change touched only
        // handle 1.
        QCOMPARE(store->handles.value(2)->_ct_name, QStringLiteral("Amelia Clarke"));
    }

    void readErrors_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("not a database") << QByteArray("plain text that is not an SQLite database at all.....\n");
        // The explicit size keeps the embedded zero bytes, which the plain char* constructor would
        // cut at the first one.
        QTest::newRow("truncated") << QByteArray("SQLite format 3\0\x10\0\x01\x01", 21);
    }
    void readErrors()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const QString path = msgtest::smsDbPath(dir.path());
        // The database path lies in subfolders that a fresh temporary folder lacks, so they are
        // created before the file is written.
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        // The third argument is true here, as in the local-database tests, and an unreadable file
        // still raises std::runtime_error.
        IOS6MessageDb db(QDir(dir.path()), QStringLiteral("310"), true);
        MsgStorePtr store = newMsgStore();
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, db.messages(store, 0));
        // The file must be byte-for-byte unchanged after the failed read, so the reader neither
        // replaced nor rewrote it.
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), content);
    }
};

QTEST_GUILESS_MAIN(TestIOS6Reader)
#include "tst_ios6reader.moc"
