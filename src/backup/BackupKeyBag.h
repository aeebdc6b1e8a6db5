#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

// One item of a keybag blob: a four-character tag and its value.
struct _KeyBagEntry {
    QString tag;
    QByteArray value;
};

// The keybag of an encrypted backup ("BackupKeyBag" of Manifest.plist): keybag-wide attributes
// and one class key per data protection class. unlock() derives the password key and unwraps
// the class keys; unwrapFileKey() then opens per-file keys. A value type; parse and unlock run
// in the GUI thread, unwrapFileKey only reads and may run in workers afterwards. Nothing here
// throws: failure is false or an empty key.
class BackupKeyBag
{
public:
    using ClassKey = QMap<QString, QByteArray>;

    QMap<QString, QByteArray> attributes;
    QMap<int, ClassKey> classKeys;

    // Items are a 4-byte tag, a 4-byte big-endian length and the value. A blob that ends inside
    // an item stops at the last complete one.
    static BackupKeyBag parse(const QByteArray &blob);

    // True when every class key wrapped with the password key unwraps (RFC 3394 integrity
    // check); adds "KEY" to those class keys.
    bool unlock(const QByteArray &password);

    // The 32-byte file key, or empty: unknown class, a wrapped key that is not 40 bytes, a class
    // without an unwrapped key, or a failed unwrap.
    QByteArray unwrapFileKey(int protectionClass, const QByteArray &wrappedKey) const;
};

// First four bytes of TAG's value, big-endian; 0 when missing or shorter.
quint32 keyBagUInt32(const QMap<QString, QByteArray> &map, const QString &tag);
