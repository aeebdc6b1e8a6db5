// The emoji finder and the plain display text of a message. Codes are the code points in
// upper-case hexadecimal, the names of the committed pictures.

#include "Emoji.h"
#include "MsgHelpers.h"

#include <QRegularExpression>
#include <QTest>

namespace {

QString units(std::initializer_list<char16_t> list)
{
    QString s;
    for (char16_t u : list)
        s.append(QChar(u));
    return s;
}

QString bracketCode(const QString& code)
{
    return QLatin1Char('{') + code + QLatin1Char('}');
}

} // namespace

class TestEmoji : public QObject
{
    Q_OBJECT

private slots:
    void replace_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("private use after a letter") << "a" + units({0xE001}) << "a{E001}";
        QTest::newRow("range start and end") << units({0xE000, 0xE537, 0xE538}) << "{E000}{E537}" + units({0xE538});
        QTest::newRow("double exclamation") << units({0x203C}) << "{203C}";
        QTest::newRow("heavy check mark") << units({0x2714}) << "{2714}";
        QTest::newRow("wavy dash, last symbol") << units({0x3030}) << "{3030}";
        QTest::newRow("surrogate pair") << units({0xD83D, 0xDE04}) << "{1F604}";
        QTest::newRow("first plane block start") << units({0xD83C, 0xDC00}) << "{1F000}";
        QTest::newRow("pair between texts") << "x" + units({0xD83D, 0xDE04}) + "y"
                                            << "x{1F604}y";
        QTest::newRow("other high surrogate unchanged") << units({0xD83E, 0xDD14}) << units({0xD83E, 0xDD14});
        QTest::newRow("copyright sign unchanged") << units({0x00A9}) << units({0x00A9});
        QTest::newRow("heavy heart unchanged") << units({0x2764}) << units({0x2764});
        QTest::newRow("final lone high surrogate unchanged") << "a" + units({0xD83D}) << "a" + units({0xD83D});
        QTest::newRow("high surrogate before a letter unchanged") << units({0xD83D, 'a'}) << units({0xD83D, 'a'});
        QTest::newRow("adjacent emoji") << units({0xE001, 0xD83D, 0xDE04, 0x203C}) << "{E001}{1F604}{203C}";
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("plain text") << "no emoji here"
                                    << "no emoji here";
    }
    void replace()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(replaceEmoji(text, bracketCode), expected);
        QCOMPARE(replaceEmoji(text, emojiPlaceholder),
                 QString(expected).replace(QRegularExpression("\\{[0-9A-F]+\\}"), "[EMOJI]"));
    }

    void displayText_data()
    {
        QTest::addColumn<int>("itemType");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("emoji in a text") << 0 << "a" + units({0xE001}) + units({0xD83D, 0xDE04}) << "a[EMOJI][EMOJI]";
        QTest::newRow("object replacement dropped") << 0 << units({0xFFFC}) + "hi"
                                                    << "hi";
        QTest::newRow("system sentence") << 7 << ""
                                         << "System Information.\n01 Jan 2001 12:0 AM";
    }
    void displayText()
    {
        QFETCH(int, itemType);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        _MsgMessage m;
        m.item_type = itemType;
        m.text = text;
        QCOMPARE(msgDisplayText(&m), expected);
    }
};

QTEST_GUILESS_MAIN(TestEmoji)
#include "tst_emoji.moc"
