/*
 * Recognises, by regular expression, the names that a write into a backup folder makes, with BASE
 * standing for either a 40-digit lowercase hex file id or "Manifest.mbdb". Each pattern is
 * compiled once, on its first use.
 */
#include "BackupWriteNames.h"

#include <QRegularExpression>

namespace backupwritenames {

namespace {

QRegularExpression form(const char* pattern)
{
    // Every BASE in PATTERN is replaced before compiling, so each form accepts both kinds of
    // stored name.
    return QRegularExpression(QString::fromLatin1(pattern).replace(
        QLatin1String("BASE"), QLatin1String("(?:[0-9a-f]{40}|Manifest\\.mbdb)")));
}

} // namespace

bool isStoredName(const QString& name)
{
    static const QRegularExpression stored = form("^BASE$");
    return stored.match(name).hasMatch();
}

bool isStagedName(const QString& name)
{
    static const QRegularExpression staged = form("^BASE\\.new$");
    return staged.match(name).hasMatch();
}

bool isAsideName(const QString& name)
{
    static const QRegularExpression aside = form("^BASE-[0-9]+(?:-[0-9]+)?$");
    return aside.match(name).hasMatch();
}

bool isScratchName(const QString& name)
{
    // Scratch names use no BASE: they are only a file id directly followed by digits, then ".tmp"
    // and an optional SQLite or ".empty" suffix.
    static const QRegularExpression scratch = form("^[0-9a-f]{40}[0-9]+\\.tmp(?:-wal|-shm|-journal|\\.empty)?$");
    return scratch.match(name).hasMatch();
}

QString asideBase(const QString& aside)
{
    // The search for the dash starts after the base's own length (13 for "Manifest.mbdb", 40 for
    // an id). For example, "Manifest.mbdb-123-2" gives "Manifest.mbdb".
    return aside.left(aside.indexOf(QLatin1Char('-'), aside.startsWith(QLatin1String("Manifest.mbdb")) ? 13 : 40));
}

} // namespace backupwritenames
