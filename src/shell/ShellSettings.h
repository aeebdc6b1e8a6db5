#pragma once

#include <QString>

// The two settings that decide whether the program talks to the maker's web host at all. Both are
// read from the environment (DORVANQUILL_WEB_HOST, DORVANQUILL_SUPPORT_EMAIL), falling back to the
// values the build was configured with, which are empty by default. Empty means: send nothing
// (no error report, no update check) and name no support address. GUI thread or any thread.
namespace shell {

// The web host as "name[:port]", or empty when none is configured. A value of any other form
// (a URL, a path, spaces) counts as not configured and is logged once.
QString webHost();

// True for "name" or "name:port" with a host name or IPv4 address and a port 1..65535.
bool isValidWebHost(const QString& host);

// The support e-mail address shown in the error box, or empty.
QString supportEmail();

} // namespace shell
