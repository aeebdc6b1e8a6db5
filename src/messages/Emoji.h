#pragma once

#include <QString>

#include <functional>

// The emoji finder shared by every renderer of message text. Plain text, any thread, no state.
//
// Recognised: the carrier private-use range U+E000..U+E537, 44 symbols of the basic plane, and
// the code points U+1F000..U+1F7FF written as a surrogate pair (high unit D83C or D83D followed
// by a low surrogate). A code is the code point in upper-case hexadecimal without leading
// zeros ("E001", "203C", "1F604"), which is also the name of its picture.

using EmojiReplacer = std::function<QString(const QString& code)>;

// The text with every recognised emoji replaced by what `replace` returns for its code. Units
// that are not an emoji, a lone surrogate included, are copied unchanged.
QString replaceEmoji(const QString& text, const EmojiReplacer& replace);

// "[EMOJI]" whatever the code: the placeholder of plain-text, CSV and printed renderings.
QString emojiPlaceholder(const QString& code);
