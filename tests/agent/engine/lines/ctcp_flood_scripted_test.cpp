// ctest-labels: untrusted
// A flood of CTCP requests over a real socket from a scripted server: the
// answers keep to their rate (4 per 10 s per connection), and so do the
// sounds and alerts the requests to our own nickname ask for, with every
// request still shown.
#include "FakeAgent.h"
#include "tests/support/ScriptedIrcServer.h"

#include "agent/engine/chats/AGConsole.h"
#include "agent/engine/chats/TQChannel.h"
#include "agent/engine/connection/TQConnection.h"
#include "agent/engine/lines/TQAgentLine.h"
#include "agent/engine/lines/TQIncomingMessageLines.h"
#include "agent/engine/lines/ZVCTCPController.h"
#include "agent/engine/threads/ZVThreadPoolServer.h"
#include "core/model/directory/ZVAbstractNetwork.h"
#include "core/model/directory/ZVAbstractServer.h"
#include "core/utilities/session/ZVCoreLibrary.h"

#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

namespace ctcp_flood_scripted_test {

// A scripted server floods one connection with 60 private CTCP requests, each from a different
// nickname, so the limit has to hold for the connection as a whole and not per sender. A trailing
// PING marks the end of the flood; only then are answers, sounds, notifications and shown lines
// counted.
TEST(CTCPFlood, AnswersSoundsAndAlertsKeepToTheRate)
{
    ZVCoreLibrary::setRole(ZVProcessRole::Agent);
    AgentRole role;
    FakeAgent agent;
    FakeAgentScope scope{&agent};
    ZVThreadPoolServer::sharedInstance()->start();
    TQChannel::registerChatClasses();
    ZVCTCPController::shared()->loadPreferences(ZVCTCPController::shared()->defaults());
    agent.lineFactory = [](const QString &kind, const QVariantList &data, ZVAbstractConnection *c) {
        return static_cast<QObject *>(TQAgentLine::processLineOfKind(kind, data, c));
    };
    agent.setFloodSettings(ZVFloodSettings{false, 512, 10});
    // A clock that stands still: the whole flood falls in one window.
    TQCTCPReplyLimiter::shared().setClock([] { return 1000.0; });
    // Notifications have a limiter instance of their own, so its clock has to be stopped as well;
    // otherwise a slow run could spill into a second window and let more through.
    TQCTCPReplyLimiter::sharedForNotifications().setClock([] { return 1000.0; });

    ScriptedIrcServer server;
    // These commands may come at any moment and are no part of the script. They are still
    // recorded: the wait for the PONG further down finds it in receivedLines().
    server.ignore(QStringLiteral("^(NICK|CAP|MODE|PING|PONG|WHO|USERHOST|NAMES|ISON)\\b"));
    server.expectMatch(QStringLiteral("^USER "))
        .send({QStringLiteral(":irc.local 001 me :Welcome"), QStringLiteral(":irc.local 376 me :End of MOTD")});
    ASSERT_TRUE(server.listen());
    QPointer<ZVAbstractServer> ircServer = new ZVAbstractServer();
    ircServer->setAddress(ScriptedIrcServer::host());
    ircServer->setPort(server.port());
    auto *connection = new TQConnection();
    connection->setServer(ircServer);
    AGConsole *console = AGConsole::consoleWithConnection(connection);
    connection->setConsole(console);
    connection->setNickname(QStringLiteral("me"));
    connection->setUsername(QStringLiteral("me"));
    connection->setRealname(QStringLiteral("Scripted"));
    connection->connect();
    ASSERT_TRUE(QTest::qWaitFor([&] { return connection->status() == ZVStatusConnected; }, 10000))
        << server.report().toStdString();

    constexpr int kRequests = 60;
    // Every third request, i = 0, 3, ... 57, is a PING with its number as argument, which makes 20
    // PINGs and 40 VERSIONs.
    for (int i = 0; i < kRequests; ++i)
        server.sendNow(QStringLiteral(":peer%1!p@h PRIVMSG me :\x01%2\x01")
                           .arg(i)
                           .arg(i % 3 == 0 ? QStringLiteral("PING %1").arg(i) : QStringLiteral("VERSION")));
    // Sent last on the same connection, so its PONG shows that the agent has read past all sixty
    // requests.
    server.sendNow(QStringLiteral("PING :flood-end"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The PONG counts with or without the colon before its argument; both forms mean the
            // same in IRC.
            const QStringList lines = server.receivedLines();
            return lines.contains(QStringLiteral("PONG :flood-end")) || lines.contains(QStringLiteral("PONG flood-end"));
        },
        10000));
    TQAgentLine::runPendingDisplays();
    // A CTCP answer is a NOTICE whose text starts with \x01, so other traffic does not enter the
    // count.
    const QStringList answers = server.receivedLines().filter(QRegularExpression(QStringLiteral("^NOTICE peer\\d+ :\x01")));
    // An exact match, since answering too few requests is as wrong as answering too many.
    EXPECT_EQ(answers.size(), TQCTCPReplyLimiter::Limit) << answers.join('\n').toStdString();
    EXPECT_LE(agent.sounds.size(), TQCTCPReplyLimiter::Limit);
    EXPECT_LE(agent.notifications.size(), TQCTCPReplyLimiter::Limit);
    // The two upper bounds above would also hold if nothing had been signalled at all; this rules
    // that out.
    EXPECT_GT(agent.sounds.size() + agent.notifications.size(), 0);
    // Every request is still shown.
    auto shown = [&] {
        // Displays are queued, so each poll runs them before it counts. A line adds at most 1,
        // even if it holds both words.
        TQAgentLine::runPendingDisplays();
        int n = 0;
        for (const QVariant &line : console->content())
            n += line.toMap().value(QStringLiteral("msgDescription")).toString().contains(QLatin1String("VERSION"))
                 || line.toMap().value(QStringLiteral("msgDescription")).toString().contains(QLatin1String("PING"));
        return n;
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown() >= kRequests; }, 5000)) << shown();

    // Both limiters outlive this test. Drop their record of the connection before it is deleted,
    // then take the stopped clocks out again.
    TQCTCPReplyLimiter::shared().forget(connection);
    TQCTCPReplyLimiter::sharedForNotifications().forget(connection);
    TQCTCPReplyLimiter::shared().setClock({});
    TQCTCPReplyLimiter::sharedForNotifications().setClock({});
    delete connection;
    ircServer->invalidate();
}

} // namespace ctcp_flood_scripted_test
