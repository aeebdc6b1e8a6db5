#pragma once

// Opening a large backup allocates a few hundred MiB in small pieces (one record, one name, one
// tree node each). Faulting that in 4 KiB pages cost more than parsing the file, so the heap is
// backed by transparent huge pages. The C library reads that setting from its environment at
// start only, so the program starts itself once more with it.
namespace heaptuning {

// The GLIBC_TUNABLES value the program runs with.
extern const char* const kTunables;

// Replaces the process with the same program and arguments, started with kTunables, unless
// GLIBC_TUNABLES is set already (by that restart or by the user, whose setting is kept). Returns
// only when nothing was restarted.
void restartWithHugePageHeap(char** argv);

} // namespace heaptuning
