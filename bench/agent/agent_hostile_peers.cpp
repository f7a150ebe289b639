// What a hostile server or peer costs the agent, over a real socket into its
// connection: a local server (its own thread, blocking sockets) welcomes the
// connection, joins it to #c, then plays phases, each closed by
// "PING :phase-n" and timed from its first byte to the PONG that answers it:
//   1. 20,000 PRIVMSGs to #c (the yardstick);
//   2. 20,000 CTCP VERSION requests to #c;
//   3. 20,000 CTCP VERSION requests to our own nickname;
//   4. 5,000 DCC SEND offers from 5,000 nicknames, auto-receive on, each
//      naming a listening socket of the benchmark;
//   5. a NAMES list of 100,000 members of #big;
//   then, for channels of 10,000, 50,000 and 100,000 members, a NAMES list
//   and a netsplit: a QUIT of every tenth member (the time per member who
//   quits should not grow with the channel).
// Lines go through the agent's real line factory, pipeline and DCC service,
// every CTCP switch on; no logs, no front end. Prints each phase, the CTCP
// phases against the plain one (target <= 3x), the answers, sounds and alerts,
// the transfers the offers left and started, the descriptors open, the RSS
// growth of phases 4 (target < 50 MB) and 5 (target < 150 MB), how long
// quitting takes as the agent does on SIGTERM, and how long closing the
// connection and freeing its chats takes.
// --no-splits leaves the netsplit phases out; --only-splits plays only them
// (for perf).
#include "bench/AgentBenchChats.h"
#include "bench/BenchSupport.h"
#include "bench/ReplayPeer.h"
#include "agent/engine/chats/AGConsole.h"
#include "agent/engine/lines/TQAgentLine.h"
#include "agent/engine/chats/TQChannel.h"
#include "agent/engine/connection/TQConnection.h"
#include "agent/engine/threads/ZVThreadPoolServer.h"
#include "agent/services/dcc/DCCSupport.h"
#include "agent/services/dcc/DCCSupportPreferencesController.h"
#include "agent/services/dcc/ZVTransfer.h"
#include "core/model/directory/ZVAbstractNetwork.h"
#include "core/model/directory/ZVAbstractServer.h"
#include "core/model/mirroring/ZVAgentProtocol.h"
#include "core/model/mirroring/ZVCoreBridge.h"
#include "core/utilities/storage/RBUserDefaults.h"
#include "core/utilities/session/ZVCoreLibrary.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

// Lines in each of the first three phases. The three loads have equal counts, so main can compare
// their times directly.
constexpr int kLines = 20000;
constexpr int kOffers = 5000;
// --members=N plays a larger channel (the quit time with 300,000).
int kMembers = 100000;
// Must stay in ascending order: main takes the first split as the smallest channel and the last as
// the largest when it prints the ratio.
const int kSplitSizes[] = {10000, 50000, 100000};
bool gSplits = true;
bool gOnlySplits = false;

// Stands in for the agent behind the core bridge. It passes line creation and DCC requests to the
// real services, and merely counts sounds and alerts. Main turns those running counts into figures
// per phase by subtraction.
class HostileAgent : public ZVAgentProtocol
{
public:
    QObject *processLineOfKind(const QString &kind, const QVariantList &data, ZVAbstractConnection *connection) override
    {
        return TQAgentLine::processLineOfKind(kind, data, connection);
    }
    QList<ZVAbstractConnection *> connections() const override { return connectionList; }
    void dccRequestReceived(const QString &, const QString &argument, const QString &, const QString &from,
                            ZVAbstractConnection *connection) override
    {
        DCCSupport::shared()->requestReceived(argument, from, connection);
    }
    void playSoundForType(int, ZVAbstractConnection *) override { ++sounds; }
    void notify(const QString &, const QString &, ZVAbstractChannel *) override { ++alerts; }
    bool desktopAlerts() const override { return true; }
    bool isTerminating() const override { return terminating; }
    QList<ZVAbstractConnection *> connectionList;
    // Read through isTerminating(). Main sets it before quitWithMessage(), so the quit is handled
    // as part of a shutdown.
    bool terminating = false;
    int sounds = 0;
    int alerts = 0;
};

// The second field of statm is the resident size in pages, so 25,600 pages of 4,096 bytes give 100
// MB. An unreadable or short file gives 0.
double rssMB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

int openDescriptors() { return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size()); }

// Shared by two threads without a lock. The server thread reads the payload and writes seconds,
// and main writes the other measurements. The handshake through m_go and m_done keeps their
// accesses apart.
struct Phase
{
    std::string name;
    std::string payload;
    int quits = 0; // members who quit in the phase
    double mainCpu = 0; // seconds of the agent's main thread
    double seconds = 0;
    double rssBefore = 0;
    double rssAfter = 0;
    int sounds = 0; // played and posted during the phase
    int alerts = 0;
};

// Builds every payload before the clock runs, so string building is in no phase's time. The offers
// carry dccPort, so the peers' socket must already be listening.
std::vector<Phase> makePhases(quint16 dccPort)
{
    auto sender = [](const std::string &nick) { return ":" + nick + "!" + nick + "@host.example "; };
    Phase plain{"20k PRIVMSG #c", {}};
    Phase channel{"20k VERSION #c", {}};
    Phase own{"20k VERSION me", {}};
    for (int i = 0; i < kLines; ++i) {
        // The 500 nicknames take turns, so each sends 40 of the 20,000 lines. The welcome puts
        // peer0 alone of them into #c, so the other 499 speak without being members.
        const std::string from = sender("peer" + std::to_string(i % 500));
        plain.payload += from + "PRIVMSG #c :message number " + std::to_string(i) + "\r\n";
        channel.payload += from + "PRIVMSG #c :\x01VERSION\x01\r\n";
        own.payload += from + "PRIVMSG me :\x01VERSION\x01\r\n";
    }
    Phase offers{"5k DCC offers", {}};
    for (int i = 0; i < kOffers; ++i)
        offers.payload += sender("offer" + std::to_string(i)) + "PRIVMSG me :\x01" "DCC SEND file" + std::to_string(i)
                          + ".bin 2130706433 " + std::to_string(dccPort) + " 1000\x01\r\n";
    Phase names{"NAMES of #big", ":me!me@local JOIN :#big\r\n"};
    std::string reply;
    for (int i = 0; i < kMembers; ++i) {
        reply += (i % 10 == 0 ? "@" : "") + ("member" + std::to_string(i)) + " ";
        // Cuts the list into replies of a little over 400 characters, which with the numeric's
        // head stay below IRC's 512-byte line limit. The test for the last member sends the
        // remainder, which would otherwise be lost.
        if (reply.size() > 400 || i == kMembers - 1) {
            names.payload += ":irc.local 353 me = #big :" + reply + "\r\n";
            reply.clear();
        }
    }
    names.payload += ":irc.local 366 me #big :End of /NAMES list.\r\n";
    std::vector<Phase> phases;
    // The order is relied on: main's summary reads the plain messages at index 0, the two VERSION
    // phases at 1 and 2, the offers at 3 and #big at 4. With --only-splits those indices mean
    // something else, so main skips that part of the summary.
    if (!gOnlySplits)
        for (Phase *p : {&plain, &channel, &own, &offers, &names})
            phases.push_back(std::move(*p));
    // The PART of the previous split channel, sent at the head of the next NAMES phase. Leaving a
    // channel is thus never charged to a split, and the split channels are not held together.
    std::string parting;
    for (const int size : kSplitSizes) {
        if (!gSplits)
            break;
        // A size of 10,000 gives the channel #s10k and members s10k-0 to s10k-9999. The size in
        // the prefix keeps the nicknames of different channels distinct.
        const std::string chat = "#s" + std::to_string(size / 1000) + "k";
        const std::string prefix = "s" + std::to_string(size / 1000) + "k-";
        Phase join{"NAMES of " + chat, parting + ":me!me@local JOIN :" + chat + "\r\n"};
        std::string reply;
        for (int i = 0; i < size; ++i) {
            reply += (i % 10 == 0 ? "@" : "") + (prefix + std::to_string(i)) + " ";
            if (reply.size() > 400 || i == size - 1) {
                join.payload += ":irc.local 353 me = " + chat + " :" + reply + "\r\n";
                reply.clear();
            }
        }
        join.payload += ":irc.local 366 me " + chat + " :End of /NAMES list.\r\n";
        Phase split{"split of " + chat, {}};
        // Starting at 5 picks members 5, 15, 25 and so on, while operators sit at multiples of 10,
        // so no operator quits. A channel of 10,000 loses 1,000 members.
        for (int i = 5; i < size; i += 10) {
            split.payload += sender(prefix + std::to_string(i)) + "QUIT :hub.example leaf.example\r\n";
            // Also marks the phase as a split: main leaves phases with zero quits out of the time
            // per member.
            ++split.quits;
        }
        phases.push_back(std::move(join));
        phases.push_back(std::move(split));
        parting = ":me!me@local PART " + chat + "\r\n";
    }
    // The last split channel has no NAMES phase after it to carry its PART, so it gets a phase of
    // its own. With --no-splits nothing was joined and the text is empty.
    if (!parting.empty())
        phases.push_back(Phase{"part", parting});
    // Numbered from 1 once the list is final, so the numbers agree with those run() waits for
    // whichever switches were given.
    for (size_t n = 0; n < phases.size(); ++n)
        phases[n].payload += "PING :phase-" + std::to_string(n + 1) + "\r\n";
    return phases;
}

// Plays the phases on its own thread in step with main: main raises m_go to release a phase, and
// the server raises m_done once the matching PONG has come back.
class HostileServer : public ReplayPeer
{
public:
    explicit HostileServer(std::vector<Phase> &phases) : m_phases(phases) {}

    void run()
    {
        m_client = ::accept(m_listener, nullptr, nullptr);
        if (m_client < 0)
            return fail();
        bool nick = false, user = false;
        // NICK and USER may come in either order, and other lines are passed over. An empty line
        // counts as the end only when the peer has also closed.
        while (!(nick && user)) {
            const std::string line = readLine();
            if (line.empty() && m_closed)
                return fail();
            nick = nick || line.rfind("NICK ", 0) == 0;
            user = user || line.rfind("USER ", 0) == 0;
        }
        // The 005 line declares @ and + as member prefixes, which the NAMES replies use. Joining
        // #c here gives the first two phases a channel to write to.
        send(":irc.local 001 me :Welcome\r\n"
             ":irc.local 005 me PREFIX=(ov)@+ CHANMODES=beI,k,l,imnpst NETWORK=Hostile :are supported\r\n"
             ":irc.local 376 me :End of MOTD\r\n"
             ":me!me@local JOIN :#c\r\n"
             ":irc.local 353 me = #c :me @peer0\r\n"
             ":irc.local 366 me #c :End of /NAMES list.\r\n");
        m_ready = true;
        for (size_t n = 0; n < m_phases.size(); ++n) {
            // Holds the phase back until main has taken its starting readings. The polling happens
            // before the clock starts, so its delay is not in the time.
            while (m_go.load() <= int(n))
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            const std::string pong = "phase-" + std::to_string(n + 1);
            const auto start = std::chrono::steady_clock::now();
            send(m_phases[n].payload);
            for (;;) {
                const std::string line = readLine();
                // A connection that ends before the PONG fails the whole run, since the phase has
                // no valid end time.
                if (m_closed)
                    return fail();
                if (line.rfind("NOTICE ", 0) == 0 && line.find("\x01VERSION ") != std::string::npos)
                    ++answers;
                // A substring test is enough: phase-1 also occurs in phase-10, but that PING is
                // not sent until the earlier phases have been answered.
                if (line.rfind("PONG", 0) == 0 && line.find(pong) != std::string::npos)
                    break;
            }
            // Must be stored before m_done. Main reads seconds after it has seen the atomic
            // change, which is what makes this plain double visible to it.
            m_phases[n].seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            m_done = int(n) + 1;
        }
    }

    // Called from main while run() may be blocked in accept or a read. Shutting the sockets down
    // wakes those calls, so the thread can leave them before main joins it.
    void shutDown()
    {
        ::shutdown(m_listener, SHUT_RDWR);
        if (m_client >= 0)
            ::shutdown(m_client, SHUT_RDWR);
    }

    std::atomic<bool> m_ready{false}, m_failed{false};
    // m_go is the number of phases released and m_done the number finished, so phase n runs once
    // m_go exceeds n and is over once m_done does.
    std::atomic<int> m_go{0}, m_done{0}, answers{0};

private:
    // Sets m_failed first, because main wakes on m_done and then looks at m_failed. The value 1000
    // is above any phase number here, so main's wait ends whichever phase it is in.
    void fail()
    {
        m_failed = true;
        m_done = 1000;
    }
    // Main owns the vector. It must not be resized while the thread runs and must outlive it.
    std::vector<Phase> &m_phases;
};

// The peers the offers name: a listening socket whose backlog takes the
// connections auto-receive starts (nothing is ever sent on them).
class OfferPeers : public ReplayPeer
{
public:
    ~OfferPeers()
    {
        if (m_listener >= 0)
            ::close(m_listener);
    }
};

} // namespace

int main(int argc, char **argv)
{
    // The offset 10 is the length of "--members=". Text that is not a number becomes 0 and is
    // raised to 1. The count changes #big alone, as the split channels have fixed sizes.
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]).rfind("--members=", 0) == 0)
            kMembers = std::max(1, std::atoi(argv[i] + 10));
        else if (std::string(argv[i]) == "--no-splits")
            gSplits = false;
        else if (std::string(argv[i]) == "--only-splits")
            gOnlySplits = true;
    // Declared before the other locals so that it is destroyed after them: the temporary folder,
    // with the downloads in it, goes last.
    QTemporaryDir home;
    usePrivateFolders(home);
    QCoreApplication app(argc, argv);
    ZVCoreLibrary::setRole(ZVProcessRole::Agent);
    RBUserDefaults::standardUserDefaults()->setValue(DCCSupportPreferencesController::CompletePathKey,
                                                     home.filePath(QStringLiteral("downloads")));
    QDir().mkpath(home.filePath(QStringLiteral("downloads")));
    DCCSupportPreferencesController::shared()->setDccEnabled(true);
    DCCSupportPreferencesController::shared()->setAutoReceive(true);
    // Registered with the bridge before the connection is made, and kept on main's stack so that
    // it outlives the connection.
    HostileAgent agent;
    ZVCoreBridge::setAgent(&agent);
    TQChannel::registerChatClasses();
    ZVThreadPoolServer::sharedInstance()->start();

    OfferPeers peers;
    if (!peers.listen()) {
        std::fprintf(stderr, "hostile_peers: cannot listen on 127.0.0.1\n");
        return 1;
    }
    std::vector<Phase> phases = makePhases(peers.port());
    HostileServer server(phases);
    if (!server.listen()) {
        std::fprintf(stderr, "hostile_peers: cannot listen on 127.0.0.1\n");
        return 1;
    }
    // Started once the phases are complete and the socket listens, because run() accepts the
    // connection that the next step opens.
    std::thread serverThread([&server] { server.run(); });

    TQConnection *connection = connectBenchConnection(server.port(), QStringLiteral("Hostile"));
    // Kept apart: the connection is deleted before the server is let go.
    ZVAbstractServer *ircServer = connection->server();
    agent.connectionList = {connection};

    int status = 0;
    // Both sides are needed: m_ready says the welcome has been sent, the status says the agent has
    // acted on the registration.
    if (!waitFor([&] { return server.m_ready.load() && connection->status() == ZVStatusConnected; }, 15000)) {
        std::fprintf(stderr, "hostile_peers: the connection did not register\n");
        status = 1;
    } else {
        // The connection can count as connected before the JOIN and NAMES of #c are handled. These
        // 300 ms let that work finish, so that it is not charged to the first phase.
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 300)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        for (size_t n = 0; n < phases.size() && status == 0; ++n) {
            // Clears displays left by earlier lines before the starting readings, so that their
            // memory and time do not fall into this phase.
            TQAgentLine::runPendingDisplays();
            phases[n].rssBefore = rssMB();
            const double cpuBefore = cpuSeconds();
            const int sounds = agent.sounds, alerts = agent.alerts;
            // Releases the server, so all the starting readings have to be taken above this line.
            server.m_go = int(n) + 1;
            if (!waitFor([&] { return server.m_done.load() > int(n); }, 600000) || server.m_failed) {
                std::fprintf(stderr, "hostile_peers: phase %zu did not finish\n", n + 1);
                status = 1;
            }
            // Displays still waiting belong to the phase, so they run before the closing readings
            // of memory and processor time.
            TQAgentLine::runPendingDisplays();
            phases[n].rssAfter = rssMB();
            phases[n].mainCpu = cpuSeconds() - cpuBefore;
            phases[n].sounds = agent.sounds - sounds;
            phases[n].alerts = agent.alerts - alerts;
        }
    }
    if (status == 0) {
        for (const Phase &phase : phases)
            std::printf("hostile_peers: %-16s %8.3f s  RSS %7.1f -> %7.1f MB (%+.1f)\n", phase.name.c_str(), phase.seconds,
                        phase.rssBefore, phase.rssAfter, phase.rssAfter - phase.rssBefore);
    }
    if (status == 0 && !gOnlySplits) {
        // The floor keeps the ratios below from dividing by zero.
        const double plain = std::max(phases[0].seconds, 1e-9);
        std::printf("hostile_peers: CTCP VERSION in #c %.2fx, to me %.2fx the plain messages (target <= 3x)\n",
                    phases[1].seconds / plain, phases[2].seconds / plain);
        std::printf("hostile_peers: %d CTCP answers sent, %d sounds and %d alerts for %d requests "
                    "(the plain messages: %d sounds)\n",
                    server.answers.load(), phases[1].sounds + phases[2].sounds, phases[1].alerts + phases[2].alerts,
                    2 * kLines, phases[0].sounds);
        int waiting = 0, started = 0, downloads = 0;
        for (ZVAbstractTransfer *t : connection->transfers()) {
            auto *d = dynamic_cast<ZVIRCDownloadFileTransfer *>(t);
            if (!d)
                continue;
            ++downloads;
            // A destination is taken as the sign of a started download and is tested before the
            // status, so no transfer counts twice. Those that are neither started nor waiting
            // appear in the total alone.
            if (!d->destination().isEmpty())
                ++started;
            else if (d->status() == ZVTransfer::Waiting)
                ++waiting;
        }
        std::printf("hostile_peers: %d offers answered in %.3f s (target <= 10 s), RSS %+.1f MB (target < 50 MB): "
                    "%d transfers kept, %d waiting, %d started; %d descriptors open\n",
                    kOffers, phases[3].seconds, phases[3].rssAfter - phases[3].rssBefore, downloads, waiting, started,
                    openDescriptors());
    }
    if (status == 0) {
        double first = 0, last = 0;
        for (const Phase &phase : phases) {
            if (phase.quits == 0)
                continue;
            // Processor time of main's thread in microseconds: 0.05 s for 5,000 quits would be 10
            // us per member.
            const double perMember = phase.mainCpu * 1e6 / phase.quits;
            std::printf("hostile_peers: %-16s %d quits, main thread %.2f us per member (wall %.2f us)\n",
                        phase.name.c_str(), phase.quits, perMember, phase.seconds * 1e6 / phase.quits);
            first = first > 0 ? first : perMember;
            last = perMember;
            // Must match the name makePhases() builds from the size 50,000, otherwise this figure
            // is silently not printed.
            if (phase.name == "split of #s50k")
                std::printf("hostile_peers: the split of %d of #s50k's 50,000 members held the main thread %.1f ms "
                            "(target < 100 ms)\n",
                            phase.quits, phase.mainCpu * 1e3);
        }
        // Stays 0 when no split was played, which skips the ratio and its division.
        if (first > 0)
            std::printf("hostile_peers: per quitting member, the largest channel against the smallest: %.2fx "
                        "(target <= 1.5x)\n",
                        last / first);
    }
    if (status == 0 && !gOnlySplits) {
        ZVAbstractChannel *big = connection->channelWithName(QStringLiteral("#big"));
        std::printf("hostile_peers: #big has %lld members, RSS %+.1f MB (target < 150 MB with 100,000)\n",
                    big ? (long long)big->users().size() : 0LL, phases[4].rssAfter - phases[4].rssBefore);
    }
    // What the agent does on SIGTERM for its connections: each quits while
    // the agent is terminating (the QUIT goes out, the chats end).
    QElapsedTimer quitting;
    // The shutdown is measured even when a phase failed, so from here on nothing depends on the
    // phase results.
    quitting.start();
    agent.terminating = true;
    connection->quitWithMessage(QStringLiteral("bye"));
    TQAgentLine::runPendingDisplays();
    QCoreApplication::processEvents();
    std::printf("hostile_peers: quitting with #big (%d members) as on SIGTERM took %.3f s (target < 2 s with the "
                "agent's 0.75 s for the QUIT to leave)\n",
                kMembers, quitting.nsecsElapsed() / 1e9);
    // Comes before the connection is torn down and the thread is joined: a server still waiting
    // for a line would otherwise not be told to stop.
    server.shutDown();
    quitting.restart();
    connection->disconnectWithReason(0);
    delete connection;
    TQAgentLine::runPendingDisplays();
    std::printf("hostile_peers: closing the connection and freeing its chats took %.3f s (target < 2 s)\n",
                quitting.nsecsElapsed() / 1e9);
    // The thread uses server and phases, which are locals of main, so it has to end before they
    // are destroyed. Destroying a thread that was not joined would also terminate the program.
    serverThread.join();
    ircServer->invalidate();
    ZVThreadPoolServer::sharedInstance()->stop();
    return status;
}
