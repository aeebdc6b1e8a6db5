// The bookmark store's tree: how rows become a tree, how trees are added without duplicates, how
// deletes follow the in-memory tree, and how its own transaction nests in a caller's. Stored rows
// are read back with the sqlite3 tool.

#include "LocalBookmarkDb.h"
#include "StoreTestUtil.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

using storetest::sqliteCli;

namespace {

// Owns the roots of a tree built from entries such as "Menu@1>News@2>Site@3=http://site/": each
// segment is title@orderIndex, folders first, and a last segment with "=url" is a bookmark.
// Entries naming the same folder title at the same place share it.
struct Tree
{
    ~Tree() { qDeleteAll(roots); }

    _BookmarkRecord* add(const QString& entry)
    {
        const QStringList segments = entry.split(QLatin1Char('>'));
        _BookmarkRecord* parent = nullptr;
        for (int i = 0; i < segments.size(); ++i) {
            const bool last = i == segments.size() - 1;
            const QString segment = segments.at(i);
            const int equals = segment.indexOf(QLatin1Char('='));
            const bool bookmark = last && equals >= 0;
            const QString head = bookmark ? segment.left(equals) : segment;
            const QString title = head.section(QLatin1Char('@'), 0, 0);
            const int order = head.section(QLatin1Char('@'), 1, 1).toInt();
            QList<_BookmarkRecord*>& siblings = parent ? parent->children : roots;
            _BookmarkRecord* found = nullptr;
            for (_BookmarkRecord* sibling : siblings) {
                if (!bookmark && sibling->isFolder && sibling->title == title)
                    found = sibling;
            }
            if (!found) {
                found = new _BookmarkRecord(parent, !bookmark, title, bookmark ? segment.mid(equals + 1) : QString(),
                                            order, QStringLiteral("src-") + title, 0);
                siblings.append(found);
            }
            parent = found;
        }
        return parent;
    }

    // Follows the '>'-separated titles one level at a time, matching folders and bookmarks alike.
    // At each level the last record with that title wins, and any missing title gives nullptr.
    _BookmarkRecord* find(const QString& titles) const
    {
        const QList<_BookmarkRecord*>* level = &roots;
        _BookmarkRecord* found = nullptr;
        for (const QString& title : titles.split(QLatin1Char('>'))) {
            found = nullptr;
            for (_BookmarkRecord* record : *level) {
                if (record->title == title)
                    found = record;
            }
            if (!found)
                return nullptr;
            level = &found->children;
        }
        return found;
    }

    // Top-level records in the order add created them; addTrees hands them to the store in this
    // order.
    QList<_BookmarkRecord*> roots;
};

// "title" for a bookmark, "title[children]" for a folder, siblings joined with ",".
QString render(const QList<_BookmarkRecord*>& records)
{
    // Folders always show brackets, so an empty folder reads "E[]" and differs from a bookmark.
    // Records keep the list's order, so the string also checks how getBookmarks sorts.
    QStringList parts;
    for (const _BookmarkRecord* r : records)
        parts << (r->isFolder ? QString(r->title + QLatin1Char('[') + render(r->children) + QLatin1Char(']'))
                              : r->title);
    return parts.join(QLatin1Char(','));
}

// Every row, by id, as id|parent|type|title|url|order ("-" for NULL).
QString storedRows(const QString& file)
{
    // The sqlite3 tool prints one line per row with '|' between columns, and turning newlines into
    // ';' gives one string per file. Ids are included so tests see which rows were created and in
    // what order; ifnull shows NULL as "-".
    return sqliteCli(file, QStringLiteral("select id, ifnull(parent,'-'), type, title, ifnull(url,'-'), order_index"
                                          " from bookmarks order by id"))
        .replace(QLatin1Char('\n'), QLatin1Char(';'));
}

} // namespace

// QTest calls init before each test function and again before each data row. Every row therefore
// starts from a missing file, while the temporary folder lives as long as the test object.
class TestLocalBookmarkDb : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void readTree_data();
    void readTree();
    void addTrees_data();
    void addTrees();
    void textsRoundTrip();
    void deleteFollowsMemory();
    void outerTransactionDecides_data();
    void outerTransactionDecides();

private:
    QTemporaryDir m_dir;
    QString m_file;
};

void TestLocalBookmarkDb::init()
{
    QVERIFY(m_dir.isValid());
    m_file = m_dir.filePath(QStringLiteral("bookmarks.db"));
    // Removing the file means the store under test creates a new one; readTree depends on open
    // creating the bookmarks table before its raw insert.
    QFile::remove(m_file);
}

void TestLocalBookmarkDb::readTree_data()
{
    // Rows are written directly, ids given, as another writer could have left them.
    QTest::addColumn<QString>("rows");
    QTest::addColumn<QString>("tree");
    QTest::addColumn<qint64>("count");
    // Bookmarks b1 (order 1, id 3) and b1bis (order 1, id 4) tie on order and fall back to id, and
    // b2 (order 2) follows them. Folders F and E, both order 0, come after all bookmarks, by id.
    // The count of 5 is the five rows of type 0, nested ones included.
    QTest::newRow("bookmarks before folders, then order index, then id")
        << "(1,null,1,'F',null,0),(2,null,0,'b2',2),(3,null,0,'b1',1),(4,null,0,'b1bis',1),(5,null,1,'E',null,0),"
           "(6,1,1,'G',null,1),(7,1,0,'x',9),(8,6,0,'y',0)"
        << "b1,b1bis,b2,F[x,G[y]],E[]" << qint64(5);
    // Lost and both rows pointing at id 99 have no stored parent, so only top is shown. Yet the
    // count of 3 takes top, inLost and orphan, the rows of type 0.
    QTest::newRow("missing parent left out with its subtree, still counted")
        << "(1,null,0,'top',0),(2,99,1,'Lost',null,0),(3,2,0,'inLost',0),(4,99,0,'orphan',0)"
        << "top" << qint64(3);
    // "under b" hangs off a bookmark, so it is dropped from the tree but still counted.
    QTest::newRow("a bookmark row is no folder") << "(1,null,0,'b',0),(2,1,0,'under b',0)"
                                                 << "b" << qint64(2);
    // The zero row is counted (count 2) though it is never read, so count goes by type and not by
    // id.
    QTest::newRow("ids of 0 and below are never read")
        << "(0,null,0,'zero',0),(-1,null,1,'neg',null,0),(5,null,0,'five',0)"
        << "five" << qint64(2);
    // Type 7 is shown like a bookmark but gives count 0, so count takes only rows of type 0.
    QTest::newRow("other type reads as a bookmark") << "(1,null,7,'seven',0)"
                                                    << "seven" << qint64(0);
}

void TestLocalBookmarkDb::readTree()
{
    QFETCH(QString, rows);
    QFETCH(QString, tree);
    QFETCH(qint64, count);
    LocalBookmarkDb store(m_file);
    // Opened before the raw insert so the table exists. The store's connection stays open while
    // the tool writes, and getBookmarks must then see the tool's rows.
    store.open();
    // Rows with five values are bookmarks with a url of "http://" + title.
    QStringList values;
    // Rows are split on "),(" and then on commas, so titles in the data may not contain commas or
    // brackets.
    for (QString row : rows.split(QStringLiteral("),("))) {
        row.remove(QLatin1Char('(')).remove(QLatin1Char(')'));
        QStringList v = row.split(QLatin1Char(','));
        if (v.size() == 5)
            v.insert(4, QStringLiteral("'http://") + v.at(3).mid(1));
        // Every row gets the src_id 's'.
        values << QLatin1Char('(') + v.join(QLatin1Char(',')) + QStringLiteral(",'s')");
    }
    QVERIFY(storetest::sqliteScript(
        m_file, QStringLiteral("insert into bookmarks(id,parent,type,title,url,order_index,src_id) values ") +
                    values.join(QLatin1Char(','))));

    // getBookmarks hands back new records, which the caller deletes at the end with qDeleteAll on
    // the top-level list.
    const QList<_BookmarkRecord*> top = store.getBookmarks();
    QCOMPARE(render(top), tree);
    QCOMPARE(store.count(), count);
    // Checks parent links on the first two levels: roots have none, and each child points at its
    // folder.
    for (const _BookmarkRecord* r : top) {
        QCOMPARE(r->parent, nullptr);
        for (const _BookmarkRecord* c : r->children)
            QCOMPARE(c->parent, r);
    }
    qDeleteAll(top);
}

void TestLocalBookmarkDb::addTrees_data()
{
    // Each step builds a tree from ";"-separated entries and adds the record named after "|" (by
    // its titles), or else each root in turn. inserted lists the titles each step reported.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("rows");
    QTest::addColumn<QString>("inserted");
    QTest::addColumn<qint64>("count");
    // The second step matches every stored row, so its part of inserted is empty and no rows are
    // added; the count of 2 is the bookmarks x and y.
    QTest::newRow("same tree twice inserts nothing")
        << QStringList{"A@1>x@1=http://x/;A@1>y@2=http://y/", "A@1>x@1=http://x/;A@1>y@2=http://y/"}
        << "1|-|1|A|-|1;2|1|0|x|http://x/|1;3|1|0|y|http://y/|2"
        << "A,x,y|" << qint64(2);
    // Urls are compared without regard to letter case, so the second step stores nothing. The row
    // keeps its first title and url but takes the later order index 4.
    QTest::newRow("url differing in letter case is the same bookmark")
        << QStringList{"Site@1=http://Example.com/Page", "Other title@4=HTTP://EXAMPLE.COM/page"}
        << "1|-|0|Site|http://Example.com/Page|4"
        << "Site|" << qint64(1);
    // Folder titles are compared with letter case, so "news" is a new root folder, and its x is
    // stored again under it.
    QTest::newRow("folder title differing in letter case is another folder")
        << QStringList{"News@1>x@1=http://x/", "news@1>x@1=http://x/"}
        << "1|-|1|News|-|1;2|1|0|x|http://x/|1;3|-|1|news|-|1;4|3|0|x|http://x/|1"
        << "News,x|news,x" << qint64(2);
    // The top-level t and A's t share title and url but differ in parent. Step two's t is found as
    // row 1. In SQL "parent = NULL" is never true, which is why the row name says the top level is
    // matched with "is null".
    QTest::newRow("top-level duplicates matched with is null")
        << QStringList{"t@1=http://t/;A@2>t@1=http://t/", "t@1=http://t/"}
        << "1|-|0|t|http://t/|1;2|-|1|A|-|2;3|2|0|t|http://t/|1"
        << "t,A,t|" << qint64(2);
    // Only the target and its ancestors are stored, ancestors first; y, though it sits under B, is
    // left out.
    QTest::newRow("deep bookmark stores its ancestors from the top")
        << QStringList{"A@1>B@2>C@3>x@4=http://x/;A@1>B@2>y@5=http://y/|A>B>C>x"}
        << "1|-|1|A|-|1;2|1|1|B|-|2;3|2|1|C|-|3;4|3|0|x|http://x/|4"
        << "A,B,C,x" << qint64(1);
    // Step two reaches the stored A and B by title and writes A's new order index 7 to row 1; only
    // z is reported as new.
    QTest::newRow("stored ancestor gets its changed order index")
        << QStringList{"A@1>B@2>x@1=http://x/", "A@7>B@2>z@3=http://z/|A>B>z"}
        << "1|-|1|A|-|7;2|1|1|B|-|2;3|2|0|x|http://x/|1;4|2|0|z|http://z/|3"
        << "A,B,x|z" << qint64(2);
    // The bookmark is found by url under the same folder, so the stored title stays "x" and only
    // the order index changes, to 6.
    QTest::newRow("matched bookmark only has its order index refreshed")
        << QStringList{"A@1>x@1=http://x/", "A@1>renamed@6=http://x/"} << "1|-|1|A|-|1;2|1|0|x|http://x/|6"
        << "A,x|" << qint64(1);
    // Adding folder B stores its ancestor A and B's own subtree; A's other child y is not stored.
    QTest::newRow("adding a folder stores its subtree only")
        << QStringList{"A@1>B@1>x@1=http://x/;A@1>y@2=http://y/|A>B"} << "1|-|1|A|-|1;2|1|1|B|-|1;3|2|0|x|http://x/|1"
        << "A,B,x" << qint64(1);
}

// The store is never opened explicitly, so addBookmarks must open it. It stays open across steps,
// so each step is matched against what earlier steps stored, while each step's Tree and its
// records are freed at the end of that step.
void TestLocalBookmarkDb::addTrees()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, rows);
    QFETCH(QString, inserted);
    QFETCH(qint64, count);
    LocalBookmarkDb store(m_file);
    QStringList reported;
    for (const QString& step : steps) {
        Tree tree;
        for (const QString& entry : step.section(QLatin1Char('|'), 0, 0).split(QLatin1Char(';')))
            tree.add(entry);
        const QString target = step.section(QLatin1Char('|'), 1, 1);
        // find may return nullptr for a bad target; the QVERIFY below stops the test instead of
        // passing null to the store.
        QList<_BookmarkRecord*> records = target.isEmpty() ? tree.roots : QList<_BookmarkRecord*>{tree.find(target)};
        QList<_BookmarkRecord*> list;
        for (_BookmarkRecord* record : records) {
            QVERIFY(record);
            // list is shared by every root of a step, so a step reports the titles of all records
            // it inserted, in insert order.
            store.addBookmarks(record, list);
        }
        QStringList titles;
        for (const _BookmarkRecord* r : list) {
            QVERIFY(r->id == 0); // the caller's own records, untouched
            titles << r->title;
        }
        reported << titles.join(QLatin1Char(','));
    }
    QCOMPARE(reported.join(QLatin1Char('|')), inserted);
    QCOMPARE(store.count(), count);
    // Closed before the tool reads the file, so the rows are checked from a separate connection.
    store.close();
    QCOMPARE(storedRows(m_file), rows);
}

void TestLocalBookmarkDb::textsRoundTrip()
{
    // Quotes, percent, underscore, slash, a newline and non-ASCII letters. The second add must
    // find both rows again, so these texts have to match themselves exactly and not act as
    // patterns.
    const QString title = QStringLiteral("It's \"50%_off\" / now\nsecond line — Grüße 日本");
    const QString url = QStringLiteral("http://example.com/a_b%20c?q='x'&y=\"z\"/ü");
    Tree tree;
    // x@1 makes a folder, and its title is then replaced by the odd text instead of passing that
    // text through the entry syntax.
    _BookmarkRecord* folder = tree.add(QStringLiteral("x@1"));
    folder->title = title;
    folder->isFolder = true;
    // Built by hand with order index 3 and a srcId containing quotes; both are checked after
    // reading back.
    auto* bookmark = new _BookmarkRecord(folder, false, title, url, 3, QStringLiteral("src 'id'"), 0);
    folder->children.append(bookmark);

    LocalBookmarkDb store(m_file);
    QList<_BookmarkRecord*> inserted;
    store.addBookmarks(folder, inserted);
    QCOMPARE(inserted.size(), 2);
    store.addBookmarks(folder, inserted); // matched again by the same texts
    QCOMPARE(inserted.size(), 2);

    const QList<_BookmarkRecord*> top = store.getBookmarks();
    QCOMPARE(top.size(), 1);
    QCOMPARE(top.at(0)->title, title);
    QVERIFY(top.at(0)->isFolder);
    QCOMPARE(top.at(0)->url, QString());
    QCOMPARE(top.at(0)->children.size(), 1);
    const _BookmarkRecord* read = top.at(0)->children.at(0);
    QCOMPARE(read->title, title);
    QCOMPARE(read->url, url);
    QCOMPARE(read->orderIndex, 3);
    QCOMPARE(read->srcId, QStringLiteral("src 'id'"));
    // The folder is written before its child, so the child's id is larger.
    QVERIFY(read->id > top.at(0)->id);
    qDeleteAll(top);
}

// Adds A with x and B>y, plus keep, giving ids A 1, x 2, B 3, y 4 and keep 5; keep sorts first
// because it is a bookmark. late is then added under A (id 6) after the tree was read. Deleting A
// removes only the records in the in-memory tree, so late survives with parent 1, which no longer
// exists: it is still counted but no longer read.
void TestLocalBookmarkDb::deleteFollowsMemory()
{
    LocalBookmarkDb store(m_file);
    {
        Tree tree;
        for (const char* entry : {"A@1>x@1=http://x/", "A@1>B@2>y@1=http://y/", "keep@5=http://keep/"})
            tree.add(QString::fromLatin1(entry));
        QList<_BookmarkRecord*> inserted;
        for (_BookmarkRecord* root : tree.roots)
            store.addBookmarks(root, inserted);
    }
    const QList<_BookmarkRecord*> top = store.getBookmarks();
    QCOMPARE(render(top), QStringLiteral("keep,A[x,B[y]]"));
    {
        // Added under A after the read: not in the tree being deleted.
        Tree later;
        QList<_BookmarkRecord*> inserted;
        store.addBookmarks(later.add(QStringLiteral("A@1>late@3=http://late/")), inserted);
        QCOMPARE(inserted.size(), 1);
    }
    // The delete runs inside the store's own transaction and is committed by endTran(true).
    store.beginTran();
    store.deleteBookmark(top.at(1));
    store.endTran(true);
    qDeleteAll(top);
    store.close();

    QCOMPARE(storedRows(m_file), QStringLiteral("5|-|0|keep|http://keep/|5;6|1|0|late|http://late/|3"));
    QCOMPARE(store.count(), 2); // the parentless row still counts
    const QList<_BookmarkRecord*> after = store.getBookmarks();
    QCOMPARE(render(after), QStringLiteral("keep"));
    qDeleteAll(after);
}

void TestLocalBookmarkDb::outerTransactionDecides_data()
{
    QTest::addColumn<bool>("commit");
    // count is text because it is compared with the tool's output.
    QTest::addColumn<QString>("count");
    QTest::newRow("outer roll-back undoes both calls") << false << "0";
    QTest::newRow("outer commit keeps both calls") << true << "3";
}

// The caller's beginTran comes first, and the two addBookmarks calls nest their transactions
// inside it, so their work stays pending. inserted holds 4 records: A, x, y and z. Only endTran
// decides the outcome; with commit the three bookmarks remain, and folder A is excluded by type=0.
void TestLocalBookmarkDb::outerTransactionDecides()
{
    QFETCH(bool, commit);
    QFETCH(QString, count);
    LocalBookmarkDb store(m_file);
    store.beginTran();
    Tree tree;
    tree.add(QStringLiteral("A@1>x@1=http://x/"));
    tree.add(QStringLiteral("A@1>y@2=http://y/"));
    tree.add(QStringLiteral("z@3=http://z/"));
    QList<_BookmarkRecord*> inserted;
    store.addBookmarks(tree.roots.at(0), inserted);
    store.addBookmarks(tree.roots.at(1), inserted);
    QCOMPARE(inserted.size(), 4);
    // Still inside the caller's transaction: another connection sees nothing yet.
    QCOMPARE(sqliteCli(m_file, QStringLiteral("select count(*) from bookmarks")), QStringLiteral("0"));
    store.endTran(commit);
    // Closed before the tool counts, so the result reflects what endTran left in the file.
    store.close();
    QCOMPARE(sqliteCli(m_file, QStringLiteral("select count(*) from bookmarks where type=0")), count);
}

QTEST_GUILESS_MAIN(TestLocalBookmarkDb)
#include "tst_localbookmarkdb.moc"
