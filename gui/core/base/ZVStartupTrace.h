#pragma once
// Start-up milestones on standard error when ZEROVAN_STARTUP_TRACE is set:
// milliseconds since the process began (its start time as the kernel keeps
// it, so loading before main counts too), to see where a launch spends its
// time, and the CPU time the marking thread has used by then, which a busy
// machine stretches less. Costs one flag test when unset.

#include <QtGlobal>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>

#include <unistd.h>

namespace ZVStartupTrace {

inline bool enabled()
{
    static const bool on = qEnvironmentVariableIsSet("ZEROVAN_STARTUP_TRACE");
    return on;
}

inline double processStartMs()
{
    std::ifstream stat("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The fields after the command name (which may hold spaces): state is
    // field 3, the start time in clock ticks since boot field 22.
    const auto close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    unsigned long long ticks = 0;
    if (std::sscanf(text.c_str() + close + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d %llu",
                    &ticks) != 1)
        return 0;
    return double(ticks) * 1000.0 / double(::sysconf(_SC_CLK_TCK));
}

inline void mark(const char *what)
{
    if (!enabled())
        return;
    static const double start = processStartMs();
    timespec now{}, cpu{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
    std::fprintf(stderr, "startup %9.1f ms  (thread cpu %7.1f ms)  %s\n",
                 double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6 - start,
                 double(cpu.tv_sec) * 1000.0 + double(cpu.tv_nsec) / 1e6, what);
}

} // namespace ZVStartupTrace
