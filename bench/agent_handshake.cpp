// The front end's handshake with a loaded agent: 50 connections, 2,000
// channels and 50,000 people. Measures building the snapshot, encoding it as
// the handshakeFromAgent: frame and decoding that frame, then the whole
// exchange over the real authenticated link on loopback, from registerClient
// to agentDidFinishSendingData. Agent and front end share one thread and one
// event loop here, so the loopback figure includes both programs' work; it is
// also split at the moment the snapshot reaches the front end's method.
// Arguments: "exchange" skips the separate build/encode/decode rounds (for
// profiling the exchange alone); a number sets the exchange rounds.

#include "agent/engine/TQChannel.h"
#include "agent/engine/ZVConnectionMaker.h"
#include "agent/services/ZSController.h"
#include "agent/services/ZVClientController.h"
#include "core/link/SDConnection.h"
#include "core/link/SDFrame.h"
#include "core/model/ZVAbstractConnection.h"
#include "core/utilities/ZVCoreLibrary.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kConnections = 50;
constexpr int kChannelsPerConnection = 40; // 2,000 channels
constexpr int kPeoplePerChannel = 25;      // 50,000 people

// Stands in for the front end as the link's local object. Its methods run inside the event loop
// while main waits, and main learns what happened only by reading these fields afterwards.
class BenchFront : public QObject
{
    Q_OBJECT
public:
    // Counts the top-level entries and drops the rest. A value that is not a map converts to an
    // empty one, so keys becomes 0 and main's check against 10 fails the round.
    QVariant handshakeFromAgent(const QVariant &snapshot)
    {
        keys = int(snapshot.toMap().size());
        // The time is taken from main's running timer, so it shares its zero point with the total
        // for the exchange. With no clock set, arrived stays 0.
        if (clock)
            arrived = clock->nsecsElapsed() / 1e6;
        return qint64(1);
    }
    void agentDidFinishSendingData() { finished = true; }
    int keys = 0;
    bool finished = false;
    // Borrowed from main, whose timer outlives each BenchFront. Restarting that timer in the
    // middle of a round would spoil both figures.
    const QElapsedTimer *clock = nullptr;
    double arrived = 0; // ms after registerClient when the snapshot reached the front end
};

// Ties the names used on the link to the member functions. The colon belongs to the name of the
// method that takes an argument, and the strings must match the agent's exactly.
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

// The condition is tested before the time, so one that already holds returns true without turning
// the loop. Event handlers run inside processEvents and are what change the condition. A condition
// that is always false makes this a plain way to run the loop for about ms milliseconds.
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

// Sorts its own copy, so the caller's vector keeps its order. The list must not be empty. For an
// even count it takes the upper middle value: with 4 entries the index is 2, the third smallest.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    for (const char *name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        qputenv(name, home.path().toLocal8Bit());
    {
        // Port 0 lets the system pick a free port. The block ends the probe's life and so releases
        // the port before the agent starts listening; the variable has to be set by then.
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
            // Person names depend on channel and position only: channel 3 starts with user3_0 in
            // all 50 connections. Within one connection the 1,000 names are all different, so
            // nobody there sits in two channels.
            TQChannel *chat = TQChannel::channelWithName(QStringLiteral("#bench%1").arg(h), QString(), made.connection);
            made.connection->addChannel(chat);
            for (int p = 0; p < kPeoplePerChannel; ++p, ++people)
                chat->addPersonWithName(QStringLiteral("user%1_%2").arg(h).arg(p));
        }
    }
    std::printf("model: %d connections, %d channels, %d people built in %lld ms\n", kConnections,
                kConnections * kChannelsPerConnection, people, timer.elapsed());

    bool exchangeOnly = false;
    int exchangeRounds = 3;
    // The arguments may come in either order, and the last positive number wins. Zero, negative or
    // unreadable numbers leave the 3 rounds in place, so the medians of the exchange have at least
    // one value.
    for (int i = 1; i < argc; ++i) {
        if (QByteArrayView(argv[i]) == "exchange")
            exchangeOnly = true;
        else if (QByteArray(argv[i]).toInt() > 0)
            exchangeRounds = QByteArray(argv[i]).toInt();
    }

    // 1. Build, encode and decode, each the median of a few rounds.
    ZVClientController::registerProtocols();
    // The lookup comes after registerProtocols, and the signature found here serves both the
    // writing and the reading of the frame below.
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
        // The reader gets the frame without its first 8 bytes. Cutting them off copies the
        // remainder, and that copy counts towards the decode time. The callback gives the same
        // signature whatever name it is asked for.
        const auto call = SDFrame::read(frame.mid(8), [signature](QByteArrayView) { return signature; });
        decode.push_back(timer.nsecsElapsed() / 1e6);
        // Ten is the number of top-level entries in the snapshot. The exchange below checks the
        // same number, so a change to the snapshot's entries has to be followed in both places.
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

    // 2. The exchange over the authenticated link.
    std::vector<double> exchange, arrival;
    for (int round = 0; round < exchangeRounds; ++round) {
        // The delegate and the front are declared before the link that points to them, so they are
        // destroyed after it at the end of the round.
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
        // Connecting and authenticating are over by now and stay out of the figure. The clock is
        // handed over before the call, so that the snapshot cannot arrive without one.
        timer.restart();
        front.clock = &timer;
        link.proxyForRemoteObject()->call("registerClient");
        if (!waitUntil([&] { return front.finished; }, 60000) || front.keys != 10) {
            std::fprintf(stderr, "the handshake did not finish\n");
            return 1;
        }
        exchange.push_back(timer.nsecsElapsed() / 1e6);
        arrival.push_back(front.arrived);
        if (RBStreamSocket *socket = link.socket())
            socket->disconnect();
        // Events still queued after the disconnect get 50 ms to run while link, front and delegate
        // exist, and they do not fall into the next round's time.
        waitUntil([] { return false; }, 50);
    }
    std::printf("registerClient -> agentDidFinishSendingData %8.1f ms (target < 200 ms)\n", median(exchange));
    std::printf("  of which registerClient -> handshakeFromAgent: reached %8.1f ms\n", median(arrival));
    return 0;
}

#include "agent_handshake.moc"
