/*
 * Makes files appear under their target name only when complete. copyWholeFile streams the source
 * through 64 KiB reads into a QSaveFile and counts the bytes written. commitWholeFile takes that
 * count, flushes, compares it with the size of the temporary file, and only then commits. Each
 * failure throws a std::runtime_error that names the path in native separators and gives the
 * reason.
 */
#include "WholeFile.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <stdexcept>

namespace {

[[noreturn]] void fail(const QString& path, const QString& reason)
{
    throw std::runtime_error(
        QStringLiteral("can not write %1: %2").arg(QDir::toNativeSeparators(path), reason).toUtf8().toStdString());
}

} // namespace

void commitWholeFile(QSaveFile& file, qint64 size)
{
    if (!file.flush())
        fail(file.fileName(), file.errorString());
    // After the flush, size() is what reached the temporary file. A short count, say 40000 of
    // 65536 bytes, throws before commit(), so the target keeps its earlier content.
    if (file.size() != size)
        fail(file.fileName(), QStringLiteral("%1 of %2 bytes written").arg(file.size()).arg(size));
    if (!file.commit())
        fail(file.fileName(), file.errorString());
}

void copyWholeFile(const QString& source, const QString& target)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("can not read %1: %2")
                                     .arg(QDir::toNativeSeparators(source), in.errorString())
                                     .toUtf8()
                                     .toStdString());
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        fail(target, out.errorString());
    QByteArray buffer(1 << 16, Qt::Uninitialized);
    qint64 copied = 0;
    for (;;) {
        // A negative count is a read error and zero is the end of the source; any other n is at
        // most 65536.
        const qint64 n = in.read(buffer.data(), buffer.size());
        if (n < 0)
            throw std::runtime_error(QStringLiteral("can not read %1: %2")
                                         .arg(QDir::toNativeSeparators(source), in.errorString())
                                         .toUtf8()
                                         .toStdString());
        if (n == 0)
            break;
        if (out.write(buffer.constData(), n) != n)
            fail(target, out.errorString());
        // The running total lets commitWholeFile check the temporary file against exactly what was
        // written; an empty source commits an empty file.
        copied += n;
    }
    commitWholeFile(out, copied);
}
