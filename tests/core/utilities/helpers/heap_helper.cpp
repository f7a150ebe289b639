// Calls RBHeap::preferLargePages() as a program's main() does, then prints
// its pid before and after, and the tunables it runs with.
// With the argument "release": frees most of a heap full of small blocks,
// then prints the allocator, and the resident kilobytes before and after
// RBHeap::releaseFreeMemory().
// With "threads" (and "one", which runs RBHeap::useOneArena() first, as the
// front end's main() does): four threads at once fill and free a few
// megabytes each and end; prints the resident kilobytes before the threads
// and after the release.
// With "resizes" (and "apart", which runs RBHeap::keepLargeBlocksApart()
// first, as the front end's main() does): frame-image-sized blocks made anew
// at each of a few resizes, a small block kept after each; prints the
// resident kilobytes before and after, with no release between.
#include "core/utilities/system/RBHeap.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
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
