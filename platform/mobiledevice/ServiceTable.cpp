#include "ServiceTable.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>

namespace hcmd {

namespace {

struct Table
{
    std::mutex mutex;
    std::map<std::string, ServiceHandler> handlers;
};

// Built on first use, so registrations from any source file's static initialisation find it.
Table& table()
{
    static Table* t = new Table;
    return *t;
}

// "hc.test.echo": sends back every byte it receives until the peer closes. It lets tests check
// that a started service's socket works and outlives its session.
void serveEcho(int socket, const std::string&)
{
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::recv(socket, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        ssize_t sent = 0;
        while (sent < n) {
            const ssize_t m = ::send(socket, buffer + sent, size_t(n - sent), MSG_NOSIGNAL);
            if (m < 0 && errno == EINTR)
                continue;
            if (m <= 0)
                return;
            sent += m;
        }
    }
}

const ServiceRegistration echoRegistration("hc.test.echo", serveEcho);

} // namespace

void registerService(const std::string& name, ServiceHandler handler)
{
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.handlers[name] = std::move(handler);
}

ServiceHandler findService(const std::string& name)
{
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    const auto it = t.handlers.find(name);
    return it == t.handlers.end() ? ServiceHandler() : it->second;
}

} // namespace hcmd
