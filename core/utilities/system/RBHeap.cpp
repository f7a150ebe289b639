#include "core/utilities/system/RBHeap.h"

#include <cstdlib>
#include <string>
#include <unistd.h>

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

} // namespace RBHeap
