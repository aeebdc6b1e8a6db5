#include "HeapTuning.h"

#include <cstdlib>
#include <unistd.h>

namespace heaptuning {

const char* const kTunables = "glibc.malloc.hugetlb=1";

void restartWithHugePageHeap(char** argv)
{
    if (std::getenv("GLIBC_TUNABLES") || ::setenv("GLIBC_TUNABLES", kTunables, 0) != 0)
        return;
    ::execv("/proc/self/exe", argv);
    // Not restarted: run on as started, without the setting in the environment of child processes.
    ::unsetenv("GLIBC_TUNABLES");
}

} // namespace heaptuning
