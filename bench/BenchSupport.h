#pragma once
// Small pieces the benchmark programs share.
#include <QCoreApplication>
#include <QElapsedTimer>

#include <ctime>
#include <functional>

// Processor time of the calling thread: less disturbed by other load on the
// machine than the wall clock.
inline double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Runs the event loop until `done` or the time-out; false on time-out.
inline bool waitFor(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}
