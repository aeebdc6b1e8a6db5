#pragma once

// The CSS reader of the inert note page (InertHtml.h), with the address rule and the character
// classes its markup reader shares. Pure functions; callable from any thread.

#include <QString>

namespace inert {

bool isHtmlSpace(QChar c);
bool isAsciiLetter(QChar c);
bool isAsciiDigit(QChar c);
bool isHexDigit(QChar c);
uint digitValue(QChar c);
QString asciiLower(const QString& text);
// Appends CODE, or U+FFFD where it names no character, as browsers read references and escapes.
void appendCodePoint(QString& out, uint code);

// True when URL, resolved against a page in a local file, stays on this machine: a data: URL, a
// file: URL without a host (or "localhost"), or a relative reference that names no host. Read as
// a URL parser reads it: spaces and controls around it trimmed, tabs and line breaks inside
// dropped, a backslash taken for a slash.
bool isLocalUrl(const QString& url);

// CSS (a style element's or attribute's) with every url() to anywhere but data: and local files,
// every function that fetches by a string, and every @import replaced: the first two by "none",
// the last by nothing. Every "<" is written as a CSS escape, so the text never reads as markup.
QString style(const QString& css);

} // namespace inert
