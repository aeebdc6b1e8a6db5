#include "InertHtml.h"

#include "InertCss.h"

#include <QHash>
#include <QList>
#include <QSet>

// The markup is read as a browser's HTML tokenizer reads it and written anew: text never holds a
// "<" of its own and every tag is built here, so a browser finds exactly the tags kept, whatever
// the note's markup did to mislead a reader. Reading differently from a browser can only drop
// more than it would.

namespace inert {

namespace {

// Names of elements and attributes worth keeping are plain ASCII.
bool isPlainName(QStringView name)
{
    if (name.isEmpty())
        return false;
    for (const QChar c : name)
        if (!isAsciiLetter(c) && !isAsciiDigit(c) && c != u'-' && c != u'_' && c != u':' && c != u'.')
            return false;
    return true;
}

// True when every candidate of a srcset list is local, its URLs split as a browser splits them.
bool isLocalSrcset(const QString& set)
{
    const int n = int(set.size());
    int i = 0;
    for (;;) {
        while (i < n && (isHtmlSpace(set.at(i)) || set.at(i) == u','))
            ++i;
        if (i >= n)
            return true;
        const int start = i;
        while (i < n && !isHtmlSpace(set.at(i)))
            ++i;
        QString url = set.mid(start, i - start);
        const bool hasDescriptors = !url.endsWith(u',');
        while (url.endsWith(u','))
            url.chop(1);
        if (!isLocalUrl(url))
            return false;
        // Descriptors run to the next comma outside parentheses.
        bool inParens = false;
        while (hasDescriptors && i < n) {
            const QChar c = set.at(i++);
            if (c == u'(')
                inParens = true;
            else if (c == u')')
                inParens = false;
            else if (c == u',' && !inParens)
                break;
        }
    }
}

// The value a browser reads from an attribute's text: numeric character references and the
// common named ones decoded; other named references stay as written.
QString decodedAttribute(QStringView raw)
{
    static const QHash<QString, QChar> named{
        {QStringLiteral("amp"), u'&'},         {QStringLiteral("AMP"), u'&'},    {QStringLiteral("lt"), u'<'},
        {QStringLiteral("LT"), u'<'},          {QStringLiteral("gt"), u'>'},     {QStringLiteral("GT"), u'>'},
        {QStringLiteral("quot"), u'"'},        {QStringLiteral("QUOT"), u'"'},   {QStringLiteral("apos"), u'\''},
        {QStringLiteral("nbsp"), QChar(0xa0)}, {QStringLiteral("Tab"), u'\t'},   {QStringLiteral("NewLine"), u'\n'},
        {QStringLiteral("colon"), u':'},       {QStringLiteral("sol"), u'/'},    {QStringLiteral("bsol"), u'\\'},
        {QStringLiteral("lpar"), u'('},        {QStringLiteral("rpar"), u')'},   {QStringLiteral("period"), u'.'},
        {QStringLiteral("semi"), u';'},        {QStringLiteral("comma"), u','},  {QStringLiteral("excl"), u'!'},
        {QStringLiteral("num"), u'#'},         {QStringLiteral("percnt"), u'%'}, {QStringLiteral("equals"), u'='},
        {QStringLiteral("quest"), u'?'},       {QStringLiteral("commat"), u'@'}, {QStringLiteral("lsqb"), u'['},
        {QStringLiteral("rsqb"), u']'},        {QStringLiteral("lcub"), u'{'},   {QStringLiteral("rcub"), u'}'},
        {QStringLiteral("plus"), u'+'},        {QStringLiteral("ast"), u'*'},    {QStringLiteral("lowbar"), u'_'},
        {QStringLiteral("verbar"), u'|'},      {QStringLiteral("grave"), u'`'},  {QStringLiteral("dollar"), u'$'}};
    QString out;
    out.reserve(raw.size());
    const int n = int(raw.size());
    int i = 0;
    while (i < n) {
        if (raw.at(i) != u'&') {
            out += raw.at(i++);
            continue;
        }
        int j = i + 1;
        if (j < n && raw.at(j) == u'#') {
            const bool hex = j + 1 < n && (raw.at(j + 1) == u'x' || raw.at(j + 1) == u'X');
            j += hex ? 2 : 1;
            const int digits = j;
            uint code = 0;
            while (j < n && (hex ? isHexDigit(raw.at(j)) : isAsciiDigit(raw.at(j)))) {
                code = qMin<uint>(code * (hex ? 16 : 10) + digitValue(raw.at(j)), 0x110000);
                ++j;
            }
            if (j == digits) {
                out += raw.at(i++);
                continue;
            }
            appendCodePoint(out, code);
            i = j < n && raw.at(j) == u';' ? j + 1 : j;
            continue;
        }
        while (j < n && (isAsciiLetter(raw.at(j)) || isAsciiDigit(raw.at(j))))
            ++j;
        const auto found = named.constFind(raw.mid(i + 1, j - i - 1).toString());
        if (j < n && raw.at(j) == u';' && found != named.constEnd()) {
            out += *found;
            i = j + 1;
        } else {
            out += raw.at(i++);
        }
    }
    return out;
}

QString escapedAttribute(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        if (c == u'&')
            out += QLatin1String("&amp;");
        else if (c == u'<')
            out += QLatin1String("&lt;");
        else if (c == u'>')
            out += QLatin1String("&gt;");
        else if (c == u'"')
            out += QLatin1String("&quot;");
        else
            out += c;
    }
    return out;
}

bool isUrlAttribute(const QString& name)
{
    static const QSet<QString> names{
        QStringLiteral("href"),     QStringLiteral("src"),        QStringLiteral("lowsrc"),
        QStringLiteral("dynsrc"),   QStringLiteral("background"), QStringLiteral("poster"),
        QStringLiteral("action"),   QStringLiteral("formaction"), QStringLiteral("data"),
        QStringLiteral("codebase"), QStringLiteral("classid"),    QStringLiteral("longdesc"),
        QStringLiteral("cite"),     QStringLiteral("manifest"),   QStringLiteral("profile"),
        QStringLiteral("icon"),     QStringLiteral("usemap"),     QStringLiteral("xlink:href"),
        QStringLiteral("xml:base")};
    return names.contains(name);
}

// Attributes that hold markup, lists of addresses or a page's behaviour: never kept.
bool isDroppedAttribute(const QString& name)
{
    static const QSet<QString> names{QStringLiteral("srcdoc"), QStringLiteral("ping"), QStringLiteral("attributionsrc"),
                                     QStringLiteral("archive"), QStringLiteral("http-equiv")};
    return name.startsWith(QLatin1String("on")) || names.contains(name);
}

// Views into the markup: a tag of many attributes costs no copy of each.
struct Attribute
{
    QStringView name;
    QStringView value; // as written, character references not decoded
    bool hasValue = false;
};

// A link the user may follow: it fetches nothing until clicked, and a note's links are its content.
bool isFollowedLink(const QString& element, const QString& attribute, const QString& url)
{
    if (attribute != QLatin1String("href") || (element != QLatin1String("a") && element != QLatin1String("area")))
        return false;
    const QString text = url.trimmed();
    const int colon = int(text.indexOf(u':'));
    if (colon <= 0)
        return false;
    const QString scheme = asciiLower(text.left(colon));
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto") ||
           scheme == QLatin1String("tel");
}

// Appends to OUT the attribute of the element ELEMENT as it is written into the page (" name" or
// " name=\"value\""), or nothing when it is left out.
void appendInertAttribute(QString& out, const QString& element, const Attribute& attribute)
{
    if (!isPlainName(attribute.name))
        return;
    const QString name = asciiLower(attribute.name.toString());
    if (isDroppedAttribute(name))
        return;
    QString value;
    bool rewritten = true;
    if (name == QLatin1String("style")) {
        value = escapedAttribute(style(decodedAttribute(attribute.value)));
    } else if (isUrlAttribute(name) || name == QLatin1String("srcset") || name == QLatin1String("imagesrcset")) {
        const QString url = decodedAttribute(attribute.value);
        if (!(isUrlAttribute(name) ? isLocalUrl(url) || isFollowedLink(element, name, url) : isLocalSrcset(url)))
            return;
        value = escapedAttribute(url);
    } else {
        rewritten = false;
    }
    out += u' ';
    out += attribute.name;
    if (!rewritten && !attribute.hasValue)
        return;
    out += QLatin1String("=\"");
    if (rewritten) {
        out += value;
    } else {
        // Any other value as written, only its quotation marks escaped.
        QStringView rest = attribute.value;
        for (qsizetype quote = rest.indexOf(u'"'); quote >= 0; quote = rest.indexOf(u'"')) {
            out += rest.left(quote);
            out += QLatin1String("&quot;");
            rest = rest.mid(quote + 1);
        }
        out += rest;
    }
    out += u'"';
}

// ---- Markup

// The markup being read, with the count of characters its reader looked at: every character
// read and every character a search passed over. Each search starts where the reader stands and
// the reader moves past what it found, so the count, and the time, grow with the markup's size.
class Reader
{
public:
    Reader(const QString& html, const std::function<void()>& poll) : m_html(html), m_poll(poll) {}

    int size() const { return int(m_html.size()); }
    qint64 examined() const { return m_examined; }

    QChar at(int i)
    {
        count(1);
        return m_html.at(i);
    }
    bool startsWith(int from, QLatin1String text)
    {
        count(qMin<qint64>(text.size(), size() - from));
        return QStringView(m_html).mid(from).startsWith(text);
    }
    int find(QChar c, int from) { return counted(int(m_html.indexOf(c, from)), from, 1); }
    int find(QLatin1String text, int from, Qt::CaseSensitivity cs = Qt::CaseSensitive)
    {
        return counted(int(m_html.indexOf(text, from, cs)), from, int(text.size()));
    }
    int find(const QString& text, int from, Qt::CaseSensitivity cs)
    {
        return counted(int(m_html.indexOf(text, from, cs)), from, int(text.size()));
    }
    QStringView mid(int from, int length) const { return QStringView(m_html).mid(from, length); }
    QStringView mid(int from) const { return QStringView(m_html).mid(from); }

private:
    // Characters between polls: a few milliseconds of reading.
    static constexpr qint64 kPollEvery = 1 << 20;

    int counted(int found, int from, int length)
    {
        count((found < 0 ? size() : found + length) - from);
        return found;
    }
    void count(qint64 n)
    {
        m_examined += qMax<qint64>(0, n);
        if (m_poll && m_examined >= m_nextPoll) {
            m_nextPoll = m_examined + kPollEvery;
            m_poll();
        }
    }

    const QString& m_html;
    const std::function<void()>& m_poll;
    qint64 m_examined = 0;
    qint64 m_nextPoll = 0;
};

struct Tag
{
    QStringView name;   // as written
    QString key;        // its ASCII lower case
    QString attributes; // the attributes kept, as written into the page
    bool end = false;
    bool selfClosing = false;
};

// Elements whose tags are left out while their content stays, read as markup (as a browser reads
// it once the tag is gone): frames and plug-ins; what acts from the head; the elements whose
// content a browser would take as raw text; the document's own roots (a second body start tag
// would lend the page's body its attributes); the roots of SVG and MathML, inside which markup
// follows other rules.
bool dropsTag(const QString& key)
{
    static const QSet<QString> names{
        QStringLiteral("iframe"),      QStringLiteral("frame"),   QStringLiteral("frameset"), QStringLiteral("object"),
        QStringLiteral("embed"),       QStringLiteral("applet"),  QStringLiteral("param"),    QStringLiteral("portal"),
        QStringLiteral("fencedframe"), QStringLiteral("base"),    QStringLiteral("meta"),     QStringLiteral("link"),
        QStringLiteral("noscript"),    QStringLiteral("noembed"), QStringLiteral("noframes"), QStringLiteral("xmp"),
        QStringLiteral("plaintext"),   QStringLiteral("html"),    QStringLiteral("head"),     QStringLiteral("body"),
        QStringLiteral("svg"),         QStringLiteral("math")};
    return !isPlainName(key) || key == QLatin1String("script") || names.contains(key);
}

// Reads the tag at FROM ("<" or "</" and a letter) as a browser's tokenizer does; returns the
// index after its ">", or -1 when the markup ends inside it (a browser then drops it). Only the
// attributes of a start tag that is kept are written out, each as it is read: a tag of millions
// of attributes holds no list of them.
int readTag(Reader& html, int from, Tag& tag)
{
    const int n = html.size();
    int i = from + 1;
    if (html.at(i) == u'/') {
        tag.end = true;
        ++i;
    }
    const auto endsName = [&html](int k) {
        const QChar c = html.at(k);
        return isHtmlSpace(c) || c == u'/' || c == u'>';
    };
    const int nameStart = i;
    while (i < n && !endsName(i))
        ++i;
    tag.name = html.mid(nameStart, i - nameStart);
    tag.key = asciiLower(tag.name.toString());
    const bool keepsAttributes = !tag.end && !dropsTag(tag.key);
    for (;;) {
        while (i < n && (isHtmlSpace(html.at(i)) || html.at(i) == u'/')) {
            if (html.at(i) == u'/' && i + 1 < n && html.at(i + 1) == u'>') {
                tag.selfClosing = true;
                return i + 2;
            }
            ++i;
        }
        if (i >= n)
            return -1;
        if (html.at(i) == u'>')
            return i + 1;
        Attribute attribute;
        const int start = i++; // a first "=" belongs to the name
        while (i < n && !endsName(i) && html.at(i) != u'=')
            ++i;
        attribute.name = html.mid(start, i - start);
        while (i < n && isHtmlSpace(html.at(i)))
            ++i;
        if (i < n && html.at(i) == u'=') {
            attribute.hasValue = true;
            ++i;
            while (i < n && isHtmlSpace(html.at(i)))
                ++i;
            if (i < n && (html.at(i) == u'"' || html.at(i) == u'\'')) {
                const int close = html.find(html.at(i), i + 1);
                if (close < 0)
                    return -1;
                attribute.value = html.mid(i + 1, close - i - 1);
                i = close + 1;
            } else {
                const int valueStart = i;
                while (i < n && !isHtmlSpace(html.at(i)) && html.at(i) != u'>')
                    ++i;
                attribute.value = html.mid(valueStart, i - valueStart);
            }
        }
        if (keepsAttributes)
            appendInertAttribute(tag.attributes, tag.key, attribute);
    }
}

// Elements kept whose content a browser reads as text up to their end tag.
bool isTextElement(const QString& key)
{
    return key == QLatin1String("style") || key == QLatin1String("title") || key == QLatin1String("textarea");
}

// The index of the end tag of the raw-text element KEY whose content starts at FROM, as a
// browser finds it ("</key" and a space, "/" or ">"), or the end of the markup.
int textEnd(Reader& html, int from, const QString& key)
{
    const QString close = QLatin1String("</") + key;
    for (int at = html.find(close, from, Qt::CaseInsensitive); at >= 0;
         at = html.find(close, at + 1, Qt::CaseInsensitive)) {
        const int after = at + int(close.size());
        if (after < html.size() && (isHtmlSpace(html.at(after)) || html.at(after) == u'/' || html.at(after) == u'>'))
            return at;
    }
    return html.size();
}

// The index after the end tag at AT (see textEnd).
int afterEndTag(Reader& html, int at)
{
    if (at >= html.size())
        return at;
    Tag tag;
    const int after = readTag(html, at, tag);
    return after < 0 ? html.size() : after;
}

// The index after the comment, declaration, processing instruction or broken end tag at FROM; a
// browser ends a comment at "-->", at "--!>" or at once ("<!-->"), and the others at their first
// ">".
int declarationEnd(Reader& html, int from)
{
    const int n = html.size();
    if (html.startsWith(from, QLatin1String("<!--"))) {
        if (html.startsWith(from + 4, QLatin1String(">")))
            return from + 5;
        if (html.startsWith(from + 4, QLatin1String("->")))
            return from + 6;
        // The first "--" followed by ">" or "!>": one pass, not a search to the end for each ending.
        for (int at = html.find(QLatin1String("--"), from + 4); at >= 0; at = html.find(QLatin1String("--"), at + 1)) {
            if (at + 2 < n && html.at(at + 2) == u'>')
                return at + 3;
            if (at + 3 < n && html.at(at + 2) == u'!' && html.at(at + 3) == u'>')
                return at + 4;
        }
        return n;
    }
    const int end = html.find(u'>', from);
    return end < 0 ? n : end + 1;
}

} // namespace

QString pagePolicy()
{
    return QStringLiteral("<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
                          "img-src data: file:; style-src 'unsafe-inline'; form-action 'none'; "
                          "base-uri 'none'\" />");
}

QString markup(const QString& html, const std::function<void()>& poll, qint64* examined)
{
    Reader reader(html, poll);
    QString out;
    out.reserve(html.size());
    const int n = reader.size();
    int i = 0;
    while (i < n) {
        const int lt = reader.find(u'<', i);
        if (lt < 0) {
            out += reader.mid(i);
            break;
        }
        out += reader.mid(i, lt - i);
        const QChar next = lt + 1 < n ? reader.at(lt + 1) : QChar();
        const bool endTag = next == u'/' && lt + 2 < n && isAsciiLetter(reader.at(lt + 2));
        if (next == u'!' || next == u'?' || (next == u'/' && !endTag)) {
            // Comments, declarations, processing instructions and broken end tags show nothing.
            i = declarationEnd(reader, lt);
            continue;
        }
        if (!endTag && !isAsciiLetter(next)) {
            out += QLatin1String("&lt;");
            i = lt + 1;
            continue;
        }
        Tag tag;
        i = readTag(reader, lt, tag);
        if (i < 0)
            break;
        if (tag.key == QLatin1String("script") && !tag.end) {
            i = afterEndTag(reader, textEnd(reader, i, tag.key));
            continue;
        }
        if (dropsTag(tag.key))
            continue;
        if (tag.end) {
            out += QLatin1String("</");
            out += tag.name;
            out += u'>';
            continue;
        }
        const bool text = isTextElement(tag.key);
        out += u'<';
        out += tag.name;
        out += tag.attributes;
        // A browser ignores "/>" on these and reads their content as text all the same.
        out += tag.selfClosing && !text ? QLatin1String(" />") : QLatin1String(">");
        if (!text)
            continue;
        const int close = textEnd(reader, i, tag.key);
        QString content = reader.mid(i, close - i).toString();
        if (tag.key == QLatin1String("style"))
            content = style(content);
        else
            content.replace(u'<', QLatin1String("&lt;"));
        out += content;
        out += QLatin1String("</");
        out += tag.name;
        out += u'>';
        i = afterEndTag(reader, close);
    }
    if (examined)
        *examined = reader.examined();
    return out;
}

} // namespace inert
