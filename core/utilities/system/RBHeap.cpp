#include "core/utilities/system/RBHeap.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <cstdlib>
#include <dlfcn.h>
#include <string>
#include <utility>
#include <vector>
#include <sys/prctl.h>
#include <unistd.h>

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

void releaseFreeMemory()
{
    // From the first release on the heap stays on small pages: the kernel
    // would fill the holes a release leaves in a huge page again (it
    // collapses sparsely used ranges into whole huge pages), and the memory
    // came back within seconds. What start-up read on huge pages stays so.
    prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0);
    // jemalloc's control entry, looked up at run time: only the agent program
    // links jemalloc, and this library serves both programs.
    using Control = int (*)(const char *, void *, size_t *, void *, size_t);
    static const auto control = reinterpret_cast<Control>(dlsym(RTLD_DEFAULT, "mallctl"));
    if (control) {
        // This thread's cache first, so its blocks are free in the arena too;
        // 4096 is jemalloc's index for all arenas at once.
        control("thread.tcache.flush", nullptr, nullptr, nullptr, 0);
        control("arena.4096.purge", nullptr, nullptr, nullptr, 0);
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
