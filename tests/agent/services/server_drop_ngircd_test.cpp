// A server that drops the agent: ngircd closes a client it cannot write to
// fast enough ("Write buffer space exhausted") while many members flood a
// channel the agent is in. The agent tells of the drop in the connection's
// console and reconnects as after any drop it did not cause.

#include "AttachedAgent.h"
#include "LinkTestClient.h"

#include "tests/support/NgircdFixture.h"
#include "tests/support/RawIrcClient.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTest>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include <signal.h>

namespace server_drop_ngircd_test {

namespace {

// A member that floods a channel: registers and joins without waiting, then
// keeps a few lines in flight, reading and dropping whatever comes back. Each
// one binds its own loopback address, as ngircd may limit clients per address.
class Flooder
{
public:
    Flooder(int index, quint16 port, const QString &channel)
    {
        const QString address = QStringLiteral("127.0.%1.%2").arg(1 + index / 200).arg(2 + index % 200);
        m_socket.bind(QHostAddress(address));
        QObject::connect(&m_socket, &QTcpSocket::readyRead, [this] { onRead(); });
        QObject::connect(&m_socket, &QTcpSocket::bytesWritten, [this] { topUp(); });
        m_socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        const QByteArray nick = "fl" + QByteArray::number(index);
        m_socket.write("NICK " + nick + "\r\nUSER fl 0 * :Flooder\r\nJOIN " + channel.toUtf8() + "\r\n");
        m_line = "PRIVMSG " + channel.toUtf8() + " :" + QByteArray(400, 'x') + "\r\n";
    }
    bool joined() const { return m_joined; }
    void start()
    {
        m_flooding = true;
        topUp();
    }

private:
    void onRead()
    {
        const QByteArray data = m_socket.readAll();
        if (!m_joined) {
            m_seen += data;
            m_joined = m_seen.contains(" 366 ");
            if (m_joined)
                m_seen.clear();
        }
    }
    void topUp()
    {
        while (m_flooding && m_socket.state() == QAbstractSocket::ConnectedState && m_socket.bytesToWrite() < 4096)
            m_socket.write(m_line);
    }

    QTcpSocket m_socket;
    QByteArray m_line;
    QByteArray m_seen;
    bool m_joined = false;
    bool m_flooding = false;
};

bool agentDropped(const NgircdFixture &server, const QString &nick)
{
    return QString::fromLocal8Bit(server.log())
        .contains(QRegularExpression(QStringLiteral("User \"%1!\\S+\" unregistered \\(connection \\d+\\): Write buffer space exhausted")
                                         .arg(QRegularExpression::escape(nick))));
}

} // namespace

// The agent stops reading (its process stopped) while a hundred members
// flood its channel: ngircd gives up on it. Once it runs again it reads what
// was left, finds the connection closed, says so in the console and joins
// again. The watcher sits the flood out (ngircd would drop a slow reader of
// it too) and comes back to see the agent join.
TEST(ServerDrop, AnAgentDroppedForItsFullWriteBufferSaysSoAndReconnects)
{
    AttachedAgentScene scene(QStringLiteral("watcher"));
    ASSERT_NO_FATAL_FAILURE(startAttachedAgent(scene, QStringLiteral("#flood")));
    NgircdFixture &server = scene.server;
    RawIrcClient &watcher = scene.raw;
    AgentProgram &agent = scene.agent;
    LinkTestClient &front = scene.front;
    front.send("handleURL:", {QStringLiteral("irc://127.0.0.1:%1/%23flood").arg(server.port())});
    const auto joined =
        watcher.waitForLine(QRegularExpression(QStringLiteral("^:(?!watcher!)\\S+ JOIN :?#flood$")), 15000);
    ASSERT_TRUE(joined.has_value()) << watcher.recentLines().toStdString() << qPrintable(agent.output());
    const QString nick = joined->nick();
    const QRegularExpression agentJoin(
        QStringLiteral("^:%1!\\S+ JOIN :?#flood$").arg(QRegularExpression::escape(nick)));

    std::vector<std::unique_ptr<Flooder>> flooders;
    for (int i = 0; i < 100; ++i)
        flooders.push_back(std::make_unique<Flooder>(i, server.port(), QStringLiteral("#flood")));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return std::all_of(flooders.begin(), flooders.end(), [](const auto &flooder) { return flooder->joined(); });
        },
        60000));

    ASSERT_TRUE(watcher.sendLine(QStringLiteral("PART #flood")));
    ASSERT_TRUE(watcher.waitForLine(QRegularExpression(QStringLiteral("^:watcher!\\S+ PART #flood")), 10000));

    const pid_t pid = pid_t(agent.process().processId());
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    const auto resume = qScopeGuard([pid] { ::kill(pid, SIGCONT); });
    for (const auto &flooder : flooders)
        flooder->start();
    const bool dropped = QTest::qWaitFor([&] { return agentDropped(server, nick); }, 120000);
    flooders.clear();
    ASSERT_TRUE(dropped) << server.log().right(2000).toStdString();
    ASSERT_TRUE(watcher.join(QStringLiteral("#flood")));
    ::kill(pid, SIGCONT);

    const auto shown = [&](const QString &text) { return mirroredLineStrings(front.link).contains(text); };
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown(QStringLiteral("Disconnected")); }, 60000))
        << qPrintable(agent.output());
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown(QStringLiteral("Reconnecting...")); }, 30000))
        << qPrintable(agent.output());
    EXPECT_TRUE(watcher.waitForLine(agentJoin, 30000)) << watcher.recentLines().toStdString() << qPrintable(agent.output());
    EXPECT_EQ(agent.terminate(), 0) << qPrintable(agent.output());
}

} // namespace server_drop_ngircd_test
