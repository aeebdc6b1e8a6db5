// The playlist store: members kept joined with "/", one row per hash, listing by name.

#include "LocalPlaylistDb.h"
#include "StoreTestUtil.h"

#include <QTemporaryDir>
#include <QTest>

using storetest::sqliteCli;

namespace {

// Only the name and the members are set; every other field keeps the record's default.
_PlaylistRecord makePlaylist(const QString& name, const QStringList& members)
{
    _PlaylistRecord playlist;
    playlist.name = name;
    playlist.members = members;
    return playlist;
}

} // namespace

// Each slot opens its own LocalPlaylistDb on a file that init empties first.
class TestLocalPlaylistDb : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void membersRoundTrip_data();
    void membersRoundTrip();
    void oneRowPerHash();
    void listedByName();
    void deletePlaylist();

private:
    QTemporaryDir m_dir;
    QString m_file;
};

// Qt Test runs init before every slot. Removing the shared file gives each slot an empty playlists
// table.
void TestLocalPlaylistDb::init()
{
    QVERIFY(m_dir.isValid());
    m_file = m_dir.filePath(QStringLiteral("playlists.db"));
    QFile::remove(m_file);
}

// members is the list that is inserted, stored is the text expected in the members column, and
// read is the list that getPlaylists returns.
void TestLocalPlaylistDb::membersRoundTrip_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("members");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QStringList>("read");
    // An empty list is stored as empty text, and splitting empty text on "/" yields one empty
    // item. The read-back list is therefore {""}, not an empty list.
    QTest::newRow("no members reads as one empty member") << "Empty" << QStringList() << "" << QStringList{""};
    // Joining with "/" cannot be undone when a member contains a slash. {"AC/DC", "Song"} is
    // stored as "AC/DC/Song" and reads back as three members.
    QTest::newRow("slash in a title splits on read")
        << "Mix" << QStringList{"AC/DC", "Song"} << "AC/DC/Song" << QStringList{"AC", "DC", "Song"};
    // Splitting keeps empty parts, so "/a/" reads back as "", "a", "".
    QTest::newRow("empty titles kept") << "Gaps" << QStringList{"", "a", ""} << "/a/" << QStringList{"", "a", ""};
    QTest::newRow("quotes, wildcards, newlines and non-ASCII")
        << "It's \"50%_off\"\n日本" << QStringList{"Grüße 'x'", "a\nb", "%_"} << "Grüße 'x'/a\nb/%_"
        << QStringList{"Grüße 'x'", "a\nb", "%_"};
}

void TestLocalPlaylistDb::membersRoundTrip()
{
    QFETCH(QString, name);
    QFETCH(QStringList, members);
    QFETCH(QString, stored);
    QFETCH(QStringList, read);
    LocalPlaylistDb store(m_file);
    const qint64 id = store.insertPlaylist(makePlaylist(name, members));
    const QList<_PlaylistRecord> playlists = store.getPlaylists();
    QCOMPARE(playlists.size(), 1);
    QCOMPARE(playlists.at(0).id, id);
    QCOMPARE(playlists.at(0).name, name);
    QCOMPARE(playlists.at(0).members, read);
    store.close();
    QCOMPARE(sqliteCli(m_file, QStringLiteral("select members from playlists")), stored.trimmed());
    // The hash column holds computeHash() of a record with the same name and members, as Latin-1
    // text.
    QCOMPARE(sqliteCli(m_file, QStringLiteral("select hash from playlists")),
             QString::fromLatin1(makePlaylist(name, members).computeHash()));
}

void TestLocalPlaylistDb::oneRowPerHash()
{
    LocalPlaylistDb store(m_file);
    const qint64 id =
        store.insertPlaylist(makePlaylist(QStringLiteral("P"), {QStringLiteral("a"), QStringLiteral("b")}));
    _PlaylistRecord same = makePlaylist(QStringLiteral("P"), {QStringLiteral("a"), QStringLiteral("b")});
    // The id on the record does not choose the row. A matching hash makes insertPlaylist return
    // the id of the existing row instead of adding a new one.
    same.id = 99;
    QCOMPARE(store.insertPlaylist(same), id);
    // One member "a/b" joins to the same text: the same playlist.
    QCOMPARE(store.insertPlaylist(makePlaylist(QStringLiteral("P"), {QStringLiteral("a/b")})), id);
    QCOMPARE(store.count(), 1);

    // Member order is part of the joined text, so "b/a" is a different hash and gets a new row.
    const qint64 reordered =
        store.insertPlaylist(makePlaylist(QStringLiteral("P"), {QStringLiteral("b"), QStringLiteral("a")}));
    QVERIFY(reordered != id);
    const qint64 grown = store.insertPlaylist(
        makePlaylist(QStringLiteral("P"), {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    // Adding a member also changes the hash. This leaves three rows: the original, the reordered
    // list and the grown list.
    QVERIFY(grown != id && grown != reordered);
    QCOMPARE(store.count(), 3);
}

void TestLocalPlaylistDb::listedByName()
{
    LocalPlaylistDb store(m_file);
    // The names are inserted out of order and mix case with one non-ASCII name, so the listing
    // order must come from the store's sort.
    for (const char* name : {"b", "Zed", "a", "Ärger", "B"})
        store.insertPlaylist(makePlaylist(QString::fromUtf8(name), {QStringLiteral("x")}));
    QStringList names;
    for (const _PlaylistRecord& p : store.getPlaylists())
        names << p.name;
    // Byte order: upper case before lower case, non-ASCII last.
    QCOMPARE(names, (QStringList{"B", "Zed", "a", "b", "Ärger"}));
}

void TestLocalPlaylistDb::deletePlaylist()
{
    LocalPlaylistDb store(m_file);
    // Both playlists have no members; only their names differ, which gives them different hashes.
    const qint64 first = store.insertPlaylist(makePlaylist(QStringLiteral("one"), {}));
    store.insertPlaylist(makePlaylist(QStringLiteral("two"), {}));
    store.deletePlaylist(first);
    QCOMPARE(store.count(), 1);
    // Only "two" remains, which shows that deletePlaylist removed the row whose id was returned by
    // the first insert.
    QCOMPARE(store.getPlaylists().at(0).name, QStringLiteral("two"));
    // Stored again after the delete, it gets a new row.
    QVERIFY(store.insertPlaylist(makePlaylist(QStringLiteral("one"), {})) > first);
}

QTEST_GUILESS_MAIN(TestLocalPlaylistDb)
#include "tst_localplaylistdb.moc"
