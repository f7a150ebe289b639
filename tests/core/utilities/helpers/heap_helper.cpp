// Calls RBHeap::preferLargePages() as a program's main() does, then prints
// its pid before and after, and the tunables it runs with.
// With the argument "release": frees most of a heap full of small blocks,
// then prints the allocator, and the resident kilobytes before and after
// RBHeap::releaseFreeMemory().
// With "blocks" (on jemalloc): RBHeap::useLargePagesForBlocks() first, as
// the agent's main() does; fills a heap of blocks, frees most of them,
// releases, then fills as much again; prints whether every block still
// holding data kept it, and the kilobytes of resident anonymous memory that
// held only zeros right after the release.
// With "threads" (and "one", which runs RBHeap::useOneArena() first, as the
// front end's main() does): four threads at once fill and free a few
// megabytes each and end; prints the resident kilobytes before the threads
// and after the release.
// With "caches" (on jemalloc, with the agent's options in MALLOC_CONF or
// without): RBHeap::useThreadCache() on the main thread, as the agent's
// main() does; then a dozen threads each take and free a few hundred blocks
// and wait; prints whether the main thread has a cache, how many of the
// dozen have one, and the resident kilobytes the dozen added (after a
// release).
// With "resizes" (and "apart", which runs RBHeap::keepLargeBlocksApart()
// first, as the front end's main() does): frame-image-sized blocks made anew
// at each of a few resizes, a small block kept after each; prints the
// resident kilobytes before and after, with no release between.
#include "core/utilities/system/RBHeap.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <latch>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

long residentKilobytes()
{
    long pages = 0;
    long resident = 0;
    if (FILE *f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

int release()
{
    // About 50 MB of line-sized blocks; one in a thousand stays, the last
    // one too, so no allocator can give the rest back as a free top.
    constexpr size_t kBlocks = 256 * 1024;
    std::vector<char *> blocks(kBlocks);
    for (char *&block : blocks) {
        block = static_cast<char *>(std::malloc(200));
        std::memset(block, 1, 200);
    }
    for (size_t i = 0; i + 1 < kBlocks; ++i)
        if (i % 1000 != 0) {
            std::free(blocks[i]);
            blocks[i] = nullptr;
        }
    const long before = residentKilobytes();
    RBHeap::releaseFreeMemory();
    const long after = residentKilobytes();
    std::printf("%s %ld %ld\n", dlsym(RTLD_DEFAULT, "mallctl") ? "jemalloc" : "libc", before, after);
    for (char *block : blocks)
        std::free(block);
    return 0;
}

// Resident pages of the anonymous writable mappings that hold only zeros.
long zeroResidentKilobytes()
{
    long zero = 0;
    FILE *maps = std::fopen("/proc/self/maps", "r");
    const int pagemap = open("/proc/self/pagemap", O_RDONLY);
    if (!maps || pagemap < 0) {
        if (maps)
            std::fclose(maps);
        return -1;
    }
    static const char zeros[4096] = {};
    char line[512];
    while (std::fgets(line, sizeof line, maps)) {
        unsigned long begin = 0;
        unsigned long end = 0;
        char perms[8] = {};
        unsigned long offset = 0;
        char device[16] = {};
        unsigned long inode = 0;
        int pathAt = 0;
        if (std::sscanf(line, "%lx-%lx %7s %lx %15s %lu %n", &begin, &end, perms, &offset, device, &inode, &pathAt) < 6)
            continue;
        if (perms[0] != 'r' || perms[1] != 'w' || inode != 0 || (line[pathAt] != '\0' && line[pathAt] != '\n'))
            continue;
        for (unsigned long page = begin; page < end; page += 4096) {
            uint64_t entry = 0;
            if (pread(pagemap, &entry, sizeof entry, off_t(page / 4096 * sizeof entry)) != sizeof entry)
                break;
            if ((entry >> 63) && std::memcmp(reinterpret_cast<const void *>(page), zeros, sizeof zeros) == 0)
                zero += 4;
        }
    }
    std::fclose(maps);
    close(pagemap);
    return zero;
}

int blocks()
{
    RBHeap::useLargePagesForBlocks();
    // Sizes from a small string's to a line's; every block is filled with a
    // byte of its own, never zero.
    constexpr size_t kBlocks = 160 * 1024;
    const auto fill = [](size_t i) { return char(i % 251 + 1); };
    const auto size = [](size_t i) { return size_t(24 + i * 37 % 600); };
    const auto makeAll = [&](std::vector<char *> &all, size_t first) {
        for (size_t i = 0; i < all.size(); ++i) {
            all[i] = static_cast<char *>(std::malloc(size(first + i)));
            std::memset(all[i], fill(first + i), size(first + i));
        }
    };
    const auto intact = [&](const std::vector<char *> &all, size_t first) {
        for (size_t i = 0; i < all.size(); ++i)
            if (all[i] && (all[i][0] != fill(first + i) || all[i][size(first + i) - 1] != fill(first + i)))
                return false;
        return true;
    };
    std::vector<char *> kept(kBlocks);
    makeAll(kept, 0);
    for (size_t i = 0; i < kBlocks; ++i)
        if (i % 500 != 0) {
            std::free(kept[i]);
            kept[i] = nullptr;
        }
    RBHeap::releaseFreeMemory();
    const long zero = zeroResidentKilobytes();
    std::vector<char *> again(kBlocks);
    makeAll(again, kBlocks);
    const bool ok = intact(kept, 0) && intact(again, kBlocks);
    std::printf("%s %ld\n", ok ? "intact" : "damaged", zero);
    for (char *block : kept)
        std::free(block);
    for (char *block : again)
        std::free(block);
    return 0;
}

int threads(bool oneArena)
{
    if (oneArena)
        RBHeap::useOneArena();
    // A large block made and freed, as the web engine's frame images are:
    // the C library then leaves free tops of up to twice its size in place.
    constexpr size_t kLarge = 3 << 20;
    char *large = static_cast<char *>(std::malloc(kLarge));
    std::memset(large, 1, kLarge);
    std::free(large);
    const long before = residentKilobytes();
    constexpr int kThreads = 4;
    std::latch allFilled(kThreads);
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t)
        workers.emplace_back([&allFilled] {
            std::vector<char *> blocks(16 * 1024); // about 3.5 MB
            for (char *&block : blocks) {
                block = static_cast<char *>(std::malloc(200));
                std::memset(block, 1, 200);
            }
            allFilled.arrive_and_wait(); // all at once: each takes an arena of its own if it may
            for (char *block : blocks)
                std::free(block);
        });
    for (std::thread &worker : workers)
        worker.join();
    RBHeap::releaseFreeMemory();
    std::printf("%ld %ld\n", before, residentKilobytes());
    return 0;
}

bool threadCacheEnabled()
{
    using Control = int (*)(const char *, void *, size_t *, void *, size_t);
    const auto control = reinterpret_cast<Control>(dlsym(RTLD_DEFAULT, "mallctl"));
    bool on = false;
    size_t length = sizeof on;
    return control && control("thread.tcache.enabled", &on, &length, nullptr, 0) == 0 && on;
}

int caches()
{
    RBHeap::useThreadCache();
    const bool mainCached = threadCacheEnabled();
    const long before = residentKilobytes();
    constexpr int kThreads = 12;
    std::latch ready(kThreads + 1);
    std::latch done(1);
    std::atomic<int> cached{0};
    std::vector<std::thread> waiting;
    for (int t = 0; t < kThreads; ++t)
        waiting.emplace_back([&] {
            // A few blocks of each size a thread such as a socket loop takes.
            std::vector<void *> blocks;
            for (size_t size = 16; size <= 2048; size += size / 4)
                for (int i = 0; i < 24; ++i) {
                    blocks.push_back(std::malloc(size));
                    std::memset(blocks.back(), 1, size);
                }
            for (void *block : blocks)
                std::free(block);
            if (threadCacheEnabled())
                ++cached;
            ready.arrive_and_wait();
            done.wait();
        });
    ready.arrive_and_wait();
    RBHeap::releaseFreeMemory();
    const long after = residentKilobytes();
    done.count_down();
    for (std::thread &thread : waiting)
        thread.join();
    std::printf("%d %d %ld\n", int(mainCached), cached.load(), after - before);
    return 0;
}

int resizes(bool apart)
{
    if (apart)
        RBHeap::keepLargeBlocksApart();
    const long before = residentKilobytes();
    // A web view's frame image at each size, the old one freed after the new
    // one is drawn; the widgets and strings a resize makes stay.
    const size_t sizes[] = {3000 << 10, 2600 << 10, 3200 << 10, 2400 << 10, 3400 << 10, 2800 << 10};
    char *image = nullptr;
    std::vector<char *> kept;
    for (size_t size : sizes) {
        char *next = static_cast<char *>(std::malloc(size));
        std::memset(next, 1, size);
        kept.push_back(static_cast<char *>(std::malloc(200)));
        std::memset(kept.back(), 1, 200);
        std::free(image);
        image = next;
    }
    std::free(image);
    std::printf("%ld %ld\n", before, residentKilobytes());
    for (char *block : kept)
        std::free(block);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], "resizes") == 0)
        return resizes(argc > 2 && std::strcmp(argv[2], "apart") == 0);
    if (argc > 1 && std::strcmp(argv[1], "release") == 0)
        return release();
    if (argc > 1 && std::strcmp(argv[1], "caches") == 0)
        return caches();
    if (argc > 1 && std::strcmp(argv[1], "blocks") == 0)
        return blocks();
    if (argc > 1 && std::strcmp(argv[1], "threads") == 0)
        return threads(argc > 2 && std::strcmp(argv[2], "one") == 0);
    if (argc < 2 || std::getenv("ZV_HEAP_HELPER_PID") == nullptr) {
        char pid[32];
        std::snprintf(pid, sizeof pid, "%d", int(getpid()));
        setenv("ZV_HEAP_HELPER_PID", pid, 1);
    }
    RBHeap::preferLargePages(argv);
    const char *tunables = std::getenv("GLIBC_TUNABLES");
    std::printf("%s %d %s %s\n", std::getenv("ZV_HEAP_HELPER_PID"), int(getpid()), tunables ? tunables : "",
                argc > 1 ? argv[1] : "");
    return 0;
}
