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
bool isPlainName(const QString& name)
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
QString decodedAttribute(const QString& raw)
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
        const auto found = named.constFind(raw.mid(i + 1, j - i - 1));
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

struct Attribute
{
    QString name;
    QString value; // as written, character references not decoded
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

// The attribute of the element ELEMENT as it is written into the page (" name" or
// " name=\"value\""), or nothing when it is left out.
QString inertAttribute(const QString& element, const Attribute& attribute)
{
    const QString name = asciiLower(attribute.name);
    if (!isPlainName(name) || isDroppedAttribute(name))
        return QString();
    QString value;
    if (name == QLatin1String("style")) {
        value = escapedAttribute(style(decodedAttribute(attribute.value)));
    } else if (isUrlAttribute(name) || name == QLatin1String("srcset") || name == QLatin1String("imagesrcset")) {
        const QString url = decodedAttribute(attribute.value);
        if (!(isUrlAttribute(name) ? isLocalUrl(url) || isFollowedLink(element, name, url) : isLocalSrcset(url)))
            return QString();
        value = escapedAttribute(url);
    } else if (!attribute.hasValue) {
        return u' ' + attribute.name;
    } else {
        value = attribute.value;
        value.replace(u'"', QLatin1String("&quot;"));
    }
    return u' ' + attribute.name + QLatin1String("=\"") + value + u'"';
}

// ---- Markup

struct Tag
{
    QString name; // as written
    QString key;  // its ASCII lower case
    QList<Attribute> attributes;
    bool end = false;
    bool selfClosing = false;
};

// Reads the tag at FROM ("<" or "</" and a letter) as a browser's tokenizer does; returns the
// index after its ">", or -1 when the markup ends inside it (a browser then drops it).
int readTag(const QString& html, int from, Tag& tag)
{
    const int n = int(html.size());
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
    tag.key = asciiLower(tag.name);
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
                const int close = int(html.indexOf(html.at(i), i + 1));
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
        tag.attributes << attribute;
    }
}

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

// Elements kept whose content a browser reads as text up to their end tag.
bool isTextElement(const QString& key)
{
    return key == QLatin1String("style") || key == QLatin1String("title") || key == QLatin1String("textarea");
}

// The index of the end tag of the raw-text element KEY whose content starts at FROM, as a
// browser finds it ("</key" and a space, "/" or ">"), or the end of the markup.
int textEnd(const QString& html, int from, const QString& key)
{
    const QString close = QLatin1String("</") + key;
    for (int at = int(html.indexOf(close, from, Qt::CaseInsensitive)); at >= 0;
         at = int(html.indexOf(close, at + 1, Qt::CaseInsensitive))) {
        const int after = at + int(close.size());
        if (after < html.size() && (isHtmlSpace(html.at(after)) || html.at(after) == u'/' || html.at(after) == u'>'))
            return at;
    }
    return int(html.size());
}

// The index after the end tag at AT (see textEnd).
int afterEndTag(const QString& html, int at)
{
    if (at >= html.size())
        return at;
    Tag tag;
    const int after = readTag(html, at, tag);
    return after < 0 ? int(html.size()) : after;
}

// The index after the comment, declaration, processing instruction or broken end tag at FROM; a
// browser ends a comment at "-->", at "--!>" or at once ("<!-->"), and the others at their first
// ">".
int declarationEnd(const QString& html, int from)
{
    const QStringView rest = QStringView(html).mid(from);
    if (rest.startsWith(QLatin1String("<!--"))) {
        if (rest.mid(4).startsWith(u'>'))
            return from + 5;
        if (rest.mid(4).startsWith(QLatin1String("->")))
            return from + 6;
        const int dashes = int(html.indexOf(QLatin1String("-->"), from + 4));
        const int bang = int(html.indexOf(QLatin1String("--!>"), from + 4));
        if (dashes >= 0 && (bang < 0 || dashes < bang))
            return dashes + 3;
        if (bang >= 0)
            return bang + 4;
        return int(html.size());
    }
    const int end = int(html.indexOf(u'>', from));
    return end < 0 ? int(html.size()) : end + 1;
}

} // namespace

QString pagePolicy()
{
    return QStringLiteral("<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
                          "img-src data: file:; style-src 'unsafe-inline'; form-action 'none'; "
                          "base-uri 'none'\" />");
}

QString markup(const QString& html)
{
    QString out;
    out.reserve(html.size());
    const int n = int(html.size());
    int i = 0;
    while (i < n) {
        const int lt = int(html.indexOf(u'<', i));
        if (lt < 0) {
            out += QStringView(html).mid(i);
            break;
        }
        out += QStringView(html).mid(i, lt - i);
        const QChar next = lt + 1 < n ? html.at(lt + 1) : QChar();
        const bool endTag = next == u'/' && lt + 2 < n && isAsciiLetter(html.at(lt + 2));
        if (next == u'!' || next == u'?' || (next == u'/' && !endTag)) {
            // Comments, declarations, processing instructions and broken end tags show nothing.
            i = declarationEnd(html, lt);
            continue;
        }
        if (!endTag && !isAsciiLetter(next)) {
            out += QLatin1String("&lt;");
            i = lt + 1;
            continue;
        }
        Tag tag;
        i = readTag(html, lt, tag);
        if (i < 0)
            break;
        if (tag.key == QLatin1String("script") && !tag.end) {
            i = afterEndTag(html, textEnd(html, i, tag.key));
            continue;
        }
        if (dropsTag(tag.key))
            continue;
        if (tag.end) {
            out += QLatin1String("</") + tag.name + u'>';
            continue;
        }
        const bool text = isTextElement(tag.key);
        out += u'<' + tag.name;
        for (const Attribute& attribute : tag.attributes)
            out += inertAttribute(tag.key, attribute);
        // A browser ignores "/>" on these and reads their content as text all the same.
        out += tag.selfClosing && !text ? QLatin1String(" />") : QLatin1String(">");
        if (!text)
            continue;
        const int close = textEnd(html, i, tag.key);
        QString content = html.mid(i, close - i);
        if (tag.key == QLatin1String("style"))
            content = style(content);
        else
            content.replace(u'<', QLatin1String("&lt;"));
        out += content + QLatin1String("</") + tag.name + u'>';
        i = afterEndTag(html, close);
    }
    return out;
}

} // namespace inert
