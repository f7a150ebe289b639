#pragma once
// What the page benchmarks share: the web engine set up as the front end
// does it, the shipped styles installed in private folders, and memory
// readings of this process and the engine's processes.

#include "BenchSupport.h"

#include "gui/chatview/ZVBaseWebView.h"
#include "gui/chatview/ZVStyle.h"
#include "gui/chatview/ZVWebEngine.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <QVariantMap>

#include <memory>

#include <unistd.h>

// Before QApplication. As root the engine needs its sandbox off.
inline void preparePageBench()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    ZVWebEngine::prepareApplicationWithViews();
}

// A kB value ("VmRSS:", "Pss:") of a /proc file.
inline qint64 procKB(const QString &path, const QByteArray &key)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : file.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

inline qint64 ownRSSKB() { return procKB(QStringLiteral("/proc/self/status"), "VmRSS:"); }

// The engine's processes below this one.
inline QList<qint64> engineProcesses()
{
    QList<qint64> found;
    const qint64 self = getpid();
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (!ok)
            continue;
        QFile cmd(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!cmd.open(QIODevice::ReadOnly) || !cmd.readAll().contains("QtWebEngineProcess"))
            continue;
        // Walk up to this process.
        qint64 parent = pid;
        for (int depth = 0; depth < 4 && parent > 1 && parent != self; ++depth) {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(parent));
            if (!stat.open(QIODevice::ReadOnly))
                break;
            const QByteArray text = stat.readAll();
            parent = text.mid(text.lastIndexOf(')') + 2).split(' ').value(1).toLongLong();
        }
        if (parent == self)
            found.append(pid);
    }
    return found;
}

// Processor seconds (user and system) a process has used so far.
inline double processCpuSeconds(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = file.readAll();
    // Fields after the command: state is the 3rd, utime the 14th, stime the 15th.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    const double ticks = double(sysconf(_SC_CLK_TCK));
    return (fields.value(11).toLongLong() + fields.value(12).toLongLong()) / ticks;
}

// Processor seconds of the engine's processes below this one.
inline double engineCpuSeconds()
{
    double seconds = 0;
    for (qint64 pid : engineProcesses())
        seconds += processCpuSeconds(pid);
    return seconds;
}

// Runs the event loop until `done` or the time-out; false on time-out.
// Sleeps between events (a short timer wakes it to look again), so the
// waiting costs the processes it measures no processor time.
inline bool waitIdly(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    QTimer tick;
    tick.start(5);
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

inline qint64 pssKB(qint64 pid)
{
    return procKB(QStringLiteral("/proc/%1/smaps_rollup").arg(pid), "Pss:");
}

inline QVariantMap benchRecord(int i, const QString &text)
{
    return {{QStringLiteral("msgID"), QStringLiteral("L%1").arg(i)},
            {QStringLiteral("msgType"), QStringLiteral("msgMessage")},
            {QStringLiteral("msgNickname"), QStringLiteral("nick%1").arg(i % 17)},
            {QStringLiteral("msgDescription"), text},
            {QStringLiteral("msgColor"), QString::number(1 + i % 20)},
            {QStringLiteral("msgCurrent"), true},
            {QStringLiteral("date"), QDateTime::currentDateTimeUtc()}};
}

// Runs a script and waits, sleeping, for the page's answer.
inline QVariant pageValue(ZVBaseWebView *view, const QString &script)
{
    struct Answer
    {
        QVariant value;
        bool done = false;
        QEventLoop loop;
    };
    // The answer may come after a time-out: it must find its state alive.
    auto answer = std::make_shared<Answer>();
    view->sendHeldCalls();
    view->page()->runJavaScript(script, [answer](const QVariant &v) {
        answer->value = v;
        answer->done = true;
        answer->loop.quit();
    });
    if (!answer->done) {
        QTimer::singleShot(120000, &answer->loop, &QEventLoop::quit);
        answer->loop.exec();
    }
    return answer->value;
}
