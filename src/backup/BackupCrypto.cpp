/*
 * Wraps OpenSSL's EVP interface for backup decryption; every function returns empty or false on
 * failure instead of throwing. An AesDecryptContext owns its cipher context through Free:
 * aesSetDecryptKey256 prepares it, then each aesCbcDecrypt call continues the same chain.
 */
#include "BackupCrypto.h"

#include <openssl/evp.h>

#include <climits>

void AesDecryptContext::Free::operator()(EVP_CIPHER_CTX *context) const
{
    EVP_CIPHER_CTX_free(context);
}

QByteArray pbkdf2Sha1(const QByteArray &password, const QByteArray &salt, quint32 iterations, int length)
{
    // OpenSSL refuses 0 iterations and takes an int; counts beyond it cannot be derived.
    if (iterations > quint32(INT_MAX))
        return QByteArray();
    const int iter = iterations == 0 ? 1 : static_cast<int>(iterations);
    // An empty salt passes a static byte's address with length 0, so OpenSSL never depends on an
    // empty array's data pointer.
    static const unsigned char none = 0;
    QByteArray key(length, Qt::Uninitialized);
    const auto *saltData = salt.isEmpty() ? &none : reinterpret_cast<const unsigned char *>(salt.constData());
    if (PKCS5_PBKDF2_HMAC(password.constData(), password.size(), saltData, salt.size(), iter, EVP_sha1(), length,
                          reinterpret_cast<unsigned char *>(key.data()))
        != 1)
        return QByteArray();
    return key;
}

QByteArray aesKeyUnwrap(const QByteArray &kek, const QByteArray &wrapped)
{
    if (kek.size() < 32)
        return QByteArray();
    // Rounded down to whole 8-byte blocks: 41 bytes use 40, while 23 use 16 and are refused.
    const int length = wrapped.size() / 8 * 8;
    if (length < 24)
        return QByteArray();
    std::unique_ptr<EVP_CIPHER_CTX, AesDecryptContext::Free> ctx(EVP_CIPHER_CTX_new());
    if (!ctx)
        return QByteArray();
    // OpenSSL refuses a wrap cipher in an EVP context without this flag.
    EVP_CIPHER_CTX_set_flags(ctx.get(), EVP_CIPHER_CTX_FLAG_WRAP_ALLOW);
    if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_wrap(), nullptr,
                           reinterpret_cast<const unsigned char *>(kek.constData()), nullptr)
        != 1)
        return QByteArray();
    // Unwrapping drops the 8-byte integrity block: 40 wrapped bytes give a 32-byte key.
    QByteArray out(length, Qt::Uninitialized);
    int outLength = 0;
    // An integrity failure (a wrong key) makes the update return 0.
    if (EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char *>(out.data()), &outLength,
                          reinterpret_cast<const unsigned char *>(wrapped.constData()), length)
            != 1
        || outLength != length - 8)
        return QByteArray();
    out.truncate(outLength);
    return out;
}

bool aesSetDecryptKey256(AesDecryptContext &context, const QByteArray &key)
{
    if (key.size() != 32)
        return false;
    // Replacing the pointer frees any earlier context, so a context can be keyed again.
    context.ctx.reset(EVP_CIPHER_CTX_new());
    if (!context.ctx)
        return false;
    static const unsigned char zeroIv[16] = {};
    if (EVP_DecryptInit_ex(context.ctx.get(), EVP_aes_256_cbc(), nullptr,
                           reinterpret_cast<const unsigned char *>(key.constData()), zeroIv)
        != 1)
        return false;
    // Without padding every update returns all its whole blocks; with it the last block would wait
    // for a final call.
    return EVP_CIPHER_CTX_set_padding(context.ctx.get(), 0) == 1;
}

QByteArray aesCbcDecrypt(AesDecryptContext &context, const char *input, int length)
{
    if (!context.ctx || length <= 0 || length % 16 != 0)
        return QByteArray();
    QByteArray out(length, Qt::Uninitialized);
    int outLength = 0;
    // A short output would mean the cipher held bytes back; that reads as failure.
    if (EVP_DecryptUpdate(context.ctx.get(), reinterpret_cast<unsigned char *>(out.data()), &outLength,
                          reinterpret_cast<const unsigned char *>(input), length)
            != 1
        || outLength != length)
        return QByteArray();
    return out;
}
