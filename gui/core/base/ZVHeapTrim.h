#pragma once
// Hands the C library's free heap back to the system once a flood of lines is
// over. A flood makes and frees a great many small records (the link's
// batches, their dictionaries, the page's markup); the freed memory stays in
// the heap, scattered between live blocks, where the allocator never returns
// it by itself: about 50 MB of a front end after 100,000 lines in a chat that
// shows a hundred. One trim, shortly after the last batch of a flood, gives
// those pages back; an ordinary chat reaches one only every few thousand
// lines.

namespace ZVHeapTrim {

// Lines since the last trim that make a flood worth a trim.
constexpr int FloodLines = 2000;
// How long no lines must come before the trim.
constexpr int QuietMs = 700;

// `lines` lines were just taken in (main thread only; cheap for every batch).
void linesTaken(int lines);

} // namespace ZVHeapTrim
