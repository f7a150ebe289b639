#pragma once
// Small pieces the benchmark programs share.
#include "core/utilities/session/ZVCoreLibrary.h"
#include "tests/support/FrontEndSettings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>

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
// It sleeps between events (waking every 5 ms for conditions other threads
// change) so that it takes no processor time from what is measured.
inline bool waitFor(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    QTimer wake;
    wake.start(5);
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Data and settings folders of the benchmark's own under `home`, and quiet
// logging, so a run neither reads nor changes the user's files. A front end
// started there skips the first launch's steps.
inline void usePrivateFolders(const QTemporaryDir &home)
{
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    qputenv("QT_LOGGING_RULES", "*.info=false;*.debug=false");
    markFrontEndLaunchedBefore(home.filePath(QStringLiteral("config")));
}

// A front end without a display over private folders: call before the
// application object is made.
inline void prepareOffscreenFrontEnd(const QTemporaryDir &home)
{
    usePrivateFolders(home);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
}

// A line of `length` random lower-case letters, blanks and punctuation.
inline QString randomLine(QRandomGenerator &random, int length)
{
    static const QString alphabet = QStringLiteral("abcdefghijklmnopqrstuvwxyz     ,.!?:()");
    QString line;
    line.reserve(length);
    for (int i = 0; i < length; ++i)
        line.append(alphabet.at(int(random.bounded(alphabet.size()))));
    return line;
}
