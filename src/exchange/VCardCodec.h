#pragma once

// The Qt layer of the vCard codec: whole files to cards and back. Reentrant, no state between
// calls; safe on any thread. Malformed input never throws: the parse stops and says where.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

// One property line: the name as written (group prefix included, case kept), the parameters by
// name (a parameter without "=" maps to the empty text; a repeated TYPE joins its values with ",",
// any other repeated name keeps its last value) and the value bytes after quoted-printable or
// BASE64 decoding, before character-set decoding.
struct _VCardProperty
{
    QString name;
    QMap<QString, QString> params;
    QByteArray value;
};

// One card: its properties in file order.
using VCardPropertyList = QList<_VCardProperty>;

// Where and why a parse stopped; line 0 when it read the whole input.
struct _VCardParseError
{
    int line = 0;
    QString reason;
    // The line of the BEGIN of a card still open when the input ended (or the parse stopped); 0
    // when every card was closed.
    int openCardLine = 0;
};

// Bytes as UTF-8 text, or as Windows-1252 when they are not valid UTF-8 (never replacement
// characters).
QString decodeUtf8OrWindows1252(QByteArrayView bytes);

// Whether BYTES begin with a UTF-16 byte-order mark (either byte order); if so TEXT gets the rest
// decoded as UTF-16 in that order.
bool decodeUtf16WithByteOrderMark(QByteArrayView bytes, QString* text);

// A whole text file: by its byte-order mark UTF-16 (either byte order) or UTF-8, the mark
// dropped; without one as decodeUtf8OrWindows1252.
QString decodeTextFile(QByteArrayView bytes);

// The cards of a whole file, in file order. A leading UTF-8 byte-order mark is skipped; a UTF-16
// one (little or big endian) has the file decoded as UTF-16. BEGIN and END are matched without
// regard to ASCII case. Each card is unfolded by its own VERSION wherever that line stands (3.0
// and 4.0 by RFC 2425; 2.1 and cards without one keep a fold's blank as a space and read a BASE64
// value up to its blank line). A syntax error stops the parse: the cards read before it are still
// returned and ERROR (when given) names the line and the reason.
QList<VCardPropertyList> vcard_parse(const QByteArray& data, _VCardParseError* error = nullptr);

// The value as text: by the codec its "CHARSET" parameter names; without one (or for UTF-8, or a
// name no codec has) as UTF-8, or as Windows-1252 when the bytes are not valid UTF-8, so the text
// never holds replacement characters.
QString vcard_decode_charset(const _VCardProperty& property);

// The decoded value cut at each unescaped ";" and unescaped by vcard_unescape_text's rule. Empty
// components stay, except a last one: "a;;b" gives three, "a;b;" two, "" none.
QStringList vcard_split_values(const _VCardProperty& property);

// The text-value unescape of vCard 3.0: "\n" and "\N" become a line feed; a backslash before any
// other character ("\\", "\,", "\;") is dropped and the character kept.
QString vcard_unescape_text(const QString& text);
// The reverse for writing: backslash, comma and semicolon escaped, every line break (CR LF, LF or
// a lone CR) written as "\n".
QString vcard_escape_text(const QString& text);

// Quoted-printable: bytes 33 to 126 except "=" kept, every other byte "=XX"; with a non-zero
// LINE_LENGTH a soft break "=\r\n " once a line reaches LINE_LENGTH - 3 characters.
QByteArray vcard_encode_quoted_printable(const QByteArray& bytes, int lineLength);
// BASE64 cut into pieces of LINE_LENGTH joined by "\r\n " (CR, LF, space).
QByteArray vcard_encode_base64_folded(const QByteArray& bytes, int lineLength);
// "BEGIN:VCARD", each property as NAME;PARAM=VALUE...:value (nothing escaped or folded here),
// "END:VCARD", every line ended by CR LF.
QByteArray vcard_write_card(const VCardPropertyList& properties);
