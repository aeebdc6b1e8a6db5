// The emoji finder and the plain display text of a message. Codes are the code points in
// upper-case hexadecimal, a sequence's joined by "-", the names of the committed pictures.

#include "Emoji.h"
#include "MsgHelpers.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QRegularExpression>
#include <QTest>

namespace {

// Builds from raw UTF-16 units, so a lone or mismatched surrogate can be placed in the text.
QString units(std::initializer_list<char16_t> list)
{
    QString s;
    for (char16_t u : list)
        s.append(QChar(u));
    return s;
}

// Builds from code points; those above 0xFFFF become surrogate pairs.
QString points(std::initializer_list<char32_t> list)
{
    QString s;
    for (char32_t cp : list)
        s.append(QChar::fromUcs4(cp));
    return s;
}

// Replacer that wraps the matched code in braces, so the output shows exactly which code each
// emoji was read as.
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
        // E000 and E537 are replaced, but E538 just past them is left as text.
        QTest::newRow("range start and end") << units({0xE000, 0xE537, 0xE538}) << "{E000}{E537}" + units({0xE538});
        QTest::newRow("double exclamation") << units({0x203C}) << "{203C}";
        QTest::newRow("heavy check mark") << units({0x2714}) << "{2714}";
        QTest::newRow("wavy dash, last symbol") << units({0x3030}) << "{3030}";
        QTest::newRow("surrogate pair") << units({0xD83D, 0xDE04}) << "{1F604}";
        QTest::newRow("first plane block start") << units({0xD83C, 0xDC00}) << "{1F000}";
        QTest::newRow("pair between texts") << "x" + units({0xD83D, 0xDE04}) + "y"
                                            << "x{1F604}y";
        // A valid pair (U+1F914) outside the ranges the finder covers is left unchanged.
        QTest::newRow("other high surrogate unchanged") << units({0xD83E, 0xDD14}) << units({0xD83E, 0xDD14});
        QTest::newRow("copyright sign unchanged") << units({0x00A9}) << units({0x00A9});
        QTest::newRow("heavy heart unchanged") << units({0x2764}) << units({0x2764});
        // A high surrogate at the end, or before a non-surrogate, is copied through untouched.
        QTest::newRow("final lone high surrogate unchanged") << "a" + units({0xD83D}) << "a" + units({0xD83D});
        QTest::newRow("high surrogate before a letter unchanged") << units({0xD83D, 'a'}) << units({0xD83D, 'a'});
        QTest::newRow("adjacent emoji") << units({0xE001, 0xD83D, 0xDE04, 0x203C}) << "{E001}{1F604}{203C}";
        // Sequences the emoji set draws as one picture, the longest first.
        QTest::newRow("flag") << "in " + points({0x1F1EC, 0x1F1E7}) + "!"
                              << "in {1F1EC-1F1E7}!";
        // Three regional indicators: the first two form one flag, and the third is matched alone.
        QTest::newRow("flag and a lone letter") << points({0x1F1EC, 0x1F1E7, 0x1F1EA}) << "{1F1EC-1F1E7}{1F1EA}";
        QTest::newRow("two flags") << points({0x1F1EC, 0x1F1E7, 0x1F1EB, 0x1F1F7}) << "{1F1EC-1F1E7}{1F1EB-1F1F7}";
        QTest::newRow("skin-toned hand") << points({0x1F44B, 0x1F3FD}) << "{1F44B-1F3FD}";
        // A tone after a base that has no toned picture stays a separate emoji.
        QTest::newRow("tone on a base without tones") << points({0x1F604, 0x1F3FD}) << "{1F604}{1F3FD}";
        QTest::newRow("toned base outside the single ranges") << points({0x1F926, 0x1F3FD}) << "{1F926-1F3FD}";
        QTest::newRow("family") << points({0x1F468, 0x200D, 0x1F469, 0x200D, 0x1F467})
                                << "{1F468-200D-1F469-200D-1F467}";
        QTest::newRow("family of four") << points({0x1F468, 0x200D, 0x1F469, 0x200D, 0x1F467, 0x200D, 0x1F466})
                                        << "{1F468-200D-1F469-200D-1F467-200D-1F466}";
        // A joiner with nothing after it does not join; it stays in the text after the single
        // code.
        QTest::newRow("joined sequence cut short") << points({0x1F468, 0x200D}) << "{1F468}" + points({0x200D});
        // Variation selectors (FE0F) are matched but left out of the code, both inside the
        // sequence and after it.
        QTest::newRow("selector inside and after")
            << points({0x1F3F3, 0xFE0F, 0x200D, 0x1F308, 0xFE0F, 'x'}) << "{1F3F3-200D-1F308}x";
        QTest::newRow("trailing selector of the sequence")
            << points({0x1F46E, 0x200D, 0x2640, 0xFE0F}) << "{1F46E-200D-2640}";
        // The ASCII digit '1' appears as 31 in the code, and the selector is dropped.
        QTest::newRow("keycap") << points({'1', 0xFE0F, 0x20E3}) << "{31-20E3}";
        QTest::newRow("keycap without selector") << points({'#', 0x20E3}) << "{23-20E3}";
        // A digit with a selector but no keycap mark is plain text.
        QTest::newRow("digits stay") << points({'1', 0xFE0F, '2'}) << points({'1', 0xFE0F, '2'});
        QTest::newRow("tag sequence flag") << points({0x1F3F4, 0xE0067, 0xE0062, 0xE0065, 0xE006E, 0xE0067, 0xE007F})
                                           << "{1F3F4-E0067-E0062-E0065-E006E-E0067-E007F}";
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("plain text") << "no emoji here"
                                    << "no emoji here";
    }
    void replace()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(replaceEmoji(text, bracketCode), expected);
        // With emojiPlaceholder, every braced code in the expected text becomes "[EMOJI]"; the
        // regex finds exactly the codes bracketCode produced.
        QCOMPARE(replaceEmoji(text, emojiPlaceholder),
                 QString(expected).replace(QRegularExpression("\\{[0-9A-F-]+\\}"), "[EMOJI]"));
    }

    // Every committed picture is found, as one emoji, from its own characters.
    void everyPictureIsFound()
    {
        // Picture file names are the codes followed by ".png".
        const QStringList names = QDir(testenv::sourceDir() + "/src/res/emoji").entryList({"*.png"}, QDir::Files);
        // Guards against a wrong or empty directory passing with nothing checked.
        QVERIFY(names.size() > 3000);
        for (const QString& name : names) {
            const QString code = name.chopped(4);
            QVERIFY2(hasEmojiPicture(code), qPrintable(code));
            // emojiCharacters turns a code back into text, and the finder must read that text back
            // as the same single code.
            QCOMPARE(replaceEmoji(emojiCharacters(code), bracketCode), bracketCode(code));
        }
        // Replacement does not imply a picture: E000 is replaced above but has none, and neither
        // has a lone regional indicator.
        QVERIFY(!hasEmojiPicture("E000"));
        QVERIFY(!hasEmojiPicture("1F1EC"));
        QCOMPARE(emojiCharacters("1F1EC-1F1E7"), points({0x1F1EC, 0x1F1E7}));
        // A surrogate code point or non-hexadecimal text gives an empty string.
        QCOMPARE(emojiCharacters("D800"), QString());
        QCOMPARE(emojiCharacters("x"), QString());
    }

    void displayText_data()
    {
        QTest::addColumn<int>("itemType");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // Item type 0 shows the message text, with each emoji turned into "[EMOJI]".
        QTest::newRow("emoji in a text") << 0 << "a" + units({0xE001}) + units({0xD83D, 0xDE04}) << "a[EMOJI][EMOJI]";
        // A flag and a joined family each count as one emoji.
        QTest::newRow("flag and family one each")
            << 0 << points({0x1F1EC, 0x1F1E7, ' ', 0x1F468, 0x200D, 0x1F469, 0x200D, 0x1F467}) << "[EMOJI] [EMOJI]";
        // The object replacement character U+FFFC is dropped from the shown text.
        QTest::newRow("object replacement dropped") << 0 << units({0xFFFC}) + "hi"
                                                    << "hi";
        // Item type 7 ignores the text and gives the fixed system sentence. Its time is the one a
        // message with no other fields set produces.
        QTest::newRow("system sentence") << 7 << ""
                                         << "System Information.\n01 Jan 2001 12:0 AM";
    }
    void displayText()
    {
        QFETCH(int, itemType);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        // Only the item type and text are set; every other field keeps its default.
        _MsgMessage m;
        m.item_type = itemType;
        m.text = text;
        QCOMPARE(msgDisplayText(&m), expected);
    }
};

QTEST_GUILESS_MAIN(TestEmoji)
#include "tst_emoji.moc"
