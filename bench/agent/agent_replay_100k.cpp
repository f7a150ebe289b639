// A busy channel replayed over a real socket into the agent's connection:
// a local server (its own thread, plain blocking sockets, so that writing
// never competes with the agent's main thread) welcomes the connection, then
// plays four phases, each closed by "PING :phase-n" and timed from its first
// byte to the PONG that answers it:
//   1. our JOIN of #big and a NAMES list of 10,000 prefixed nicknames;
//   2. 100,000 PRIVMSGs to #big from that pool;
//   3. 5,000 QUITs (a netsplit);
//   4. 5,000 JOINs of new nicknames (the rejoin after it).
// Lines go through the agent's real line factory and pipeline; logs are off
// and no front end is attached. Prints each phase, the netsplit (3 + 4) and
// the peak resident memory.
#include "bench/AgentBenchChats.h"
#include "bench/BenchSupport.h"
#include "bench/ReplayPeer.h"
#include "agent/engine/chats/AGConsole.h"
#include "agent/engine/lines/TQAgentLine.h"
#include "agent/engine/chats/TQChannel.h"
#include "agent/engine/connection/TQConnection.h"
#include "agent/engine/threads/ZVThreadPoolServer.h"
#include "core/model/directory/ZVAbstractNetwork.h"
#include "core/model/directory/ZVAbstractServer.h"
#include "core/model/mirroring/ZVAgentProtocol.h"
#include "core/model/mirroring/ZVCoreBridge.h"
#include "core/utilities/session/ZVCoreLibrary.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kNames = 10000;
constexpr int kMessages = 100000;
constexpr int kSplit = 5000;

// The agent's controller, reduced to the line pipeline: no logs, no front end.
class ReplayAgent : public ZVAgentProtocol
{
public:
    QObject *processLineOfKind(const QString &kind, const QVariantList &data, ZVAbstractConnection *connection) override
    {
        return TQAgentLine::processLineOfKind(kind, data, connection);
    }
};

std::string nicknameOf(int i) { return "user" + std::to_string(i); }

struct Phase
{
    const char *name;
    std::string payload;
    double seconds = 0;
    size_t lines = 0;
};

std::vector<Phase> makePhases()
{
    static const char *prefixes[] = {"", "", "", "", "+", "@", "@+", "%"};
    QRandomGenerator random(100);
    std::vector<Phase> phases;

    Phase names;
    names.name = "JOIN + 10k NAMES";
    names.payload = ":me!me@local JOIN :#big\r\n";
    std::string reply;
    for (int i = 0; i < kNames; ++i) {
        reply += prefixes[random.bounded(8)] + nicknameOf(i) + " ";
        if (reply.size() > 400 || i == kNames - 1) {
            names.payload += ":irc.local 353 me = #big :" + reply + "\r\n";
            reply.clear();
            ++names.lines;
        }
    }
    names.payload += ":irc.local 366 me #big :End of /NAMES list.\r\n";
    names.lines += 2;
    phases.push_back(std::move(names));

    Phase messages;
    messages.name = "100k PRIVMSG";
    messages.payload.reserve(size_t(kMessages) * 80);
    for (int i = 0; i < kMessages; ++i) {
        const std::string nick = nicknameOf(int(random.bounded(kNames)));
        messages.payload += ":" + nick + "!" + nick + "@host.example PRIVMSG #big :message number " + std::to_string(i)
                            + " with some ordinary chatter in it\r\n";
    }
    messages.lines = kMessages;
    phases.push_back(std::move(messages));

    Phase quits;
    quits.name = "5k QUIT";
    for (int i = 0; i < kSplit; ++i) {
        const std::string nick = nicknameOf(i * 2);
        quits.payload += ":" + nick + "!" + nick + "@host.example QUIT :irc.hub.example irc.leaf.example\r\n";
    }
    quits.lines = kSplit;
    phases.push_back(std::move(quits));

    Phase joins;
    joins.name = "5k JOIN";
    for (int i = 0; i < kSplit; ++i) {
        const std::string nick = "back" + std::to_string(i);
        joins.payload += ":" + nick + "!" + nick + "@host.example JOIN :#big\r\n";
    }
    joins.lines = kSplit;
    phases.push_back(std::move(joins));

    for (size_t n = 0; n < phases.size(); ++n)
        phases[n].payload += "PING :phase-" + std::to_string(n + 1) + "\r\n";
    return phases;
}

// The server side: accepts one client, welcomes it after NICK and USER, then
// plays the phases. Runs on its own thread.
class ReplayServer : public ReplayPeer
{
public:
    explicit ReplayServer(std::vector<Phase> &phases) : m_phases(phases) {}


    void run()
    {
        m_client = ::accept(m_listener, nullptr, nullptr);
        if (m_client < 0) {
            m_failed = true;
            m_done = true;
            return;
        }
        bool nick = false, user = false;
        while (!(nick && user)) {
            const std::string line = readLine();
            if (line.empty() && m_closed)
                return fail();
            nick = nick || line.rfind("NICK ", 0) == 0;
            user = user || line.rfind("USER ", 0) == 0;
        }
        send(":irc.local 001 me :Welcome\r\n"
             ":irc.local 002 me :Your host is irc.local\r\n"
             ":irc.local 003 me :This server was created today\r\n"
             ":irc.local 004 me irc.local replay-1 iow biklmnopstv\r\n"
             ":irc.local 005 me PREFIX=(qaohv)~&@%+ CHANMODES=beI,k,l,imnpst NETWORK=Replay :are supported\r\n"
             ":irc.local 376 me :End of MOTD\r\n");
        // Let the agent settle after the welcome before the clock starts.
        m_ready = true;
        while (!m_go)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        for (size_t n = 0; n < m_phases.size(); ++n) {
            const std::string pong = "phase-" + std::to_string(n + 1);
            const auto start = std::chrono::steady_clock::now();
            send(m_phases[n].payload);
            for (;;) {
                const std::string line = readLine();
                if (m_closed)
                    return fail();
                if (line.rfind("PONG", 0) == 0 && line.find(pong) != std::string::npos)
                    break;
            }
            m_phases[n].seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        m_done = true;
    }

    std::atomic<bool> m_ready{false};
    std::atomic<bool> m_go{false};
    std::atomic<bool> m_done{false};
    std::atomic<bool> m_failed{false};

    // Wakes the server thread wherever it waits (accept or recv).
    void shutDown()
    {
        ::shutdown(m_listener, SHUT_RDWR);
        if (m_client >= 0)
            ::shutdown(m_client, SHUT_RDWR);
    }

private:
    void fail()
    {
        m_failed = true;
        m_done = true;
    }

    std::vector<Phase> &m_phases;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ZVCoreLibrary::setRole(ZVProcessRole::Agent);
    ReplayAgent agent;
    ZVCoreBridge::setAgent(&agent);
    TQChannel::registerChatClasses();
    ZVThreadPoolServer::sharedInstance()->start();

    std::vector<Phase> phases = makePhases();
    ReplayServer server(phases);
    if (!server.listen()) {
        std::fprintf(stderr, "replay_100k: cannot listen on 127.0.0.1\n");
        return 1;
    }
    std::thread serverThread([&server] { server.run(); });

    TQConnection *connection = connectBenchConnection(server.port(), QStringLiteral("Replay"));
    // Kept apart: the connection is deleted before the server is let go.
    ZVAbstractServer *ircServer = connection->server();

    int status = 0;
    if (!waitFor([&] { return server.m_ready.load() && connection->status() == ZVStatusConnected; }, 15000)) {
        std::fprintf(stderr, "replay_100k: the connection did not register\n");
        status = 1;
    } else {
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 200)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        server.m_go = true;
        if (!waitFor([&] { return server.m_done.load(); }, 600000) || server.m_failed) {
            std::fprintf(stderr, "replay_100k: the replay did not finish\n");
            status = 1;
        }
    }
    if (status == 0) {
        ZVAbstractChannel *big = connection->channelWithName(QStringLiteral("#big"));
        for (const Phase &phase : phases)
            std::printf("replay_100k: %-18s %8zu lines %9.3f s  %10.0f lines/s\n", phase.name, phase.lines,
                        phase.seconds, double(phase.lines) / std::max(phase.seconds, 1e-9));
        std::printf("replay_100k: PRIVMSGs %.3f s (target <= 5 s), netsplit (QUIT + JOIN) %.3f s (target <= 2 s)\n",
                    phases[1].seconds, phases[2].seconds + phases[3].seconds);
        std::printf("replay_100k: #big %s with %lld members, %lld live lines\n", big ? "joined" : "missing",
                    big ? (long long)big->users().size() : 0LL, big ? (long long)big->content().size() : 0LL);
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("replay_100k: peak RSS %.1f MB\n", double(usage.ru_maxrss) / 1024.0);

    server.shutDown();
    connection->disconnectWithReason(0);
    serverThread.join();
    delete connection;
    ircServer->invalidate();
    ZVThreadPoolServer::sharedInstance()->stop();
    return status;
}
