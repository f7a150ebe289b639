#pragma once
// Marks the stages a large frame passes through on the link (read, decode,
// dispatch, encode, hand-over to the stream, drained). Off unless a
// measuring program installs a hook; then every mark calls it on the
// thread that reached the stage. `detail` is
// a selector or "", `value` a length or 0.

#include <QtGlobal>

#include <atomic>

namespace SDLinkTrace {

using Hook = void (*)(const char *stage, const char *detail, qint64 value);

std::atomic<Hook> &hookSlot();

inline void setHook(Hook hook) { hookSlot().store(hook, std::memory_order_relaxed); }

inline void mark(const char *stage, const char *detail = "", qint64 value = 0)
{
    if (Hook hook = hookSlot().load(std::memory_order_relaxed))
        hook(stage, detail, value);
}

} // namespace SDLinkTrace
