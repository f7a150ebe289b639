// A LIST of 50,000 channels from a scripted server on 127.0.0.1, received
// by the agent's connection (real socket thread, parser and numeric
// handling) and handed to a stand-in front end in batches. Prints the
// entries per second from the LIST command to the end of the list, the
// number of hand-overs and their rate, and the shortest gap between two.
#include "bench/BenchSupport.h"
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
#include <QEventLoop>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cstdio>

namespace {

// Measures how fast a connection takes in a long channel list, with client and server in one
// process. main registers the connection first, starts the clock just before sending LIST, then
// waits for the entries and the end of the listing state. The server answers from the main
// thread's event loop, so its sending is part of the measured time. The exit code tells whether
// the list arrived, not whether the targets were met.
constexpr int kEntries = 50000;

// The front end: counts what reaches it.
class BenchAgent : public ZVAgentProtocol
{
public:
    QElapsedTimer clock;
    QList<qint64> handOverNs;
    qint64 entries = 0;
    void callCounterpart(QObject *, const QByteArray &selector, const QVariantList &arguments) override
    {
        if (selector != "didUpdateList:")
            return;
        handOverNs.append(clock.nsecsElapsed());
        // Without arguments value(0) gives an invalid variant and so an empty list: nothing is
        // added, though the time is still recorded.
        entries += arguments.value(0).toList().size();
    }
};

// Answers the registration with a welcome and LIST with the whole list.
class ScriptedServer : public QTcpServer
{
public:
    // Built once in the constructor, so formatting 50,000 lines stays out of the measured time.
    QByteArray listReply;
    ScriptedServer()
    {
        listReply += ":bench.test 321 bench Channel :Users  Name\r\n";
        for (int i = 0; i < kEntries; ++i) {
            // Both %1 take i: entry 1234 becomes #channel1234 with count 234 and topic number
            // 1234. Each \x02 ends at the next character that is no hex digit, here T and the
            // space.
            listReply += QStringLiteral(":bench.test 322 bench #channel%1 %2 :\x02Topic\x02 number %1 of the bench list\r\n")
                             .arg(i)
                             .arg(i % 500)
                             .toUtf8();
        }
        listReply += ":bench.test 323 bench :End of LIST\r\n";
        QObject::connect(this, &QTcpServer::newConnection, [this] {
            QTcpSocket *peer = nextPendingConnection();
            QObject::connect(peer, &QTcpSocket::readyRead, [this, peer] {
                // One readyRead can bring several lines or half of one; an unfinished line stays
                // buffered for the next signal.
                while (peer->canReadLine()) {
                    const QByteArray line = peer->readLine().trimmed();
                    if (line.startsWith("USER"))
                        peer->write(":bench.test 001 bench :Welcome\r\n");
                    else if (line == "LIST")
                        peer->write(listReply);
                    else if (line.startsWith("PING"))
                        peer->write(":bench.test PONG bench.test :" + line.mid(line.indexOf(':') + 1) + "\r\n");
                }
            });
        });
    }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ZVCoreLibrary::setRole(ZVProcessRole::Agent);
    ZVThreadPoolServer::sharedInstance()->start();
    BenchAgent agent;
    ZVCoreBridge::setAgent(&agent);

    ScriptedServer server;
    if (!server.listen(QHostAddress::LocalHost)) {
        std::fprintf(stderr, "list_50k: cannot listen\n");
        return 1;
    }
    auto *ircServer = new ZVAbstractServer();
    ircServer->setAddress(QStringLiteral("127.0.0.1"));
    ircServer->setPort(server.serverPort());
    auto *connection = new TQConnection();
    connection->setServer(ircServer);
    connection->setNickname(QStringLiteral("bench"));
    connection->connect();
    if (!waitFor([&] { return connection->status() == ZVStatusConnected; }, 10000)) {
        std::fprintf(stderr, "list_50k: not registered\n");
        return 1;
    }

    agent.clock.start();
    connection->writeString(QStringLiteral("LIST"));
    // The count can be reached before reply 323 is handled, so the end of the listing state is
    // awaited too. After 60 s the figures are printed for what arrived.
    const bool ended = waitFor([&] { return agent.entries >= kEntries && !connection->listing(); }, 60000);
    const double seconds = agent.clock.nsecsElapsed() / 1e9;
    if (!ended)
        std::fprintf(stderr, "list_50k: only %lld entries arrived\n", (long long)agent.entries);

    // Stays -1 with fewer than two hand-overs. Stamps at 0.2, 0.7 and 1.4 s give gaps of 0.5 and
    // 0.7, so 0.5 is kept.
    double shortestGap = -1;
    for (qsizetype i = 1; i < agent.handOverNs.size(); ++i) {
        const double gap = (agent.handOverNs[i] - agent.handOverNs[i - 1]) / 1e9;
        if (shortestGap < 0 || gap < shortestGap)
            shortestGap = gap;
    }
    std::printf("list_50k: %lld entries in %.3f s = %.0f entries/s (target >= 100,000)\n", (long long)agent.entries,
                seconds, agent.entries / seconds);
    std::printf("list_50k: %lld hand-overs, %.2f per second (target <= 2), shortest gap %.3f s\n",
                (long long)agent.handOverNs.size(), agent.handOverNs.size() / seconds, shortestGap);

    // The connection goes first, while the agent is still set; the agent is a local, so the bridge
    // drops it before main returns.
    connection->shutdown();
    delete connection;
    ZVCoreBridge::setAgent(nullptr);
    return ended ? 0 : 1;
}
