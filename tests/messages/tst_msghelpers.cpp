// The message helpers: the order and its sort, identifiers, display texts, the duplicate
// identity, lists, attachment paths and thumbnails. Vectors are worked examples of the formats.

#include "MsgHelpers.h"

#include <DataFolders.h>

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

namespace {

// Builds a message with only row id, date and recycled flag set, so the order tests depend on
// these three fields and on the defaults of all the others.
_MsgMessage message(qint64 srcRowid, int date, bool recycled = false)
{
    _MsgMessage m;
    m.src_rowid = srcRowid;
    m.date = date;
    m.isRecycled = recycled;
    return m;
}

// Runs the ImageMagick identify tool and returns its one line of format name, width and height,
// such as "JPEG 120 90". If the tool is missing or fails, the output is empty and the caller's
// comparison fails.
QString identify(const QString& path)
{
    QProcess process;
    process.start(QStringLiteral("identify"), {QStringLiteral("-format"), QStringLiteral("%m %w %h"), path});
    // The result of the wait is not checked; a run longer than 30 s simply yields whatever output
    // has arrived.
    process.waitForFinished(30000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

} // namespace

// Qt Test runs each private slot as a test; a slot named X_data builds the rows that X then reads
// one by one with QFETCH.
class TestMsgHelpers : public QObject
{
    Q_OBJECT

private slots:
    // Read from the rows, the bounds are inclusive: rows up to 20 apart whose dates are up to 120
    // s apart keep row order; beyond either bound, or when a row id is not positive, or when a
    // message is recycled, they go by date. For example, rows 10 and 30 with dates 1000 and 880
    // sit on both bounds, so a still comes first despite its later date.
    void order_data()
    {
        QTest::addColumn<qint64>("rowA");
        QTest::addColumn<int>("dateA");
        QTest::addColumn<bool>("recycledA");
        QTest::addColumn<qint64>("rowB");
        QTest::addColumn<int>("dateB");
        QTest::addColumn<bool>("aFirst");
        QTest::addColumn<bool>("bFirst");
        QTest::newRow("near rows keep row order") << 10LL << 1000 << false << 12LL << 900 << true << false;
        QTest::newRow("121 s apart go by date") << 10LL << 1000 << false << 12LL << 879 << false << true;
        QTest::newRow("21 rows apart go by date") << 10LL << 1000 << false << 31LL << 900 << false << true;
        QTest::newRow("zero rowid goes by date") << 0LL << 1000 << false << 12LL << 900 << false << true;
        QTest::newRow("negative rowid goes by date") << -5LL << 1000 << false << -3LL << 900 << false << true;
        QTest::newRow("bounds inclusive") << 10LL << 1000 << false << 30LL << 880 << true << false;
        QTest::newRow("recycled goes by date") << 10LL << 1000 << true << 12LL << 900 << false << true;
        // Identical messages: neither is less than the other, so the order is strict.
        QTest::newRow("equal messages") << 10LL << 1000 << false << 10LL << 1000 << false << false;
    }
    // Only a can be recycled; b always uses the default.
    void order()
    {
        QFETCH(qint64, rowA);
        QFETCH(int, dateA);
        QFETCH(bool, recycledA);
        QFETCH(qint64, rowB);
        QFETCH(int, dateB);
        QFETCH(bool, aFirst);
        QFETCH(bool, bFirst);
        const _MsgMessage a = message(rowA, dateA, recycledA);
        const _MsgMessage b = message(rowB, dateB);
        // Both directions are checked, so a row whose expectations say neither comes first proves
        // that the relation is not simply negated.
        QCOMPARE(msgLessThan(&a, &b), aFirst);
        QCOMPARE(msgLessThan(&b, &a), bFirst);
        // Greater-than must mirror less-than with its arguments swapped.
        QCOMPARE(msgGreaterThan(&b, &a), aFirst);
    }

    // The order is not transitive; the sort must still keep every element exactly once.
    void sortKeepsEveryElement_data()
    {
        QTest::addColumn<bool>("descending");
        QTest::newRow("ascending") << false;
        QTest::newRow("descending") << true;
    }
    // A cyclic relation has no correct order to compare against, so the test checks only that the
    // result is a permutation of the input.
    void sortKeepsEveryElement()
    {
        QFETCH(bool, descending);
        // a < b and b < c by rows, c < a by date (a and c are 29 rows apart).
        _MsgMessage cycle[3] = {message(1, 300), message(15, 200), message(30, 100)};
        // This confirms the cycle exists, so the input really is inconsistent and the sort cannot
        // rely on transitivity.
        QVERIFY(msgLessThan(&cycle[0], &cycle[1]) && msgLessThan(&cycle[1], &cycle[2]) &&
                msgLessThan(&cycle[2], &cycle[0]));
        // Each rotation of the three is used as the starting order, since a sort may go wrong only
        // for certain starting positions.
        for (int start = 0; start < 3; ++start) {
            MsgMessageList list{&cycle[start], &cycle[(start + 1) % 3], &cycle[(start + 2) % 3]};
            MsgMessageList expected = list;
            sortMessages(list, descending);
            // Sorting both lists by pointer value puts the same elements in the same order, so
            // equal lists mean nothing was lost or duplicated.
            std::sort(list.begin(), list.end());
            std::sort(expected.begin(), expected.end());
            QCOMPARE(list, expected);
        }

        // The fixed seed makes the 5000-message run repeatable. Rows drawn from 1 to 299 and dates
        // from 0 to 599 make many pairs near each other and many far apart, which mixes both
        // comparison rules.
        QRandomGenerator random(20261214);
        std::vector<_MsgMessage> many;
        for (int i = 0; i < 5000; ++i)
            many.push_back(message(random.bounded(1, 300), int(random.bounded(0, 600))));
        MsgMessageList list;
        // Pointers are taken only after the vector is full, because push_back may move its
        // elements.
        for (_MsgMessage& m : many)
            list.append(&m);
        MsgMessageList expected = list;
        sortMessages(list, descending);
        // The size is checked first, so a dropped or duplicated element gives a clear failure
        // before the element comparison.
        QCOMPARE(list.size(), expected.size());
        std::sort(list.begin(), list.end());
        std::sort(expected.begin(), expected.end());
        QCOMPARE(list, expected);
    }

    // Since 7919 mod 50 is 19 and 19 shares no factor with 50, (i * 7919) % 50 visits each value
    // from 0 to 49 once; for example, i = 1 gives 19000 and i = 2 gives 38000. All dates are
    // therefore distinct and at least 1000 s apart, well past 120 s, so every pair is compared by
    // date.
    void sortOrdersConsistentInput()
    {
        // Dates far apart: the order is the date order, newest last (first when descending).
        std::vector<_MsgMessage> many;
        for (int i = 0; i < 50; ++i)
            many.push_back(message(i + 1, (i * 7919) % 50 * 1000));
        MsgMessageList list;
        for (_MsgMessage& m : many)
            list.append(&m);
        sortMessages(list);
        for (qsizetype i = 1; i < list.size(); ++i)
            QVERIFY(list[i - 1]->date < list[i]->date);
        sortMessages(list, true);
        for (qsizetype i = 1; i < list.size(); ++i)
            QVERIFY(list[i - 1]->date > list[i]->date);
    }

    void identifiers()
    {
        QCOMPARE(groupChatIdentifier(QStringLiteral("abc")), QStringLiteral("chat126849043410737461"));
        // The expected value is the well-known MD5 of "abc", in upper case and split into
        // 8-4-4-4-12 groups.
        QCOMPARE(md5Guid("abc"), QStringLiteral("90015098-3CD2-4FB0-D696-3F7D28E17F72"));
        // Upper-case hexadecimal only, in the 8-4-4-4-12 grouping.
        static const QRegularExpression form(
            QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
        const QString guid = randomGuid();
        QVERIFY2(form.match(guid).hasMatch(), qPrintable(guid));
        // Two calls are expected to differ; this catches a constant result but does not measure
        // randomness.
        QVERIFY(randomGuid() != guid);
        // Apple time 0 is midnight UTC on the first day of 2001; converting to UTC keeps the check
        // independent of the local time zone.
        QCOMPARE(macTimeToDateTime(0).toUTC(), QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC));
        // Taken as unsigned: a negative Apple time lands after 2038, not before 2001.
        QCOMPARE(macTimeToDateTime(-1).toSecsSinceEpoch(), qint64(quint32(978307199u)));
    }

    // Built here from the archive's field table, independent of the code's hex texts.
    void attributedBody()
    {
        // A fixed 36-character guid keeps every offset in the expected body known.
        const QString guid = QStringLiteral("0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9");
        QByteArray expected;
        // QByteArray::fromHex skips characters that are not hexadecimal, so the spaces inside some
        // of the strings below are ignored.
        const auto hex = [&expected](const char* h) { expected += QByteArray::fromHex(h); };
        // Class names are appended as plain bytes, with no terminator.
        const auto text = [&expected](const char* t) { expected += QByteArray(t); };
        hex("040B");
        text("streamtyped");
        hex("81E803840140848484 19");
        text("NSMutableAttributedString");
        hex("00848412");
        text("NSAttributedString");
        hex("00848408");
        text("NSObject");
        hex("008592848484 0F");
        text("NSMutableString");
        hex("01848408");
        text("NSString");
        hex("019584012B03");
        hex("EFBFBC");
        hex("868402");
        text("iI");
        hex("010192848484 0C");
        text("NSDictionary");
        hex("0095840169029284989822");
        text("__kIMFileTransferGUIDAttributeName");
        hex("869284989824");
        // The guid goes in as UTF-8, so the expected bytes follow whatever guid is used.
        expected += guid.toUtf8();
        hex("86928498981D");
        text("__kIMMessagePartAttributeName");
        hex("869284848408");
        text("NSNumber");
        hex("00848407");
        text("NSValue");
        hex("009584012A849B9B00868686");

        const QByteArray body = makeAttributedBody(guid);
        // Comparing the hex forms makes a failing QCOMPARE print readable byte strings.
        QCOMPARE(body.size(), 308);
        QCOMPARE(body.toHex(), expected.toHex());
        // The guid must sit at offsets 200 to 235, right after the byte checked at 199.
        QCOMPARE(quint8(body.at(199)), quint8(0x24));
        QCOMPARE(body.mid(200, 36), guid.toUtf8());
    }

    // With a contact name, the long form appends the id in parentheses; without one, the id alone
    // is shown in both forms.
    void names()
    {
        _MsgHandle ann;
        ann.id = QStringLiteral("+15550100");
        ann._ct_name = QStringLiteral("Ann");
        _MsgHandle bare;
        bare.id = QStringLiteral("+15550199");
        QCOMPARE(handleDisplayName(&ann, true), QStringLiteral("Ann (+15550100)"));
        QCOMPARE(handleDisplayName(&ann, false), QStringLiteral("Ann"));
        QCOMPARE(handleDisplayName(&bare, true), QStringLiteral("+15550199"));
        QCOMPARE(handleDisplayName(&bare, false), QStringLiteral("+15550199"));

        _MsgChat empty;
        // A chat with no handles and no display name falls back to "Unknown".
        QCOMPARE(chatDisplayName(&empty, true), QStringLiteral("Unknown"));
        _MsgChat pair;
        // Keys in numeric order, whatever the hash does: "9" before "10".
        pair.chatHandles.insert(QStringLiteral("10"), &bare);
        pair.chatHandles.insert(QStringLiteral("9"), &ann);
        // Handles are joined with ", ", and each one takes the same long or short form as the
        // chat.
        QCOMPARE(chatDisplayName(&pair, false), QStringLiteral("Ann, +15550199"));
        QCOMPARE(chatDisplayName(&pair, true), QStringLiteral("Ann (+15550100), +15550199"));
        // A set display name replaces the handle list entirely.
        pair.display_name = QStringLiteral("Team");
        QCOMPARE(chatDisplayName(&pair, true), QStringLiteral("Team"));

        _MsgChat single;
        single.chatHandles.insert(QStringLiteral("1"), &ann);
        _MsgMessage m;
        // A message without a chat gives lower-case "unknown", unlike the capitalised fallback of
        // chatDisplayName.
        QCOMPARE(msgChatTitle(&m), QStringLiteral("unknown"));
        m.msgChat = &single;
        m.msgHandle = &ann;
        // With a single handle in the chat, the title is that handle in its long form and adds no
        // sender.
        QCOMPARE(msgChatTitle(&m), QStringLiteral("Ann (+15550100)"));
        pair.display_name.clear();
        m.msgChat = &pair;
        // In a chat of several handles without a name, the sender's short name is appended in
        // parentheses; with no sender, that suffix is left out.
        QCOMPARE(msgChatTitle(&m), QStringLiteral("Ann (+15550100), +15550199 (Ann)"));
        m.msgHandle = nullptr;
        QCOMPARE(msgChatTitle(&m), QStringLiteral("Ann (+15550100), +15550199"));
    }

    // Type 0 is an ordinary message: its U+FFFC placeholders are removed, a tag from the
    // attachment's MIME type is appended, and the result is trimmed. Types 1 to 4 become sentences
    // followed by a newline and the message date. Any other type gives the generic sentence.
    void systemText_data()
    {
        QTest::addColumn<int>("itemType");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("mime");
        QTest::addColumn<QString>("sender");
        QTest::addColumn<int>("shareStatus");
        QTest::addColumn<QString>("expected");
        const QString fffc(QChar(0xFFFC));
        // This is the text the shown code gives for the date of a default message, the same one
        // produced for date 0 below.
        const QString date = QStringLiteral("01 Jan 2001 12:0 AM");
        // The MIME type matches regardless of case: "IMAGE/PNG" still gives [IMAGE].
        QTest::newRow("text and image") << 0 << "hi" + fffc << "IMAGE/PNG"
                                        << "" << 0 << "hi [IMAGE]";
        // A type with no tag of its own gives [ATTA], and trimming removes the space in front of
        // it when there is no text.
        QTest::newRow("attachment only, trimmed") << 0 << fffc << "application/pdf"
                                                  << "" << 0 << "[ATTA]";
        QTest::newRow("video") << 0 << "v"
                               << "video/mp4"
                               << "" << 0 << "v [VIDEO]";
        QTest::newRow("audio") << 0 << "a"
                               << "audio/amr"
                               << "" << 0 << "a [AUDIO]";
        QTest::newRow("vcard") << 0 << "c"
                               << "text/x-vCard"
                               << "" << 0 << "c [VCARD]";
        QTest::newRow("added") << 1 << ""
                               << ""
                               << "Ann" << 0 << "Ann Added Bob to the conversation.\n" + date;
        // Chained QString::arg calls would replace the %2 and %3 inside an inserted name; the
        // expected text shows they must stay as written.
        QTest::newRow("name holding a placeholder stays")
            << 1 << ""
            << ""
            << "A%2%3" << 0 << "A%2%3 Added Bob to the conversation.\n" + date;
        // The %1 inside the group title also comes through literally.
        QTest::newRow("named") << 2 << ""
                               << ""
                               << "Ann" << 0 << "Ann named the conversation \"Trip %1\".\n" + date;
        // With no sender handle, the sentence speaks of "You".
        QTest::newRow("left") << 3 << ""
                              << ""
                              << "" << 0 << "You left the conversation.\n" + date;
        QTest::newRow("started sharing") << 4 << ""
                                         << ""
                                         << "Ann" << 0 << "Ann started sharing location with Bob.\n" + date;
        // For type 4, share_status 1 selects the stopped sentence and 0 the started one.
        QTest::newRow("stopped sharing") << 4 << ""
                                         << ""
                                         << "Ann" << 1 << "Ann stopped sharing location with Bob.\n" + date;
        QTest::newRow("other type") << 7 << ""
                                    << ""
                                    << "Ann" << 0 << "System Information.\n" + date;
    }
    void systemText()
    {
        QFETCH(int, itemType);
        QFETCH(QString, text);
        QFETCH(QString, mime);
        QFETCH(QString, sender);
        QFETCH(int, shareStatus);
        QFETCH(QString, expected);
        _MsgHandle from;
        from.id = QStringLiteral("+15550100");
        from._ct_name = sender;
        _MsgHandle other;
        other.id = QStringLiteral("+15550101");
        other._ct_name = QStringLiteral("Bob");
        _MsgAttachment attachment;
        attachment.mime_type = mime;
        _MsgMessage m;
        m.item_type = itemType;
        m.text = text;
        m.share_status = shareStatus;
        m.group_title = QStringLiteral("Trip %1");
        // An empty sender leaves msgHandle null, which is how the rows reach the "You" form.
        m.msgHandle = sender.isEmpty() ? nullptr : &from;
        // Bob is the other party named in the added and sharing sentences.
        m.otherMsgHandle = &other;
        // The attachment is added only when a MIME type is given, so plain rows have no attachment
        // at all.
        if (!mime.isEmpty())
            m.msgAttachments.insert(QStringLiteral("1"), &attachment);
        QCOMPARE(msgSystemText(&m), expected);
    }

    // The bounded display: whole up to the limit, else cut there (a surrogate pair stays whole)
    // with the note counting the whole text's characters, a pair as one.
    void shownText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // One character, but two UTF-16 units.
        const QString smile = QStringLiteral("\U0001F604");
        // Exactly kShownTextLimit units and characters.
        const QString a(kShownTextLimit, QLatin1Char('a'));
        // The note is an ellipsis plus the character count of the whole text, not of the part
        // kept.
        const auto note = [](int characters) {
            return QStringLiteral("\u2026 (cut: %1 characters in all)").arg(characters);
        };
        QTest::newRow("short text whole") << "hello"
                                          << "hello";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("exactly the limit whole") << a << a;
        // The text has limit + 1 characters, so it is cut after the first limit units.
        QTest::newRow("one over the limit cut") << a + "b" << a + note(kShownTextLimit + 1);
        // The pair starts at unit limit - 1, so its second half would fall past the limit. The
        // whole pair is dropped and limit - 1 units are kept, while the count stays limit - 1 + 1
        // + 1 = limit + 1.
        QTest::newRow("pair across the cut left out")
            << a.left(kShownTextLimit - 1) + smile + "b" << a.left(kShownTextLimit - 1) + note(kShownTextLimit + 1);
        // Here the pair fills units limit - 2 and limit - 1 and fits whole; the count is limit - 2
        // + 1 + 2 = limit + 1.
        QTest::newRow("pair before the cut kept") << a.left(kShownTextLimit - 2) + smile + "bb"
                                                  << a.left(kShownTextLimit - 2) + smile + note(kShownTextLimit + 1);
        // Three pairs are six units beyond the limit but only three characters.
        QTest::newRow("pairs counted once") << a + smile.repeated(3) << a + note(kShownTextLimit + 3);
    }
    void shownText()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        // The global scope is required because this slot's own name hides the free function.
        QCOMPARE(::shownText(text), expected);
    }

    // The message texts a view takes are made of the shown part only; exports keep the whole.
    void shownMessageTexts()
    {
        const QString fffc(QChar(0xFFFC));
        // Four characters: x, the emoji, the newline and U+FFFC.
        const QString line = QStringLiteral("x\U0001F604\n") + fffc; // 5 units
        _MsgAttachment picture;
        picture.mime_type = QStringLiteral("image/png");
        _MsgMessage m;
        // That is 3 * limit / 5 lines of 5 units each, or 3 * limit units in all.
        m.text = line.repeated(3 * kShownTextLimit / 5);
        m.msgAttachments.insert(QStringLiteral("1"), &picture);
        // The count includes the placeholders: 4 characters for each of the 3 * limit / 5 raw
        // lines.
        const QString note = QStringLiteral("\u2026 (cut: %1 characters in all)").arg(4 * 3 * kShownTextLimit / 5);
        const QString shownLines = QStringLiteral("x\U0001F604\n").repeated(kShownTextLimit / 5);
        // The cut is applied to the raw text, whose first limit units are limit / 5 whole lines;
        // their placeholders are removed afterwards.
        QCOMPARE(stripObjectReplacementChars(&m, TextExtent::Shown), shownLines + note);
        // The emoji becomes [EMOJI], and the attachment tag follows the note instead of being cut
        // away.
        QCOMPARE(msgDisplayText(&m, TextExtent::Shown),
                 QStringLiteral("x[EMOJI]\n").repeated(kShownTextLimit / 5) + note + QStringLiteral(" [IMAGE]"));
        // With the default extent, all lines are kept and no note is added.
        QCOMPARE(msgDisplayText(&m),
                 QStringLiteral("x[EMOJI]\n").repeated(3 * kShownTextLimit / 5) + QStringLiteral(" [IMAGE]"));
        QCOMPARE(stripObjectReplacementChars(&m), QStringLiteral("x\U0001F604\n").repeated(3 * kShownTextLimit / 5));

        // A conversation's new name in its system sentence.
        m.item_type = 2;
        // Date 0 makes the sentence end with the same date text as in systemText.
        m.date = 0;
        // A title of limit + 1 characters is cut to limit in the shown form, and kept whole
        // otherwise. With no sender handle, the sentence starts with "You".
        m.group_title = QString(kShownTextLimit + 1, QLatin1Char('n'));
        const QString sentence = QStringLiteral("You named the conversation \"%1\".\n01 Jan 2001 12:0 AM");
        QCOMPARE(msgSystemText(&m, TextExtent::Shown),
                 sentence.arg(QString(kShownTextLimit, QLatin1Char('n')) +
                              QStringLiteral("\u2026 (cut: %1 characters in all)").arg(kShownTextLimit + 1)));
        QCOMPARE(msgSystemText(&m), sentence.arg(m.group_title));
    }

    void logicHash()
    {
        _MsgHandle h;
        h.id = QStringLiteral("+15550100");
        _MsgMessage m;
        m.msgHandle = &h;
        m.date = 400000000;
        m.is_from_me = 1;
        m.text = QStringLiteral("hi");
        // The MD5 of 2B 31 35 35 35 30 31 30 30 00 84 D7 17 01 68 69.
        QCOMPARE(msgLogicHash(&m), QStringLiteral("99fbaba765df1ac0672aed68403b387e"));
        _MsgChat chat;
        _MsgMessage moved = m;
        moved.guid = QStringLiteral("OTHER");
        moved.rowid = 99;
        moved.msgChat = &chat;
        // A copy with a different guid, row id and chat hashes the same, so the hash matches one
        // message stored twice.
        QCOMPARE(msgLogicHash(&moved), msgLogicHash(&m));

        // Attachments count by file name only: the directory, letter case, order and keys are
        // ignored, and an attachment with an empty name is skipped. So Photo.JPG matches
        // photo.jpg, and note.txt matches NOTE.TXT.
        _MsgAttachment a1, a2, b1, b2;
        a1.filename = QStringLiteral("~/Library/SMS/Attachments/aa/Photo.JPG");
        a2.filename = QStringLiteral("/var/x/note.txt");
        b1.filename = QStringLiteral("/elsewhere/photo.jpg");
        b2.filename = QStringLiteral("NOTE.TXT");
        _MsgAttachment empty;
        _MsgMessage first = m, second = m;
        first.msgAttachments = {{QStringLiteral("1"), &a1}, {QStringLiteral("2"), &a2}};
        second.msgAttachments = {{QStringLiteral("5"), &b2}, {QStringLiteral("6"), &b1}, {QStringLiteral("7"), &empty}};
        QCOMPARE(msgLogicHash(&first), msgLogicHash(&second));
        // Attachment names do change the hash compared with the same message without attachments.
        QVERIFY(msgLogicHash(&first) != msgLogicHash(&m));

        _MsgMessage system = m;
        system.item_type = 2;
        system.guid = QStringLiteral("G-1");
        // For a type 2 message, the hash is the lower-case hex MD5 of its guid alone.
        QCOMPARE(msgLogicHash(&system),
                 QString::fromLatin1(QCryptographicHash::hash("G-1", QCryptographicHash::Md5).toHex()));
    }

    void lists()
    {
        MsgStorePtr store = newMsgStore();
        // An empty store gives no groups.
        QVERIFY(groupChatsByIdentifier(store).isEmpty());
        const auto addChat = [&store](qint64 rowid, const char* identifier, int last) {
            auto* chat = new _MsgChat;
            chat->rowid = rowid;
            chat->chat_identifier = QString::fromLatin1(identifier);
            chat->_last = last;
            store->chats.insert(rowid, chat);
            return chat;
        };
        addChat(1, "abc", 5);
        addChat(2, "ABC", 7);
        addChat(3, "abc", 9);
        addChat(4, "abc", 3);
        // Grouping is case-sensitive, so "ABC" forms its own group. A group's last is the largest
        // _last of its chats: 5, 9 and 3 give 9.
        QList<_MsgChatGroup> groups = groupChatsByIdentifier(store);
        // Sorted by last in descending order: the group with 9 comes before the one with 7.
        std::sort(groups.begin(), groups.end(), chatGroupLastGreater);
        QCOMPARE(groups.size(), 2);
        QCOMPARE(groups[0].last, 9);
        QCOMPARE(groups[0].chats.size(), 3);
        QCOMPARE(groups[1].chats.value(0)->chat_identifier, QStringLiteral("ABC"));

        _MsgAttachment a, b;
        a.rowid = 12;
        b.rowid = -3;
        _MsgMessage m;
        m.msgAttachments = {{QStringLiteral("12"), &a}, {QStringLiteral("-3"), &b}};
        // Attachments come back in ascending row id order, so -3 comes before 12.
        QCOMPARE(sortMessageIds(&m), (QList<_MsgAttachment*>{&b, &a}));

        _MsgMessage x, y, z;
        _MsgChat one, two;
        one.chatMessages = {{QStringLiteral("10"), &y}, {QStringLiteral("2"), &x}};
        two.chatMessages = {{QStringLiteral("1"), &z}};
        // Chats are kept in the order given, and within a chat messages follow their numeric keys:
        // "2" comes before "10", although "10" sorts first as text.
        QCOMPARE(messagesOfChats({&two, &one}), (MsgMessageList{&z, &x, &y}));
    }

    // The mapping turns "~" into var/mobile, drops a leading slash and removes : * ? " < > |. A
    // path that is empty, only a slash, holds NUL, or has a "..", "." or empty segment is refused.
    void localPath_data()
    {
        QTest::addColumn<QString>("filename");
        QTest::addColumn<QString>("expected"); // below file-relay; empty: refused
        QTest::newRow("home folder") << "~/Library/SMS/Attachments/ab/12/x.jpg"
                                     << "var/mobile/Library/SMS/Attachments/ab/12/x.jpg";
        QTest::newRow("absolute, colon removed") << "/var/mobile/a:b.jpg"
                                                 << "var/mobile/ab.jpg";
        QTest::newRow("forbidden characters") << "a*b?c\"d<e>f|g.jpg"
                                              << "abcdefg.jpg";
        QTest::newRow("backslash stays") << "a\\b.jpg"
                                         << "a\\b.jpg";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("parent refused") << "../x"
                                        << "";
        QTest::newRow("double slash refused") << "//etc/x"
                                              << "";
        // Expanding "~" would leave this path inside the relay folder, yet it is refused: any
        // parent segment is rejected, not only one that escapes.
        QTest::newRow("home then parents refused") << "~/../../x"
                                                   << "";
        QTest::newRow("dot refused") << "var/./x"
                                     << "";
        QTest::newRow("slash only refused") << "/"
                                            << "";
        QTest::newRow("nul refused") << QStringLiteral("a") + QChar(0) + QStringLiteral("b") << "";
        // Removing the colon would create a parent segment, and the row expects refusal.
        QTest::newRow("colon cannot hide a parent") << "/..:/x"
                                                    << "";
    }
    void localPath()
    {
        QFETCH(QString, filename);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        // The relay folder is never created; the result is compared as text against its absolute
        // path.
        const QDir relay(dir.filePath(QStringLiteral("file-relay")));
        const QString path = attachmentLocalPath(relay, filename);
        QCOMPARE(path, expected.isEmpty() ? QString() : relay.absolutePath() + QLatin1Char('/') + expected);
    }

    // The longer side is scaled to 120 and the other side keeps the ratio, so 400 x 300 gives 120
    // x 90 because 300 * 120 / 400 = 90. The source format is kept.
    void thumbnails_data()
    {
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<QString>("expected");
        QTest::newRow("wide jpeg") << QByteArray("JPEG") << 400 << 300 << "JPEG 120 90";
        QTest::newRow("tall png") << QByteArray("PNG") << 300 << 400 << "PNG 90 120";
        QTest::newRow("square png") << QByteArray("PNG") << 200 << 200 << "PNG 120 120";
    }
    void thumbnails()
    {
        QFETCH(QByteArray, format);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        _MsgAttachment a;
        // The .bin extension means the format must be read from the file contents, not from its
        // name.
        a.localPath = dir.filePath(QStringLiteral("picture.bin"));
        QVERIFY(image.save(a.localPath, format.constData()));
        const QString thumb = attachmentThumbnail(&a);
        QCOMPARE(QFileInfo(thumb).absolutePath(), privateCacheDir());
        // The cache name comes from the source path, not from its contents.
        QCOMPARE(QFileInfo(thumb).fileName(), md5Hex(a.localPath) + QStringLiteral(".thumb"));
        QCOMPARE(identify(thumb), expected);
        // Made once: a changed source is not looked at again.
        QVERIFY(QFile::remove(a.localPath));
        // The existing file is returned even though its source has been deleted.
        QCOMPARE(attachmentThumbnail(&a), thumb);
        QVERIFY(QFile::exists(thumb));
    }

    // An unreadable source yields the intended path but no file. Nothing records the failure, so a
    // later call tries again.
    void thumbnailOfNonImage()
    {
        QTemporaryDir dir;
        _MsgAttachment a;
        a.localPath = dir.filePath(QStringLiteral("note.jpg"));
        QFile file(a.localPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not an image at all");
        file.close();
        const QString thumb = attachmentThumbnail(&a);
        QVERIFY(!thumb.isEmpty());
        QVERIFY(!QFile::exists(thumb));
        // Tried again later: once the file reads, the thumbnail is made.
        QImage image(60, 40, QImage::Format_RGB32);
        image.fill(Qt::red);
        QVERIFY(image.save(a.localPath, "JPEG"));
        QCOMPARE(attachmentThumbnail(&a), thumb);
        // The smaller source is scaled up: 60 x 40 doubles to 120 x 80.
        QCOMPARE(identify(thumb), QStringLiteral("JPEG 120 80"));
        // The cache folder must have no read, write or execute bits for group or others.
        QCOMPARE(QFileInfo(privateCacheDir()).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup |
                                                               QFile::WriteOther | QFile::ExeGroup | QFile::ExeOther),
                 QFile::Permissions());
    }
};

// QTEST_GUILESS_MAIN creates a core application without a GUI; QImage works without one. The moc
// include is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestMsgHelpers)
#include "tst_msghelpers.moc"
