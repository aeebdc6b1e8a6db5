#pragma once

// The start-up check of the SQLite wrapper's interface version.

#include <QString>

#include <functional>

namespace versioncheck {
// The wrapper interface version this program is built for.
inline constexpr int kSqliteQtVersion = 6;
} // namespace versioncheck

[[nodiscard]] bool sqliteVersionOk(int version);

// 0 when the version fits; otherwise shows "invalid libsqlite_qt." (untranslated) through
// showError and returns the program's exit code 1. Touches no file or folder.
[[nodiscard]] int checkSqliteVersion(int version, const std::function<void(const QString&)>& showError);
