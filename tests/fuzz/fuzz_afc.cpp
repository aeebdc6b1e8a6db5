// AFC replies (status, data, open, lock and directory replies) read by the AFC packet reader:
// the client's requests go out on a socket pair and the input is what comes back.
#include "FuzzSupport.h"

#include <AfcProtocol.h>
#include <ServiceTimeouts.h>

#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzLoadCoreFoundation();
    const ScopedServiceTimeoutsForTest waits(2000, 2000);
    const FedSocket socket(fuzzBytes(data, size));
    const int s = socket.socket();
    QByteArray buffer(3 * int(kAfcReadChunk), '\0');
    try {
        for (int round = 0; round < 16; ++round) {
            (void)afc_read_directory(s, QStringLiteral("/DCIM"));
            (void)afc_get_file_info(s, QStringLiteral("/DCIM/100APPLE/IMG_0001.JPG"));
            const quint64 handle = afc_file_open(s, QStringLiteral("/DCIM/100APPLE/IMG_0001.JPG"), 1);
            (void)afc_file_lock(s, handle, 2);
            (void)afc_file_read(s, handle, buffer.data(), quint32(buffer.size()));
            (void)afc_file_write(s, handle, buffer.constData(), 16);
            afc_file_close(s, handle);
        }
    } catch (const std::runtime_error&) {
    }
    return 0;
}
