#pragma once

#include <QString>

#include <functional>

// The emoji finder shared by every renderer of message text. Plain text, any thread; its one
// table is built on first use, thread-safe, and only read afterwards.
//
// Recognised: a sequence of code points that the committed emoji set draws as one picture (a
// flag's two regional indicators, a base with a skin tone, a sequence joined by U+200D, a
// keycap), the longest one first and whether or not U+FE0F stands between or after its code
// points; else one of the carrier private-use range U+E000..U+E537, 44 symbols of the basic
// plane, or a code point of U+1F000..U+1F7FF written as a surrogate pair (high unit D83C or
// D83D followed by a low surrogate). A code is the code point in upper-case hexadecimal without
// leading zeros ("E001", "203C", "1F604"), a sequence's its code points so written joined by
// "-" without U+FE0F ("1F1EC-1F1E7", "31-20E3"); it is also the name of its picture.

using EmojiReplacer = std::function<QString(const QString& code)>;

// The text with every recognised emoji replaced by what `replace` returns for its code. Units
// that are not an emoji, a lone surrogate included, are copied unchanged.
QString replaceEmoji(const QString& text, const EmojiReplacer& replace);

// "[EMOJI]" whatever the code: the placeholder of plain-text, CSV and printed renderings.
QString emojiPlaceholder(const QString& code);

// Whether the committed emoji set has the picture "<code>.png". Some recognised codes have
// none (U+E000, unassigned code points, a lone regional indicator).
bool hasEmojiPicture(const QString& code);

// The characters a code names (a sequence without its U+FE0F); empty for a malformed code.
QString emojiCharacters(const QString& code);
