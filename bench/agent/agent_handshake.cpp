// The front end's handshake with a loaded agent: 50 connections, 2,000
// channels and 50,000 people. Measures, in the agent's process: building the
// snapshot, encoding it as the handshakeFromAgent: frame and decoding that
// frame. Then the whole exchange over the real authenticated link on
// loopback as the front end sees it, from its registerClient call to its
// agentDidFinishSendingData: the front end is this program started again as
// a second process ("front" argument), so agent and front end work in
// parallel, each with its own event loop and allocator, as they do in use.
// The figure is also split at the moment the snapshot reaches the front
// end's method.
// Both processes mark the link's stages (SDLinkTrace) on CLOCK_MONOTONIC,
// which they share, so the exchange is also printed as one timeline (the
// median of each stage over the rounds, after registerClient).
// Arguments: "exchange" skips the separate build/encode/decode rounds (for
// profiling the exchange alone); "trace" prints every round's timeline; a
// number sets the exchange rounds.

#include "agent/engine/chats/TQChannel.h"
#include "agent/engine/connection/ZVConnectionMaker.h"
#include "agent/services/control/ZSController.h"
#include "agent/services/control/ZVClientController.h"
#include "core/utilities/system/RBHeap.h"
#include "core/link/SDConnection.h"
#include "core/link/SDFrame.h"
#include "core/link/SDLinkTrace.h"
#include "core/model/chats/ZVAbstractConnection.h"
#include "core/utilities/session/ZVCoreLibrary.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>
#include <vector>

namespace {

constexpr int kConnections = 50;
constexpr int kChannelsPerConnection = 40; // 2,000 channels
constexpr int kPeoplePerChannel = 25;      // 50,000 people

qint64 monotonicNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// One stage reached by one process.
struct Mark
{
    qint64 ns = 0;
    char side = 'A'; // agent or front end
    QByteArray stage; // "stage:selector"
    qint64 value = 0;
};

std::mutex marksLock;
std::vector<Mark> marks;
char markSide = 'A';

void recordMark(const char *stage, const char *detail, qint64 value)
{
    const qint64 ns = monotonicNs();
    QByteArray name(stage);
    if (*detail)
        name += ':' + QByteArray(detail);
    const std::lock_guard<std::mutex> lock(marksLock);
    marks.push_back({ns, markSide, name, value});
}

class BenchFront : public QObject
{
    Q_OBJECT
public:
    QVariant handshakeFromAgent(const QVariant &snapshot)
    {
        keys = int(snapshot.toMap().size());
        if (clock)
            arrived = clock->nsecsElapsed() / 1e6;
        return qint64(1);
    }
    void agentDidFinishSendingData() { finished = true; }
    int keys = 0;
    bool finished = false;
    const QElapsedTimer *clock = nullptr;
    double arrived = 0; // ms after registerClient when the snapshot reached the front end
};

SD_LINK_METHODS(BenchFront)
{
    SD_REGISTER(BenchFront, "handshakeFromAgent:", handshakeFromAgent);
    SD_REGISTER(BenchFront, "agentDidFinishSendingData", agentDidFinishSendingData);
}

class Delegate : public SDSocketDelegate
{
public:
    bool authenticated = false;
    void onConnectionDidAuthenticate(SDConnection *) override { authenticated = true; }
};

template <class Pred>
bool waitUntil(Pred pred, int ms)
{
    // Sleeps in the thread's event loop (no spinning: the other side may
    // need the core); a short timer wakes it to test the condition.
    QElapsedTimer t;
    t.start();
    QTimer wake;
    wake.start(2);
    while (!pred()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The front end's side: `rounds` handshakes, each on a new link, printing
// "<exchange ms> <arrival ms>" per round.
int runFront(int rounds)
{
    for (int round = 0; round < rounds; ++round) {
        Delegate delegate;
        BenchFront front;
        SDConnection link(&delegate);
        link.setLocalObject(&front);
        link.setProtocolForRemoteObject(ZVClientController::ServerProtocol);
        link.connectToAgent(SDConnection::linkPort());
        if (!waitUntil([&] { return delegate.authenticated; }, 10000)) {
            std::fprintf(stderr, "no link\n");
            return 1;
        }
        link.setAllowWriting(true);
        {
            const std::lock_guard<std::mutex> lock(marksLock);
            marks.clear();
        }
        QElapsedTimer clock;
        clock.start();
        front.clock = &clock;
        recordMark("registerClient", "", 0);
        link.proxyForRemoteObject()->call("registerClient");
        if (!waitUntil([&] { return front.finished; }, 60000) || front.keys != 10) {
            std::fprintf(stderr, "the handshake did not finish\n");
            return 1;
        }
        recordMark("finished", "", 0);
        std::printf("R %f %f\n", clock.nsecsElapsed() / 1e6, front.arrived);
        {
            const std::lock_guard<std::mutex> lock(marksLock);
            for (const Mark &m : marks)
                std::printf("M %lld %s %lld\n", m.ns, m.stage.constData(), m.value);
        }
        std::fflush(stdout);
        if (RBStreamSocket *socket = link.socket())
            socket->disconnect();
        waitUntil([] { return false; }, 50);
    }
    return 0;
}

// The marks of both processes in rounds, each starting at the front end's
// registerClient; prints each stage's median time after that start (and,
// with `everyRound`, each round's timeline).
void printTimeline(std::vector<Mark> all, bool everyRound)
{
    std::sort(all.begin(), all.end(), [](const Mark &a, const Mark &b) { return a.ns < b.ns; });
    std::vector<std::vector<Mark>> rounds;
    for (const Mark &m : all) {
        if (m.side == 'F' && m.stage == "registerClient")
            rounds.emplace_back();
        if (!rounds.empty())
            rounds.back().push_back(m);
    }
    // Stage names are made unique per round by their order of appearance.
    std::vector<QByteArray> order;
    std::map<QByteArray, std::vector<double>> times;
    for (size_t r = 0; r < rounds.size(); ++r) {
        const qint64 start = rounds[r].front().ns;
        std::map<QByteArray, int> seen;
        if (everyRound)
            std::printf("round %zu:\n", r + 1);
        for (const Mark &m : rounds[r]) {
            QByteArray key = QByteArray(1, m.side) + ' ' + m.stage;
            if (const int n = seen[key]++)
                key += " #" + QByteArray::number(n + 1);
            const double ms = (m.ns - start) / 1e6;
            if (everyRound)
                std::printf("  %8.1f ms  %s %lld\n", ms, key.constData(), m.value);
            if (!times.count(key))
                order.push_back(key);
            times[key].push_back(ms);
        }
    }
    std::printf("timeline (median ms after registerClient; A agent, F front end):\n");
    std::vector<std::pair<double, QByteArray>> rows;
    for (const QByteArray &key : order)
        rows.push_back({median(times[key]), key});
    std::stable_sort(rows.begin(), rows.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    for (const auto &row : rows)
        std::printf("  %8.1f  %s\n", row.first, row.second.constData());
}

} // namespace

int main(int argc, char **argv)
{
    RBHeap::preferLargePages(argv); // as the programs do
    if (argc == 3 && QByteArrayView(argv[1]) == "front") {
        // Started by the agent side below, with its link port and key folders.
        ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
        QCoreApplication app(argc, argv);
        markSide = 'F';
        SDLinkTrace::setHook(recordMark);
        ZVClientController::registerProtocols();
        return runFront(QByteArray(argv[2]).toInt());
    }
    QTemporaryDir home;
    for (const char *name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        qputenv(name, home.path().toLocal8Bit());
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        qputenv("ZEROVAN_LINK_PORT", QByteArray::number(probe.serverPort()));
    }
    qputenv("QT_LOGGING_RULES", "*.info=false;*.debug=false;*.warning=false");
    ZVCoreLibrary::setRole(ZVProcessRole::Agent);
    QCoreApplication app(argc, argv);
    ZVCoreLibrary::initialize();
    ZSController *agent = ZSController::shared();
    if (!agent->start()) {
        std::fprintf(stderr, "the link server cannot listen\n");
        return 1;
    }
    waitUntil([] { return false; }, 50); // the stored lists' first pass

    QElapsedTimer timer;
    timer.start();
    int people = 0;
    for (int c = 0; c < kConnections; ++c) {
        const ZVConnectionMaker::Result made = ZVConnectionMaker::sharedInstance()->newConnectionWithHostnamePort(
            QStringLiteral("irc%1.bench.invalid").arg(c), 6667);
        if (!made) {
            std::fprintf(stderr, "no connection: %s\n", qPrintable(made.error));
            return 1;
        }
        for (int h = 0; h < kChannelsPerConnection; ++h) {
            TQChannel *chat = TQChannel::channelWithName(QStringLiteral("#bench%1").arg(h), QString(), made.connection);
            made.connection->addChannel(chat);
            for (int p = 0; p < kPeoplePerChannel; ++p, ++people)
                chat->addPersonWithName(QStringLiteral("user%1_%2").arg(h).arg(p));
        }
    }
    std::printf("model: %d connections, %d channels, %d people built in %lld ms\n", kConnections,
                kConnections * kChannelsPerConnection, people, timer.elapsed());

    bool exchangeOnly = false;
    bool traceRounds = false;
    int exchangeRounds = 3;
    for (int i = 1; i < argc; ++i) {
        if (QByteArrayView(argv[i]) == "exchange")
            exchangeOnly = true;
        else if (QByteArrayView(argv[i]) == "trace")
            traceRounds = true;
        else if (QByteArray(argv[i]).toInt() > 0)
            exchangeRounds = QByteArray(argv[i]).toInt();
    }

    // 1. Build, encode and decode, each the median of a few rounds.
    ZVClientController::registerProtocols();
    const SDMethod *signature = SDMethodRegistry::find(QByteArrayView(ZVClientController::ClientProtocol),
                                                       QByteArrayView("handshakeFromAgent:"));
    std::vector<double> build, encode, decode;
    qsizetype frameSize = 0;
    for (int round = 0; round < (exchangeOnly ? 0 : 5); ++round) {
        timer.restart();
        QVariantMap dictionary;
        for (const auto &entry : ZVClientController::snapshot())
            dictionary.insert(entry.first, entry.second);
        build.push_back(timer.nsecsElapsed() / 1e6);

        timer.restart();
        const QByteArray frame = SDFrame::write(*signature, "h1", {dictionary});
        encode.push_back(timer.nsecsElapsed() / 1e6);
        frameSize = frame.size();

        timer.restart();
        const auto call = SDFrame::read(frame.mid(8), [signature](QByteArrayView) { return signature; });
        decode.push_back(timer.nsecsElapsed() / 1e6);
        if (!call || call->arguments.value(0).toMap().size() != 10) {
            std::fprintf(stderr, "the snapshot did not decode\n");
            return 1;
        }
    }
    if (!exchangeOnly) {
        std::printf("snapshot build  %8.1f ms\n", median(build));
        std::printf("frame encode    %8.1f ms (%.1f MB)\n", median(encode), frameSize / 1e6);
        std::printf("frame decode    %8.1f ms\n", median(decode));
    }

    // 2. The exchange over the authenticated link, with the front end in its
    // own process; this one runs the agent's event loop meanwhile.
    std::vector<double> exchange, arrival;
    SDLinkTrace::setHook(recordMark);
    QProcess frontProcess;
    frontProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    frontProcess.start(QCoreApplication::applicationFilePath(), {QStringLiteral("front"), QString::number(exchangeRounds)});
    waitUntil([&] { return frontProcess.state() == QProcess::NotRunning; }, 120000);
    if (frontProcess.state() != QProcess::NotRunning) {
        frontProcess.kill();
        frontProcess.waitForFinished();
    }
    SDLinkTrace::setHook(nullptr);
    for (const QByteArray &line : frontProcess.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() == 3 && fields[0] == "R") {
            exchange.push_back(fields[1].toDouble());
            arrival.push_back(fields[2].toDouble());
        } else if (fields.size() == 4 && fields[0] == "M") {
            marks.push_back({fields[1].toLongLong(), 'F', fields[2], fields[3].toLongLong()});
        }
    }
    if (frontProcess.exitCode() != 0 || int(exchange.size()) != exchangeRounds) {
        std::fprintf(stderr, "the front end failed\n");
        return 1;
    }
    std::printf("registerClient -> agentDidFinishSendingData %8.1f ms (target < 200 ms)\n", median(exchange));
    std::printf("  of which registerClient -> handshakeFromAgent: reached %8.1f ms\n", median(arrival));
    printTimeline(marks, traceRounds);
    return 0;
}

#include "agent_handshake.moc"
