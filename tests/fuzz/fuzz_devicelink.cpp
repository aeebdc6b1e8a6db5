// DeviceLink messages (mobilesync, mobilebackup2): the version handshake, then process messages,
// read from a socket pair until the stream ends or a message is refused.
#include "FuzzSupport.h"

#include <DeviceLink.h>
#include <ServiceTimeouts.h>

#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzLoadCoreFoundation();
    const ScopedServiceTimeoutsForTest waits(2000, 2000);
    const FedSocket socket(fuzzBytes(data, size));
    try {
        mobiledevice_link_version_exchange(socket.socket());
        CFType lastSent = mobiledevice_link_send_process_message(socket.socket(), CFType::newDictionary());
        for (int message = 0; message < 64; ++message) {
            CFType whole;
            const CFType dictionary = mobiledevice_link_sc_recv_process_message(socket.socket(), lastSent, &whole);
            (void)CFType::value(dictionary, QStringLiteral("MessageType")).toString();
        }
    } catch (const std::runtime_error&) {
    }
    return 0;
}
