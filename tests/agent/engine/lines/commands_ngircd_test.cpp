// ctest-labels: threads
// Typed commands against a real ngircd (one server for the program), seen by
// raw clients in the same channels: messages, actions and notices arrive, a
// CTCP PING comes back with its round trip, 'OP *' sends one MODE line per
// group, BAN and BANKICK (the kick on the manual clock), a keyed JOIN, and a
// topic set and asked.
#include "FakeAgent.h"
#include "tests/support/NgircdFixture.h"
#include "tests/support/SharedNgircdTest.h"
#include "tests/support/RawIrcClient.h"

#include "agent/engine/lines/TQAgentLine.h"
#include "agent/engine/chats/TQChannel.h"
#include "agent/engine/connection/TQConnection.h"
#include "agent/engine/lines/TQMatcher.h"
#include "agent/engine/lines/TQOutgoingMessageLines.h"
#include "agent/engine/threads/ZVDelayedCalls.h"
#include "agent/engine/threads/ZVThreadPoolServer.h"
#include "core/model/chats/ZVAbstractChannel.h"
#include "core/model/directory/ZVAbstractIdentity.h"
#include "core/model/chats/ZVAbstractPerson.h"
#include "core/model/directory/ZVAbstractNetwork.h"
#include "core/model/directory/ZVAbstractServer.h"
#include "core/utilities/session/ZVCoreLibrary.h"

#include <QPointer>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace commands_ngircd_test {

namespace {

// Used as the connection's console. With debug on, received server lines end up in echoes, so
// tests find the server's answers by searching this list.
class EchoChannel : public ZVAbstractChannel
{
public:
    QStringList echoes;
    void echo(const QString &text) override { echoes.append(text); }
};

// A typed line goes through TQMatcher to the connection and on to ngircd, and the tests judge it
// by what a raw client or the console then receives. The server outlives a single test, so each
// test uses channels and a nickname of its own.
class CommandsOnNgircd : public SharedNgircdTest<CommandsOnNgircd>
{
protected:
    void SetUp() override
    {
        ZVCoreLibrary::setRole(ZVProcessRole::Agent);
        TQChannel::registerChatClasses();
        ZVThreadPoolServer::sharedInstance()->start();
        // Delayed calls now run only when a test advances the clock, which lets the BANKICK test
        // stop just short of the kick. TearDown switches this off again because the setting is
        // shared by the whole process.
        ZVDelayedCalls::setManualClock(true);
        agent.setFloodSettings(ZVFloodSettings{false, 512, 10});
        agent.connectionList = {connection};
        // A line that the engine hands to the agent for sending comes back through the same
        // matcher as a typed one, on this connection.
        agent.outgoingHandler = [this](const QString &line, const QString &) {
            TQMatcher::shared()->processOutgoingLine(line, connection);
        };
        // Received events go through the line factory; CTCP replies are kept
        // as they would be shown.
        agent.lineFactory = [this](const QString &kind, const QVariantList &data, ZVAbstractConnection *c) -> QObject * {
            TQAgentLine *line = TQAgentLine::processLineOfKind(kind, data, c);
            // The factory may give no line, so the pointer is checked before its dictionary is
            // read. Other kinds pass through without being recorded.
            if (line && kind == QLatin1String("IncomingCTCPReply"))
                ctcpReplies.append(line->displayDictionary().value("msgDescription").toString());
            return line;
        };
        // Gives cmd1, cmd2 and so on. A fresh nickname cannot collide with one the shared server
        // may still hold from the previous test, and the patterns below use it to pick out this
        // test's lines.
        nick = QStringLiteral("cmd%1").arg(++s_count);
        ircServer->setAddress(NgircdFixture::host());
        ircServer->setPort(s_ngircd->port());
        connection->setServer(ircServer);
        connection->setConsole(console);
        connection->setNickname(nick);
        connection->setUsername(QStringLiteral("cmd"));
        connection->setRealname(QStringLiteral("Commands"));
        // joinAndSelect and the waits for numerics 475 and 332 depend on this: without the echo
        // they would run into their time limits.
        connection->setDebug(true); // received lines echo into the console
        connection->connect();
        ASSERT_TRUE(QTest::qWaitFor([&] { return connection->status() == ZVStatusConnected; }, 10000))
            << console->echoes.join('\n').toStdString();
    }

    // Runs while the agent and its scope still exist, because fixture members are destroyed after
    // TearDown. Events still queued are therefore processed here and not during the next test.
    void TearDown() override
    {
        delete connection;
        ircServer->invalidate();
        ZVDelayedCalls::setManualClock(false);
        QCoreApplication::processEvents();
    }

    TQAgentLine *type(const QString &line) { return TQMatcher::shared()->processOutgoingLine(line, connection); }

    // Joins through the typed command, selects the chat, waits for the echo.
    ZVAbstractChannel *joinAndSelect(const QString &channel, const QString &key = QString())
    {
        type(key.isEmpty() ? "JOIN " + channel : QStringLiteral("JOIN %1 %2").arg(channel, key));
        // For cmd1 and #talk this matches ":cmd1!~cmd@host JOIN :#talk", with or without the colon
        // before the channel. The channel is escaped because its name may hold characters that
        // mean something in a pattern.
        const QRegularExpression joined(QStringLiteral("^:%1!\\S+ JOIN :?%2$").arg(nick, QRegularExpression::escape(channel)));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !console->echoes.filter(joined).isEmpty(); }, 5000))
            << console->echoes.join('\n').toStdString();
        // Looked up only after the server's echo. The result can be null, so callers assert on it
        // before they use the chat.
        ZVAbstractChannel *chat = connection->channelWithName(channel);
        if (chat) {
            chat->setStatus(ZVStatusJoined);
            // Commands typed without a channel, such as "ME waves", "OP *" or "BAN victim1", act
            // on the selected chat, so this has to be set before they are typed.
            agent.selected = chat;
        }
        return chat;
    }

    // A raw client in the channel; its person known to the chat with its host.
    std::unique_ptr<RawIrcClient> member(const QString &name, ZVAbstractChannel *chat)
    {
        auto client = std::make_unique<RawIrcClient>(name);
        EXPECT_TRUE(client->connectAndRegister(s_ngircd->port()));
        EXPECT_TRUE(client->join(chat->name())) << client->recentLines().toStdString();
        // The host is known only once the client has seen its own JOIN: from ":obs!~obs@localhost
        // JOIN" the group captures "localhost". The ban tests need it to build and check their
        // masks.
        const QRegularExpression own(QStringLiteral("^:%1!\\S+@(\\S+) JOIN").arg(name));
        QString host;
        for (const QString &line : client->receivedLines())
            if (const auto m = own.match(line); m.hasMatch())
                host = m.captured(1);
        ZVAbstractPerson *person = knownMember(chat, name);
        // A host the engine has already learned is kept; only an empty one is filled in.
        if (person->identity()->hostname().isEmpty())
            person->identity()->setHostname(host);
        return client;
    }

    // The chat's member of that name: as the server's lines announced it, or
    // made here when they did not. The wait is long enough for a loaded
    // machine, since a member made here and then announced would be counted twice.
    static ZVAbstractPerson *knownMember(ZVAbstractChannel *chat, const QString &name)
    {
        (void)QTest::qWaitFor([&] { return chat->personWithName(name) != nullptr; }, 5000);
        if (ZVAbstractPerson *person = chat->personWithName(name))
            return person;
        // The cast is unchecked, so the chat has to be a TQChannel. SetUp registers the chat
        // classes before the connection makes any channel.
        return static_cast<TQChannel *>(chat)->addPersonWithName(name);
    }

    // The pattern is appended after our own prefix, so it begins at the command word and lines
    // from other users never match. The result is empty when nothing matches within five seconds.
    std::optional<RawIrcMessage> waitFrom(RawIrcClient &client, const QString &pattern)
    {
        return client.waitForLine(QRegularExpression(QStringLiteral("^:%1!\\S+ ").arg(nick) + pattern), 5000);
    }

    // Static because googletest builds a new fixture object for each test; an ordinary member
    // would start again at zero and repeat the nickname.
    static inline int s_count = 0;
    AgentRole role;
    FakeAgent agent;
    // Declared after agent and so destroyed before it: the scope never outlives the agent it
    // points to.
    FakeAgentScope scope{&agent};
    QString nick;
    QStringList ctcpReplies;
    QPointer<ZVAbstractServer> ircServer = new ZVAbstractServer();
    QPointer<EchoChannel> console = new EchoChannel();
    TQConnection *connection = new TQConnection();
};

// CTCP marks its messages with this character at both ends, so the patterns check the opening and
// the closing one.
const QString kCtcp = QString(QChar(0x01));

TEST_F(CommandsOnNgircd, MessagesActionsNoticesAndACtcpPingRoundTrip)
{
    ZVAbstractChannel *chat = joinAndSelect("#talk");
    ASSERT_NE(chat, nullptr);
    auto observer = member("obs", chat);

    type("MSG #talk hello there");
    ASSERT_TRUE(waitFrom(*observer, "PRIVMSG #talk :hello there$")) << observer->recentLines().toStdString();
    type("ME waves");
    ASSERT_TRUE(waitFrom(*observer, "PRIVMSG #talk :" + kCtcp + "ACTION waves" + kCtcp + "$"));
    type("NOTICE #talk a note");
    ASSERT_TRUE(waitFrom(*observer, "NOTICE #talk :a note$"));
    type("MSG obs in private");
    ASSERT_TRUE(waitFrom(*observer, "PRIVMSG obs :in private$"));

    // The observer answers the PING as a client would; the reply shows the time taken.
    type("CTCP obs PING");
    const auto ping = waitFrom(*observer, "PRIVMSG obs :" + kCtcp + "PING \\d+\\.\\d{6}" + kCtcp + "$");
    ASSERT_TRUE(ping);
    // The trailing text still has its CTCP marks and the number from the request. Sent back
    // unchanged in a NOTICE, it is a CTCP reply from which the elapsed time can be worked out.
    observer->sendLine(QStringLiteral("NOTICE %1 :%2").arg(nick, ping->trailing()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ctcpReplies.isEmpty(); }, 5000))
        << console->echoes.join('\n').toStdString();
    // The shown text holds a duration with two decimals, such as "PING 0.01s", and no longer the
    // six-decimal number that was sent.
    EXPECT_TRUE(QRegularExpression("^PING \\d+\\.\\d\\ds$").match(ctcpReplies.last()).hasMatch())
        << ctcpReplies.last().toStdString();
}

TEST_F(CommandsOnNgircd, OpStarAmongSixMembersArrivesAsTwoModeLines)
{
    ZVAbstractChannel *chat = joinAndSelect("#ops");
    ASSERT_NE(chat, nullptr);
    // Our own user counts as the sixth member, so it has to be in the list before the size is
    // checked.
    knownMember(chat, nick);
    std::vector<std::unique_ptr<RawIrcClient>> members;
    for (const char *name : {"m1", "m2", "m3", "m4", "m5"})
        members.push_back(member(QString::fromLatin1(name), chat));
    ASSERT_EQ(chat->users().size(), 6);
    const int perLine = TQOutgoingMode::modesPerLine(connection);
    // Division rounded up: with five modes a line, (6 + 4) / 5 gives 2 lines. Limits of 3 to 5
    // pass; with 2 or 6 the loop below would expect the wrong number of lines, so the test stops
    // here.
    ASSERT_EQ((6 + perLine - 1) / perLine, 2) << "the server's MODES is " << perLine;

    type("OP *");
    RawIrcClient &observer = *members.front();
    QStringList given;
    for (int line = 0; line < 2; ++line) {
        const auto mode = waitFrom(observer, "MODE #ops \\+o+ ");
        ASSERT_TRUE(mode) << observer.recentLines().toStdString();
        // The first two parameters are the channel and the mode letters; the nicknames follow.
        // They are collected over both lines, so it does not matter how the members are divided
        // between them.
        given += mode->params.mid(2);
    }
    for (const char *name : {"m1", "m2", "m3", "m4", "m5"})
        EXPECT_TRUE(given.contains(QString::fromLatin1(name))) << given.join(' ').toStdString();
}

TEST_F(CommandsOnNgircd, BanAndBankickWithTheKickHalfASecondLater)
{
    ZVAbstractChannel *chat = joinAndSelect("#bans");
    ASSERT_NE(chat, nullptr);
    auto observer = member("watcher", chat);
    auto first = member("victim1", chat);
    auto second = member("victim2", chat);
    // Read before any ban, so the mask expected for BANKICK comes from the member's own host.
    const QString secondHost = chat->personWithName("victim2")->identity()->hostname();
    ASSERT_FALSE(secondHost.isEmpty());

    type("BAN victim1");
    const auto firstBan = waitFrom(*observer, "MODE #bans \\+b \\*!\\*@\\S+$");
    ASSERT_TRUE(firstBan) << observer->recentLines().toStdString();
    // Both come from the same host: lift the ban so that the next one shows.
    type("MODE #bans -b " + firstBan->params.value(2));
    ASSERT_TRUE(waitFrom(*observer, "MODE #bans -b "));

    type("BANKICK victim2 go away");
    const auto ban = waitFrom(*observer, "MODE #bans \\+b \\*!\\*@" + QRegularExpression::escape(secondHost) + "$");
    ASSERT_TRUE(ban) << observer->recentLines().toStdString();
    // Nothing more until half a second has passed.
    ZVDelayedCalls::advanceManualClock(0.4);
    // Advancing the manual clock takes no real time, so this pause gives a kick sent too early the
    // chance to reach the observer.
    QTest::qWait(200);
    EXPECT_TRUE(observer->receivedLines().filter(" KICK ").isEmpty());
    // Brings the total to 0.4 + 0.1 = 0.5 seconds, when the kick is due.
    ZVDelayedCalls::advanceManualClock(0.1);
    ASSERT_TRUE(waitFrom(*observer, "KICK #bans victim2 :go away$")) << observer->recentLines().toStdString();
}

TEST_F(CommandsOnNgircd, JoinOfAKeyedChannelAndTopicSetAndAsked)
{
    // The keeper joins first and so creates the channel, which makes it the operator that may set
    // a key.
    RawIrcClient keeper("keeper");
    ASSERT_TRUE(keeper.connectAndRegister(s_ngircd->port()));
    ASSERT_TRUE(keeper.join("#locked"));
    keeper.sendLine("MODE #locked +k sesame");
    // The key must be in force before our first JOIN, or that join would succeed.
    ASSERT_TRUE(keeper.waitForLine(QRegularExpression("MODE #locked \\+k"), 5000));

    // Without the key the server refuses (475); the other channel is joined.
    type("JOIN #locked, #open");
    const QRegularExpression refused(QStringLiteral(" 475 %1 #locked ").arg(nick));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !console->echoes.filter(refused).isEmpty(); }, 5000))
        << console->echoes.join('\n').toStdString();
    // Checked after the refusal has come back, so a join that had gone through would already have
    // had its chance to show here.
    EXPECT_TRUE(keeper.receivedLines().filter(QRegularExpression(QStringLiteral("^:%1!").arg(nick))).isEmpty());
    ZVAbstractChannel *chat = joinAndSelect("#locked", "sesame");
    ASSERT_TRUE(waitFrom(keeper, "JOIN :?#locked$")) << keeper.recentLines().toStdString();
    ASSERT_NE(chat, nullptr);

    type("TOPIC the plan for today");
    ASSERT_TRUE(waitFrom(keeper, "TOPIC #locked :the plan for today$")) << keeper.recentLines().toStdString();
    // Only a 332 that arrives after the question may count as its answer, so earlier lines are
    // dropped first.
    console->echoes.clear();
    type("TOPIC");
    const QRegularExpression answer(QStringLiteral(" 332 %1 #locked :the plan for today$").arg(nick));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !console->echoes.filter(answer).isEmpty(); }, 5000))
        << console->echoes.join('\n').toStdString();
}

} // namespace

} // namespace commands_ngircd_test
