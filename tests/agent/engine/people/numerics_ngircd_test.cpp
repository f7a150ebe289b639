// ctest-labels: network
// Numeric replies against a real ngircd (one server for the whole program):
// the agent's connection next to raw clients. WHOIS of an operator, the ban
// list, a taken nickname during registration, a LIST of 300 channels batched
// on an injected clock, NAMES typed while joining, NAMES for a channel we are
// not in, and a kick's rejoin ended by a ban.
#include "FakeAgent.h"

#include "agent/engine/chats/TQChannel.h"
#include "agent/engine/connection/TQConnection.h"
#include "agent/engine/connection/ZVCommandController.h"
#include "agent/engine/people/ZVNickCandidate.h"
#include "agent/engine/people/ZVPerson.h"
#include "agent/engine/people/ZVSelfIdentity.h"
#include "agent/engine/threads/ZVEngineClock.h"
#include "agent/engine/threads/ZVThreadPoolServer.h"
#include "core/model/chats/ZVAbstractAdvancedSettings.h"
#include "core/model/chats/ZVAbstractBan.h"
#include "core/model/directory/ZVAbstractNetwork.h"
#include "core/model/directory/ZVAbstractServer.h"
#include "core/utilities/session/ZVCoreLibrary.h"
#include "tests/support/NgircdFixture.h"
#include "tests/support/RawIrcClient.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace numerics_ngircd_test {

namespace {

struct ScopedAgentRole
{
    ScopedAgentRole() { ZVCoreLibrary::setRole(ZVProcessRole::Agent); }
    ~ScopedAgentRole() { ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd); }
};

class RecordingChannel : public TQChannel
{
public:
    QStringList echoes;
    void echo(const QString &text) override { echoes.append(text); }
};

// A clock that moves a little every time it is read: the list batching sees
// time pass between the entries of one read from the socket.
class TickingClock : public ZVEngineClock
{
public:
    double step = 0.01;
    // Reading is what advances the time, hence the mutable counter behind a const method: the
    // first call gives 100.01, the next 100.02. Whoever reads it, the test included, moves it on.
    double now() const override { return m_now += step; }
    std::unique_ptr<ZVRepeatingTimer> repeat(double, std::function<void()>) override { return nullptr; }

private:
    mutable double m_now = 100.0;
};

class NumericsOnNgircd : public ::testing::Test
{
protected:
    // The server is started once for all tests of this fixture, so nicknames and channels are
    // shared ground: each test uses nicknames and channel names of its own.
    static void SetUpTestSuite()
    {
        NgircdOptions options;
        options.operators.append({QStringLiteral("boss"), QStringLiteral("sesame"), QString()});
        s_server = new NgircdFixture(options);
        ASSERT_TRUE(s_server->start()) << s_server->errorString().toStdString();
    }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(s_server && s_server->isRunning());
        ZVThreadPoolServer::sharedInstance()->start();
        // Members must be ZVPerson objects for the WHOIS test, which casts the one it finds to
        // read its fields. The factory is static, so TearDown clears it again.
        TQChannel::setPersonFactory([](const QString &nickname, ZVAbstractChannel *chat) -> ZVAbstractPerson * {
            auto *person = new ZVPerson();
            person->initWithNicknameOnChannel(nickname, chat);
            return person;
        });
        ircServer->setAddress(NgircdFixture::host());
        ircServer->setPort(s_server->port());
        connection->setServer(ircServer);
        console->initWithName(QStringLiteral("console"), QString(), connection);
        connection->setConsole(console);
    }
    void TearDown() override
    {
        // The list clock, the command controller's requests and the person factory belong to the
        // whole program and not to the connection, so each is undone here. The controller forgets
        // the connection while the pointer is still valid, before the delete.
        TQConnection::setListClock(nullptr);
        ZVCommandController::shared()->forgetConnection(connection);
        connection->shutdown();
        delete connection;
        ircServer->invalidate();
        TQChannel::setPersonFactory(nullptr);
    }

    // Registers the agent's connection with these nickname candidates.
    void connectAs(const QStringList &candidates)
    {
        auto *made = new ZVSelfIdentity(); // the connection takes it
        connection->setCurrentIdentity(made);
        connection->setNextIdentity(made);
        ZVSelfIdentity *identity = connection->selfIdentity();
        ASSERT_TRUE(identity);
        identity->setUsername(QStringLiteral("agent"));
        identity->setRealname(QStringLiteral("Agent Under Test"));
        // A new identity comes with a candidate named after the system account; left in place it
        // would be tried before the ones the test gives.
        identity->removeCandidates(identity->candidates());
        for (const QString &nickname : candidates) {
            auto *candidate = new ZVNickCandidate();
            candidate->setNickname(nickname);
            identity->addCandidate(candidate);
        }
        connection->connect();
        ASSERT_TRUE(QTest::qWaitFor([&] { return connection->status() == ZVStatusConnected; }, 10000))
            << console->echoes.join(QLatin1Char('\n')).toStdString();
    }

    // A chat of ours for `name`, then JOIN; waits for its member list.
    RecordingChannel *join(const QString &name)
    {
        auto *chat = new RecordingChannel();
        chat->initWithName(name, QString(), connection);
        connection->addChannel(chat);
        // The joining status is set before JOIN goes out, so that it is in place when the replies
        // arrive. didValidateNames turns true once the member list is in, and the joined status is
        // then set by hand, as the caller expects to start inside the channel.
        chat->setStatus(ZVStatusJoining);
        connection->joinChannel(name);
        EXPECT_TRUE(QTest::qWaitFor([&] { return chat->didValidateNames(); }, 5000));
        chat->setStatus(ZVStatusJoined);
        return chat;
    }

    // Sends a raw line and waits until the server's answer to a PING sent
    // after it came back: every reply to the line has been processed.
    void roundTrip(const QString &line)
    {
        // A new token for each trip, rt1, rt2 and so on, keeps the answer to an earlier PING from
        // ending a later wait.
        const QString token = QStringLiteral("rt%1").arg(++m_rounds);
        // The search starts at the number of echoes before sending, so old console text isn't
        // looked at again.
        const int before = int(console->echoes.size());
        // The PONG is looked for among the console's echoes, so debug is on for the length of the
        // trip. It is off again before the caller looks at the result.
        connection->setDebug(true);
        if (!line.isEmpty())
            connection->writeString(line);
        connection->writeString(QStringLiteral("PING :") + token);
        const bool seen = QTest::qWaitFor(
            [&] {
                for (int i = before; i < console->echoes.size(); ++i) {
                    if (console->echoes[i].contains(QStringLiteral("PONG")) && console->echoes[i].contains(token))
                        return true;
                }
                return false;
            },
            5000);
        connection->setDebug(false);
        EXPECT_TRUE(seen) << "no answer to " << line.toStdString();
    }

    static inline NgircdFixture *s_server = nullptr;
    // Declared ahead of the other members, so the agent role is in force while the connection and
    // the console are constructed and goes back only after the later members are destroyed.
    ScopedAgentRole role;
    FakeAgent agent;
    FakeAgentScope scope{&agent};
    QPointer<ZVAbstractServer> ircServer = new ZVAbstractServer();
    TQConnection *connection = new TQConnection();
    RecordingChannel *console = new RecordingChannel();
    int m_rounds = 0;
};

TEST_F(NumericsOnNgircd, WhoisOfAnOperatorFillsThePerson)
{
    RawIrcClient boss(QStringLiteral("boss"));
    ASSERT_TRUE(boss.connectAndRegister(s_server->port()));
    boss.sendLine(QStringLiteral("OPER boss sesame"));
    // 381 confirms operator status. Waiting for it keeps the WHOIS from running before the server
    // has raised boss.
    ASSERT_TRUE(boss.waitForLine([](const RawIrcMessage &m) { return m.command == QLatin1String("381"); }, 5000));
    ASSERT_TRUE(boss.join(QStringLiteral("#whois")));

    connectAs({QStringLiteral("watcher")});
    RecordingChannel *chat = join(QStringLiteral("#whois"));
    agent.selected = chat;
    roundTrip(QStringLiteral("WHOIS boss"));

    auto *person = qobject_cast<ZVPerson *>(chat->personWithName(QStringLiteral("boss")));
    ASSERT_TRUE(person);
    EXPECT_EQ(person->serverName(), QStringLiteral("irc.zerovan.test (Zerovan test server)"));
    EXPECT_EQ(person->channelNames(), QStringLiteral("@#whois")); // as on the wire
    EXPECT_TRUE(person->ircopStatus());
    EXPECT_EQ(person->ircopString(), QStringLiteral("IRC operator"));
    // Idle and sign-on times change from run to run, so it is enough that they are filled and are
    // not a bare dash.
    EXPECT_FALSE(person->idleTime().isEmpty());
    EXPECT_NE(person->idleTime(), QStringLiteral("-"));
    EXPECT_FALSE(person->signonDate().isEmpty());
    EXPECT_NE(person->signonDate(), QStringLiteral("-"));
    EXPECT_TRUE(chat->echoes.contains(QStringLiteral("boss has userhost ~raw@127.0.0.1 and realname Raw test client")))
        << chat->echoes.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(chat->echoes.contains(QStringLiteral("boss is on @#whois")));
}

TEST_F(NumericsOnNgircd, BanListArrivesThroughItsReplies)
{
    RawIrcClient boss(QStringLiteral("banner"));
    ASSERT_TRUE(boss.connectAndRegister(s_server->port()));
    ASSERT_TRUE(boss.join(QStringLiteral("#bans")));
    // The first to join a channel becomes its operator, which is what lets this client set bans.
    boss.sendLine(QStringLiteral("MODE #bans +b spam!*@*"));
    boss.sendLine(QStringLiteral("MODE #bans +b flood!*@example.org"));

    connectAs({QStringLiteral("lister")});
    RecordingChannel *chat = join(QStringLiteral("#bans"));
    roundTrip(QStringLiteral("MODE #bans +b"));
    QStringList masks;
    for (ZVAbstractBan *ban : chat->banlist()) {
        masks.append(ban->mask());
        EXPECT_TRUE(ban->banner().startsWith(QStringLiteral("banner")));
        EXPECT_GT(ban->date().toSecsSinceEpoch(), 0);
    }
    // Sorting frees the comparison from the order in which the server lists the bans.
    masks.sort();
    EXPECT_EQ(masks, (QStringList{QStringLiteral("flood!*@example.org"), QStringLiteral("spam!*@*")}));
    // Asking again adds nothing twice.
    roundTrip(QStringLiteral("MODE #bans +b"));
    EXPECT_EQ(chat->banlist().size(), 2);
}

TEST_F(NumericsOnNgircd, TakenNicknameGivesTheNextCandidateAndAnAlert)
{
    RawIrcClient holder(QStringLiteral("taken"));
    ASSERT_TRUE(holder.connectAndRegister(s_server->port()));
    // The holder is registered first, so the agent's first NICK is refused by the server itself
    // and the second candidate is taken. The alert names the nickname that failed, and its target
    // is the connection.
    connectAs({QStringLiteral("taken"), QStringLiteral("second")});
    EXPECT_EQ(connection->nickname(), QStringLiteral("second"));
    ASSERT_FALSE(agent.alerts.isEmpty());
    EXPECT_EQ(agent.alerts[0].title, QStringLiteral("Nickname Unavailable"));
    EXPECT_EQ(agent.alerts[0].description, QStringLiteral("The nickname taken cannot be used on irc.zerovan.test."));
    EXPECT_EQ(agent.alerts[0].target, connection);
}

TEST_F(NumericsOnNgircd, ListOfThreeHundredChannelsArrivesInSpacedBatches)
{
    RawIrcClient owner(QStringLiteral("owner"));
    ASSERT_TRUE(owner.connectAndRegister(s_server->port()));
    // The channels are joined in six lines of 50 names. One line is 5 + 50 * 5 + 49 = 304
    // characters, within IRC's limit of 512; all 300 names in one line would take 1804.
    for (int start = 0; start < 300; start += 50) {
        QStringList names;
        for (int i = start; i < start + 50; ++i)
            names.append(QStringLiteral("#l%1").arg(i, 3, 10, QLatin1Char('0')));
        owner.sendLine(QStringLiteral("JOIN ") + names.join(QLatin1Char(',')));
    }
    // 366 ends the NAMES reply to a join, so seeing it for #l299, the last name sent, means that
    // all 300 channels exist before LIST is asked for.
    ASSERT_TRUE(owner.waitForLine(
        [](const RawIrcMessage &m) { return m.command == QLatin1String("366") && m.param(1) == QLatin1String("#l299"); },
        10000));

    auto clock = std::make_shared<TickingClock>();
    TQConnection::setListClock(clock);
    QList<double> handOvers;
    agent.onTwinCall = [&](const FakeAgent::TwinCall &call) {
        if (call.selector == "didUpdateList:")
            handOvers.append(clock->now());
    };
    connectAs({QStringLiteral("browser")});
    bool listingAtLastHandOver = true;
    QObject::connect(connection, &ZVAbstractConnection::listingChanged, [&] {
        if (!connection->listing())
            listingAtLastHandOver = false;
    });
    roundTrip(QStringLiteral("LIST"));

    // Spaced while the list runs; the rest follows at its end.
    ASSERT_GE(handOvers.size(), 3);
    // The condition leaves out the last gap: the final batch goes out when the list ends, however
    // little time has passed. With four hand-overs, the gaps 0-1 and 1-2 are checked and 2-3 is
    // not.
    for (qsizetype i = 1; i + 1 < handOvers.size(); ++i)
        EXPECT_GE(handOvers[i] - handOvers[i - 1], TQConnection::kListBatchInterval - clock->step);
    int total = 0;
    int ours = 0;
    for (const FakeAgent::TwinCall &call : agent.twinCalls) {
        // value(0) gives an invalid variant for a call without arguments, and its toList() is
        // empty, so such calls add nothing to the counts.
        for (const QVariant &entry : call.arguments.value(0).toList()) {
            ++total;
            if (entry.toMap().value(QStringLiteral("name")).toString().startsWith(QStringLiteral("#l")))
                ++ours;
        }
    }
    EXPECT_EQ(ours, 300);
    // total also takes in channels whose names don't begin with #l, so it is compared with the
    // connection's own list and not with 300.
    EXPECT_EQ(total, connection->channelList().size());
    EXPECT_FALSE(connection->listing());
    EXPECT_FALSE(listingAtLastHandOver);
    EXPECT_TRUE(connection->tmpList().isEmpty());
}

TEST_F(NumericsOnNgircd, NamesWhileJoiningAndNamesOfOtherChannels)
{
    RawIrcClient other(QStringLiteral("elsewhere"));
    ASSERT_TRUE(other.connectAndRegister(s_server->port()));
    ASSERT_TRUE(other.join(QStringLiteral("#names")));
    ASSERT_TRUE(other.join(QStringLiteral("#other")));
    connectAs({QStringLiteral("namer")});
    RecordingChannel *sel = join(QStringLiteral("#lobby"));
    agent.selected = sel;

    // NAMES typed while the join is still going on.
    auto *chat = new RecordingChannel();
    chat->initWithName(QStringLiteral("#names"), QString(), connection);
    connection->addChannel(chat);
    chat->setStatus(ZVStatusJoining);
    ZVCommandController::shared()->addNamesRequest(QStringLiteral("#names"), connection);
    connection->joinChannel(QStringLiteral("#names"));
    // The join's own member list and the answer to the typed NAMES arrive by the end of this trip;
    // together they must fill the members, show the list in the selected chat and use up the noted
    // request.
    roundTrip(QStringLiteral("NAMES #names"));
    EXPECT_TRUE(chat->didValidateNames());
    EXPECT_TRUE(chat->personWithName(QStringLiteral("elsewhere")));
    EXPECT_TRUE(chat->personWithName(QStringLiteral("namer")));
    // The order of names in the reply isn't relied on, so both are accepted; elsewhere has the
    // operator sign for having joined first.
    EXPECT_TRUE(sel->echoes.contains(QStringLiteral("= #names namer @elsewhere")) ||
                sel->echoes.contains(QStringLiteral("= #names @elsewhere namer")))
        << sel->echoes.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(ZVCommandController::shared()->names(connection).isEmpty());

    // A later user NAMES shows the list and merges nothing into the members.
    RawIrcClient late(QStringLiteral("latecomer"));
    ASSERT_TRUE(late.connectAndRegister(s_server->port()));
    ASSERT_TRUE(late.join(QStringLiteral("#names")));
    const qsizetype members = chat->users().size();
    sel->echoes.clear();
    ZVCommandController::shared()->addNamesRequest(QStringLiteral("#names"), connection);
    roundTrip(QStringLiteral("NAMES #names"));
    ASSERT_EQ(sel->echoes.size(), 1);
    EXPECT_TRUE(sel->echoes[0].contains(QStringLiteral("latecomer")));
    EXPECT_EQ(chat->users().size(), members);

    // NAMES for a channel we are not in, nobody having asked: no chat.
    const qsizetype chats = connection->channels().size();
    console->echoes.clear();
    // No request is noted this time, so the reply goes to the console instead of the selected
    // chat, and no chat may be made for #other.
    roundTrip(QStringLiteral("NAMES #other"));
    EXPECT_EQ(connection->channels().size(), chats);
    EXPECT_EQ(connection->channelWithName(QStringLiteral("#other")), nullptr);
    EXPECT_TRUE(console->echoes.contains(QStringLiteral("= #other @elsewhere")))
        << console->echoes.join(QLatin1Char('\n')).toStdString();
}

TEST_F(NumericsOnNgircd, KickRejoinStopsAtTheBan)
{
    RawIrcClient op(QStringLiteral("chanop"));
    ASSERT_TRUE(op.connectAndRegister(s_server->port()));
    ASSERT_TRUE(op.join(QStringLiteral("#kick")));
    connectAs({QStringLiteral("victim")});
    RecordingChannel *chat = join(QStringLiteral("#kick"));
    chat->advancedSettings()->setAutoRejoin(true);

    // The ban is in place before the kick, so the automatic rejoin meets a refusal rather than
    // being let back in.
    op.sendLine(QStringLiteral("MODE #kick +b victim!*@*"));
    op.sendLine(QStringLiteral("KICK #kick victim :out"));
    ASSERT_TRUE(op.waitForLine([](const RawIrcMessage &m) { return m.command == QLatin1String("KICK"); }, 5000));
    // The KICK seen by the operator says nothing about the agent's side; the bare PING waits until
    // the agent's connection has handled it as well.
    roundTrip(QString());
    // The kick itself is the line events' business; stand in when they do
    // not handle it here.
    if (chat->status() == ZVStatusJoined)
        chat->wasKicked();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const FakeAgent::Alert &alert : agent.alerts) {
                if (alert.title == QStringLiteral("Banned from Channel"))
                    return true;
            }
            return false;
        },
        5000));
    EXPECT_EQ(agent.alerts.last().target, chat);
    // A rejoin timer still running would try the banned channel again; the ban must end the cycle
    // and leave the chat parted.
    EXPECT_FALSE(chat->rejoinTimer());
    EXPECT_EQ(chat->status(), ZVStatusParted);
}

} // namespace

} // namespace numerics_ngircd_test
