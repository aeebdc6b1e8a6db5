// A file_relay archive unpacked as the relay loader unpacks it, into a staging folder two levels
// inside the temporary folder. Afterwards nothing may have landed beside the staging folder, and
// nothing inside it may be anything but a folder or a regular file.
#include "FuzzSupport.h"

#include <RelayArchive.h>

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <stdexcept>

namespace {

void checkConfined(const QString& parent, const QString& staging)
{
    const QStringList beside =
        QDir(parent).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    if (beside != QStringList{QStringLiteral("staging")})
        fuzzFail("the archive wrote beside its staging folder");
    QDirIterator it(staging, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        if (info.isSymLink() || !(info.isDir() || info.isFile()))
            fuzzFail("the archive made something other than a folder or a file");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString archive = fuzzWriteFile(QStringLiteral("file-relay.cpio"), fuzzBytes(data, size));
    const QString parent = fuzzFolder() + QStringLiteral("/cache");
    const QString staging = parent + QStringLiteral("/staging");
    QDir(parent).removeRecursively();
    if (!QDir().mkpath(staging))
        fuzzFail("cannot make the staging folder");
    try {
        unpackRelayArchive(archive, staging);
    } catch (const std::runtime_error&) {
    }
    checkConfined(parent, staging);
    if (QDir(fuzzFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).size() != 2)
        fuzzFail("the archive wrote into the temporary folder");
    return 0;
}
