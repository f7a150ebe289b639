// Link throughput over loopback: one-way calls with one string argument,
// the round trip of calls that return an object, and one 50 MB argument.
// The agent end runs on its own thread, as it would in its own process.
#include "core/link/SDConnection.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

namespace {

class BenchAgent : public QObject
{
    Q_OBJECT
public:
    // Raised on the agent's thread and polled by the main thread. Relaxed order is enough because
    // the count itself is all that is read; no other data is handed over through it.
    std::atomic<qint64> notes{0};
    // Size of the latest argument to take(), not a running sum; main waits for it to equal the
    // size of the array it sent.
    std::atomic<qint64> bytes{0};
    void note(const QString &text) { notes.fetch_add(1, std::memory_order_relaxed); }
    QVariant echo(const QVariant &value) { return value; }
    void take(const QByteArray &data) { bytes.store(data.size()); }
};

// These selector strings must match the ones main passes to proxy->call, and the class name the
// one given to setProtocolForRemoteObject.
SD_LINK_METHODS(BenchAgent)
{
    SD_REGISTER(BenchAgent, "note:", note);
    SD_REGISTER(BenchAgent, "echo:", echo);
    SD_REGISTER(BenchAgent, "take:", take);
}

class Keeper : public SDSocketDelegate
{
public:
    BenchAgent *agent = nullptr;
    std::vector<std::unique_ptr<SDConnection>> links;
    void onSocketDidAcceptNewSocket(SDConnection *, std::unique_ptr<SDConnection> c) override
    {
        c->setLocalObject(agent);
        c->setAllowWriting(true);
        // Ownership arrives with the call, so the link has to be stored: letting the pointer go at
        // the end of this function would destroy the connection just accepted.
        links.push_back(std::move(c));
    }
};

// Runs the calling thread's events between tests, so a condition that depends on them can come
// true. It is tested before the clock, so one that already holds succeeds without handling any
// event.
template <class Pred>
bool waitUntil(Pred pred, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

template <class F>
void runOn(QThread *thread, F fn)
{
    // The functor runs in the thread its context object belongs to, hence the move. The call
    // blocks until fn returns, which keeps by-reference captures valid; calling it from `thread`
    // itself would deadlock.
    QObject context;
    context.moveToThread(thread);
    QMetaObject::invokeMethod(&context, fn, Qt::BlockingQueuedConnection);
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toLocal8Bit());
    QCoreApplication app(argc, argv);

    QThread agentThread;
    agentThread.start();
    BenchAgent agent;
    agent.moveToThread(&agentThread);
    Keeper *keeper = nullptr;
    SDConnection *listener = nullptr;
    quint16 port = 0;
    // Made on the agent's thread so that the listening socket gets its events there. Port 0 asks
    // for a free one; `port` stays 0 if listening fails, which is tested next.
    runOn(&agentThread, [&] {
        keeper = new Keeper;
        keeper->agent = &agent;
        listener = new SDConnection(keeper);
        if (listener->listen(0))
            port = listener->socket()->localPort();
    });
    if (!port) {
        std::fprintf(stderr, "cannot listen\n");
        return 1;
    }

    SDConnection front;
    front.setProtocolForRemoteObject("BenchAgent");
    front.setAllowWriting(true);
    front.connectToAgent(port);
    if (!waitUntil([&] { return front.isAuthenticated(); }, 5000)) {
        std::fprintf(stderr, "no link\n");
        return 1;
    }
    SDConnectionRemoteProxy *proxy = front.proxyForRemoteObject();

    // "big" as the first argument runs only the 50 MB part (for profiling).
    const bool onlyBig = argc > 1 && qstrcmp(argv[1], "big") == 0;

    // 1. One-way calls with one string argument.
    const int calls = onlyBig ? 0 : 200000;
    const QString text = QStringLiteral("PRIVMSG #zerovan :a line of ordinary chat text");
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < calls; ++i) {
        proxy->call("note:", {text});
        if (i % 2000 == 0)
            QCoreApplication::processEvents();
    }
    // The clock stops when the agent has counted the last call, so the rate covers delivery and
    // not just queuing.
    waitUntil([&] { return agent.notes.load() >= calls; }, 60000);
    const double oneWaySeconds = timer.nsecsElapsed() / 1e9;
    std::printf("one-way calls (one string argument): %d in %.3f s = %.0f calls/s (target >= 20000)\n", calls,
                oneWaySeconds, calls / oneWaySeconds);

    // 2. Round trip of a call that returns an object.
    std::vector<double> rtts;
    // One round even for "big", because the percentiles below index into rtts and need at least
    // one sample.
    const int rounds = onlyBig ? 1 : 5000;
    rtts.reserve(rounds);
    for (int i = 0; i < rounds; ++i) {
        bool answered = false;
        QElapsedTimer t;
        t.start();
        proxy->call("echo:", {i}, [&](const QVariant &) { answered = true; });
        // Each call waits for its answer before the next, so this measures latency, and `answered`
        // outlives the callback that refers to it.
        while (!answered)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        rtts.push_back(t.nsecsElapsed() / 1000.0);
    }
    std::sort(rtts.begin(), rtts.end());
    std::printf("object-call round trip: median %.1f us, p90 %.1f us, p99 %.1f us (target median <= 200 us)\n",
                rtts[rtts.size() / 2], rtts[rtts.size() * 9 / 10], rtts[rtts.size() * 99 / 100]);

    // 3. One 50 MB argument, from the call to the decoded value at the agent.
    const QByteArray big(50 * 1000 * 1000, 'z');
    timer.restart();
    proxy->call("take:", {big});
    // Time until call() returns; the total printed with it includes this part.
    const double encodeMs = timer.nsecsElapsed() / 1e6;
    waitUntil([&] { return agent.bytes.load() == big.size(); }, 30000);
    std::printf("50 MB argument: sent and decoded in %.3f s (encoding %.0f ms) (target <= 3 s)\n",
                timer.nsecsElapsed() / 1e9, encodeMs);

    // Deleted where they were made, while that thread's loop still runs, as runOn needs it. The
    // listener goes before the delegate it was given; deleting the keeper also drops the accepted
    // links.
    runOn(&agentThread, [&] {
        delete listener;
        delete keeper;
    });
    agentThread.quit();
    agentThread.wait();
    return 0;
}

#include "link_roundtrip.moc"
