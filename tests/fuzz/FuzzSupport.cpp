/*
 * Prepares the process for fuzzing and gives the targets their means of failing and waiting. setUp
 * must run first, because the environment it fills has to be in place before the application
 * object and the core library are created. The two wait functions then drive that application's
 * event loop, one by polling and one by sleeping between events.
 */
#include "FuzzSupport.h"

#include "core/utilities/session/ZVCoreLibrary.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace zvfuzz {

namespace {

// Drops every message except a fatal one, which is printed before the process aborts.
void quiet(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "%s\n", qPrintable(message));
        std::abort();
    }
}

} // namespace

void setUp(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Static, so the exit handler, a lambda without captures, can reach it.
    static QTemporaryDir *home = nullptr;
    home = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/zv-fuzz-XXXXXX"));
    // The folder goes with the process (not after a crash).
    std::atexit([] { delete home; });
    for (const char *var : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
        const QString path = home->path() + QLatin1Char('/') + QString::fromLatin1(var).toLower();
        QDir().mkpath(path);
        qputenv(var, path.toLocal8Bit());
    }
    {
        // Port 0 lets the system pick a free port; the probe closes at the end of this block,
        // which releases the port for the agent.
        QTcpServer probe;
        if (probe.listen(QHostAddress::LocalHost, 0))
            qputenv("ZEROVAN_LINK_PORT", QByteArray::number(probe.serverPort()));
    }
    if (!qEnvironmentVariableIsSet("ZV_FUZZ_VERBOSE"))
        qInstallMessageHandler(quiet);
    ZVCoreLibrary::setRole(ZVProcessRole::Agent);
    // Not deleted, so it lasts as long as the process. QApplication keeps a reference to argc,
    // which must therefore stay valid too.
    new QApplication(*argc, *argv);
    ZVCoreLibrary::initialize();
}

void fail(const QString &what)
{
    std::fprintf(stderr, "Property broken: %s\n", qPrintable(what));
    std::abort();
}

bool waitFor(const std::function<bool()> &done, int ms)
{
    QDeadlineTimer deadline(ms);
    // The condition is tested before the deadline, so one that already holds succeeds even with a
    // limit of 0.
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // Other threads (sockets) may be the ones to act: let them.
        QThread::yieldCurrentThread();
    }
    return true;
}

bool waitForEvent(const std::function<bool()> &done, int ms)
{
    QDeadlineTimer deadline(ms);
    // Without this timer the waiting call below could sleep past the deadline when no other event
    // arrives.
    QTimer limit; // wakes the last sleep
    limit.setSingleShot(true);
    limit.start(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

} // namespace zvfuzz
