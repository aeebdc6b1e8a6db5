// Service frames: a 4-byte big-endian length and a property list, read from a socket pair the
// way every service client reads its replies, until the stream ends or fails.
#include "FuzzSupport.h"

#include <ServiceSocket.h>
#include <ServiceTimeouts.h>

#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzLoadCoreFoundation();
    // The stream ends in an orderly close, so no wait runs out; these only bound a mistake.
    const ScopedServiceTimeoutsForTest waits(2000, 2000);
    const FedSocket socket(fuzzBytes(data, size));
    try {
        for (int frame = 0; frame < 64; ++frame) {
            const CFType message = mobiledevice_recmsg(socket.socket(), CFType(), ServiceTimeouts::normalMs());
            (void)mobiledevice_message_excerpt(message);
        }
    } catch (const std::runtime_error&) {
    }
    return 0;
}
