/*
 * Table-driven Qt tests for the vCard reader and writer. parse_data lists raw byte inputs with the
 * cards, error line and reason the parser must report, and parse runs each row through vcard_parse
 * and compares the describe rendering. The other slots test the helpers one at a time: value
 * splitting, charset decoding, text escaping, quoted-printable and folded BASE64 encoding, and
 * card writing. There are also a 1 MiB photo round trip, a 50 MiB value, and 3000 seeded random
 * inputs. Each X_data slot fills columns that slot X fetches by name, so names and types must
 * match.
 */
#include <VCardCodec.h>
#include <VCardParser.h>

#include <QRandomGenerator>
#include <QStringEncoder>
#include <QtTest>

namespace {

// A readable form of parsed cards: {NAME;KEY=VALUE:value|...} per card, value bytes outside
// printable ASCII as \xHH.
QString describe(const QList<VCardPropertyList>& cards)
{
    QString out;
    // Each card becomes one brace pair, so a card without properties shows as {}, no cards give an
    // empty string, and two cards read {FN:a}{FN:b}.
    for (const VCardPropertyList& card : cards) {
        out += u'{';
        QStringList props;
        for (const _VCardProperty& p : card) {
            QString text = p.name;
            // Each parameter is written with its '=' even when its value is empty, so a bare HOME
            // shows as HOME=. The expected strings list parameters sorted by key, e.g. CHARSET
            // before ENCODING.
            for (auto it = p.params.cbegin(); it != p.params.cend(); ++it)
                text += QStringLiteral(";%1=%2").arg(it.key(), it.value());
            text += u':';
            // Value bytes are printed one by one and never decoded as text, so a UTF-8 é appears
            // as \xc3\xa9 and rows can pin exact bytes, NUL included.
            for (const char c : p.value) {
                // Without the cast, bytes from 0x80 up would be negative chars and fail the range
                // test in the wrong way.
                const auto b = static_cast<unsigned char>(c);
                // Printable ASCII 32..126 stays as is. Other bytes pad to two lower-case hex
                // digits: CR (13) gives \x0d and NUL gives \x00.
                text += (b >= 32 && b < 127) ? QString(QChar(b)) : QStringLiteral("\\x%1").arg(b, 2, 16, QChar(u'0'));
            }
            props << text;
        }
        out += props.join(u'|') + u'}';
    }
    return out;
}

// The name is fixed as X because the split and charset tests vary only the value and the
// parameters.
_VCardProperty makeProperty(const QByteArray& value, const QMap<QString, QString>& params = {})
{
    _VCardProperty p;
    p.name = QStringLiteral("X");
    p.params = params;
    p.value = value;
    return p;
}

// TEXT as UTF-16 with its byte-order mark.
QByteArray utf16(QStringEncoder::Encoding encoding, const char* text)
{
    // WriteBom puts the byte-order mark before the text, so the parse rows can show that the mark
    // alone tells the byte order.
    QStringEncoder encoder(encoding, QStringEncoder::Flag::WriteBom);
    return encoder.encode(QString::fromUtf8(text));
}

// Both end in CR LF. Rows that test a missing final line end write END:VCARD by hand instead of
// using kEnd.
const QByteArray kBegin = "BEGIN:VCARD\r\n";
const QByteArray kEnd = "END:VCARD\r\n";

} // namespace

// Each private slot is one QtTest case. A slot named X_data supplies rows, and X runs once per
// row.
class TestVCardCodec : public QObject
{
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void photoRoundTrip();
    void hugeValue();
    void garbageNeverCrashes();
    void splitValues_data();
    void splitValues();
    void decodeCharset_data();
    void decodeCharset();
    void escapeText_data();
    void escapeText();
    void quotedPrintable_data();
    void quotedPrintable();
    void base64Folded();
    void writeCard();
};

// errorLine is 0 when the parse finishes and otherwise the 1-based line where it stopped. For
// example, in "BASE64 of one character over" the PHOTO line is the sixth. reason is empty exactly
// when errorLine is 0.
void TestVCardCodec::parse_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("cards");
    QTest::addColumn<int>("errorLine");
    QTest::addColumn<QString>("reason");

    // Empty input and text with no BEGIN line both give no cards and no error.
    QTest::newRow("empty input") << QByteArray() << "" << 0 << "";
    QTest::newRow("no BEGIN") << QByteArray("FN:a\r\nTEL:1\r\n") << "" << 0 << "";
    QTest::newRow("card without properties") << kBegin + kEnd << "{}" << 0 << "";
    // BEGIN and END match in any case, while property names keep their case. FN:y after END lies
    // outside every card and is dropped.
    QTest::newRow("lower-case begin and end")
        << QByteArray("begin:vcard\r\nfn:x\r\nend:vcard\r\nFN:y\r\n") << "{fn:x}" << 0 << "";
    QTest::newRow("byte-order mark") << "\xEF\xBB\xBF" + kBegin + "FN:a\r\n" + kEnd << "{FN:a}" << 0 << "";
    QTest::newRow("blank lines, CR LF") << kBegin + "\r\nFN:a\r\n\r\n\r\nTEL:1\r\n" + kEnd << "{FN:a|TEL:1}" << 0 << "";
    QTest::newRow("LF-only lines") << QByteArray("BEGIN:VCARD\nFN:a\n\nTEL:1\nEND:VCARD\n") << "{FN:a|TEL:1}" << 0
                                   << "";
    QTest::newRow("no final line end") << kBegin + "FN:a\r\nEND:VCARD"
                                       << "{FN:a}" << 0 << "";
    // With no VERSION a fold keeps its blank, as in 2.1: "abc", fold, " def" gives "abc def". With
    // two blanks, both stay.
    QTest::newRow("fold, one blank") << kBegin + "NOTE:abc\r\n def\r\n" + kEnd << "{NOTE:abc def}" << 0 << "";
    QTest::newRow("fold, two blanks") << kBegin + "NOTE:abc\r\n  def\r\n" + kEnd << "{NOTE:abc  def}" << 0 << "";
    // In a 3.0 card the one leading blank or tab of each continuation line goes: "ab" + " c d" +
    // "\te" gives "abc de".
    QTest::newRow("fold in a 3.0 card drops its blank")
        << kBegin + "VERSION:3.0\r\nNOTE:ab\r\n c d\r\n\te\r\n" + kEnd << "{VERSION:3.0|NOTE:abc de}" << 0 << "";
    QTest::newRow("fold in a 2.1 card stands for a space")
        << kBegin + "VERSION:2.1\r\nNOTE:ab\r\n cd\r\n" + kEnd << "{VERSION:2.1|NOTE:ab cd}" << 0 << "";
    // The second card has no VERSION of its own, so the first card's 3.0 does not reach it and its
    // fold keeps the blank.
    QTest::newRow("version is per card") << kBegin + "VERSION:3.0\r\n" + kEnd + kBegin + "NOTE:ab\r\n cd\r\n" + kEnd
                                         << "{VERSION:3.0}{NOTE:ab cd}" << 0 << "";
    // The fold's blank lands among the parameters, where blanks are dropped, so TYPE=ho + " me"
    // becomes home.
    QTest::newRow("header folded over a line end")
        << kBegin + "TEL;TYPE=ho\r\n me:123\r\n" + kEnd << "{TEL;TYPE=home:123}" << 0 << "";
    QTest::newRow("quoted-printable") << kBegin + "NOTE;ENCODING=QUOTED-PRINTABLE:a=3Db=C3=A9\r\n" + kEnd
                                      << "{NOTE;ENCODING=QUOTED-PRINTABLE:a=b\\xc3\\xa9}" << 0 << "";
    // A bare QUOTED-PRINTABLE parameter, stored with an empty value, also turns on decoding: x=41
    // gives xA.
    QTest::newRow("bare 2.1 quoted-printable")
        << kBegin + "NOTE;QUOTED-PRINTABLE:x=41\r\n" + kEnd << "{NOTE;QUOTED-PRINTABLE=:xA}" << 0 << "";
    // A trailing '=' joins the next line without the '=' or the line end. TEL:1 after the joined
    // line is still its own property.
    QTest::newRow("soft line break continues the value")
        << kBegin + "NOTE;QUOTED-PRINTABLE:abc=\r\ndef\r\nTEL:1\r\n" + kEnd << "{NOTE;QUOTED-PRINTABLE=:abcdef|TEL:1}"
        << 0 << "";
    // A continuation line counts as value even when it holds a colon. =0D=0A decodes to CR and LF
    // bytes.
    QTest::newRow("soft break, continuation holding a colon")
        << kBegin + "NOTE;QUOTED-PRINTABLE:a=\r\nb:c=0D=0A\r\n" + kEnd << "{NOTE;QUOTED-PRINTABLE=:ab:c\\x0d\\x0a}" << 0
        << "";
    QTest::newRow("soft break, folded continuation")
        << kBegin + "NOTE;QUOTED-PRINTABLE:abc=\r\n def\r\n" + kEnd << "{NOTE;QUOTED-PRINTABLE=:abc def}" << 0 << "";
    // An empty line after a soft break ends the value, and the dangling '=' is dropped.
    QTest::newRow("soft break before an empty line ends the value")
        << kBegin + "NOTE;QUOTED-PRINTABLE:abc=\r\n\r\nTEL:1\r\n" + kEnd << "{NOTE;QUOTED-PRINTABLE=:abc|TEL:1}" << 0
        << "";
    // Input that stops inside an open card, with no END line, still returns that card and reports
    // no error.
    QTest::newRow("= as the last byte") << kBegin + "NOTE;QUOTED-PRINTABLE:abc="
                                        << "{NOTE;QUOTED-PRINTABLE=:abc}" << 0 << "";
    // Phones break a quoted-printable line anywhere, inside an escape too.
    QTest::newRow("escape split before its digits")
        << kBegin + "N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:Petrova;=D0=92=D0=B5=D1=80==\r\nD0=B0\r\nTEL:1\r\n" +
               kEnd
        << "{N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:Petrova;\\xd0\\x92\\xd0\\xb5\\xd1\\x80\\xd0\\xb0|TEL:1}" << 0
        << "";
    // "=E" + "0" joins into =E0 across the soft break. "=3" at the end has only one hex digit and
    // stays as text.
    QTest::newRow("escape split between its digits") << kBegin + "NOTE;QUOTED-PRINTABLE:=C2=E5=F0=E=\r\n0 =3\r\n" + kEnd
                                                     << "{NOTE;QUOTED-PRINTABLE=:\\xc2\\xe5\\xf0\\xe0 =3}" << 0 << "";
    // Joining removes both soft-break '=', giving 1+1=2 =ZZ=4=3D. "=2 ", "=ZZ" and "=4=" are not
    // escapes and stay. Only =3D decodes, and it supplies the final '='.
    QTest::newRow("= without two hex digits kept")
        << kBegin + "NOTE;QUOTED-PRINTABLE:1+1=2 =ZZ=4=\r\n=3D=\r\n\r\nTEL:1\r\n" + kEnd
        << "{NOTE;QUOTED-PRINTABLE=:1+1=2 =ZZ=4=|TEL:1}" << 0 << "";
    // ENCODING=b matches in any case. Blanks that begin continuation lines are ignored inside
    // BASE64, so QUJDREVG decodes to ABCDEF.
    QTest::newRow("BASE64 folded") << kBegin + "PHOTO;ENCODING=b:QU\r\n JD\r\n  REVG\r\n" + kEnd
                                   << "{PHOTO;ENCODING=b:ABCDEF}" << 0 << "";
    // Three characters without padding are accepted as if one '=' followed.
    QTest::newRow("BASE64 completed with =")
        << kBegin + "PHOTO;BASE64:QUI\r\n" + kEnd << "{PHOTO;BASE64=:AB}" << 0 << "";
    QTest::newRow("BASE64 of one character over")
        << kBegin + "FN:a\r\n" + kEnd + kBegin + "FN:b\r\nPHOTO;ENCODING=B:QUJDQ\r\n" + kEnd
        << "{FN:a}{FN:b|PHOTO;ENCODING=B:}" << 6 << "truncated BASE64 value";
    QTest::newRow("BASE64 with an invalid character")
        << kBegin + "PHOTO;ENCODING=B:QU!D\r\n" + kEnd << "{PHOTO;ENCODING=B:}" << 2 << "malformed BASE64 value";
    // A bad character after a complete group still empties the whole value; no partial decode is
    // kept.
    QTest::newRow("BASE64 invalid after whole groups")
        << kBegin + "PHOTO;ENCODING=B:QUJDQ!==\r\n" + kEnd << "{PHOTO;ENCODING=B:}" << 2 << "malformed BASE64 value";
    QTest::newRow("BASE64 with blanks inside a line")
        << kBegin + "PHOTO;ENCODING=B:QU JD\tRE VG\r\n" + kEnd << "{PHOTO;ENCODING=B:ABCDEF}" << 0 << "";
    // A lone CR inside a line is removed; only CR LF or LF end a line.
    QTest::newRow("carriage return inside a value dropped")
        << kBegin + "NOTE:a\rb\r\n" + kEnd << "{NOTE:ab}" << 0 << "";
    QTest::newRow("parameter blanks dropped")
        << kBegin + "TEL;TYPE=home, voice:1\r\n" + kEnd << "{TEL;TYPE=home,voice:1}" << 0 << "";
    QTest::newRow("parameter without value") << kBegin + "TEL;HOME:1\r\n" + kEnd << "{TEL;HOME=:1}" << 0 << "";
    // A repeated parameter keeps its last value, except TYPE, whose values join with commas (next
    // row).
    QTest::newRow("repeated parameter keeps the last") << kBegin + "X;A=1;A=2:1\r\n" + kEnd << "{X;A=2:1}" << 0 << "";
    QTest::newRow("repeated TYPE is one list")
        << kBegin + "TEL;TYPE=HOME;TYPE=VOICE:1\r\n" + kEnd << "{TEL;TYPE=HOME,VOICE:1}" << 0 << "";
    // The escaped semicolon becomes part of the value and does not start a new parameter.
    QTest::newRow("escaped semicolon in a parameter") << kBegin + "X;A=a\\;b:1\r\n" + kEnd << "{X;A=a;b:1}" << 0 << "";
    // An empty parameter name ends the whole parse. The open second card is kept with what it had
    // (nothing), and FN:b is never read.
    QTest::newRow("empty parameter name stops") << kBegin + "FN:a\r\n" + kEnd + kBegin + "TEL;:1\r\nFN:b\r\n" + kEnd
                                                << "{FN:a}{}" << 5 << "empty parameter name";
    // The open card is returned with FN:a even though its END line is never reached.
    QTest::newRow("empty parameter value stops")
        << kBegin + "FN:a\r\nTEL;TYPE=:1\r\n" + kEnd << "{FN:a}" << 3 << "empty parameter value";
    // A line without a colon is skipped silently and is not an error.
    QTest::newRow("line without colon dropped") << kBegin + "garbage\r\nFN:a\r\n" + kEnd << "{FN:a}" << 0 << "";
    // The explicit length of 10 keeps the literal from being cut at its NUL byte.
    QTest::newRow("NUL byte in a value") << kBegin + QByteArray("NOTE:a\0b\r\n", 10) + kEnd << "{NOTE:a\\x00b}" << 0
                                         << "";
    QTest::newRow("group prefix kept") << kBegin + "item1.TEL:1\r\n" + kEnd << "{item1.TEL:1}" << 0 << "";
    QTest::newRow("outside a card dropped") << "FN:x\r\n" + kBegin + "FN:a\r\n" + kEnd + "TEL:2\r\n"
                                            << "{FN:a}" << 0 << "";
    // Only the blanks before the value are skipped; the blank inside it stays.
    QTest::newRow("leading blanks of a value skipped") << kBegin + "FN:   a b\r\n" + kEnd << "{FN:a b}" << 0 << "";

    // Files as other programs write them.
    QTest::newRow("UTF-16 LE with its byte-order mark")
        << utf16(QStringEncoder::Utf16LE, "BEGIN:VCARD\r\nVERSION:3.0\r\nN:N\u00fa\u00f1ez;Zo\u00eb\r\nEND:VCARD\r\n")
        << "{VERSION:3.0|N:N\\xc3\\xba\\xc3\\xb1ez;Zo\\xc3\\xab}" << 0 << "";
    // UTF-16 input is turned into UTF-8 before parsing, so the values hold UTF-8 bytes. This row
    // also has no final line end.
    QTest::newRow("UTF-16 BE with its byte-order mark")
        << utf16(QStringEncoder::Utf16BE, "BEGIN:VCARD\r\nVERSION:2.1\r\nN:N\u00fa\u00f1ez;Zo\u00eb\r\nTEL:1\r\nEND:VCARD")
        << "{VERSION:2.1|N:N\\xc3\\xba\\xc3\\xb1ez;Zo\\xc3\\xab|TEL:1}" << 0 << "";
    QTest::newRow("UTF-16 error names its line")
        << utf16(QStringEncoder::Utf16LE, "BEGIN:VCARD\r\nVERSION:3.0\r\nTEL;:1\r\nEND:VCARD\r\n") << "{VERSION:3.0}"
        << 3 << "empty parameter name";
    // Quotes around a parameter value are removed, and the ':' and ',' inside them neither end the
    // header nor split the list.
    QTest::newRow("quoted parameter value holding : and ,")
        << kBegin + "ADR;GEO=\"geo:51.5,-0.12\";TYPE=home:;;221B Baker Street;London;;NW1;United Kingdom\r\n" + kEnd
        << "{ADR;GEO=geo:51.5,-0.12;TYPE=home:;;221B Baker Street;London;;NW1;United Kingdom}" << 0 << "";
    QTest::newRow("quoted parameter value before another parameter")
        << kBegin + "NOTE;X-A=\"a:b\";X-B=c:hello\r\n" + kEnd << "{NOTE;X-A=a:b;X-B=c:hello}" << 0 << "";
    // Blanks inside quotes are kept, unlike the unquoted blanks that "parameter blanks dropped"
    // removes.
    QTest::newRow("quoted parameter value holding ; and blanks")
        << kBegin + "ADR;LABEL=\"Acme; Floor 3\";TYPE=work:;;1 Main St\r\n" + kEnd
        << "{ADR;LABEL=Acme; Floor 3;TYPE=work:;;1 Main St}" << 0 << "";
    QTest::newRow("each value of a list quoted") << kBegin + "TEL;TYPE=\"work\",\"voice\":1\r\n" + kEnd
                                                 << "{TEL;TYPE=work,voice:1}" << 0 << "";
    // A quote that does not open the value is an ordinary character.
    QTest::newRow("quote inside a value is a character")
        << kBegin + "X;A=6\"x:1\r\n" + kEnd << "{X;A=6\"x:1}" << 0 << "";
    QTest::newRow("quoted parameter value never closed")
        << kBegin + "FN:a\r\nTEL;TYPE=\"cell:+1 555 0100\r\nFN:b\r\n" + kEnd << "{FN:a}" << 3
        << "quoted parameter value never closed";
    // VERSION:3.0 at the end still governs the earlier fold, so "German" + " y" joins to Germany.
    QTest::newRow("3.0 card with VERSION last drops the fold's blank")
        << kBegin + "NOTE:Lives in German\r\n y\r\nVERSION:3.0\r\n" + kEnd << "{NOTE:Lives in Germany|VERSION:3.0}" << 0
        << "";
    QTest::newRow("fold inside a UTF-8 letter, VERSION last")
        << kBegin + "ORG:B\xc3\r\n \xa4" "ckerei\r\nVERSION:3.0\r\n" + kEnd << "{ORG:B\\xc3\\xa4ckerei|VERSION:3.0}" << 0
        << "";
    // In this 2.1 card the fold after Köln keeps its blank. The fold that splits the three bytes
    // \xe2\x82\xac keeps none, so the bytes rejoin.
    QTest::newRow("2.1 fold inside a UTF-8 letter keeps no blank")
        << kBegin + "VERSION:2.1\r\nNOTE:Gr\xc3\r\n \xbc\xc3\x9f" "e aus K\xc3\xb6ln\r\n \xe2\x82\r\n \xac 5\r\n" + kEnd
        << "{VERSION:2.1|NOTE:Gr\\xc3\\xbc\\xc3\\x9fe aus K\\xc3\\xb6ln \\xe2\\x82\\xac 5}" << 0 << "";
    // "version: 4.0" in lower case with a blank still counts, so the second card's fold drops its
    // blank and the first card's (2.1) keeps it.
    QTest::newRow("each card by its own version, wherever it stands")
        << kBegin + "NOTE:a\r\n b\r\nVERSION:2.1\r\n" + kEnd + kBegin + "NOTE:a\r\n b\r\nversion: 4.0\r\n" + kEnd
        << "{NOTE:a b|VERSION:2.1}{NOTE:ab|version:4.0}" << 0 << "";
    // The line without a colon is dropped rather than joined to NOTE, and BDAY after it is still
    // read.
    QTest::newRow("line without colon keeps the next property")
        << kBegin + "NOTE:Met at the conference\r\nin Kyoto; spring\r\nBDAY:19790503\r\n" + kEnd
        << "{NOTE:Met at the conference|BDAY:19790503}" << 0 << "";
    // A line ending in a backslash continues on the next line. The backslash stays, and a line
    // feed byte joins the two lines.
    QTest::newRow("line after a backslash continues the value")
        << kBegin + "ADR;HOME:;;Flat 2\\\r\n14 Elm Road\\\r\nRear;Leeds;;LS1 4AB;UK\r\nBDAY:1979-05-03\r\n" + kEnd
        << "{ADR;HOME=:;;Flat 2\\\\x0a14 Elm Road\\\\x0aRear;Leeds;;LS1 4AB;UK|BDAY:1979-05-03}" << 0 << "";
    // The continuation does not happen when the next line is a property of its own, or (next row)
    // when it is empty.
    QTest::newRow("backslash line before a property")
        << kBegin + "NOTE:ends\\\r\nTEL;TYPE=\"cell\":1\r\n" + kEnd << "{NOTE:ends\\|TEL;TYPE=cell:1}" << 0 << "";
    QTest::newRow("backslash line before a blank line")
        << kBegin + "NOTE:ends\\\r\n\r\nrest\r\nTEL:1\r\n" + kEnd << "{NOTE:ends\\|TEL:1}" << 0 << "";
    QTest::newRow("backslash at the end of input") << kBegin + "NOTE:ends\\" << "{NOTE:ends\\}" << 0 << "";
    // An escaped backslash at the end does not continue the value, so "rest" is a line without a
    // colon and is dropped.
    QTest::newRow("escaped backslash ends the line") << kBegin + "NOTE:C:\\\\\r\nrest\r\n" + kEnd
                                                     << "{NOTE:C:\\\\}" << 0 << "";
    // A 2.1 BASE64 value runs over unindented lines until an empty line: QUJD REVG R0hJ gives
    // ABCDEFGHI.
    QTest::newRow("2.1 BASE64 without indentation up to its blank line")
        << kBegin + "VERSION:2.1\r\nPHOTO;ENCODING=BASE64;TYPE=JPEG:QUJD\r\nREVG\r\nR0hJ\r\n\r\nTEL:1\r\n" + kEnd
        << "{VERSION:2.1|PHOTO;ENCODING=BASE64;TYPE=JPEG:ABCDEFGHI|TEL:1}" << 0 << "";
    QTest::newRow("2.1 BASE64 starting on the next line, VERSION last")
        << kBegin + "PHOTO;BASE64:\r\nQUJD\r\nREVG\r\n\r\nVERSION:2.1\r\n" + kEnd
        << "{PHOTO;BASE64=:ABCDEF|VERSION:2.1}" << 0 << "";
    QTest::newRow("2.1 BASE64 ended by the next property")
        << kBegin + "VERSION:2.1\r\nPHOTO;BASE64:QUJD\r\nREVG\r\nEND:VCARD\r\n" << "{VERSION:2.1|PHOTO;BASE64=:ABCDEF}" << 0
        << "";
    // A line that is not BASE64 ends the value; it and the REVG after it are dropped as lines
    // without colons.
    QTest::newRow("2.1 BASE64 ended by a line that is not BASE64")
        << kBegin + "VERSION:2.1\r\nPHOTO;BASE64:QUJD\r\nnot base64!\r\nREVG\r\n" + kEnd
        << "{VERSION:2.1|PHOTO;BASE64=:ABC}" << 0 << "";
    // A 3.0 card has no such continuation: REVG is dropped and the value is ABC only.
    QTest::newRow("3.0 BASE64 ends with its line")
        << kBegin + "VERSION:3.0\r\nPHOTO;ENCODING=b:QUJD\r\nREVG\r\n" + kEnd << "{VERSION:3.0|PHOTO;ENCODING=b:ABC}" << 0
        << "";
    QTest::newRow("2.1 BASE64 truncated on a line of its own")
        << kBegin + "VERSION:2.1\r\nPHOTO;BASE64:QUJD\r\nQ\r\n\r\nTEL:1\r\n" + kEnd << "{VERSION:2.1|PHOTO;BASE64=:}" << 4
        << "truncated BASE64 value";
    QTest::newRow("2.1 BASE64 truncated before the next property")
        << kBegin + "VERSION:2.1\r\nPHOTO;BASE64:QUJDQ\r\nTEL:1\r\n" + kEnd << "{VERSION:2.1|PHOTO;BASE64=:}" << 3
        << "truncated BASE64 value";
}

void TestVCardCodec::parse()
{
    QFETCH(QByteArray, input);
    QFETCH(QString, cards);
    QFETCH(int, errorLine);
    QFETCH(QString, reason);

    _VCardParseError error;
    // The preset -1 makes the comparison prove that vcard_parse writes 0 on success and does not
    // leave the field alone.
    error.line = -1;
    QCOMPARE(describe(vcard_parse(input, &error)), cards);
    QCOMPARE(error.line, errorLine);
    QCOMPARE(error.reason, reason);
}

// 1 MiB (1 << 20 bytes) of random bytes goes through the writer and the parser and must come back
// byte for byte.
void TestVCardCodec::photoRoundTrip()
{
    QByteArray photo(1 << 20, Qt::Uninitialized);
    auto* random = QRandomGenerator::global();
    for (char& c : photo)
        c = char(random->bounded(256));
    _VCardProperty p;
    p.name = QStringLiteral("PHOTO");
    p.params = {{QStringLiteral("ENCODING"), QStringLiteral("B")}, {QStringLiteral("TYPE"), QStringLiteral("JPEG")}};
    // value holds the folded BASE64 text itself; the writer writes values as given, as writeCard
    // shows with "+47 1".
    p.value = vcard_encode_base64_folded(photo, 75);
    // An empty second card follows, so the long value must stop at its END and the parse must
    // still find two cards.
    const QByteArray file = vcard_write_card({p}) + vcard_write_card({});
    _VCardParseError error;
    const QList<VCardPropertyList> cards = vcard_parse(file, &error);
    QCOMPARE(error.line, 0);
    QCOMPARE(cards.size(), 2);
    QCOMPARE(cards.at(0).size(), 1);
    QVERIFY(cards.at(0).at(0).value == photo);
}

void TestVCardCodec::hugeValue()
{
    const QByteArray file = kBegin + "NOTE:" + QByteArray(50 * 1024 * 1024, 'a') + "\r\n" + kEnd;
    // This call passes no error argument, so that argument is optional.
    const QList<VCardPropertyList> cards = vcard_parse(file);
    QCOMPARE(cards.size(), 1);
    QCOMPARE(cards.at(0).at(0).value.size(), 50 * 1024 * 1024);
}

void TestVCardCodec::garbageNeverCrashes()
{
    // Random bytes drawn from the characters the state machine reacts to, so most inputs reach
    // the error paths; the parse must end and any stop must name a line inside the input.
    static const char alphabet[] = "BEGIN:VCARD\r\n;=:\\ \tEND QP=B64b+/\x00\xff";
    // The fixed seed draws the same 3000 inputs on every run, so any failure repeats.
    QRandomGenerator random(1234);
    for (int round = 0; round < 3000; ++round) {
        // Lengths run from 1 to 299, because the upper bound is exclusive.
        QByteArray input(random.bounded(1, 300), Qt::Uninitialized);
        for (char& c : input)
            c = alphabet[random.bounded(int(sizeof alphabet) - 1)];
        // Every third round starts inside an open value: rounds 0, 6, … get quoted-printable and
        // rounds 3, 9, … get BASE64.
        if (round % 3 == 0)
            input.prepend(kBegin + (round % 2 ? "PHOTO;ENCODING=B:" : "NOTE;QUOTED-PRINTABLE:"));
        _VCardParseError error;
        vcard_parse(input, &error);
        QVERIFY(error.line >= 0 && error.line <= input.count('\n') + 1);
        QCOMPARE(error.line == 0, error.reason.isEmpty());
    }
}

void TestVCardCodec::splitValues_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QStringList>("components");

    // Only the final empty component is dropped: "John;;" leaves one empty string after John.
    QTest::newRow("escaped semicolon") << QByteArray("Doe\\;Jr;John;;") << QStringList{"Doe;Jr", "John", ""};
    QTest::newRow("empty middle component") << QByteArray("a;;b") << QStringList{"a", "", "b"};
    QTest::newRow("empty last component dropped") << QByteArray("a;b;") << QStringList{"a", "b"};
    // An empty value gives an empty list, not one empty string.
    QTest::newRow("empty value") << QByteArray() << QStringList();
    QTest::newRow("line feed escapes") << QByteArray("one\\ntwo;three\\Nfour")
                                       << QStringList{"one\ntwo", "three\nfour"};
    QTest::newRow("comma and backslash") << QByteArray("a\\,b;c\\\\d") << QStringList{"a,b", "c\\d"};
    // With no CHARSET parameter, the bytes are read as UTF-8.
    QTest::newRow("non-ASCII") << QByteArray("Berg;\xc3\x85sa") << QStringList{"Berg", QString::fromUtf8("\xc3\x85sa")};
}

void TestVCardCodec::splitValues()
{
    QFETCH(QByteArray, value);
    QFETCH(QStringList, components);
    QCOMPARE(vcard_split_values(makeProperty(value)), components);
}

void TestVCardCodec::decodeCharset_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("charset");
    QTest::addColumn<QString>("text");

    const QString eAcute = QString(QChar(0xe9));
    QTest::newRow("UTF-8 named") << QByteArray("\xc3\xa9") << "CHARSET"
                                 << "UTF-8" << eAcute;
    QTest::newRow("lower-case key") << QByteArray("\xc3\xa9") << "charset"
                                    << "UTF-8" << eAcute;
    QTest::newRow("Latin-1 named") << QByteArray("\xe9") << "CHARSET"
                                   << "ISO-8859-1" << eAcute;
    // An unknown charset name falls back to reading the bytes as UTF-8.
    QTest::newRow("unknown codec, UTF-8 bytes") << QByteArray("\xc3\xa9") << "CHARSET"
                                                << "X-NOPE" << eAcute;
    QTest::newRow("none, UTF-8 bytes") << QByteArray("\xc3\xa9") << ""
                                       << "" << eAcute;
    // Bytes that are not UTF-8 are read as Windows-1252: 0x93 and 0x94 become curly quotes, and
    // 0x81, which that code page leaves undefined, becomes U+0081.
    QTest::newRow("none, Windows-1252 bytes") << QByteArray("\x93q\x94 \xe9\x81") << ""
                                              << "" << QString::fromUtf16(u"\u201cq\u201d \u00e9\u0081");
    // A charset named UTF-8 does not force UTF-8 when the bytes are not UTF-8. The result is still
    // one character per byte.
    QTest::newRow("UTF-8 named, bytes are not") << QByteArray("\xe9t\xe9") << "CHARSET"
                                                << "UTF-8" << QString::fromUtf16(u"\u00e9t\u00e9");
}

void TestVCardCodec::decodeCharset()
{
    QFETCH(QByteArray, value);
    QFETCH(QString, key);
    QFETCH(QString, charset);
    QFETCH(QString, text);
    QMap<QString, QString> params;
    // An empty key stands for a property with no CHARSET parameter at all.
    if (!key.isEmpty())
        params.insert(key, charset);
    const QString decoded = vcard_decode_charset(makeProperty(value, params));
    QCOMPARE(decoded, text);
    // This check runs on every row: no byte may turn into U+FFFD.
    QVERIFY(!decoded.contains(QChar::ReplacementCharacter));
}

void TestVCardCodec::escapeText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("escaped");

    QTest::newRow("plain") << "Anna"
                           << "Anna";
    QTest::newRow("separators") << "a,b;c\\d"
                                << "a\\,b\\;c\\\\d";
    // CR LF, LF and a lone CR each become one \n.
    QTest::newRow("line breaks") << "a\r\nb\nc\rd"
                                 << "a\\nb\\nc\\nd";
}

void TestVCardCodec::escapeText()
{
    QFETCH(QString, text);
    QFETCH(QString, escaped);
    QCOMPARE(vcard_escape_text(text), escaped);
    QString lineFeeds = text;
    // Unescaping yields only line feeds, so the expected text maps CR LF first and then a lone CR.
    // In the other order, CR LF would become two line feeds.
    lineFeeds.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    QCOMPARE(vcard_unescape_text(escaped), lineFeeds);
}

void TestVCardCodec::quotedPrintable_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("lineLength");
    QTest::addColumn<QByteArray>("encoded");

    // lineLength 0 means no soft breaks. A space and '=' are escaped as =20 and =3D.
    QTest::newRow("space and equals") << QByteArray("a b=c") << 0 << QByteArray("a=20b=3Dc");
    QTest::newRow("line breaks and UTF-8") << QByteArray("\xc3\xa9\r\n\t") << 0 << QByteArray("=C3=A9=0D=0A=09");
    // With length 10, the first line holds seven bytes and the '=', and the continuation line
    // begins with a blank.
    QTest::newRow("soft breaks") << QByteArray("abcdefghij") << 10 << QByteArray("abcdefg=\r\n hij");
    // A break still follows when the data ends exactly at the limit, leaving a continuation line
    // of one blank.
    QTest::newRow("break after the last byte") << QByteArray("abcdefg") << 10 << QByteArray("abcdefg=\r\n ");
}

void TestVCardCodec::quotedPrintable()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, lineLength);
    QFETCH(QByteArray, encoded);
    QCOMPARE(vcard_encode_quoted_printable(bytes, lineLength), encoded);
}

void TestVCardCodec::base64Folded()
{
    const QByteArray bytes(100, 'x');
    const QByteArray folded = vcard_encode_base64_folded(bytes, 75);
    // 100 bytes give 4 × ceil(100 / 3) = 136 BASE64 characters: 75 on the first line, then CR LF
    // and a blank, then the other 61.
    QCOMPARE(folded.size(), 75 + 3 + 61);
    QCOMPARE(folded.mid(75, 3), QByteArray("\r\n "));
    QCOMPARE(folded.left(75) + folded.mid(78), bytes.toBase64());
    QCOMPARE(vcard_encode_base64_folded("ABC", 75), QByteArray("QUJD"));
    // Two bytes are padded to a full group, QUI=, unlike the unpadded QUI the parser accepts.
    QCOMPARE(vcard_encode_base64_folded("AB", 75), QByteArray("QUI="));
}

void TestVCardCodec::writeCard()
{
    QCOMPARE(vcard_write_card({}), QByteArray("BEGIN:VCARD\r\nEND:VCARD\r\n"));
    _VCardProperty tel;
    tel.name = QStringLiteral("TEL");
    tel.params = {{QStringLiteral("TYPE"), QStringLiteral("cell")},
                  {QStringLiteral("CHARSET"), QStringLiteral("UTF-8")}};
    tel.value = "+47 1";
    _VCardProperty empty;
    empty.name = QStringLiteral("TITLE");
    // The parameters come out sorted by key (CHARSET before TYPE) whatever order they were set in.
    // An empty value still gets its colon.
    QCOMPARE(vcard_write_card({tel, empty}),
             QByteArray("BEGIN:VCARD\r\nTEL;CHARSET=UTF-8;TYPE=cell:+47 1\r\nTITLE:\r\nEND:VCARD\r\n"));
    QCOMPARE(QByteArray(vcard_parser_version()), QByteArray("1.0"));
}

QTEST_GUILESS_MAIN(TestVCardCodec)
#include "tst_vcardcodec.moc"
