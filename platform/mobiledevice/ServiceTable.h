#pragma once

// The services AMDeviceStartService can start. Each service source registers its handler with
// a static ServiceRegistration; the handler runs on its own thread with the stand-in's end of
// the socket pair and the device folder, and the socket is closed when it returns.

#include <functional>
#include <string>

namespace hcmd {

using ServiceHandler = std::function<void(int socket, const std::string& deviceFolder)>;

void registerService(const std::string& name, ServiceHandler handler);
// A copy of the handler, or an empty function when the name is unknown.
ServiceHandler findService(const std::string& name);

struct ServiceRegistration
{
    ServiceRegistration(const char* name, ServiceHandler handler) { registerService(name, std::move(handler)); }
};

} // namespace hcmd
