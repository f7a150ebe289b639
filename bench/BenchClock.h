#pragma once
// Processor time of the calling thread: less disturbed by other load on the
// machine than the wall clock.
#include <ctime>

inline double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}
