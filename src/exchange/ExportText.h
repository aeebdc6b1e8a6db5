#pragma once

// Text rules shared by the exports of bookmarks, calendars, call history and notes: pure
// functions, callable from any thread.

#include <QString>

// The file's line end, written explicitly.
inline constexpr const char* kCrLf = "\r\n";

// TEXT without the characters XML 1.0 forbids (controls other than tab, CR and LF; lone
// surrogates; U+FFFE and U+FFFF), HTML-escaped (& < > "), its line feeds stored as CR LF.
QString htmlText(const QString& text);

// True when PATH's suffix is "csv" in any letter case: the exports then write CSV.
bool isCsvPath(const QString& path);

// Percent of DONE out of TOTAL, truncated (1 of 3 gives 33).
int percentOf(qint64 done, qint64 total);
