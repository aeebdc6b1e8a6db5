/*
 * Rewrites CSS so that it fetches nothing from outside. style() reads the text as a browser's
 * tokenizer does: it copies strings and comments whole and drops each @import rule up to its ";".
 * It replaces a url(...) with a non-local address, and any fetching function such as image-set, by
 * "none". Path-relative, data: and host-less or localhost file: addresses count as local. Each
 * reader helper returns the index after what it read, so style() skips whole tokens. Finally every
 * "<" becomes the escape "\3c ", so no "</style>" survives.
 */
#include "InertCss.h"

#include <QSet>

// CSS is read as a browser's tokenizer reads it; reading differently can only replace more.

namespace inert {

bool isHtmlSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\f' || c == u'\r';
}

bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool isHexDigit(QChar c)
{
    return isAsciiDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

uint digitValue(QChar c)
{
    // Meant for a character that isHexDigit accepted: "| 0x20" lower-cases A to F, so 'C' gives
    // 12.
    return isAsciiDigit(c) ? uint(c.unicode() - u'0') : uint((c.unicode() | 0x20) - u'a' + 10);
}

QString asciiLower(const QString& text)
{
    QString out = text;
    for (QChar& c : out)
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + 32);
    return out;
}

void appendCodePoint(QString& out, uint code)
{
    // NUL, values past U+10FFFF and surrogate code points all become U+FFFD.
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        code = 0xFFFD;
    const char32_t c = code;
    out += QString::fromUcs4(&c, 1);
}

namespace {

bool isSlash(QChar c)
{
    return c == u'/' || c == u'\\';
}

} // namespace

bool isLocalUrl(const QString& text)
{
    // Tabs and line breaks are removed from anywhere in the text. Then controls and spaces up to
    // U+0020 are trimmed from both ends before the scheme is read.
    QString url;
    for (const QChar c : text)
        if (c != u'\t' && c != u'\n' && c != u'\r')
            url += c;
    int from = 0;
    int to = int(url.size());
    while (from < to && url.at(from).unicode() <= 0x20)
        ++from;
    while (to > from && url.at(to - 1).unicode() <= 0x20)
        --to;
    url = url.mid(from, to - from);

    int rest = 0;
    // A scheme is a letter followed by letters, digits, "+", "-" or ".", and ends with ":".
    // Without one, the address is relative and rest stays 0.
    if (!url.isEmpty() && isAsciiLetter(url.at(0))) {
        int k = 1;
        while (k < url.size() && (isAsciiLetter(url.at(k)) || isAsciiDigit(url.at(k)) || url.at(k) == u'+' ||
                                  url.at(k) == u'-' || url.at(k) == u'.'))
            ++k;
        if (k < url.size() && url.at(k) == u':') {
            const QString scheme = asciiLower(url.left(k));
            if (scheme == QLatin1String("data"))
                return true;
            // Every scheme other than data: and file:, http and https included, counts as remote.
            if (scheme != QLatin1String("file"))
                return false;
            rest = k + 1;
        }
    }
    if (rest + 1 < url.size() && isSlash(url.at(rest)) && isSlash(url.at(rest + 1))) {
        int end = rest + 2;
        while (end < url.size() && !isSlash(url.at(end)) && url.at(end) != u'?' && url.at(end) != u'#')
            ++end;
        const QString host = url.mid(rest + 2, end - rest - 2);
        return host.isEmpty() || asciiLower(host) == QLatin1String("localhost");
    }
    return true;
}

namespace {

bool isCssSpace(QChar c)
{
    return isHtmlSpace(c);
}

bool isCssNewline(QChar c)
{
    return c == u'\n' || c == u'\r' || c == u'\f';
}

bool isCssEscape(const QString& css, int i)
{
    // A backslash before a newline, or at the very end, is not an escape.
    return i + 1 < css.size() && css.at(i) == u'\\' && !isCssNewline(css.at(i + 1));
}

bool isCssNameStart(QChar c)
{
    // Every code unit from 0x80 up, surrogate halves included, counts as a name start, and so does
    // NUL.
    return isAsciiLetter(c) || c == u'_' || c.unicode() >= 0x80 || c.unicode() == 0;
}

bool isCssNameChar(QChar c)
{
    return isCssNameStart(c) || isAsciiDigit(c) || c == u'-';
}

bool startsCssName(const QString& css, int i)
{
    const QChar c = css.at(i);
    if (isCssNameStart(c) || isCssEscape(css, i))
        return true;
    if (c != u'-' || i + 1 >= css.size())
        return false;
    // A hyphen starts a name when followed by a name start, a second hyphen ("--x") or an escape;
    // "-5" does not start one.
    return isCssNameStart(css.at(i + 1)) || css.at(i + 1) == u'-' || isCssEscape(css, i + 1);
}

// Reads the escape at I (see isCssEscape) into OUT; returns the index after it.
int readCssEscape(const QString& css, int i, QString& out)
{
    int j = i + 1;
    // A non-hex character stands for itself: "\;" gives ";".
    if (!isHexDigit(css.at(j))) {
        out += css.at(j);
        return j + 1;
    }
    uint code = 0;
    // At most six hex digits are read: "\3c x" appends "<" and consumes the one space after it,
    // leaving "x".
    const int hexEnd = qMin(int(css.size()), j + 6);
    while (j < hexEnd && isHexDigit(css.at(j)))
        code = code * 16 + digitValue(css.at(j++));
    appendCodePoint(out, code);
    if (j + 1 < css.size() && css.at(j) == u'\r' && css.at(j + 1) == u'\n')
        return j + 2;
    return j < css.size() && isCssSpace(css.at(j)) ? j + 1 : j;
}

// Reads the name that starts at I (see startsCssName) into NAME, escapes decoded; returns the
// index after it.
int readCssName(const QString& css, int i, QString& name)
{
    while (i < css.size()) {
        if (isCssNameChar(css.at(i)))
            name += css.at(i++);
        else if (isCssEscape(css, i))
            i = readCssEscape(css, i, name);
        else
            break;
    }
    return i;
}

// The end of the comment at I, or of the markup.
int cssCommentEnd(const QString& css, int i)
{
    const int end = int(css.indexOf(QLatin1String("*/"), i + 2));
    return end < 0 ? int(css.size()) : end + 2;
}

bool startsCssComment(const QString& css, int i)
{
    return css.at(i) == u'/' && i + 1 < css.size() && css.at(i + 1) == u'*';
}

// Reads the string that starts at I into VALUE (escapes decoded); returns the index after it. A
// line break ends a string without its closing quote, and is not part of it.
int readCssString(const QString& css, int i, QString* value = nullptr, bool* closed = nullptr)
{
    const QChar quote = css.at(i++);
    QString text;
    bool ended = false;
    while (i < css.size()) {
        const QChar c = css.at(i);
        if (c == quote) {
            ++i;
            ended = true;
            break;
        }
        // An unescaped newline ends the string unclosed and is left at the returned index, so the
        // caller reads it as ordinary text.
        if (isCssNewline(c))
            break;
        // A backslash at the very end fails this test and is kept as text. A backslash followed by
        // a newline (CR LF counting as one) is a continuation that adds nothing.
        if (c == u'\\' && i + 1 < css.size()) {
            if (css.at(i + 1) == u'\r' && i + 2 < css.size() && css.at(i + 2) == u'\n')
                i += 3;
            else if (isCssNewline(css.at(i + 1)))
                i += 2;
            else
                i = readCssEscape(css, i, text);
            continue;
        }
        text += c;
        ++i;
    }
    if (value)
        *value = text;
    if (closed)
        *closed = ended;
    return i;
}

// The index after the ")" that closes the parenthesis at OPEN, or the end of the markup.
int cssFunctionEnd(const QString& css, int open)
{
    // Counts parentheses from OPEN, skipping strings, comments and escapes. For image-set("a" 1x,
    // (b)) the depth goes 1, 2, 1, 0, and the index after the last ")" is returned.
    int depth = 0;
    int i = open;
    while (i < css.size()) {
        const QChar c = css.at(i);
        if (c == u'"' || c == u'\'') {
            i = readCssString(css, i);
        } else if (startsCssComment(css, i)) {
            i = cssCommentEnd(css, i);
        } else if (isCssEscape(css, i)) {
            // Skips two units at once, so "\)" never closes the function.
            i += 2;
        } else {
            ++i;
            if (c == u'(')
                ++depth;
            else if (c == u')' && --depth == 0)
                return i;
        }
    }
    return i;
}

// Reads the url( ... ) whose "(" is at OPEN; returns the index after it and sets LOCAL when it
// names a local picture. Follows the tokenizer: a quoted argument makes a function of one string,
// an unquoted one a URL token, or a bad URL up to the next ")".
int readCssUrl(const QString& css, int open, bool* local)
{
    const int n = int(css.size());
    int i = open + 1;
    while (i < n && isCssSpace(css.at(i)))
        ++i;
    QString url;
    if (i < n && (css.at(i) == u'"' || css.at(i) == u'\'')) {
        bool closed = false;
        i = readCssString(css, i, &url, &closed);
        while (i < n && isCssSpace(css.at(i)))
            ++i;
        // Only a closed string followed by ")" makes a plain url. url("a" "b") or an unclosed
        // string makes a function instead, which cssFunctionEnd skips and which is treated as
        // remote.
        if (closed && i < n && css.at(i) == u')') {
            *local = isLocalUrl(url);
            return i + 1;
        }
        *local = false;
        return cssFunctionEnd(css, open);
    }
    bool bad = false;
    while (i < n && css.at(i) != u')') {
        const QChar c = css.at(i);
        if (isCssSpace(c)) {
            while (i < n && isCssSpace(css.at(i)))
                ++i;
            // Whitespace is allowed only before the ")", so url(a b) is bad.
            bad = i < n && css.at(i) != u')';
            break;
        }
        const ushort u = c.unicode();
        if (c == u'"' || c == u'\'' || c == u'(' || u <= 0x08 || u == 0x0b || (u >= 0x0e && u <= 0x1f) || u == 0x7f ||
            (c == u'\\' && !isCssEscape(css, i))) {
            bad = true;
            break;
        }
        if (c == u'\\') {
            i = readCssEscape(css, i, url);
        } else {
            url += c;
            ++i;
        }
    }
    // A bad url runs to the next unescaped ")" and is never local, so it is replaced too.
    while (bad && i < n && css.at(i) != u')')
        i += isCssEscape(css, i) ? 2 : 1;
    *local = !bad && isLocalUrl(url);
    return i < n ? i + 1 : n;
}

// Functions that take a picture's address as a string, or run script (old Internet Explorer).
bool isFetchingCssFunction(const QString& name)
{
    // style() lower-cases names before the lookup, so the set holds lower-case names only.
    static const QSet<QString> names{QStringLiteral("image"),
                                     QStringLiteral("image-set"),
                                     QStringLiteral("-webkit-image-set"),
                                     QStringLiteral("cross-fade"),
                                     QStringLiteral("-webkit-cross-fade"),
                                     QStringLiteral("element"),
                                     QStringLiteral("-moz-element"),
                                     QStringLiteral("src"),
                                     QStringLiteral("expression")};
    return names.contains(name);
}

// The index after the @import rule at I (to its ";" or the end), so it can be left out.
int cssImportEnd(const QString& css, int i)
{
    // Semicolons inside strings and comments do not end the rule; an @import with no ";" drops the
    // rest of the text.
    while (i < css.size()) {
        if (css.at(i) == u'"' || css.at(i) == u'\'')
            i = readCssString(css, i);
        else if (startsCssComment(css, i))
            i = cssCommentEnd(css, i);
        else if (css.at(i++) == u';')
            break;
    }
    return i;
}

} // namespace

QString style(const QString& css)
{
    QString out;
    out.reserve(css.size());
    const int n = int(css.size());
    int i = 0;
    while (i < n) {
        const QChar c = css.at(i);
        int next = i + 1;
        // Strings and comments are copied whole, so nothing inside them is read as a name or a
        // url.
        if (c == u'"' || c == u'\'') {
            next = readCssString(css, i);
        } else if (startsCssComment(css, i)) {
            next = cssCommentEnd(css, i);
        } else if (c == u'@' && i + 1 < n && startsCssName(css, i + 1)) {
            QString name;
            next = readCssName(css, i + 1, name);
            // Escapes are decoded and case is folded first, so "@IMPORT" and "@\69mport" are
            // dropped as well.
            if (asciiLower(name) == QLatin1String("import")) {
                i = cssImportEnd(css, next);
                continue;
            }
        } else if (startsCssName(css, i)) {
            QString name;
            next = readCssName(css, i, name);
            // Only a name directly followed by "(" is read as a function; "url (x)" is copied as
            // written.
            if (next < n && css.at(next) == u'(') {
                name = asciiLower(name);
                bool local = false;
                if (name == QLatin1String("url"))
                    next = readCssUrl(css, next, &local);
                else if (isFetchingCssFunction(name))
                    next = cssFunctionEnd(css, next);
                else
                    local = true;
                if (!local) {
                    out += QLatin1String("none");
                    i = next;
                    continue;
                }
            }
        }
        // Copies the source text as written, with escapes left undecoded; the decoded name only
        // chose the branch.
        out += QStringView(css).mid(i, next - i);
        i = next;
    }
    out.replace(u'<', QLatin1String("\\3c "));
    return out;
}

} // namespace inert
