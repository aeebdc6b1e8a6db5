/*
 * Splits a keybag blob into keybag-wide attributes and one tag map per protection class, then
 * opens the class keys with a key derived from the password, and through them per-file keys. The
 * first UUID and WRAP items belong to the keybag; each later UUID starts a new class key that
 * gathers the class tags after it. unlock() must succeed before unwrapFileKey() can return
 * anything, since only it adds the "KEY" entries.
 */
#include "BackupKeyBag.h"

#include "BackupCrypto.h"

#include <QtEndian>

namespace {

const QString kUuid = QStringLiteral("UUID");
const QString kWrap = QStringLiteral("WRAP");
const QString kClass = QStringLiteral("CLAS");
const QString kWrappedKey = QStringLiteral("WPKY");
const QString kKey = QStringLiteral("KEY");

bool isClassKeyTag(const QString &tag)
{
    static const QString classTags = QStringLiteral("CLAS WRAP WPKY KTYP PBKY");
    return classTags.contains(tag, Qt::CaseSensitive);
}

// The password-key wrap bit of a class key's "WRAP" flags.
constexpr quint32 kWrappedWithPassword = 2;

} // namespace

quint32 keyBagUInt32(const QMap<QString, QByteArray> &map, const QString &tag)
{
    const QByteArray value = map.value(tag);
    if (value.size() < 4)
        return 0;
    return qFromBigEndian<quint32>(value.constData());
}

BackupKeyBag BackupKeyBag::parse(const QByteArray &blob)
{
    BackupKeyBag bag;
    ClassKey current;
    qsizetype pos = 0;
    while (blob.size() - pos >= 8) {
        const QString tag = QString::fromLatin1(blob.constData() + pos, 4);
        const quint32 length = qFromBigEndian<quint32>(blob.constData() + pos + 4);
        // Compared as 64-bit, so a huge length cannot wrap; an item longer than what remains ends
        // the parse.
        if (quint64(length) > quint64(blob.size() - pos - 8))
            break;
        const QByteArray value = blob.mid(pos + 8, length);
        pos += 8 + qsizetype(length);

        if (tag == kUuid && !bag.attributes.contains(kUuid))
            bag.attributes.insert(tag, value);
        else if (tag == kWrap && !bag.attributes.contains(kWrap))
            bag.attributes.insert(tag, value);
        else if (tag == kUuid)
            current = ClassKey{{tag, value}};
        else if (isClassKeyTag(tag))
            current.insert(tag, value);
        else
            bag.attributes.insert(tag, value);

        // Stored again after every item, so tags that follow "CLAS" still reach classKeys; a class
        // key without "CLAS" is never stored.
        if (current.contains(kClass))
            bag.classKeys.insert(static_cast<int>(keyBagUInt32(current, kClass)), current);
    }
    return bag;
}

bool BackupKeyBag::unlock(const QByteArray &password)
{
    const QByteArray key = pbkdf2Sha1(password, attributes.value(QStringLiteral("SALT")),
                                      keyBagUInt32(attributes, QStringLiteral("ITER")), 32);
    if (key.isEmpty())
        return false;
    for (auto it = classKeys.begin(); it != classKeys.end(); ++it) {
        // Class keys without the password wrap bit get no "KEY", so unwrapFileKey() returns empty
        // for them.
        if (!it->contains(kWrappedKey) || !(keyBagUInt32(*it, kWrap) & kWrappedWithPassword))
            continue;
        const QByteArray classKey = aesKeyUnwrap(key, it->value(kWrappedKey));
        // Class keys unwrapped before the failing one keep their "KEY".
        if (classKey.isEmpty())
            return false;
        it->insert(kKey, classKey);
    }
    return true;
}

QByteArray BackupKeyBag::unwrapFileKey(int protectionClass, const QByteArray &wrappedKey) const
{
    const auto it = classKeys.constFind(protectionClass);
    // 40 bytes is a 32-byte key plus the 8-byte RFC 3394 integrity block.
    if (it == classKeys.constEnd() || wrappedKey.size() != 40)
        return QByteArray();
    return aesKeyUnwrap(it->value(kKey), wrappedKey);
}
