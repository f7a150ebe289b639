// ctest-labels: untrusted
// Typed commands over a real socket to a scripted server: every line they
// put on the wire is well formed (no empty middle parameter, none beginning
// with ":"), or the command is refused with the writers' text shown where it
// was typed, and a command that needs a channel says so in the console.
#include "FakeAgent.h"
#include "tests/support/ScriptedIrcServer.h"

#include "agent/engine/chats/AGConsole.h"
#include "agent/engine/chats/TQChannel.h"
#include "agent/engine/connection/TQConnection.h"
#include "agent/engine/lines/TQAgentLine.h"
#include "agent/engine/lines/TQMatcher.h"
#include "agent/engine/lines/ZVCTCPController.h"
#include "agent/engine/threads/ZVDelayedCalls.h"
#include "agent/engine/threads/ZVThreadPoolServer.h"
#include "core/model/directory/ZVAbstractNetwork.h"
#include "core/model/directory/ZVAbstractServer.h"
#include "core/utilities/session/ZVCoreLibrary.h"

#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

namespace typed_commands_wellformed_test {

namespace {

// Runs typed commands through the real matcher and a real connection to a scripted IRC server,
// then compares what arrives there with what the chat shows. SetUp logs in and joins "#c", giving
// two places to type: the console and the channel. A test hands a line to typeIn, which returns
// what the server received for it, and reads the shown text with texts. Both sides depend on the
// event loop and on queued displays, so results are waited for and displays are flushed before
// content is read.
class TypedCommandsOnScriptedServer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ZVCoreLibrary::setRole(ZVProcessRole::Agent);
        ZVThreadPoolServer::sharedInstance()->start();
        TQChannel::registerChatClasses();
        ZVCTCPController::shared()->loadPreferences(ZVCTCPController::shared()->defaults());
        // Lets the fake agent build its lines with the real line class, so refusals end up in the
        // chat content that the test reads.
        agent.lineFactory = [](const QString &kind, const QVariantList &data, ZVAbstractConnection *c) {
            return static_cast<QObject *>(TQAgentLine::processLineOfKind(kind, data, c));
        };
        agent.setFloodSettings(ZVFloodSettings{false, 512, 10});
        agent.connectionList = {connection};
        // Ignored lines need no step in the script but are still recorded, which the MODE and
        // NAMES cases rely on. The word boundary keeps WHO from also covering WHOIS.
        server.ignore(QStringLiteral("^(NICK|CAP|MODE|PING|PONG|WHO|USERHOST|NAMES|ISON)\\b"));
        // The reply to USER completes the login. CHANTYPES makes "#c" a channel name, and PREFIX
        // ties the modes o and v to "@" and "+", the "@" that OMSG puts before the channel.
        server.expectMatch(QStringLiteral("^USER "))
            .send({QStringLiteral(":irc.local 001 me :Welcome"),
                   QStringLiteral(":irc.local 005 me CHANTYPES=# PREFIX=(ov)@+ :are supported"),
                   QStringLiteral(":irc.local 376 me :End of MOTD")});
        // The port is read only after listening has succeeded, and the address and port must be
        // set before the connection is opened.
        ASSERT_TRUE(server.listen());
        ircServer->setAddress(ScriptedIrcServer::host());
        ircServer->setPort(server.port());
        connection->setServer(ircServer);
        console = AGConsole::consoleWithConnection(connection);
        connection->setConsole(console);
        connection->setNickname(QStringLiteral("me"));
        connection->setUsername(QStringLiteral("me"));
        connection->setRealname(QStringLiteral("Scripted"));
        connection->connect();
        ASSERT_TRUE(QTest::qWaitFor([&] { return connection->status() == ZVStatusConnected; }, 10000))
            << server.report().toStdString();
        // The server announces the join without being asked. The nickname matches the connection's
        // own, so the channel object appears; bob is the person the later commands name.
        server.sendNow(QStringLiteral(":me!me@local JOIN :#c"));
        server.sendNow(QStringLiteral(":bob!b@h JOIN :#c"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return connection->channelWithName(QStringLiteral("#c")) != nullptr; }, 5000));
        channel = connection->channelWithName(QStringLiteral("#c"));
        // The status is set directly, so the test doesn't depend on the rest of the join exchange.
        channel->setStatus(ZVStatusJoined);
    }
    void TearDown() override
    {
        // Queued displays run first, while the connection and its chats still exist.
        TQAgentLine::runPendingDisplays();
        delete connection;
        // The guarded pointer turns null if the server object was already deleted along with the
        // connection.
        if (ircServer)
            ircServer->invalidate();
    }

    // Types `line` in `chat`, then a raw marker; gives the lines the server
    // received in between.
    QStringList typeIn(ZVAbstractChannel *chat, const QString &line)
    {
        // The matcher is given only the line and the connection, so the selected chat is what
        // tells it where the line was typed.
        agent.selected = chat;
        const qsizetype before = server.receivedLines().size();
        TQMatcher::shared()->processOutgoingLine(line, connection);
        // The marker travels the same socket after the typed line, so once it arrives, whatever
        // the line wrote before it has arrived too. The number must be new for each call: the
        // search covers all lines received so far, and an old marker would end the wait at once.
        const QString marker = QStringLiteral("SYNC %1").arg(++m_sync);
        TQMatcher::shared()->processOutgoingLine(QStringLiteral("RAW ") + marker, connection);
        EXPECT_TRUE(QTest::qWaitFor([&] { return server.receivedLines().contains(marker); }, 5000))
            << server.report().toStdString();
        QStringList sent = server.receivedLines().mid(before);
        sent.removeAll(marker);
        // Drops traffic the connection may send by itself, which could fall between the typed line
        // and the marker. WHOIS doesn't match and stays in the result.
        static const QRegularExpression noise(QStringLiteral("^(PING|PONG|WHO|USERHOST|ISON)\\b"));
        sent.removeIf([](const QString &l) { return noise.match(l).hasMatch(); });
        // Brings the chat content up to date before the caller reads it.
        TQAgentLine::runPendingDisplays();
        return sent;
    }

    // The ampersand is restored last. Done first, "&amp;lt;" would turn into "&lt;" and then
    // wrongly into "<"; in this order it ends as "&lt;", the text that was meant.
    static QStringList texts(const ZVAbstractChannel *chat)
    {
        QStringList out;
        // The shown text is escaped for the page.
        for (const QVariant &line : chat->content())
            out.append(line.toMap()
                           .value(QStringLiteral("msgDescription"))
                           .toString()
                           .replace(QStringLiteral("&#39;"), QStringLiteral("'"))
                           .replace(QStringLiteral("&quot;"), QStringLiteral("\""))
                           .replace(QStringLiteral("&lt;"), QStringLiteral("<"))
                           .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
                           .replace(QStringLiteral("&amp;"), QStringLiteral("&")));
        return out;
    }

    // A line whose middle parameters are all non-empty and none begins with
    // ":" but the last one.
    static bool wellFormed(const QString &line)
    {
        // The first " :" opens the last parameter, which may hold anything. "NOTICE bob ::-)" is
        // therefore judged by "NOTICE bob" alone.
        const qsizetype trailing = line.indexOf(QStringLiteral(" :"));
        const QString head = trailing < 0 ? line : line.left(trailing);
        if (head.startsWith(QLatin1Char(':')) || head.isEmpty())
            return false;
        // Splitting keeps empty parts, so two spaces in a row, as in "KICK #c  bob", give an empty
        // parameter and the line fails.
        const QStringList parts = head.split(QLatin1Char(' '));
        for (const QString &part : parts)
            if (part.isEmpty() || part.startsWith(QLatin1Char(':')))
                return false;
        return true;
    }

    AgentRole role;
    FakeAgent agent;
    // Declared after the agent it points to, so it is destroyed before the agent is.
    FakeAgentScope scope{&agent};
    ScriptedIrcServer server;
    QPointer<ZVAbstractServer> ircServer = new ZVAbstractServer();
    // A plain pointer owned by the fixture, deleted in TearDown.
    TQConnection *connection = new TQConnection();
    AGConsole *console = nullptr;
    ZVAbstractChannel *channel = nullptr;
    int m_sync = 0;
};

// The cases share one connection and run in order, so the chats keep the text of earlier cases.
// Each case must therefore look only at what was added since it began.
TEST_F(TypedCommandsOnScriptedServer, EveryTypedCommandSendsWellFormedLinesOrIsRefused)
{
    struct Case
    {
        bool inConsole;
        QString typed;
        QStringList sent;  // exactly these lines, or
        QString refusal;   // nothing sent and this text shown where typed
    };
    const QString needsChannel = QStringLiteral("can only be used in a channel.");
    // The same word can give different lines in the two places: "MODE +i" in the console applies
    // to the own nickname, "MODE me +i", while "MODE +l 5" in the channel gets "#c" put in. In
    // "NOTICE bob :-)" the smiley is message text; the writer adds its own colon, giving "::-)",
    // so the typed one survives.
    const QList<Case> cases = {
        // Malformed arguments in a middle position: the writers' refusals.
        {true, "MSG :#c hi", {}, "[IRCObject sendMessage: 'hi' to: ':#c'] Unusable receiver"},
        {false, "MSG :#c hi", {}, "[IRCObject sendMessage: 'hi' to: ':#c'] Unusable receiver"},
        {true, "WHOIS :bob", {}, "[IRCObject whois: ':bob' onServer: ':bob'] Unusable person"},
        {true, "NOTICE :bob hi", {}, "[IRCObject sendNotice: 'hi' to: ':bob'] Unusable receiver"},
        {false, "CTCP :bob VERSION", {}, "Unusable receiver"},
        {false, "KICK :bob why", {}, "[IRCObject kick:':bob' offOf:'#c' for:'why'] Unusable person"},
        {false, "KICK :bob", {}, "Unusable person"},
        {false, "OP :bob", {}, "Unusable parameter"},
        {false, "BAN :bob", {}, "Unusable parameter"},
        {false, "MODE #c +b :x", {}, "Unusable parameter"},
        {false, "MODE :#c +i", {}, "Unusable object"},
        {false, "NAMES :#c", {}, "[IRCObject requestNamesOnChannel: :#c] Unusable channel"},
        {true, "WHO :x", {}, "[IRCObject listWho: ':x' onlyOperators: 0] Unusable mask"},
        {true, "KILL :bob bye", {}, "[IRCObject kill: ':bob' withComment: 'bye'] Unusable person"},
        {true, "KEYX :bob", {}, "Unusable receiver"},
        // Commands that need a channel, typed in the console.
        {true, "KICK bob why", {}, "KICK " + needsChannel},
        {true, "KICK bob", {}, "KICK " + needsChannel},
        {true, "OP bob", {}, "OP " + needsChannel},
        {true, "DEVOICE bob", {}, "DEVOICE " + needsChannel},
        {true, "BAN bob", {}, "BAN " + needsChannel},
        {true, "OMSG hi", {}, "OMSG " + needsChannel},
        {true, "ONOTICE hi", {}, "ONOTICE " + needsChannel},
        {true, "TOPIC new", {}, "TOPIC " + needsChannel},
        // Well-formed commands still go out as before.
        {true, "MSG #c hi", {"PRIVMSG #c :hi"}, {}},
        {true, "WHOIS bob", {"WHOIS bob bob"}, {}},
        {true, "MODE +i", {"MODE me +i"}, {}},
        {false, "KICK bob why", {"KICK #c bob :why"}, {}},
        {false, "KICK bob", {"KICK #c bob"}, {}},
        {false, "OP bob", {"MODE #c +o bob"}, {}},
        {false, "MODE +l 5", {"MODE #c +l 5"}, {}},
        {false, "NOTICE bob :-)", {"NOTICE bob ::-)"}, {}},
        {false, "NAMES #c", {"NAMES #c"}, {}},
        {false, "OMSG hi", {"PRIVMSG @#c :hi"}, {}},
        {false, "TOPIC new", {"TOPIC #c :new"}, {}},
    };
    for (const Case &c : cases) {
        ZVAbstractChannel *chat = c.inConsole ? console : channel;
        // Several cases share a refusal such as "Unusable person", so without this mark an older
        // one could satisfy the check.
        const qsizetype shownBefore = texts(chat).size();
        const QStringList sent = typeIn(chat, c.typed);
        const std::string where = (c.inConsole ? "console: " : "#c: ") + c.typed.toStdString();
        for (const QString &line : sent)
            EXPECT_TRUE(wellFormed(line)) << where << " sent " << line.toStdString();
        // An empty refusal marks a case that must be sent; its lines have to match exactly, in
        // number and order.
        if (c.refusal.isEmpty()) {
            EXPECT_EQ(sent, c.sent) << where;
            continue;
        }
        EXPECT_TRUE(sent.isEmpty()) << where << " sent " << sent.join(" | ").toStdString();
        // The refusal may be shown later than the marker's arrival, so displays are flushed again
        // on each try until it turns up or three seconds pass.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                TQAgentLine::runPendingDisplays();
                // The filter looks for a part of the text, so a case may give just the end of a
                // refusal.
                return !texts(chat).mid(shownBefore).filter(c.refusal).isEmpty();
            },
            3000))
            << where << " shows: " << texts(chat).mid(shownBefore).join(" | ").toStdString();
        // Said once: the refusals of one typed line are shown together.
        EXPECT_EQ(texts(chat).mid(shownBefore).filter(c.refusal).size(), 1)
            << where << " shows: " << texts(chat).mid(shownBefore).join(" | ").toStdString();
    }
}

} // namespace

} // namespace typed_commands_wellformed_test
