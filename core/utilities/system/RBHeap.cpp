#include "core/utilities/system/RBHeap.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <dlfcn.h>
#include <mutex>
#include <string>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>
#include <utility>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace RBHeap {

void preferLargePages(char **argv)
{
    static constexpr char kSetting[] = "glibc.malloc.hugetlb";
    const char *current = std::getenv("GLIBC_TUNABLES");
    std::string tunables = current ? current : "";
    // Already set, by us or by the user (who may have chosen another value).
    if (tunables.find(kSetting) != std::string::npos)
        return;
    if (!tunables.empty())
        tunables += ':';
    tunables += kSetting;
    tunables += "=1";
    if (setenv("GLIBC_TUNABLES", tunables.c_str(), 1) != 0)
        return;
    execv("/proc/self/exe", argv);
    // Could not restart: carry on with the ordinary heap, and do not hand the
    // setting to child processes either.
    if (current)
        setenv("GLIBC_TUNABLES", current, 1);
    else
        unsetenv("GLIBC_TUNABLES");
}

void useOneArena()
{
#if defined(__GLIBC__)
    mallopt(M_ARENA_MAX, 1);
#endif
}

void keepLargeBlocksApart()
{
#if defined(__GLIBC__)
    // A view's frame image is larger at any useful size. The blocks between
    // this and the C library's default (the link's and the page's passing
    // buffers) stay in the heap, where their pages are used again rather
    // than faulted in anew for every one.
    mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
    // Setting one fixes the other at its small default too: a free top up to
    // a few megabytes stays for the next burst (a flood's release trims it).
    mallopt(M_TRIM_THRESHOLD, 4 * 1024 * 1024);
#endif
}

namespace {

// jemalloc's control entry, looked up at run time: only the agent program
// links jemalloc, and this library serves both programs.
using Control = int (*)(const char *, void *, size_t *, void *, size_t);

Control jemallocControl()
{
    static const auto control = reinterpret_cast<Control>(dlsym(RTLD_DEFAULT, "mallctl"));
    return control;
}

// jemalloc's extent hooks, laid out as its public header declares them (this
// library does not build against jemalloc).
struct ExtentHooks
{
    void *(*alloc)(ExtentHooks *, void *, size_t, size_t, bool *, bool *, unsigned);
    bool (*dalloc)(ExtentHooks *, void *, size_t, bool, unsigned);
    void (*destroy)(ExtentHooks *, void *, size_t, bool, unsigned);
    bool (*commit)(ExtentHooks *, void *, size_t, size_t, size_t, unsigned);
    bool (*decommit)(ExtentHooks *, void *, size_t, size_t, size_t, unsigned);
    bool (*purgeLazy)(ExtentHooks *, void *, size_t, size_t, size_t, unsigned);
    bool (*purgeForced)(ExtentHooks *, void *, size_t, size_t, size_t, unsigned);
    bool (*split)(ExtentHooks *, void *, size_t, size_t, size_t, bool, unsigned);
    bool (*merge)(ExtentHooks *, void *, size_t, void *, size_t, bool, unsigned);
};

// The address ranges jemalloc holds as not committed: sorted, disjoint, not
// touching. The hooks run under jemalloc's own locks, where allocating could
// deadlock, so the ranges sit in a fixed array; a range that does not fit is
// simply not tracked (left to jemalloc as committed), which only costs the
// memory it might have given back.
class UnusedRanges
{
public:
    bool add(uintptr_t begin, uintptr_t end)
    {
        std::lock_guard lock(m_mutex);
        auto *first = m_ranges.data();
        auto *last = first + m_count;
        // The first range ending at or after `begin`: it may touch the new one.
        auto *at =
            std::lower_bound(first, last, begin, [](const Range &r, uintptr_t a) { return r.end < a; });
        if (at != last && at->begin <= end) {
            // Touches `at` (jemalloc never reports a range twice, so no overlap
            // beyond touching); may then touch the next one as well.
            at->begin = std::min(at->begin, begin);
            at->end = std::max(at->end, end);
            if (at + 1 != last && (at + 1)->begin <= at->end) {
                at->end = std::max(at->end, (at + 1)->end);
                std::copy(at + 2, last, at + 1);
                --m_count;
            }
            return true;
        }
        if (m_count == m_ranges.size())
            return false;
        std::copy_backward(at, last, last + 1);
        *at = {begin, end};
        ++m_count;
        return true;
    }

    // Always succeeds: where a range would have to split and there is no room,
    // its upper part is no longer tracked.
    void remove(uintptr_t begin, uintptr_t end)
    {
        std::lock_guard lock(m_mutex);
        removeLocked(begin, end);
    }

    // Gives back the pages of every range; jemalloc commits a range again
    // (under this lock) before it writes to it.
    void giveBack()
    {
        std::lock_guard lock(m_mutex);
        for (size_t i = 0; i < m_count; ++i)
            madvise(reinterpret_cast<void *>(m_ranges[i].begin), m_ranges[i].end - m_ranges[i].begin,
                    MADV_DONTNEED);
    }

private:
    struct Range
    {
        uintptr_t begin;
        uintptr_t end;
    };

    void removeLocked(uintptr_t begin, uintptr_t end)
    {
        auto *first = m_ranges.data();
        auto *last = first + m_count;
        auto *at =
            std::upper_bound(first, last, begin, [](uintptr_t a, const Range &r) { return a < r.end; });
        while (at != last && at->begin < end) {
            if (at->begin < begin && at->end > end) {
                const Range upper{end, at->end};
                at->end = begin;
                if (m_count < m_ranges.size()) {
                    std::copy_backward(at + 1, last, last + 1);
                    *(at + 1) = upper;
                    ++m_count;
                }
                return;
            }
            if (at->begin < begin) {
                at->end = begin;
                ++at;
            } else if (at->end > end) {
                at->begin = end;
                return;
            } else {
                std::copy(at + 1, last, at);
                --last;
                --m_count;
            }
        }
    }

    std::mutex m_mutex;
    std::array<Range, 8192> m_ranges{};
    size_t m_count = 0;
};

UnusedRanges unusedRanges;
ExtentHooks *defaultHooks = nullptr;

uintptr_t address(void *p, size_t offset = 0)
{
    return reinterpret_cast<uintptr_t>(p) + offset;
}

// Address space for blocks (jemalloc leaves it uncommitted where it may) goes
// on huge pages and starts uncommitted: jemalloc then commits each part it
// hands out and leaves the rest recorded as unused.
void *allocHook(ExtentHooks *, void *at, size_t size, size_t alignment, bool *zero, bool *commit,
                unsigned arena)
{
    const bool mustCommit = *commit;
    void *p = defaultHooks->alloc(defaultHooks, at, size, alignment, zero, commit, arena);
    if (!p || mustCommit)
        return p; // jemalloc's metadata (always asked committed) stays on small pages
    madvise(p, size, MADV_HUGEPAGE);
    if (*commit && unusedRanges.add(address(p), address(p, size)))
        *commit = false;
    return p;
}

bool dallocHook(ExtentHooks *, void *p, size_t size, bool committed, unsigned arena)
{
    const bool kept = defaultHooks->dalloc(defaultHooks, p, size, committed, arena);
    if (!kept)
        unusedRanges.remove(address(p), address(p, size));
    return kept;
}

void destroyHook(ExtentHooks *, void *p, size_t size, bool committed, unsigned arena)
{
    unusedRanges.remove(address(p), address(p, size));
    defaultHooks->destroy(defaultHooks, p, size, committed, arena);
}

bool commitHook(ExtentHooks *, void *p, size_t, size_t offset, size_t length, unsigned)
{
    // Mapped readable and writable all along: committing is bookkeeping.
    unusedRanges.remove(address(p, offset), address(p, offset + length));
    return false;
}

bool decommitHook(ExtentHooks *, void *p, size_t, size_t offset, size_t length, unsigned)
{
    // jemalloc takes a decommitted range to read as zeros when committed again.
    if (!unusedRanges.add(address(p, offset), address(p, offset + length)))
        return true; // not tracked: jemalloc purges it instead
    if (madvise(reinterpret_cast<void *>(address(p, offset)), length, MADV_DONTNEED) != 0) {
        unusedRanges.remove(address(p, offset), address(p, offset + length));
        return true;
    }
    return false;
}

bool purgeLazyHook(ExtentHooks *, void *p, size_t size, size_t offset, size_t length, unsigned arena)
{
    return !defaultHooks->purgeLazy || defaultHooks->purgeLazy(defaultHooks, p, size, offset, length, arena);
}

bool purgeForcedHook(ExtentHooks *, void *p, size_t size, size_t offset, size_t length, unsigned arena)
{
    return !defaultHooks->purgeForced ||
           defaultHooks->purgeForced(defaultHooks, p, size, offset, length, arena);
}

bool splitHook(ExtentHooks *, void *p, size_t size, size_t a, size_t b, bool committed, unsigned arena)
{
    return defaultHooks->split(defaultHooks, p, size, a, b, committed, arena);
}

bool mergeHook(ExtentHooks *, void *a, size_t aSize, void *b, size_t bSize, bool committed, unsigned arena)
{
    return defaultHooks->merge(defaultHooks, a, aSize, b, bSize, committed, arena);
}

ExtentHooks trackingHooks = {allocHook,     dallocHook,      destroyHook, commitHook, decommitHook,
                             purgeLazyHook, purgeForcedHook, splitHook,   mergeHook};
bool tracking = false;

} // namespace

void useLargePagesForBlocks()
{
    const Control control = jemallocControl();
    if (!control || tracking)
        return;
    ExtentHooks *current = nullptr;
    size_t length = sizeof current;
    if (control("arena.0.extent_hooks", &current, &length, nullptr, 0) != 0 || !current || !current->alloc ||
        !current->dalloc || !current->destroy || !current->split || !current->merge)
        return;
    defaultHooks = current;
    ExtentHooks *hooks = &trackingHooks;
    tracking = control("arena.0.extent_hooks", nullptr, nullptr, &hooks, sizeof hooks) == 0;
}

void useThreadCache()
{
    if (const Control control = jemallocControl()) {
        bool on = true;
        control("thread.tcache.enabled", nullptr, nullptr, &on, sizeof on);
    }
}

void releaseFreeMemory()
{
    // From the first release on the heap stays on small pages: the kernel
    // would fill the holes a release leaves in a huge page again (it
    // collapses sparsely used ranges into whole huge pages), and the memory
    // came back within seconds. What start-up read on huge pages stays so.
    prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0);
    if (const Control control = jemallocControl()) {
        // This thread's cache first, so its blocks are free in the arena too;
        // 4096 is jemalloc's index for all arenas at once.
        control("thread.tcache.flush", nullptr, nullptr, nullptr, 0);
        control("arena.4096.purge", nullptr, nullptr, nullptr, 0);
        if (tracking)
            unusedRanges.giveBack();
        return;
    }
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

namespace {

std::vector<std::pair<const void *, void (*)(const void *)>> &releaseHooks()
{
    static std::vector<std::pair<const void *, void (*)(const void *)>> hooks;
    return hooks;
}

} // namespace

void addReleaseHook(const void *owner, void (*drop)(const void *owner))
{
    removeReleaseHook(owner);
    if (owner && drop)
        releaseHooks().emplace_back(owner, drop);
}

void removeReleaseHook(const void *owner)
{
    auto &hooks = releaseHooks();
    std::erase_if(hooks, [owner](const auto &hook) { return hook.first == owner; });
}

void itemsTaken(int items)
{
    static QPointer<QTimer> timer;
    static qint64 sinceRelease = 0;
    sinceRelease += qMax(0, items);
    if (sinceRelease < FloodItems)
        return;
    if (!timer) {
        if (!QCoreApplication::instance())
            return;
        timer = new QTimer(QCoreApplication::instance());
        timer->setSingleShot(true);
        timer->setInterval(QuietMs);
        QObject::connect(timer, &QTimer::timeout, [] {
            sinceRelease = 0;
            const auto hooks = releaseHooks(); // a hook may remove itself
            for (const auto &[owner, drop] : hooks)
                drop(owner);
            releaseFreeMemory();
        });
    }
    timer->start(); // again at every batch: the release waits for the quiet
}

} // namespace RBHeap
