#pragma once
// Process-wide tuning of the C library's heap, called first thing in main().
// (The agent built with jemalloc asks jemalloc for the same in its options.)

namespace RBHeap {

// The model is millions of small allocations (history lines, people,
// property-list values). On 4 KB pages every first touch of fresh heap is a
// page fault and the working set outgrows the TLB: reading the stored lists
// and the link snapshot ran two to three times slower than on a heap backed
// by transparent huge pages. The C library asks for those only when told
// before the process starts, so this starts the program again, once, with
// that setting added to the ones it had (GLIBC_TUNABLES), keeping its pid,
// arguments and open files. Returns (doing nothing) when the setting is
// already there or the restart fails. Must run before any thread starts.
void preferLargePages(char **argv);

} // namespace RBHeap
