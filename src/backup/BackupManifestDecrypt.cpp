// BackupManifest::decryptFile: copying one stored file out of a backup folder.

#include "BackupCrypto.h"
#include "BackupManifest.h"
#include <WholeFile.h>

#include <QFile>
#include <QSaveFile>

#include <stdexcept>

#include <utime.h>

namespace {

constexpr qint64 kChunk = 8192;

[[noreturn]] void fail(const QString &text)
{
    throw std::runtime_error(text.toUtf8().toStdString());
}

} // namespace

void BackupManifest::decryptFile(const _ManifestNode *node, const QString &destination, void *context,
                                 BackupProgressFunc progress) const
{
    const _MbdbRecord &record = node->record;
    const QString fileId = record.fileId();
    // dir holds an absolute path, so filePath only reads it: safe from several workers at once.
    QFile source(dir.filePath(fileId));
    if (!source.open(QIODevice::ReadOnly))
        fail(source.errorString());

    // A record without a key was stored plain even in an encrypted backup. One with a key that
    // cannot be opened must not come out as a "copy" of the encrypted bytes.
    const bool decrypt = info.isEncrypted && record.encryptionKey.hasBytes();
    AesDecryptContext aes;
    if (decrypt) {
        const QByteArray wrapped = record.encryptionKey.bytes.mid(4);
        const QByteArray fileKey = keyBag.unwrapFileKey(static_cast<qint8>(record.protectionClass), wrapped);
        if (fileKey.size() != 32 || !aesSetDecryptKey256(aes, fileKey))
            fail(QStringLiteral("Cannot decrypt %1.").arg(fileId));
    }

    // Written under a temporary name and renamed on success, so a failure leaves no partial file
    // and an earlier copy stays as it was.
    QSaveFile target(destination);
    if (!target.open(QIODevice::WriteOnly))
        fail(target.errorString());

    const qint64 total = source.size();
    qint64 done = 0;
    quint64 written = 0;
    QByteArray buffer(kChunk, Qt::Uninitialized);
    for (;;) {
        const qint64 n = source.read(buffer.data(), kChunk);
        if (n < 0)
            fail(source.errorString());
        if (n == 0) {
            if (!source.atEnd())
                fail(source.errorString());
            break;
        }
        done += n;
        if (decrypt) {
            const QByteArray plain = aesCbcDecrypt(aes, buffer.constData(), static_cast<int>(n));
            if (plain.isEmpty())
                fail(QStringLiteral("%1, POLARSSL_ERR_AES_INVALID_INPUT_LENGTH.").arg(fileId));
            // The stored form is padded to whole blocks; the record's size is the file.
            const quint64 left = record.size > written ? record.size - written : 0;
            const qint64 keep = static_cast<qint64>(qMin<quint64>(left, quint64(plain.size())));
            if (keep > 0 && target.write(plain.constData(), keep) != keep)
                fail(target.errorString());
            written += quint64(keep);
        } else {
            if (target.write(buffer.constData(), n) != n)
                fail(target.errorString());
            written += quint64(n);
        }
        if (progress)
            progress(total, done, context);
    }
    // A stored file cut short (a copy that broke off) is not the file, encrypted or not.
    if (written < record.size)
        fail(QStringLiteral("The stored file %1 is shorter than its recorded size.").arg(fileId));
    commitWholeFile(target, target.pos());

    struct utimbuf times;
    times.actime = static_cast<time_t>(record.mtime);
    times.modtime = static_cast<time_t>(record.mtime);
    ::utime(QFile::encodeName(destination).constData(), &times);
}
