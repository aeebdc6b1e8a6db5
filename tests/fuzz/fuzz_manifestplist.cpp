// Manifest.plist of a backup folder: its facts read as the backup folder object reads them, then
// the keybag it carries parsed; and the same bytes read as the folder's Info.plist.
#include "FuzzSupport.h"

#include <BackupKeyBag.h>
#include <ManifestPlistReader.h>

#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    (void)readInfoPlistPhoneNumber(fuzzBytes(data, size)).size();
    try {
        const _ManifestInfo info = readManifestPlist(fuzzBytes(data, size), QStringLiteral("Manifest.plist"));
        const BackupKeyBag bag = BackupKeyBag::parse(info.backupKeyBag);
        (void)bag.classKeys.size();
    } catch (const std::runtime_error&) {
    }
    return 0;
}
