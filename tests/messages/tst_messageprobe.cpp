// The layout probe: table names exactly, failures from the wrapper, and never a new file.

#include "AbsIOSMessageDb.h"
#include "MessageTestUtil.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestMessageProbe : public QObject
{
    Q_OBJECT

private slots:
    // Each row gives the statements run on a fresh database and the result probeVersion must give.
    // Only the row holding all five tables as real tables with exactly these lowercase names
    // expects 6, with or without extra tables. A missing table, a name in another case, a view in
    // place of a table, or the older message/msg_group pair gives 5.
    void version_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<int>("version");
        const QString five = QStringLiteral("create table chat(a);create table handle(a);create table "
                                            "chat_handle_join(a);create table message(a);create table "
                                            "chat_message_join(a);");
        QTest::newRow("the five tables") << five << 6;
        QTest::newRow("the five and others") << five + QStringLiteral("create table attachment(a);") << 6;
        QTest::newRow("empty database") << QString() << 5;
        QTest::newRow("chat_message_join missing")
            << QString(five).remove(QStringLiteral("create table chat_message_join(a);")) << 5;
        QTest::newRow("Chat in another case")
            << QString(five).replace(QStringLiteral("table chat("), QStringLiteral("table Chat(")) << 5;
        QTest::newRow("chat as a view") << QString(five).replace(QStringLiteral("create table chat(a);"),
                                                                 QStringLiteral("create view chat as select 1;"))
                                        << 5;
        QTest::newRow("iOS 5 tables") << QStringLiteral("create table message(ROWID, address, text);"
                                                        "create table msg_group(ROWID);")
                                      << 5;
    }
    void version()
    {
        QFETCH(QString, sql);
        QFETCH(int, version);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("sms.db"));
        Sqlite3DB db;
        db.openThrow(path, 6);
        QString error;
        QCOMPARE(db.exec(sql + QStringLiteral("pragma user_version=1;"), error), 0);
        // Closed before probing, so probeVersion opens a finished file that no other connection
        // holds.
        db.close();
        QCOMPARE(AbsIOSMessageDb::probeVersion(path), version);
    }

    // Both generator layouts, "a" and "b", must probe as the full five-table layout.
    void generatedLayouts()
    {
        QTemporaryDir dir;
        QVERIFY(
            msgtest::generate(dir.filePath(QStringLiteral("a")), {QStringLiteral("--layout"), QStringLiteral("a")}));
        QVERIFY(
            msgtest::generate(dir.filePath(QStringLiteral("b")), {QStringLiteral("--layout"), QStringLiteral("b")}));
        QCOMPARE(AbsIOSMessageDb::probeVersion(msgtest::smsDbPath(dir.filePath(QStringLiteral("a")))), 6);
        QCOMPARE(AbsIOSMessageDb::probeVersion(msgtest::smsDbPath(dir.filePath(QStringLiteral("b")))), 6);
    }

    void failures_data()
    {
        QTest::addColumn<QByteArray>("content"); // empty: no file
        QTest::newRow("missing file") << QByteArray();
        QTest::newRow("not a database") << QByteArray("this is plain text, long enough to be a header of sorts\n");
        // The length is given because the bytes hold NULs; without it QByteArray would stop at the
        // first NUL. The file starts like a SQLite header but ends far short of a full one.
        QTest::newRow("truncated header") << QByteArray("SQLite format 3\0\x10\0", 19);
    }
    void failures()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("sms.db"));
        if (!content.isEmpty()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        // Each broken input must come back as a std::runtime_error from probeVersion, not as a
        // version number.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, AbsIOSMessageDb::probeVersion(path));
        // The probe must leave no trace. A missing path stays missing, so nothing creates a
        // database there, and an existing file keeps exactly its bytes.
        QCOMPARE(QFile::exists(path), !content.isEmpty());
        if (!content.isEmpty()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), content);
        }
    }
};

QTEST_GUILESS_MAIN(TestMessageProbe)
#include "tst_messageprobe.moc"
