// The notes' plain-text rule against what it stands in for: a plain-text QTextDocument read back.

#include "NoteText.h"

#include <QTest>
#include <QTextDocument>

// sameAsTextDocument checks notePlainText() against QTextDocument's setPlainText()/toPlainText()
// round trip for every row. summaryCut checks where noteSummary() cuts the text and what it adds.
class TestNotePlainText : public QObject
{
    Q_OBJECT

private slots:
    void sameAsTextDocument_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << QStringLiteral("Milk and eggs");
        QTest::newRow("crlf line ends") << QStringLiteral("a\r\nb\r\n");
        QTest::newRow("lone cr") << QStringLiteral("a\rb");
        QTest::newRow("line feed") << QStringLiteral("a\nb\n\n");
        QTest::newRow("line separator") << QStringLiteral("a\u2028b");
        QTest::newRow("paragraph separator") << QStringLiteral("a\u2029b");
        // U+FDD0 and U+FDD1 are the characters QTextDocument uses inside its text to mark the
        // start and end of a frame.
        QTest::newRow("frame marks") << QStringLiteral("a\uFDD0b\uFDD1c");
        QTest::newRow("no-break space") << QStringLiteral("Tea\u00A0bags");
        QTest::newRow("tab and markup kept") << QStringLiteral("<b>x</b>\t&amp; y");
        QTest::newRow("surrogate pair") << QStringLiteral("smile \U0001F600 end");
        QTest::newRow("empty") << QString();
        QTest::newRow("blanks") << QStringLiteral("  two  ");
        QTest::newRow("vertical tab and form feed") << QStringLiteral("a\vb\fc");
    }

    void sameAsTextDocument()
    {
        QFETCH(QString, text);
        // Each row is compared with what the document gives back, not with a fixed string, so
        // notePlainText must match its line-end and separator handling exactly.
        QTextDocument document;
        document.setPlainText(text);
        QCOMPARE(notePlainText(text), document.toPlainText());
    }

    void summaryCut_data()
    {
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("expected");
        const QString hundred = QString(100, QLatin1Char('x'));
        // A non-empty summary is used even when the content is empty.
        QTest::newRow("summary kept over empty content")
            << QStringLiteral("Kept") << QString() << QStringLiteral("Kept");
        QTest::newRow("100 characters whole") << QString() << hundred << hundred;
        // At 101 characters the first 100 are kept and "..." is added.
        QTest::newRow("101 characters cut")
            << QString() << hundred + QLatin1Char('!') << hundred + QStringLiteral("...");
        // The pair takes UTF-16 positions 100 and 101, so the cut goes before it rather than
        // splitting it. The result is the 99 y's followed by "...".
        QTest::newRow("pair at 100 cut before it")
            << QString() << QString(99, QLatin1Char('y')) + QStringLiteral("\U0001F600z")
            << QString(99, QLatin1Char('y')) + QStringLiteral("...");
        // The pair takes positions 99 and 100, so it fits within 100 and is kept. Only the z is
        // cut.
        QTest::newRow("pair ending at 100 kept")
            << QString() << QString(98, QLatin1Char('y')) + QStringLiteral("\U0001F600z")
            << QString(98, QLatin1Char('y')) + QStringLiteral("\U0001F600...");
        // The summary is preferred over the content and goes through the plain-text rule, so \r\n
        // becomes \n.
        QTest::newRow("summary made plain")
            << QStringLiteral("a\r\nb") << QStringLiteral("c") << QStringLiteral("a\nb");
    }

    void summaryCut()
    {
        QFETCH(QString, summary);
        QFETCH(QString, content);
        QFETCH(QString, expected);
        QCOMPARE(noteSummary(summary, content), expected);
    }
};

QTEST_MAIN(TestNotePlainText)
#include "tst_noteplaintext.moc"
