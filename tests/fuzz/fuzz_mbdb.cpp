// Manifest.mbdb: the file list of an iTunes backup, read as the backup folder object and the file
// placer read it, then written back and read again.
#include "FuzzSupport.h"

#include <MbdbFile.h>

#include <QBuffer>

#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = fuzzBytes(data, size);
    const QString path = fuzzWriteFile(QStringLiteral("Manifest.mbdb"), input);
    QList<_MbdbRecord> records;
    try {
        records = MbdbFile::readList(path);
        const MbdbFile::Records byId = MbdbFile::read(path);
        if (byId.size() > records.size())
            fuzzFail("more records by id than in the file");
    } catch (const std::runtime_error&) {
        return 0;
    }
    for (const _MbdbRecord& record : records)
        (void)record.fileId();

    // What was read can be written and reads back to as many records.
    const QString copy = fuzzFolder() + QStringLiteral("/Copy.mbdb");
    MbdbFile::write(records, copy);
    if (MbdbFile::readList(copy).size() != records.size())
        fuzzFail("the written Manifest.mbdb reads back to another record count");

    // The record reader over a device, as the writer's own tests use it.
    QBuffer buffer;
    buffer.setData(input.mid(6));
    buffer.open(QIODevice::ReadOnly);
    try {
        while (!buffer.atEnd())
            MbdbFile::readRecord(&buffer);
    } catch (const std::runtime_error&) {
    }
    return 0;
}
