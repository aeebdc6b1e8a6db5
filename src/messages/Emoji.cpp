#include "Emoji.h"

#include <algorithm>
#include <iterator>

namespace {

// Sorted, for a binary search.
constexpr char16_t kSymbols[] = {
    0x203C, 0x2049, 0x2139, 0x2194, 0x2195, 0x21A9, 0x21AA, 0x231A, 0x231B, 0x23EB, 0x23EC,
    0x23F0, 0x23F3, 0x24C2, 0x25AA, 0x25AB, 0x25FB, 0x25FC, 0x25FD, 0x25FE, 0x2611, 0x267B,
    0x2693, 0x26AA, 0x26AB, 0x26C5, 0x26D4, 0x2705, 0x2709, 0x270F, 0x2712, 0x2714, 0x2744,
    0x2747, 0x274E, 0x2795, 0x2796, 0x2797, 0x27B0, 0x2934, 0x2935, 0x2B1B, 0x2B1C, 0x3030,
};

bool isSingleUnitEmoji(char16_t u)
{
    if (u >= 0xE000 && u <= 0xE537)
        return true;
    return std::binary_search(std::begin(kSymbols), std::end(kSymbols), u);
}

QString hexCode(char32_t codePoint)
{
    return QString::number(uint(codePoint), 16).toUpper();
}

} // namespace

// Scanned by hand: QRegularExpression (PCRE2 over UTF-16) refuses a class of surrogate units.
QString replaceEmoji(const QString& text, const EmojiReplacer& replace)
{
    QString out;
    const qsizetype n = text.size();
    qsizetype copiedTo = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = text.at(i).unicode();
        char32_t codePoint = 0;
        qsizetype width = 1;
        if (isSingleUnitEmoji(u)) {
            codePoint = u;
        } else if ((u == 0xD83C || u == 0xD83D) && i + 1 < n && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            codePoint = QChar::surrogateToUcs4(u, text.at(i + 1).unicode());
            width = 2;
        } else {
            continue;
        }
        if (out.isEmpty())
            out.reserve(n + 16);
        out.append(QStringView(text).mid(copiedTo, i - copiedTo));
        out.append(replace(hexCode(codePoint)));
        i += width - 1;
        copiedTo = i + 1;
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
