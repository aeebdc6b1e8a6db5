// The keybag of an encrypted backup ("BackupKeyBag" of Manifest.plist): parsed, unlocked with a
// password and asked for file keys, as the backup folder object and the decryption do.
#include "FuzzSupport.h"

#include <BackupKeyBag.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    BackupKeyBag bag = BackupKeyBag::parse(fuzzBytes(data, size));
    // The key derivation takes as many rounds as the bag asks; more only cost time.
    if (keyBagUInt32(bag.attributes, QStringLiteral("ITER")) <= 16)
        bag.unlock(QByteArrayLiteral("password"));
    const QByteArray wrapped(40, '\x5a');
    for (auto it = bag.classKeys.cbegin(); it != bag.classKeys.cend(); ++it)
        (void)bag.unwrapFileKey(it.key(), wrapped);
    return 0;
}
