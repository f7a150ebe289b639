#pragma once
// Hands the C library's free heap back to the system once a burst of work is
// over. A flood of lines makes and frees a great many small records (the
// link's batches, their dictionaries, the page's markup); the freed memory
// stays in the heap, scattered between live blocks, where the allocator
// never returns it by itself: about 50 MB of a front end after 100,000 lines
// in a chat that shows a hundred. One trim, two seconds after the last
// burst, gives those pages back.

namespace ZVHeapTrim {

constexpr int QuietMs = 2000;

// Work that allocated a lot was just done: the heap is trimmed once nothing
// more has come for QuietMs. Cheap enough to call for every batch (one timer
// restarted; main thread only).
void afterBurst();

} // namespace ZVHeapTrim
