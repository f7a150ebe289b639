// Calls RBHeap::preferLargePages() as a program's main() does, then prints
// its pid before and after, and the tunables it runs with.
#include "core/utilities/system/RBHeap.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

int main(int argc, char **argv)
{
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
