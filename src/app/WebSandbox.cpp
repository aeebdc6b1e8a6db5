/*
 * Turns off the web engine's sandbox for an effective root user, keeping any value already set.
 */
#include "WebSandbox.h"

#include <cstdlib>
#include <unistd.h>

namespace websandbox {

const char* const kDisableVariable = "QTWEBENGINE_DISABLE_SANDBOX";

void turnOffForRoot()
{
    if (::geteuid() == 0)
        ::setenv(kDisableVariable, "1", 0);
}

} // namespace websandbox
