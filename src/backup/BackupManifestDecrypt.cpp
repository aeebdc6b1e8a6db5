// BackupManifest::decryptFile: copying one stored file out of a backup folder.

#include "BackupCrypto.h"
#include "BackupManifest.h"
#include <RegularFile.h>
#include <WholeFile.h>

#include <QDir>
#include <QFile>

#include <stdexcept>

#include <unistd.h>
#include <utime.h>

namespace {

constexpr qint64 kChunk = 8192;
constexpr int kBlock = 16;

[[noreturn]] void fail(const QString &text)
{
    throw std::runtime_error(text.toUtf8().toStdString());
}

// The PKCS#7 padding at the end of BLOCK, the last decrypted block of a file: its last byte p
// (1 to 16) and the p bytes before the end all equal to p. 0 when the block carries none.
int paddingOf(const QByteArray& block)
{
    const int p = static_cast<uchar>(block.at(kBlock - 1));
    if (p < 1 || p > kBlock)
        return 0;
    for (int i = kBlock - p; i < kBlock; ++i) {
        if (static_cast<uchar>(block.at(i)) != p)
            return 0;
    }
    return p;
}

[[noreturn]] void failWrite(const WholeFileWriter& target, const QString& destination)
{
    fail(QStringLiteral("can not write %1: %2").arg(QDir::toNativeSeparators(destination), target.errorString()));
}

void writeAll(WholeFileWriter& target, const QString& destination, const char* data, qint64 size)
{
    if (size > 0 && !target.write(data, size))
        failWrite(target, destination);
}

// The copy's bytes gathered into larger writes: a write per 8 KiB chunk (two when decrypting) cost
// more than the decryption itself. 128 KiB stay in the processor's cache until the system copies
// them; a gathering of 1 MiB left memory to be read twice and was slower than openssl.
class GatheredOutput
{
public:
    GatheredOutput(WholeFileWriter& target, const QString& destination) : m_target(target), m_destination(destination)
    {
        m_bytes.reserve(kGather);
    }
    void append(const char* data, qint64 size)
    {
        if (size <= 0)
            return;
        m_bytes.append(data, size);
        if (m_bytes.size() >= kGather)
            flush();
    }
    void flush()
    {
        writeAll(m_target, m_destination, m_bytes.constData(), m_bytes.size());
        m_bytes.resize(0);
    }

private:
    static constexpr qint64 kGather = 1 << 17;
    WholeFileWriter& m_target;
    const QString& m_destination;
    QByteArray m_bytes;
};

// Sets AES up with the file key of RECORD; false when the key cannot be unwrapped.
bool setFileKey(const BackupKeyBag& keyBag, const _MbdbRecord& record, AesDecryptContext& aes)
{
    const QByteArray wrapped = record.encryptionKey.bytes.mid(4);
    const QByteArray fileKey = keyBag.unwrapFileKey(static_cast<qint8>(record.protectionClass), wrapped);
    return fileKey.size() == 32 && aesSetDecryptKey256(aes, fileKey);
}

} // namespace

qint64 BackupManifest::copySize(const _ManifestNode *node) const
{
    const _MbdbRecord &record = node->record;
    RegularFile source;
    if (!source.open(dir.filePath(record.fileId())))
        return -1;
    const qint64 stored = source.size();
    if (!info.isEncrypted || !record.encryptionKey.hasBytes())
        return stored;
    if (stored == 0)
        return record.size == 0 ? 0 : -1;
    AesDecryptContext aes;
    if (stored % kBlock != 0 || !setFileKey(keyBag, record, aes))
        return -1;
    // The last block decrypts with the block before it (zeros before the first) as its vector:
    // the two decrypted from a zero vector give it in the second place.
    QByteArray tail(2 * kBlock, '\0');
    const qint64 n = qMin<qint64>(stored, 2 * kBlock);
    if (::pread(source.handle(), tail.data() + tail.size() - n, size_t(n), off_t(stored - n)) != n)
        return -1;
    const QByteArray plain = aesCbcDecrypt(aes, tail.constData(), int(tail.size()));
    const int padding = plain.isEmpty() ? 0 : paddingOf(plain.right(kBlock));
    return padding == 0 ? -1 : stored - padding;
}

void BackupManifest::decryptFile(const _ManifestNode *node, const QString &destination, void *context,
                                 BackupProgressFunc progress) const
{
    const _MbdbRecord &record = node->record;
    const QString fileId = record.fileId();
    // dir holds an absolute path, so filePath only reads it: safe from several workers at once.
    RegularFile source;
    if (!source.open(dir.filePath(fileId)))
        fail(source.errorString());

    // A record without a key was stored plain even in an encrypted backup. One with a key that
    // cannot be opened must not come out as a "copy" of the encrypted bytes.
    const bool decrypt = info.isEncrypted && record.encryptionKey.hasBytes();
    AesDecryptContext aes;
    if (decrypt && !setFileKey(keyBag, record, aes))
        fail(QStringLiteral("Cannot decrypt %1.").arg(fileId));

    // Written under a temporary name and renamed on success, so a failure leaves no partial file
    // and an earlier copy stays as it was. Every copy out of a backup is the program's own (a
    // cache, a run's work copy) or one of an export's many files, which syncs once at its end: the
    // bytes reach the disk when the system writes them.
    WholeFileWriter target(destination, CopySync::Deferred);
    if (!target.open())
        failWrite(target, destination);

    // The record's size is not the file's: a device's records keep the size a file had at some
    // other moment, larger or smaller. The stored file is the file: a plain one as it stands, an
    // encrypted one as its decrypted bytes less their PKCS#7 padding. Its last decrypted block is
    // held back until the end shows which block is the last.
    const qint64 total = source.size();
    qint64 done = 0;
    QByteArray lastBlock;
    QByteArray buffer(kChunk, Qt::Uninitialized);
    GatheredOutput out(target, destination);
    for (;;) {
        const qint64 n = source.read(buffer.data(), kChunk);
        if (n < 0)
            fail(source.errorString());
        if (n == 0)
            break;
        done += n;
        if (decrypt) {
            const QByteArray plain = aesCbcDecrypt(aes, buffer.constData(), static_cast<int>(n));
            if (plain.isEmpty())
                fail(QStringLiteral("%1, POLARSSL_ERR_AES_INVALID_INPUT_LENGTH.").arg(fileId));
            out.append(lastBlock.constData(), lastBlock.size());
            out.append(plain.constData(), plain.size() - kBlock);
            lastBlock = plain.right(kBlock);
        } else {
            out.append(buffer.constData(), n);
        }
        if (progress)
            progress(total, done, context);
    }
    if (decrypt) {
        // A stored form cut at a block boundary or with its last block overwritten ends in no
        // valid padding. An empty one carries no padding at all: it stands only for a file that
        // the record, too, calls empty.
        const int padding = lastBlock.isEmpty() ? 0 : paddingOf(lastBlock);
        if (padding == 0 && (!lastBlock.isEmpty() || record.size != 0))
            fail(QStringLiteral("The stored file %1 is damaged: its end is cut off or overwritten.").arg(fileId));
        out.append(lastBlock.constData(), lastBlock.size() - padding);
    }
    out.flush();
    if (!target.commit())
        failWrite(target, destination);

    struct utimbuf times;
    times.actime = static_cast<time_t>(record.mtime);
    times.modtime = static_cast<time_t>(record.mtime);
    ::utime(QFile::encodeName(destination).constData(), &times);
}
