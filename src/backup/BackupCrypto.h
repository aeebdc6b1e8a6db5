#pragma once

#include <QByteArray>

#include <memory>

typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;

// The crypto of encrypted backups, on OpenSSL libcrypto: PBKDF2-HMAC-SHA1 for the password key,
// the RFC 3394 key unwrap for class and file keys, AES-256-CBC for file contents.

// PBKDF2 with HMAC-SHA1; 0 iterations act as 1. Empty when the derivation fails.
QByteArray pbkdf2Sha1(const QByteArray &password, const QByteArray &salt, quint32 iterations, int length);

// RFC 3394 unwrap under the first 32 bytes of KEK. Trailing bytes short of a whole 8-byte block
// are ignored. Empty for a KEK under 32 bytes, fewer than three blocks (RFC 3394 needs two
// blocks of key data) or a failed integrity check.
QByteArray aesKeyUnwrap(const QByteArray &kek, const QByteArray &wrapped);

// One AES-256-CBC decryption stream: the context carries the chaining vector from one chunk to
// the next, so a file decrypted chunk by chunk is one CBC stream. Not shared between threads.
struct AesDecryptContext {
    struct Free {
        void operator()(EVP_CIPHER_CTX *ctx) const;
    };
    std::unique_ptr<EVP_CIPHER_CTX, Free> ctx;
};

// Prepares CONTEXT for AES-256-CBC decryption with a 32-byte key and a zero vector, padding off.
[[nodiscard]] bool aesSetDecryptKey256(AesDecryptContext &context, const QByteArray &key);

// Decrypts LENGTH bytes, continuing the stream. Empty when LENGTH is not a whole number of
// 16-byte blocks (the cipher would hold back the rest) or when decryption fails.
QByteArray aesCbcDecrypt(AesDecryptContext &context, const char *input, int length);
