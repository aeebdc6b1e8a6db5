#include "Emoji.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <iterator>
#include <vector>

namespace {

// Sorted, for a binary search.
constexpr char16_t kSymbols[] = {
    0x203C, 0x2049, 0x2139, 0x2194, 0x2195, 0x21A9, 0x21AA, 0x231A, 0x231B, 0x23EB, 0x23EC,
    0x23F0, 0x23F3, 0x24C2, 0x25AA, 0x25AB, 0x25FB, 0x25FC, 0x25FD, 0x25FE, 0x2611, 0x267B,
    0x2693, 0x26AA, 0x26AB, 0x26C5, 0x26D4, 0x2705, 0x2709, 0x270F, 0x2712, 0x2714, 0x2744,
    0x2747, 0x274E, 0x2795, 0x2796, 0x2797, 0x27B0, 0x2934, 0x2935, 0x2B1B, 0x2B1C, 0x3030,
};

// The names of the committed pictures (src/res/emoji), listed by the build.
const char* const kPictureCodes[] = {
#include "EmojiPictures.inc"
};

constexpr char16_t kVariationSelector = 0xFE0F;

using CodePoints = std::vector<char32_t>;

bool isSingleUnitEmoji(char16_t u)
{
    if (u >= 0xE000 && u <= 0xE537)
        return true;
    return std::binary_search(std::begin(kSymbols), std::end(kSymbols), u);
}

QString emojiHexCode(char32_t codePoint)
{
    return QString::number(uint(codePoint), 16).toUpper();
}

CodePoints codePointsOf(const QString& code)
{
    CodePoints points;
    for (const QString& part : code.split(QLatin1Char('-'))) {
        bool ok = false;
        const uint cp = part.toUInt(&ok, 16);
        if (!ok || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return {};
        points.push_back(char32_t(cp));
    }
    return points;
}

// The code point at i (a surrogate pair, or any single unit) and its width in units.
char32_t codePointAt(const QString& text, qsizetype i, qsizetype* width)
{
    const char16_t u = text.at(i).unicode();
    if (QChar::isHighSurrogate(u) && i + 1 < text.size() && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
        *width = 2;
        return QChar::surrogateToUcs4(u, text.at(i + 1).unicode());
    }
    *width = 1;
    return u;
}

qsizetype skipVariationSelectors(const QString& text, qsizetype i)
{
    while (i < text.size() && text.at(i).unicode() == kVariationSelector)
        ++i;
    return i;
}

class EmojiTable
{
public:
    EmojiTable()
    {
        for (const char* name : kPictureCodes) {
            const QString code = QString::fromLatin1(name);
            m_pictures.insert(code);
            const CodePoints points = codePointsOf(code);
            if (points.size() < 2)
                continue;
            m_sequences[points.front()].push_back(points);
            m_seconds.push_back(points[1]);
            if (points.front() <= 0xFFFF)
                m_mayStart[points.front()] = true;
        }
        for (char16_t u = 0xE000; u <= 0xE537; ++u)
            m_mayStart[u] = true;
        for (char16_t u : kSymbols)
            m_mayStart[u] = true;
        for (auto& list : m_sequences)
            std::stable_sort(list.begin(), list.end(),
                             [](const CodePoints& a, const CodePoints& b) { return a.size() > b.size(); });
        std::sort(m_seconds.begin(), m_seconds.end());
        m_seconds.erase(std::unique(m_seconds.begin(), m_seconds.end()), m_seconds.end());
    }

    bool hasPicture(const QString& code) const { return m_pictures.contains(code); }

    // False for a unit that no emoji starts with: most of a text, passed over without a lookup.
    // A high surrogate may start any emoji beyond the first plane.
    bool mayStart(char16_t u) const { return QChar::isHighSurrogate(u) || m_mayStart[u]; }

    // The end of the longest known sequence whose first code point `first` ends at `next`, with
    // its code; -1 when none starts there. U+FE0F may stand between and after its code points.
    qsizetype matchSequence(const QString& text, char32_t first, qsizetype next, QString* code) const
    {
        const qsizetype peek = skipVariationSelectors(text, next);
        if (peek >= text.size())
            return -1;
        qsizetype width = 0;
        if (!std::binary_search(m_seconds.begin(), m_seconds.end(), codePointAt(text, peek, &width)))
            return -1;
        const auto candidates = m_sequences.constFind(first);
        if (candidates == m_sequences.cend())
            return -1;
        for (const CodePoints& sequence : *candidates) {
            qsizetype at = next;
            size_t k = 1;
            for (; k < sequence.size(); ++k) {
                at = skipVariationSelectors(text, at);
                if (at >= text.size() || codePointAt(text, at, &width) != sequence[k])
                    break;
                at += width;
            }
            if (k < sequence.size())
                continue;
            QStringList parts;
            for (char32_t cp : sequence)
                parts.append(emojiHexCode(cp));
            *code = parts.join(QLatin1Char('-'));
            return at < text.size() && text.at(at).unicode() == kVariationSelector ? at + 1 : at;
        }
        return -1;
    }

private:
    QSet<QString> m_pictures;
    QHash<char32_t, std::vector<CodePoints>> m_sequences; // by first code point, longest first
    CodePoints m_seconds;                                 // every sequence's second code point
    std::vector<bool> m_mayStart = std::vector<bool>(0x10000); // units a sequence or a single emoji starts with
};

const EmojiTable& emojiTable()
{
    static const EmojiTable table;
    return table;
}

} // namespace

// Scanned by hand: QRegularExpression (PCRE2 over UTF-16) refuses a class of surrogate units.
QString replaceEmoji(const QString& text, const EmojiReplacer& replace)
{
    const EmojiTable& table = emojiTable();
    QString out;
    const qsizetype n = text.size();
    qsizetype copiedTo = 0;
    for (qsizetype i = 0; i < n;) {
        if (!table.mayStart(text.at(i).unicode())) {
            ++i;
            continue;
        }
        qsizetype width = 0;
        const char32_t codePoint = codePointAt(text, i, &width);
        QString code;
        qsizetype end = table.matchSequence(text, codePoint, i + width, &code);
        if (end < 0) {
            const char16_t u = text.at(i).unicode();
            if ((width == 1 && isSingleUnitEmoji(u)) || (width == 2 && (u == 0xD83C || u == 0xD83D))) {
                code = emojiHexCode(codePoint);
                end = i + width;
            }
        }
        if (end < 0) {
            i += width;
            continue;
        }
        if (out.isEmpty())
            out.reserve(n + 16);
        out.append(QStringView(text).mid(copiedTo, i - copiedTo));
        out.append(replace(code));
        i = copiedTo = end;
    }
    if (copiedTo == 0)
        return text;
    out.append(QStringView(text).mid(copiedTo));
    return out;
}

QString emojiPlaceholder(const QString&)
{
    return QStringLiteral("[EMOJI]");
}

bool hasEmojiPicture(const QString& code)
{
    return emojiTable().hasPicture(code);
}

QString emojiCharacters(const QString& code)
{
    QString text;
    for (char32_t cp : codePointsOf(code))
        text.append(QChar::fromUcs4(cp));
    return text;
}
