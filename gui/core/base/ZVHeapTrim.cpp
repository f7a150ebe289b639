/*
 * Counts lines as batches arrive and, past a threshold, lets a restarting single-shot timer ask
 * glibc to release free heap memory.
 */
#include "gui/core/base/ZVHeapTrim.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace ZVHeapTrim {

void linesTaken(int lines)
{
    static QPointer<QTimer> timer;
    static qint64 sinceTrim = 0;
    sinceTrim += qMax(0, lines);
    // Batches of 1,500 and 600 lines make 2,100, so the second starts the timer; the count falls
    // back to 0 only when it fires.
    if (sinceTrim < FloodLines)
        return;
    if (!timer) {
        if (!QCoreApplication::instance())
            return;
        timer = new QTimer(QCoreApplication::instance());
        timer->setSingleShot(true);
        timer->setInterval(QuietMs);
        QObject::connect(timer, &QTimer::timeout, [] {
            sinceTrim = 0;
#if defined(__GLIBC__)
            malloc_trim(0);
#endif
        });
    }
    timer->start(); // again at every batch: the trim waits for the quiet
}

} // namespace ZVHeapTrim
