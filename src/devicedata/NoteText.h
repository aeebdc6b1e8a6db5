#pragma once

#include <QString>

// What a plain-text QTextDocument gives back for TEXT, without linking Qt Gui: CR LF, a lone CR,
// U+2028, U+2029, U+FDD0 and U+FDD1 become a line feed and U+00A0 a space; nothing else changes.
QString notePlainText(const QString& text);

// A note's list summary: the plain summary, or when that is empty the plain content, cut after
// 100 UTF-16 units with "..." appended when longer. The cut never splits a surrogate pair: it
// falls before the pair.
QString noteSummary(const QString& summary, const QString& content);
