#pragma once
// Process-wide handling of the heap: its tuning, called first thing in main()
// (the agent built with jemalloc asks jemalloc for the same in its options),
// and giving freed memory back to the system.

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

// For a program on the C library's heap (the front end), first thing in
// main(), before any thread starts: every thread allocates from the one main
// arena. Otherwise each thread takes an arena of its own and keeps it after
// it ends for the next thread; an arena's free top (below the trim threshold,
// which the web engine's frame images raise to megabytes) is never given
// back, as the release below trims only the main arena's. The web engine's
// browser side runs a dozen threads and its pools start and end workers: 5-7
// MB stayed so after a flood.
void useOneArena();

// For a program on the C library's heap (the front end), first thing in
// main(). The C library raises its threshold for mapping a block apart from
// the heap to the largest such block freed so far (up to 32 MB), and its trim
// threshold to twice that. The web view's frame images (megabytes each, made
// anew at every resize of the view) then come from the heap, and the ones a
// resize frees stay resident among live blocks until the next trim. Fixed
// thresholds keep every large block in a mapping of its own, given back when
// it is freed; few blocks are that large, so the mappings cost little.
void keepLargeBlocksApart();

// For a program on jemalloc (the agent), first thing in main(): the blocks
// go on transparent huge pages, for the reason preferLargePages() gives, but
// jemalloc's own metadata does not: it is written sparsely (its map of pages
// most of all), and the first touch of any part of a huge page makes all 2 MB
// of it resident. The same held for address space jemalloc had mapped but
// not yet handed out, which no purge reaches as jemalloc counts it never
// used; so jemalloc is told that fresh address space is not committed,
// reports every range it starts and stops using, and the release below gives
// back the ranges it is not using. Together 4-5 MB of zeros stayed resident
// in the agent after a flood. Does nothing on another allocator.
void useLargePagesForBlocks();

// For a program on jemalloc (the agent), whose options turn the threads'
// caches off: the calling thread keeps a cache of its own. The main thread
// calls it (it does nearly all the allocating), and a socket loop once it
// serves a socket. A cache holds a thread's stacks of free blocks, some
// 100 KB once the thread has run a while, and the agent's other threads
// (socket loops that only wait, D-Bus, GLib, pooled workers, the
// property-list writers that help with a large frame now and then) each
// kept one for the few blocks they take: about 2 MB in all, and no
// measurable time saved. Does nothing on another allocator.
void useThreadCache();

// Gives the free pages of the heap back to the system now, whichever
// allocator the process runs on: jemalloc's arenas are purged (by
// themselves they return dirty pages only as later allocations tick their
// decay, which an idle program never does), the C library's heap is trimmed
// (it returns only a free top by itself, never the pages between live
// blocks). The process then stays off transparent huge pages.
void releaseFreeMemory();

// A flood makes and frees a great many small objects (parsed lines, the
// link's batches and their records, the page's markup, the log's rows, the
// people of a large names list); what it freed stays in the heap: tens of
// megabytes after 10,000 names or 100,000 lines in a chat that keeps a
// hundred. So once a flood is over the heap is released, once, shortly
// after its last batch; an ordinary chat reaches one only every few
// thousand lines.

// Items (lines or people) since the last release that make a flood worth one.
constexpr int FloodItems = 2000;
// How long no items must come before the release.
constexpr int QuietMs = 700;

// `items` lines or people were just taken in (main thread only; call it per
// batch, not per line).
void itemsTaken(int items);

// A cache that can be dropped at no loss (read again when needed) drops it
// before each release after a flood: `drop` runs on the main thread until
// removeReleaseHook() with the same owner.
void addReleaseHook(const void *owner, void (*drop)(const void *owner));
void removeReleaseHook(const void *owner);

} // namespace RBHeap
