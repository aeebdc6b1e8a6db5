/*
 * Extracts an archive into a folder with libarchive, reading through a RegularFile descriptor that
 * must stay open for the reader's whole life. Each header's name is cleaned and checked, and
 * folders are made with mkpath. Regular files are written in 512 KiB blocks through one shared
 * buffer, with progress reported before each entry and each block. Every failure throws through
 * fail, and the unique_ptr frees the reader on the way out.
 */
#include "RelayArchive.h"

#include <RegularFile.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <stdexcept>

namespace {

constexpr int kBufferSize = 524288;

struct ArchiveFree
{
    void operator()(archive* a) const { archive_read_free(a); }
};

[[noreturn]] void fail(const QString& text)
{
    throw std::runtime_error(text.toStdString());
}

} // namespace

void unpackRelayArchive(const QString& archivePath, const QString& folder, const RelayArchiveProgress& progress)
{
    RegularFile source; // outlives the reader, which reads through its descriptor
    if (!source.open(archivePath))
        fail(QStringLiteral("open %1 error. %2").arg(archivePath, source.errorString()));
    std::unique_ptr<archive, ArchiveFree> reader(archive_read_new());
    archive_read_support_filter_all(reader.get());
    archive_read_support_format_all(reader.get());
    // Filters and formats are enabled before opening, so the reader can recognize a compressed
    // archive of any supported format.
    const int opened = archive_read_open_fd(reader.get(), source.handle(), kBufferSize);
    if (opened != ARCHIVE_OK)
        fail(QStringLiteral("open %1(%2) error.").arg(archivePath).arg(opened));

    // Static, so each pattern compiles once per process. leadingDot strips one leading "./", and
    // reserved drops backslash and : * ? " < > |.
    static const QRegularExpression leadingDot(QStringLiteral("^\\./"));
    static const QRegularExpression reserved(QStringLiteral("[\\:*?\"<>|]"));
    const QDir root(folder);
    QByteArray buffer(kBufferSize, '\0');
    archive_entry* entry = nullptr;
    for (;;) {
        const int r = archive_read_next_header(reader.get(), &entry);
        if (r == ARCHIVE_EOF)
            break;
        // ARCHIVE_WARN still gives a usable header, so only worse results stop the extraction.
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN)
            fail(QStringLiteral("read %1 error. %2")
                     .arg(archivePath, QString::fromUtf8(archive_error_string(reader.get()))));
        QString name = QString::fromUtf8(archive_entry_pathname(entry));
        name.remove(leadingDot);
        // Example: "./docs/a:b.txt" becomes "docs/ab.txt".
        name.remove(reserved);
        if (progress)
            progress(name, -1, 0);
        const QStringList parts = name.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        // Skipped names: empty ones, those starting with "/", those with a ".." part, and those
        // made only of slashes or a lone ".". The progress call above has already announced them.
        if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char('\0')) ||
            (name.size() > 1 && name.at(1) == QLatin1Char(':')) || parts.contains(QStringLiteral("..")) ||
            parts.isEmpty() || parts == QStringList{QStringLiteral(".")})
            continue;
        // The split dropped empty parts, so "a//b" is written as FOLDER/a/b.
        const QString path = root.absoluteFilePath(parts.join(QLatin1Char('/')));
        const mode_t type = archive_entry_filetype(entry);
        if (type == AE_IFDIR) {
            if (!QDir().mkpath(path))
                fail(QStringLiteral("create %1 error.").arg(path));
            continue;
        }
        if (type != AE_IFREG)
            continue; // links, devices and pipes are never made
        // The parent folder is made here too, because an archive may list a file before its folder
        // or without it.
        if (!QDir().mkpath(QFileInfo(path).absolutePath()))
            fail(QStringLiteral("create %1 error.").arg(path));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            fail(QStringLiteral("create %1 error. %2").arg(path, file.errorString()));
        const qint64 size = archive_entry_size(entry);
        qint64 extracted = 0;
        for (;;) {
            // Called before every read, including the one that returns 0. Example: a 1048576-byte
            // file reports 0, then 524288, then 1048576.
            if (progress)
                progress(name, extracted, size);
            const la_ssize_t count = archive_read_data(reader.get(), buffer.data(), kBufferSize);
            if (count == 0)
                break;
            if (count < 0)
                fail(QStringLiteral("read %1 error. %2")
                         .arg(path, QString::fromUtf8(archive_error_string(reader.get()))));
            extracted += count;
            if (file.write(buffer.constData(), count) != count)
                fail(QStringLiteral("write %1 error. %2").arg(path, file.errorString()));
        }
        // A failed flush counts as a failed write of this file.
        if (!file.flush())
            fail(QStringLiteral("write %1 error. %2").arg(path, file.errorString()));
        // Times are set through the open file, after its last write; a failure here is harmless.
        file.setFileTime(QDateTime::fromSecsSinceEpoch(archive_entry_atime(entry)), QFileDevice::FileAccessTime);
        file.setFileTime(QDateTime::fromSecsSinceEpoch(archive_entry_mtime(entry)), QFileDevice::FileModificationTime);
        file.close();
    }
}
