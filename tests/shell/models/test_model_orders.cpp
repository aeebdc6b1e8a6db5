/*
 * Checks that each comparator the data-page models sort with passes `strictWeakOrderFault`, which
 * returns an empty string when it finds no fault, over lists with ties, invalid dates, empty
 * strings and case variants. It also checks that the checker rejects two non-strict forms. Then
 * each model's setter is fed a small list, and the sorted order it keeps is compared: which key
 * comes first, and that elements with equal keys stay in their input order.
 */
#include "ItemModelBookmark.h"
#include "ItemModelCalendar.h"
#include "ItemModelCall.h"
#include "ItemModelContacts.h"
#include "ItemModelNotes.h"
#include "ItemModelPlaylist.h"
#include "ItemModelSMSHandle.h"
#include "StrictWeakOrder.h"

#include <QTest>

// Every order the data-page models sort by is a strict weak order (ties, invalid dates and case
// variants included), and the models keep the given order among equal keys.
class TestModelOrders : public QObject
{
    Q_OBJECT

private slots:
    void comparatorsAreStrictWeakOrders();
    void playlistsIgnoreCase();
    void contactsCompareOrdinally();
    void equalKeysKeepInputOrder();
};

namespace {
// The two times are a day apart in UTC, so their order does not depend on the local time zone.
const QDateTime t1(QDate(2024, 5, 1), QTime(9, 0), Qt::UTC);
const QDateTime t2(QDate(2024, 5, 2), QTime(9, 0), Qt::UTC);

_NoteRecord note(const QDateTime& modified, const QString& title)
{
    _NoteRecord n;
    n.modified = modified;
    n.title = title;
    return n;
}

_PlaylistRecord playlist(const QString& name)
{
    _PlaylistRecord p;
    p.name = name;
    return p;
}

_CallRecord call(const QDateTime& date, const QString& address)
{
    _CallRecord c;
    c.date = date;
    c.address = address;
    return c;
}

_MsgChatGroup group(int last)
{
    _MsgChatGroup g;
    g.last = last;
    return g;
}

_CalEventRecord calEvent(const QDateTime& start, const QString& summary)
{
    _CalEventRecord e;
    e.start = start;
    e.summary = summary;
    return e;
}

QStringList names(const QList<pim::_Contact>& contacts)
{
    QStringList out;
    for (const auto& c : contacts)
        out << c.fullName;
    return out;
}
} // namespace

void TestModelOrders::comparatorsAreStrictWeakOrders()
{
    const QDateTime invalid;
    const QList<_NoteRecord> notes{note(t1, "a"),      note(t2, "b"),      note(t1, "c"),
                                   note(invalid, "d"), note(invalid, "e"), note(t2, "f")};
    // The list holds equal t1 dates and two invalid dates, which must still compare consistently.
    QCOMPARE(strictWeakOrderFault(notes, ItemModelNotes::noteNewerThan), QString());

    const QList<_PlaylistRecord> playlists{playlist("beta"),   playlist("Alpha"), playlist("alpha"), playlist("ALPHA"),
                                           playlist("alpha2"), playlist(""),      playlist("")};
    QCOMPARE(strictWeakOrderFault(playlists, lessPlaylistByName), QString());

    // The list includes duplicates, zeros and a negative value.
    const QList<_MsgChatGroup> groups{group(5), group(5), group(0), group(-3), group(9), group(0)};
    QCOMPARE(strictWeakOrderFault(groups, chatGroupLastGreater), QString());

    const QList<_CallRecord> calls{call(t1, "1"), call(invalid, "2"), call(t2, "3"), call(t1, "4"), call(invalid, "5")};
    QCOMPARE(strictWeakOrderFault(calls, ItemModelCall::callLaterThan), QString());

    const QList<pim::_Contact> contacts{{0, {}, "bob"}, {0, {}, "Alice"}, {0, {}, "alice"},
                                        {0, {}, "Bob"}, {0, {}, "bob"},   {0, {}, ""}};
    QCOMPARE(strictWeakOrderFault(contacts, ItemModelContacts::contactLessThan), QString());

    const QList<_CalendarRecord> calendars{{1, "Work"}, {2, "work"}, {3, "Home"}, {4, "WORK"}, {5, ""}};
    QCOMPARE(strictWeakOrderFault(calendars, calendarLessThan), QString());

    const QList<_CalEventRecord> events{calEvent(t1, "a"), calEvent(invalid, "b"), calEvent(t2, "c"), calEvent(t1, "d"),
                                        calEvent(invalid, "e")};
    QCOMPARE(strictWeakOrderFault(events, calEventLessThan), QString());

    _BookmarkRecord b1(nullptr, false, "b", "u", 1, {}, 1), b2(nullptr, false, "a", "u", 1, {}, 2),
        b3(nullptr, true, "b", {}, 0, {}, 3), b4(nullptr, false, "b", "v", 1, {}, 4),
        b5(nullptr, false, "B", {}, 1, {}, 5);
    const QList<const _BookmarkRecord*> bookmarks{&b1, &b2, &b3, &b4, &b5};
    QCOMPARE(strictWeakOrderFault(bookmarks, bookmarkLessThan), QString());

    // The checker itself catches the non-strict forms these replace.
    QVERIFY(!strictWeakOrderFault(groups, [](const _MsgChatGroup& a, const _MsgChatGroup& b) {
                 return a.last >= b.last;
             }).isEmpty());
    QVERIFY(!strictWeakOrderFault(notes, [](const _NoteRecord& a, const _NoteRecord& b) {
                 // `!(a < b)` is also true for equal elements, so it fails the same way.
                 return !(a.modified < b.modified);
             }).isEmpty());
}

void TestModelOrders::playlistsIgnoreCase()
{
    ItemModelPlaylist model;
    model.setPlaylists({playlist("beta"), playlist("Alpha"), playlist("alpha2")});
    QStringList shown;
    for (int row = 0; row < model.rowCount(); ++row)
        shown << model.index(row, 0).data().toString();
    QCOMPARE(shown, QStringList({"Alpha", "alpha2", "beta"}));
    QCOMPARE(model.playlists.first().name, QStringLiteral("Alpha"));
}

void TestModelOrders::contactsCompareOrdinally()
{
    ItemModelContacts model;
    model.setContacts({{0, {}, "bob"}, {0, {}, "Alice"}});
    QCOMPARE(names(model.contacts), QStringList({"Alice", "bob"}));
    model.setContacts({{0, {}, "alice"}, {0, {}, "Bob"}});
    // Ordinal order puts "Bob" ('B' is 66) before "alice" ('a' is 97), the reverse of a case-blind
    // order.
    QCOMPARE(names(model.contacts), QStringList({"Bob", "alice"}));
    QCOMPARE(model.index(1, 0).data().toString(), QStringLiteral("alice"));
}

void TestModelOrders::equalKeysKeepInputOrder()
{
    ItemModelNotes notesModel;
    notesModel.setNotes({note(t1, "first"), note(QDateTime(), "undated"), note(t2, "newest"), note(t1, "second")});
    QStringList titles;
    for (const auto& n : notesModel.notes)
        titles << n.title;
    // The newest note comes first, the two t1 notes keep their input order, and the invalid date
    // sorts last.
    QCOMPARE(titles, QStringList({"newest", "first", "second", "undated"}));

    ItemModelCall callModel;
    QList<_CallRecord> calls{call(t1, "a"), call(t2, "b"), call(t1, "c"), call(QDateTime(), "d")};
    callModel.setCalls(calls);
    QStringList addresses;
    for (const auto& c : calls) // sorted in place as well
        addresses << c.address;
    // Later calls come first, the t1 ties "a" and "c" keep their order, and the undated call is
    // last.
    QCOMPARE(addresses, QStringList({"b", "a", "c", "d"}));
    QCOMPARE(callModel.index(1, 1).data().toString(), QStringLiteral("a"));

    ItemModelContacts contactsModel;
    pim::_Contact first(1, {}, "Sam"), second(2, {}, "Sam");
    contactsModel.setContacts({first, second});
    // The two equal names keep their input order, ids 1 then 2.
    QCOMPARE(contactsModel.contacts.at(0).id, qint64(1));
    QCOMPARE(contactsModel.contacts.at(1).id, qint64(2));

    _MsgChat chatA, chatB, chatC;
    chatA.chat_identifier = "A";
    chatB.chat_identifier = "B";
    chatC.chat_identifier = "C";
    _MsgChatGroup ga{{&chatA}, 7}, gb{{&chatB}, 9}, gc{{&chatC}, 7};
    ItemModelSMSHandle handles;
    handles.setHandles({ga, gb, gc});
    QList<_MsgChat*> firstChats;
    for (auto* node : handles.rootNodes())
        firstChats << static_cast<ItemModelSMSHandle::_HandleItemNode*>(node)->chats.first();
    // The group with last 9 comes first, and the two groups at 7 keep their input order, A before
    // C.
    QCOMPARE(firstChats, QList<_MsgChat*>({&chatB, &chatA, &chatC}));

    ItemModelCalendar calendars;
    _CalendarRecord cal(1, "Home");
    cal.events = {calEvent(t1, "x"), calEvent(t2, "y"), calEvent(t1, "z")};
    calendars.setCalendars({{2, "work"}, cal, {3, "Work"}});
    QCOMPARE(calendars.calendars.at(0).name, QStringLiteral("Home"));
    // Ordinally "Work" would precede "work", yet id 2 stays ahead of id 3, so names compare
    // without case and ties stay stable.
    QCOMPARE(calendars.calendars.at(1).id, qint64(2));
    QCOMPARE(calendars.calendars.at(2).id, qint64(3));
    QStringList summaries;
    for (const auto& e : calendars.calendars.first().events)
        summaries << e.summary;
    // Events with a later start come first: "y" at t2, then the t1 ties "x" and "z" in their input
    // order.
    QCOMPARE(summaries, QStringList({"y", "x", "z"}));
}

QTEST_MAIN(TestModelOrders)
#include "test_model_orders.moc"
