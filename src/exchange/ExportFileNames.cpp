/*
 * Makes file names fit a UTF-8 byte limit. Control characters are removed first, then the name is
 * cut at a code-point boundary, keeping the suffix after the last dot when that leaves room for a
 * base. takeFittingFileName repeats the cut with a smaller limit until the free name handed back
 * by FreeFileNames fits.
 */
#include "ExportFileNames.h"

#include <DataFolders.h>

#include <QFileInfo>

namespace {

bool isControl(char32_t c)
{
    // C0 controls, NUL included, plus DEL and the C1 range 0x7F to 0x9F.
    return c < 0x20 || (c >= 0x7f && c < 0xa0);
}

// The longest prefix of TEXT of at most MAXBYTES UTF-8 bytes that ends between two code points.
QString utf8Prefix(const QString& text, int maxBytes)
{
    int bytes = 0;
    qsizetype end = 0;
    while (end < text.size()) {
        // A valid surrogate pair is measured as one 4-byte code point, so a cut never splits it.
        const bool pair = text.at(end).isHighSurrogate() && end + 1 < text.size() && text.at(end + 1).isLowSurrogate();
        const qsizetype units = pair ? 2 : 1;
        const int size = int(text.mid(end, units).toUtf8().size());
        if (bytes + size > maxBytes)
            break;
        bytes += size;
        end += units;
    }
    return text.left(end);
}

QString withoutControls(const QString& text)
{
    QString cleaned;
    cleaned.reserve(text.size());
    for (const char32_t c : text.toUcs4()) {
        if (!isControl(c))
            cleaned += QString::fromUcs4(&c, 1);
    }
    return cleaned;
}

} // namespace

QString fitFileName(const QString& name, int maxBytes)
{
    const QString cleaned = withoutControls(name);
    if (cleaned.toUtf8().size() <= maxBytes)
        return cleaned;
    const qsizetype dot = cleaned.lastIndexOf(QLatin1Char('.'));
    // dot > 0: a leading dot, as in ".profile", marks no suffix, so such a name is cut as a whole.
    if (dot > 0) {
        const QString suffix = cleaned.mid(dot);
        const int room = maxBytes - int(suffix.toUtf8().size());
        // When the suffix alone takes the whole limit, the name is cut as one piece, suffix
        // included.
        if (room > 0)
            return utf8Prefix(cleaned.left(dot), room) + suffix;
    }
    return utf8Prefix(cleaned, maxBytes);
}

QString takeFittingFileName(FreeFileNames& names, const QString& path)
{
    const QFileInfo info(path);
    const QString name = info.fileName();
    QString target = names.take(path);
    // For example, a 255-byte name made free as "name(1).txt" is 3 bytes over: room becomes 252
    // and the base is cut by 3 bytes. If the cut name then needs "(10)", it is 1 byte over again
    // and loses 1 more.
    for (int room = kMaxFileNameBytes, over;
         (over = int(QFileInfo(target).fileName().toUtf8().size()) - kMaxFileNameBytes) > 0;) {
        room -= over;
        target = names.take(info.dir().filePath(fitFileName(name, room)));
    }
    return target;
}

QString attachmentCopyName(const QString& devicePath)
{
    const QString last = devicePath.mid(devicePath.lastIndexOf(QLatin1Char('/')) + 1);
    const QString name = fitFileName(sanitizeFileName(withoutControls(last)));
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return QStringLiteral("attachment");
    return name;
}
