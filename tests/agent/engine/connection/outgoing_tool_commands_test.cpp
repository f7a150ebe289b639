// The connection, identity and tool commands as the line factory runs them
// with the values the command table's groups give: the away toggle and back
// (one connection and "awayAll"), nickname changes, quitting while not
// registered, the server command's address forms and the connection it
// makes, time-outs, kills, DCC, the Blowfish key commands (never showing a
// key), debug, reload, list and mute.
#include "FakeAgent.h"

#include "agent/engine/fish/FiSHKeyExchanger.h"
#include "agent/engine/lines/TQMatcher.h"
#include "agent/engine/connection/TQConnection.h"
#include "agent/engine/lines/TQOutgoingToolLines.h"
#include "agent/engine/chats/ZSDisplayScheduler.h"
#include "agent/engine/connection/ZVConnectionMaker.h"
#include "agent/engine/threads/ZVDelayedCalls.h"
#include "agent/engine/connection/ZVNetwork.h"
#include "agent/engine/people/ZVSelfIdentity.h"
#include "agent/services/lists/ZVNetworkController.h"
#include "core/model/chats/ZVAbstractAdvancedSettings.h"
#include "core/model/chats/ZVAbstractChannel.h"
#include "core/model/chats/ZVAbstractConnectionController.h"
#include "core/model/directory/ZVAbstractIdentity.h"
#include "core/model/directory/ZVAbstractNickCandidate.h"
#include "core/model/chats/ZVAbstractPerson.h"
#include "core/model/directory/ZVAbstractNetwork.h"
#include "core/model/directory/ZVAbstractServer.h"
#include "core/utilities/storage/RBCredentialStore.h"
#include "core/utilities/session/ZVCoreLibrary.h"

#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <utility>

namespace outgoing_tool_commands_test {

namespace {

// A chat that records what it is told to show and the lines it gets.
class ToolChat : public ZVAbstractChannel, public ZSDisplayTarget
{
public:
    // Texts the commands show at once through echo(). Lines displayed through the scheduler land
    // in `shown` instead, so a test has to look in the right list.
    QStringList echoes;
    // Each entry is a map with keys such as "msgType". It fills only when the queued displays are
    // delivered, so a test must run them and wait before reading it.
    QVariantList shown;
    void echo(const QString &text) override { echoes.append(text); }
    void addLines(const QVariantList &lines) override { shown += lines; }
};

// The agent's connection with the socket replaced: lines written, connect
// calls and channel-list requests are recorded.
class ToolConnection : public TQConnection
{
public:
    // Whole lines in the order they were written, with nothing sent anywhere. A line that a
    // command hands back to the agent for processing is not here but in the agent's outgoingLines.
    QStringList written;
    int connectCalls = 0;
    int listRequests = 0;
    // Starts as true so that the commands see a live connection although no socket was opened.
    bool connected = true;
    bool isConnected() const override { return connected; }
    void writeString(const QString &line) override { written.append(line); }
    // Counting instead of connecting lets the server command run to its end without touching the
    // network.
    void connect() override { ++connectCalls; }
    // LIST ends here, so it leaves a count and no written line.
    void fetchConnectionList() override { ++listRequests; }
};

// Holds the delayed calls on a manual clock for as long as the object lives, and gives the normal
// clock back even when an assertion ends the test early.
struct ManualTime
{
    ManualTime() { ZVDelayedCalls::setManualClock(true); }
    ~ManualTime() { ZVDelayedCalls::setManualClock(false); }
};

// Two connections are set up so that each test can tell "this connection only" from "all
// connections". The first has channel #a and a query with bob, the second has channel #b. The
// selected chat is #a, which is where most texts are echoed.
class ToolCommands : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The role is state of the whole process, so it is set before any model object is made and
        // TearDown puts the front end role back.
        ZVCoreLibrary::setRole(ZVProcessRole::Agent);
        // Passwords saved by a test go to a store in memory. setShared() hands back the store it
        // replaces, which is kept here so that TearDown can return it.
        previousStore = RBCredentialStore::setShared(std::make_unique<RBMemoryCredentialStore>());
        conn = makeConnection(QStringLiteral("me"));
        other = makeConnection(QStringLiteral("me2"));
        channel = addChat(conn, QStringLiteral("#a"));
        query = addChat(conn, QStringLiteral("bob"), true);
        otherChannel = addChat(other, QStringLiteral("#b"));
        // The connections' own nicknames have to be members, since the away commands change the
        // status of the own person in a chat. Bob is there as the one who must stay unchanged.
        addMember(channel, QStringLiteral("me"));
        addMember(channel, QStringLiteral("bob"));
        addMember(otherChannel, QStringLiteral("me2"));
        // Commands that act on all connections take them from this list, and the order here is the
        // order in which the lines are later expected.
        agent.connectionList = {conn, other};
        agent.selected = channel;
        agent.awayMessage = QStringLiteral("Gone fishing");
        agent.quitMessage = QStringLiteral("Bye");
    }

    void TearDown() override
    {
        // Displays still queued are run while the chats and connections they may refer to exist,
        // so this has to come before the deletes.
        TQAgentLine::runPendingDisplays();
        delete conn;
        delete other;
        // The store in memory comes back as the return value and is dropped, which destroys it
        // together with the passwords it holds.
        RBCredentialStore::setShared(std::move(previousStore));
        ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
    }

    // Makes a connected connection whose identity is available, the state from which the first
    // AWAY goes away. The caller owns the result; TearDown deletes the two made in SetUp.
    ToolConnection *makeConnection(const QString &nickname)
    {
        auto *c = new ToolConnection();
        c->setNickname(nickname);
        auto *identity = new ZVSelfIdentity(c);
        identity->setStatus(ZVStatusAvailable);
        c->setCurrentIdentity(identity);
        c->setStatus(ZVStatusConnected);
        return c;
    }

    // Adds a chat that is either a channel or a query, the two flags being set as opposites. Name,
    // connection and settings are in place before the connection gets the chat. The settings
    // object is needed by the key commands, which store the key in it.
    ToolChat *addChat(ZVAbstractConnection *c, const QString &name, bool isQuery = false)
    {
        auto *chat = new ToolChat();
        chat->setName(name);
        chat->setIsChannel(!isQuery);
        chat->setIsQuery(isQuery);
        chat->setConnection(c);
        chat->setAdvancedSettings(new ZVAbstractAdvancedSettings());
        c->addChannel(chat);
        return chat;
    }

    // Each person gets an identity of its own, separate from the connection's current identity.
    // That is why a test can see the status in the channel change while the connection's status
    // stays as it was. The identity is set before the nickname is given.
    ZVAbstractPerson *addMember(ZVAbstractChannel *chat, const QString &nickname)
    {
        auto *person = new ZVAbstractPerson();
        person->setIdentity(new ZVAbstractIdentity());
        person->initWithNicknameOnChannel(nickname, chat);
        chat->addPerson(person);
        return person;
    }

    // Runs a typed command of `kind` with the values the table's groups give.
    TQAgentLine *run(const QString &kind, const QVariantList &values, ZVAbstractConnection *c = nullptr)
    {
        // The first value is the whole matched text and the others are the captured groups, so
        // "NICK newme" comes with "newme". Without a connection the command runs on `conn`.
        TQAgentLine *line = TQAgentLine::processLineOfKind(kind, values, c ? c : conn);
        // An EXPECT is used because an ASSERT returns without a value and so cannot stand in a
        // function that returns a pointer. A caller that uses the line must check it again.
        EXPECT_NE(line, nullptr) << kind.toStdString();
        return line;
    }

    // Gives -1 when the nickname is not in the chat or has no identity, so a missing person shows
    // up as a failed comparison and not as a crash.
    qint16 statusOf(ZVAbstractChannel *chat, const QString &nickname) const
    {
        ZVAbstractPerson *person = chat->personWithName(nickname);
        return person && person->identity() ? person->identity()->status() : -1;
    }

    QStringList outgoing() const { return agent.outgoingLines; }
    // Builds the form in which the fake agent records a line to process: the connection's
    // description, a bar, then the line.
    QString tagged(ZVAbstractConnection *c, const QString &line) const { return c->description() + "|" + line; }

    // Declared first so that it is built before the agent and destroyed after it: the manual clock
    // covers the whole life of the other members.
    ManualTime time;
    FakeAgent agent;
    // Makes `agent` the one the commands talk to. A test that needs other settings opens a second
    // scope with its own agent inside this one.
    FakeAgentScope scope{&agent};
    std::unique_ptr<RBCredentialStore> previousStore;
    ToolConnection *conn = nullptr;
    ToolConnection *other = nullptr;
    ToolChat *channel = nullptr;
    ToolChat *query = nullptr;
    ToolChat *otherChannel = nullptr;
};

} // namespace

// ---- away and back ---------------------------------------------------------------------

TEST_F(ToolCommands, AwayTogglesByTheIdentityStatusTheServerConfirms)
{
    // Bob's status is read beforehand and not assumed, because addMember() leaves it at whatever a
    // new identity starts with.
    const qint16 bobBefore = statusOf(channel, "bob");
    run("OutgoingAwayReasonless", {"AWAY"});
    EXPECT_EQ(conn->written, QStringList{"AWAY :Gone fishing"});
    EXPECT_EQ(statusOf(channel, "me"), ZVStatusAway);
    EXPECT_EQ(channel->personWithName("me")->identity()->awayMessage(), "Gone fishing");
    EXPECT_EQ(statusOf(channel, "bob"), bobBefore) << "others are left alone";
    EXPECT_TRUE(other->written.isEmpty());
    // The command itself does not change the connection's identity: the server's reply does.
    EXPECT_EQ(conn->currentIdentity()->status(), ZVStatusAvailable);

    // The person in the channel is already away at this point, yet the command goes away again.
    // The choice between away and back is thus made from the connection's identity and not from
    // the person's status.
    run("OutgoingAwayReasonless", {"AWAY"});
    EXPECT_EQ(conn->written.last(), "AWAY :Gone fishing") << "still available: away again";

    // Takes the place of the server's numeric reply 306, which tells a client that it is now
    // marked as away.
    conn->currentIdentity()->setStatus(ZVStatusAway); // 306
    conn->written.clear();
    run("OutgoingAwayReasonless", {"AWAY"});
    // In IRC an AWAY without a message removes the away mark, so the bare word is what coming back
    // looks like on the wire.
    EXPECT_EQ(conn->written, QStringList{"AWAY"});
    EXPECT_EQ(statusOf(channel, "me"), ZVStatusAvailable);
}

// An AWAY with no text would mean "back" to the server. With neither a typed nor a configured
// message the command therefore has to fall back to a word of its own, "Away".
TEST_F(ToolCommands, AwayWithoutAConfiguredMessageStillGoesAway)
{
    agent.awayMessage.clear();
    run("OutgoingAwayReasonless", {"AWAY"});
    run("OutgoingAwayReason", {"AWAY ", ""});
    EXPECT_EQ(conn->written, (QStringList{"AWAY :Away", "AWAY :Away"}));
}

TEST_F(ToolCommands, AwayWithAReasonAndAwayAll)
{
    run("OutgoingAwayReason", {"AWAY lunch", "lunch"});
    // An empty reason counts as no reason, so the configured message is used. The status is still
    // available here because no reply has come, and this form with a reason group goes away in any
    // case.
    run("OutgoingAwayReason", {"AWAY ", ""});
    EXPECT_EQ(conn->written, (QStringList{"AWAY :lunch", "AWAY :Gone fishing"}));
    EXPECT_EQ(statusOf(channel, "me"), ZVStatusAway);

    // With awayAll every connection gets the line once and every own person changes.
    QList<ZVAbstractPerson *> me = {channel->personWithName("me"), otherChannel->personWithName("me2")};
    // Answers awayAll() with true and supplies the own persons of both connections, which the
    // plain fake agent does not do for this test.
    struct AllAgent : FakeAgent
    {
        QList<ZVAbstractPerson *> mine;
        bool awayAll() const override { return true; }
        QList<ZVAbstractPerson *> allMe() const override { return mine; }
    } all;
    // The new agent starts without the fixture's values, so the connections and the message have
    // to be copied over before the command runs.
    all.connectionList = agent.connectionList;
    all.awayMessage = "Gone fishing";
    all.mine = me;
    FakeAgentScope allScope(&all);
    conn->written.clear();
    run("OutgoingAwayReason", {"AWAY tea", "tea"});
    EXPECT_EQ(conn->written, QStringList{"AWAY :tea"});
    // The whole list is compared and not just its last line. It also shows that the two earlier
    // commands, run without awayAll, wrote nothing to the second connection.
    EXPECT_EQ(other->written, QStringList{"AWAY :tea"});
    EXPECT_EQ(otherChannel->personWithName("me2")->identity()->awayMessage(), "tea");

    // Only the first connection is marked away; the second one's identity still says available.
    // Both get the bare AWAY below, so the connection the command runs on decides the direction
    // for all of them.
    conn->currentIdentity()->setStatus(ZVStatusAway);
    run("OutgoingAwayReasonless", {"AWAY"});
    EXPECT_EQ(conn->written.last(), "AWAY");
    EXPECT_EQ(other->written.last(), "AWAY");
    EXPECT_EQ(statusOf(otherChannel, "me2"), ZVStatusAvailable);

    // Back while away: every connection processes the raw AWAY.
    run("OutgoingBack", {"BACK"});
    // The lines are handed to the agent for processing and not written directly. The first
    // connection still counts as away because no server reply has changed its identity since.
    EXPECT_EQ(all.outgoingLines, (QStringList{tagged(conn, "RAW AWAY"), tagged(other, "RAW AWAY")}));
}

// BACK has two meanings, chosen by the connection's away status: a "back" message said through the
// ALL command, or a raw AWAY that removes the mark. Either way the command only passes a line on
// for processing.
TEST_F(ToolCommands, BackSaysBackWhenNotAwayAndUnsetsAwayWhenAway)
{
    run("OutgoingBack", {"BACK"});
    EXPECT_EQ(outgoing(), QStringList{tagged(conn, "ALL back")});

    // Both statuses are set by hand, since the person in the channel and the connection have
    // separate identities.
    channel->personWithName("me")->identity()->setStatus(ZVStatusAway);
    conn->currentIdentity()->setStatus(ZVStatusAway);
    run("OutgoingBack", {"BACK"});
    EXPECT_EQ(outgoing().last(), tagged(conn, "RAW AWAY"));
    // The person in the channel is available again at once, even though the fake agent only
    // records the RAW line and does not run it.
    EXPECT_EQ(statusOf(channel, "me"), ZVStatusAvailable);
    EXPECT_TRUE(conn->written.isEmpty()) << "no line of its own";
}

// ---- nickname and quit ----------------------------------------------------------------------

TEST_F(ToolCommands, NickChangesTheNicknameAndNotesTheChoice)
{
    run("OutgoingNick", {"NICK newme", "newme"});
    EXPECT_EQ(conn->written, QStringList{"NICK newme"});
    EXPECT_TRUE(other->written.isEmpty());
    bool noted = false;
    // The new nickname is looked for anywhere among the identity's candidates, so the test does
    // not depend on its position.
    for (ZVAbstractNickCandidate *candidate : conn->currentIdentity()->candidates())
        noted = noted || candidate->nickname() == "newme";
    EXPECT_TRUE(noted);

    // With nickAll() true the same command changes the nickname on both connections, where the
    // first part of the test changed only one.
    struct NickAllAgent : FakeAgent
    {
        bool nickAll() const override { return true; }
    } all;
    all.connectionList = agent.connectionList;
    FakeAgentScope allScope(&all);
    run("OutgoingNick", {"NICK twice", "twice"});
    EXPECT_EQ(conn->written.last(), "NICK twice");
    EXPECT_EQ(other->written, QStringList{"NICK twice"});
}

// The connection counts as connected, but nothing in the fixture registers it with a server.
// Quitting then writes no line, while the quit line is still made and displayed.
TEST_F(ToolCommands, QuitWhileNotRegisteredSendsNothingButIsShownEverywhere)
{
    TQAgentLine *line = run("OutgoingQuitReason", {"QUIT later", "later"});
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->getEntry("msgType").toString(), "msgQuitReason");
    EXPECT_TRUE(conn->written.isEmpty());
    run("OutgoingQuitReasonless", {"QUIT"});
    TQAgentLine::runPendingDisplays();
    // Delivery may need the event loop, so the test polls for up to 5000 ms. Two lines are
    // expected in each chat: the quit with a reason and the one without.
    ASSERT_TRUE(QTest::qWaitFor([&] { return channel->shown.size() == 2 && query->shown.size() == 2; }, 5000));
    ASSERT_EQ(channel->shown.size(), 2);
    ASSERT_EQ(query->shown.size(), 2);
    // Index 1 is the second command, so the displays keep the order in which the commands ran.
    EXPECT_EQ(channel->shown[1].toMap().value("msgType").toString(), "msgQuitReasonless");
    // The quit is shown in the chats of its own connection only.
    EXPECT_TRUE(otherChannel->shown.isEmpty());
    // Still 0, because no disconnect was started.
    EXPECT_EQ(conn->disconnectReason(), 0);
}

// ---- server -------------------------------------------------------------------------------------

TEST_F(ToolCommands, ServerAddressForms)
{
    struct Case
    {
        const char *text;
        // False only for a text without a host, that is an empty one or one of blanks.
        bool parsed;
        const char *host;
        // 0 stands both for "no port given" and for a port that cannot be used. "+0", "abc" and
        // "+70000" all end as 0, the last because ports stop at 65535.
        quint64 port;
        // A plus sign before a usable port asks for a secure connection: "+6697" gives port 6697
        // and true. With an unusable port such as "+70000" the plus sign counts for nothing.
        bool secure;
        // The word after the address, with the blanks around it removed: "  host   pw  " gives the
        // host "host" and the password "pw".
        const char *password;
    } cases[] = {
        {"irc.example.net:+6697 s3cret", true, "irc.example.net", 6697, true, "s3cret"},
        {"irc.example.net:6667", true, "irc.example.net", 6667, false, ""},
        {"10.1.2.3", true, "10.1.2.3", 0, false, ""},
        {"  host   pw  ", true, "host", 0, false, "pw"},
        {"host:+0", true, "host", 0, false, ""},
        {"host:abc", true, "host", 0, false, ""},
        {"host:+70000", true, "host", 0, false, ""},
        {"", false, "", 0, false, ""},
        {"   ", false, "", 0, false, ""},
    };
    for (const Case &c : cases) {
        const auto address = TQOutgoingServerArg::parse(QString::fromUtf8(c.text));
        ASSERT_EQ(address.has_value(), c.parsed) << c.text;
        if (!address)
            continue;
        EXPECT_EQ(address->host, QString::fromUtf8(c.host)) << c.text;
        EXPECT_EQ(address->port, c.port) << c.text;
        EXPECT_EQ(address->secure, c.secure) << c.text;
        EXPECT_EQ(address->password, QString::fromUtf8(c.password)) << c.text;
    }
}

TEST_F(ToolCommands, ServerMakesASecureConnectionWithItsPasswordInTheCredentialStore)
{
    ZVNetwork::registerAgentClasses();
    // The maker builds the class registered here, so the command gets a connection whose connect()
    // is counted and opens no socket.
    ZVConnectionMaker::registerConnectionClass<ToolConnection>();
    // The directory and the list are not passed to the command. They only have to exist while it
    // runs, and the new connection then turns up in the list.
    auto directory = std::make_unique<ZVNetworkController>();
    auto list = std::make_unique<ZVAbstractConnectionController>();

    run("OutgoingServerArg", {"SERVER irc.example.net:+6697 s3cret", "irc.example.net:+6697 s3cret"});
    ASSERT_EQ(list->connections().size(), 1);
    // The cast succeeds only if the maker used the registered class, which the connect count below
    // depends on.
    auto *made = dynamic_cast<ToolConnection *>(list->connections().first());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->connectCalls, 1);
    ZVAbstractServer *server = made->server();
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(server->address(), "irc.example.net");
    EXPECT_EQ(server->port(), 6697u);
    EXPECT_TRUE(server->secure());
    EXPECT_EQ(server->password(), "s3cret");
    // The secret is filed under the server's description and the name "password". When none is
    // stored, value_or() gives an empty string and the comparison fails normally.
    EXPECT_EQ(RBCredentialStore::shared()->secret(server->description(), "password").value_or(QString()), "s3cret");

    // The same command without the plus sign: the connection is plain, and it is added at the end
    // of the list.
    run("OutgoingServerArg", {"SERVER plain.example.net:6667", "plain.example.net:6667"});
    ASSERT_EQ(list->connections().size(), 2);
    EXPECT_FALSE(list->connections().last()->server()->secure());
    EXPECT_EQ(list->connections().last()->server()->port(), 6667u);

    // The registered class is shared by the whole process, so it is cleared to keep later tests
    // from getting a ToolConnection.
    ZVConnectionMaker::setConnectionClass(nullptr);
    // The list goes before the directory, the reverse of the order in which they were made.
    list.reset();
    directory.reset();
}

TEST_F(ToolCommands, ServerWithoutArgumentAsksTheAttachedFrontEnd)
{
    run("OutgoingServerArgless", {"SERVER"});
    // A blank argument gives no address, so it is handled like the command without one and a front
    // end is asked for the details.
    run("OutgoingServerArg", {"SERVER  ", " "});
    EXPECT_TRUE(agent.toolRequests.isEmpty()) << "no front end: nothing happens";
    agent.attached = true;
    run("OutgoingServerArgless", {"SERVER"});
    run("OutgoingServerArg", {"SERVER ", ""});
    EXPECT_EQ(agent.toolRequests, (QStringList{"editNewConnection", "editNewConnection"}));
}

// ---- time-out, kill, list, mute ---------------------------------------------------------------

TEST_F(ToolCommands, TimeoutIsShownAndSetOnlyToAPositiveNumber)
{
    run("OutgoingTimeoutArg", {"TIMEOUT 30", "30"});
    EXPECT_EQ(conn->timeout(), 30u);
    // Zero, a word and a negative number are refused without a text. The timeout stays 30, and the
    // two echoes expected at the end leave no room for a third.
    run("OutgoingTimeoutArg", {"TIMEOUT 0", "0"});
    run("OutgoingTimeoutArg", {"TIMEOUT x", "x"});
    run("OutgoingTimeoutArg", {"TIMEOUT -5", "-5"});
    EXPECT_EQ(conn->timeout(), 30u);
    run("OutgoingTimeoutArgless", {"TIMEOUT"});
    EXPECT_EQ(channel->echoes, (QStringList{"Timeout is now set to 30 seconds for this connection.",
                                            "Timeout is set to 30 seconds for this connection."}));
}

TEST_F(ToolCommands, KillListAndMute)
{
    run("OutgoingKillReasonless", {"KILL bob", "bob"});
    // Only the nickname goes into the line: "bob!u@h" is cut at the exclamation mark to "bob". The
    // form without a reason uses "Killed".
    run("OutgoingKillReason", {"KILL bob!u@h spam", "bob!u@h", "spam"});
    EXPECT_EQ(conn->written, (QStringList{"KILL bob :Killed", "KILL bob :spam"}));

    run("OutgoingList", {"LIST"});
    EXPECT_EQ(conn->listRequests, 1);
    // Still the two KILL lines: the list is requested through the connection's own method and not
    // by a line written here.
    EXPECT_TRUE(conn->written.size() == 2);

    run("OutgoingMute", {"MUTE"});
    run("OutgoingUnmute", {"UNMUTE"});
    EXPECT_EQ(agent.toolRequests, (QStringList{"tmpMute", "tmpUnmute"}));
}

// ---- DCC -------------------------------------------------------------------------------------------

TEST_F(ToolCommands, DccSendOffersTheWholePathAndNeedsOne)
{
    // A nickname without a path offers nothing.
    run("OutgoingDCC", {"DCC SEND bob", "SEND", "bob"});
    EXPECT_TRUE(agent.fileSends.isEmpty());
    // The subcommand may be typed in lower case. The rest is split at its first blank only, so
    // "bob dir/a b.txt" gives the nickname "bob" and the path "dir/a b.txt" with its blank kept.
    run("OutgoingDCC", {"DCC send bob dir/a b.txt", "send", "bob dir/a b.txt"});
    ASSERT_EQ(agent.fileSends.size(), 1);
    EXPECT_EQ(agent.fileSends[0].first, "dir/a b.txt");
    ASSERT_NE(agent.fileSends[0].second, nullptr);
    EXPECT_EQ(agent.fileSends[0].second->nickname(), "bob");
    EXPECT_EQ(agent.fileSends[0].second->connection(), conn);
    // An unknown subcommand is dropped: no file, no chat and no line to the server.
    run("OutgoingDCC", {"DCC FOO bob x", "FOO", "bob x"});
    EXPECT_EQ(agent.fileSends.size(), 1);
    EXPECT_TRUE(agent.directChats.isEmpty());
    EXPECT_TRUE(conn->written.isEmpty());
}

TEST_F(ToolCommands, DccChatOpensTheQueryAndStartsOnlyWhenNotDirect)
{
    agent.passiveDCC = true;
    run("OutgoingDCC", {"DCC CHAT bob", "CHAT", "bob"});
    // The fake agent records the QUERY line without running it. The text below reaches bob's query
    // only because the fixture made that query beforehand.
    EXPECT_EQ(outgoing(), QStringList{tagged(conn, "QUERY bob")});
    EXPECT_EQ(query->echoes, QStringList{"Attempting DCC connection with bob..."});
    ASSERT_EQ(agent.directChats.size(), 1);
    EXPECT_EQ(agent.directChats[0].first->nickname(), "bob");
    EXPECT_TRUE(agent.directChats[0].second) << "passive as the DCC settings say";

    // Set by hand, as no real DCC connection is made. The command then only says so, and the count
    // of started chats stays at 1.
    query->setIsDirect(true);
    run("OutgoingDCC", {"DCC chat bob", "chat", "bob"});
    EXPECT_EQ(query->echoes.last(), "This connection is already direct.");
    EXPECT_EQ(agent.directChats.size(), 1);

    // No query yet (the query command runs elsewhere): shown in the selected chat.
    run("OutgoingDCC", {"DCC CHAT carol", "CHAT", "carol"});
    EXPECT_EQ(channel->echoes, QStringList{"Attempting DCC connection with carol..."});
    EXPECT_EQ(agent.directChats.size(), 2);
}

// ---- FiSH keys ----------------------------------------------------------------------------------

TEST_F(ToolCommands, BlowfishKeysAreShownOnlyAsFingerprints)
{
    // SHA-256("abc") begins ba7816bf.
    EXPECT_EQ(TQOutgoingTools::keyFingerprint("abc"), "ba7816bf");

    // With no key, both reading and deleting report that none was found, while setting an empty
    // one has a message of its own and stores nothing.
    run("OutgoingBlowfishGet", {"BLOWFISH GET"});
    run("OutgoingBlowfishDel", {"BLOWFISH DEL"});
    run("OutgoingBlowfishSet", {"BLOWFISH SET ", ""});
    run("OutgoingBlowfishSet", {"BLOWFISH SET abc", "abc"});
    // The settings hold the real key while the echo shows only its fingerprint. Setting a key also
    // switches encryption on, and deleting it switches it off again.
    EXPECT_EQ(channel->advancedSettings()->blowfishKey(), "abc");
    EXPECT_TRUE(channel->advancedSettings()->blowfishEnabled());
    run("OutgoingBlowfishGet", {"BLOWFISH GET"});
    run("OutgoingBlowfishDel", {"BLOWFISH DEL"});
    EXPECT_EQ(channel->advancedSettings()->blowfishKey(), "");
    EXPECT_FALSE(channel->advancedSettings()->blowfishEnabled());
    run("OutgoingBlowfishGet", {"BLOWFISH GET"});
    EXPECT_EQ(channel->echoes, (QStringList{"No Blowfish key found", "No Blowfish key found",
                                            "No Blowfish key specified", "Blowfish key set to ba7816bf",
                                            "Blowfish key for #a: ba7816bf", "Blowfish key deleted",
                                            "No Blowfish key found"}));
    // A key switched off is not in use.
    channel->advancedSettings()->setBlowfishKey("abc");
    // The deletion above left encryption switched off, and storing a key directly does not switch
    // it on. GET needs both, so it finds nothing.
    run("OutgoingBlowfishGet", {"BLOWFISH GET"});
    EXPECT_EQ(channel->echoes.last(), "No Blowfish key found");
    EXPECT_TRUE(conn->written.isEmpty());
}

TEST_F(ToolCommands, BlowfishExchangeStartsWithTheNamedOrQueriedNickname)
{
    // Without a nickname the partner is taken from the selected chat, and #a is a channel, so
    // nothing starts.
    run("OutgoingBlowfishExcArgless", {"BLOWFISH EXCHANGE"});
    EXPECT_TRUE(conn->written.isEmpty()) << "not in a query";
    run("OutgoingBlowfishExcArg", {"BLOWFISH EXCHANGE carol", "carol"});
    // A pending exchange is kept by nickname and connection, in an object that the whole process
    // shares.
    EXPECT_TRUE(FiSHKeyExchanger::sharedInstance()->hasPendingExchange("carol", conn));
    // Selecting the query supplies the nickname "bob" for the form without an argument.
    agent.selected = query;
    run("OutgoingBlowfishExcArgless", {"BLOWFISH EXCHANGE"});
    EXPECT_TRUE(FiSHKeyExchanger::sharedInstance()->hasPendingExchange("bob", conn));
    ASSERT_EQ(conn->written.size(), 2);
    // Only the start of the line is compared, because the public key after it is generated for the
    // exchange and cannot be known here.
    EXPECT_TRUE(conn->written[0].startsWith("NOTICE carol :DH1080_INIT ")) << conn->written[0].toStdString();
    EXPECT_TRUE(conn->written[1].startsWith("NOTICE bob :DH1080_INIT ")) << conn->written[1].toStdString();
}

// ---- debug and reload ----------------------------------------------------------------------------

TEST_F(ToolCommands, DebugCommands)
{
    // An empty command gives two lines, the usage and the list of commands. An unknown one gives a
    // single line with the text as typed.
    run("OutgoingDebug", {"DEBUG ", ""});
    run("OutgoingDebug", {"DEBUG foo bar", "foo bar"});
    // The text is split into words and joined again with single blanks, so "hello   there" is
    // shown as "hello there". The bare "echo" after it shows nothing.
    run("OutgoingDebug", {"DEBUG echo  hello   there", "echo  hello   there"});
    run("OutgoingDebug", {"DEBUG echo", "echo"});
    EXPECT_EQ(channel->echoes,
              (QStringList{"Usage: /debug cmd",
                           "Available debug commands: RAW, ECHO, STRESS, HTML, BUFFER, LINES, JAVASCRIPT",
                           "No such debug command (foo bar)", "hello there"}));

    channel->echoes.clear();
    EXPECT_FALSE(conn->debug());
    // RAW is a toggle that ignores case: the first call switches the connection's debug flag on
    // and the second switches it off.
    run("OutgoingDebug", {"DEBUG raw", "raw"});
    EXPECT_TRUE(conn->debug());
    run("OutgoingDebug", {"DEBUG RAW", "RAW"});
    EXPECT_FALSE(conn->debug());
    ASSERT_EQ(channel->echoes.size(), 2);
    EXPECT_TRUE(channel->echoes[0].startsWith("Raw mode enabled. All input/output will be logged"));
    EXPECT_EQ(channel->echoes[1], "Raw mode disabled");

    run("OutgoingDebug", {"DEBUG html a b", "html a b"});
    run("OutgoingDebug", {"DEBUG JavaScript x", "JavaScript x"});
    run("OutgoingDebug", {"DEBUG stress", "stress"});
    // The number is the command's place in the list shown above, counted from 0: HTML is 3 and
    // JAVASCRIPT is 6. The words are passed on as typed, including their case. The stress test
    // gets the selected chat.
    EXPECT_EQ(agent.toolRequests, (QStringList{"performUIDebugCommand:3:html|a|b",
                                               "performUIDebugCommand:6:JavaScript|x", "toggleStressTester:#a"}));
    EXPECT_EQ(channel->echoes.size(), 2) << "the front end's commands show nothing here";
}

// The text is cut at the commas, and the pieces are compared without regard to case but with their
// blanks. In "scripts, plugins" the second piece is " plugins", which matches nothing.
TEST_F(ToolCommands, ReloadComparesTheCommaSeparatedPiecesAsTyped)
{
    struct Case
    {
        const char *text;
        // Scripts come before plug-ins whatever the typed order, as "Plugins,SCRIPTS" shows.
        QStringList requests;
        // Each reload shows two texts, one before and one after it, so both together give 4.
        int echoes;
    } cases[] = {
        {"scripts,plugins", {"compileScripts", "loadPlugins"}, 4},
        {"Plugins,SCRIPTS", {"compileScripts", "loadPlugins"}, 4},
        {"scripts, plugins", {"compileScripts"}, 2},
        {"plugins", {"loadPlugins"}, 2},
        {"other", {}, 0},
    };
    for (const Case &c : cases) {
        // The recorders are emptied for each case so that the counts belong to that case alone.
        agent.toolRequests.clear();
        channel->echoes.clear();
        run("OutgoingReload", {QStringLiteral("RELOAD ") + c.text, QString::fromUtf8(c.text)});
        EXPECT_EQ(agent.toolRequests, c.requests) << c.text;
        EXPECT_EQ(channel->echoes.size(), c.echoes) << c.text;
    }
    channel->echoes.clear();
    run("OutgoingReload", {"RELOAD scripts,plugins", "scripts,plugins"});
    EXPECT_EQ(channel->echoes,
              (QStringList{"Reloading scripts...", "Scripts reloaded", "Reloading plug-ins...", "Plug-ins reloaded"}));
}

// Four commands run but only three calls are expected, in the order of the commands: the debug
// command is not announced to plug-ins.
TEST_F(ToolCommands, PluginsAreToldAboutAwayNickAndQuit)
{
    agent.pluginsOn = true;
    run("OutgoingAwayReason", {"AWAY x", "x"});
    run("OutgoingNick", {"NICK n2", "n2"});
    run("OutgoingQuitReasonless", {"QUIT"});
    run("OutgoingDebug", {"DEBUG echo x", "echo x"});
    QStringList selectors;
    for (const auto &call : agent.pluginCalls)
        selectors.append(call.selector);
    EXPECT_EQ(selectors, (QStringList{"outgoingAway:", "outgoingNick:", "outgoingQuit:"}));
}

// ---- typed lines through the command table -------------------------------------------------

TEST_F(ToolCommands, TypedLinesReachTheirCommands)
{
    // The SERVER row needs an attached front end, otherwise it would do nothing.
    agent.attached = true;
    // What a typed line did, in one list (grouped by kind, not in time
    // order): lines written, lines handed back to the matcher, requests to
    // the agent, files offered, texts shown.
    auto happened = [&] {
        // Each recorder is emptied as it is read, so every row sees only what its own line did.
        QStringList out;
        for (const QString &line : std::exchange(conn->written, {}))
            out.append("write:" + line);
        // Cuts off the connection's description before the first bar, leaving the line itself.
        for (const QString &line : std::exchange(agent.outgoingLines, {}))
            out.append("process:" + line.section('|', 1));
        for (const QString &request : std::exchange(agent.toolRequests, {}))
            out.append(request);
        for (const auto &send : std::exchange(agent.fileSends, {}))
            out.append("send:" + send.first + ":" + send.second->nickname());
        for (const QString &text : std::exchange(channel->echoes, {}))
            out.append("show:" + text);
        return out;
    };
    // The rows share one connection and run in order, so some depend on earlier ones: TIMEOUT
    // shows the 20 set just before, and SHOWKEY shows the key from BLOWFISH SET. BACK still
    // answers "ALL back" after three AWAY rows, because no server reply has marked the identity as
    // away.
    struct Row
    {
        const char *typed;
        const char *kind;
        QStringList did;
    } rows[] = {
        {"AWAY", "OutgoingAwayReasonless", {"write:AWAY :Gone fishing"}},
        {"AWAY ", "OutgoingAwayReason", {"write:AWAY :Gone fishing"}},
        {"AWAY at lunch", "OutgoingAwayReason", {"write:AWAY :at lunch"}},
        {"BACK", "OutgoingBack", {"process:ALL back"}},
        {"NICK other", "OutgoingNick", {"write:NICK other"}},
        {"TIMEOUT 0", "OutgoingTimeoutArg", {}},
        {"TIMEOUT 20", "OutgoingTimeoutArg", {"show:Timeout is now set to 20 seconds for this connection."}},
        {"TIMEOUT", "OutgoingTimeoutArgless", {"show:Timeout is set to 20 seconds for this connection."}},
        {"KILL bob", "OutgoingKillReasonless", {"write:KILL bob :Killed"}},
        {"KILL bob go away", "OutgoingKillReason", {"write:KILL bob :go away"}},
        {"DCC SEND bob", "OutgoingDCC", {}},
        {"DCC SEND bob dir/a b.txt", "OutgoingDCC", {"send:dir/a b.txt:bob"}},
        {"DEBUG foo bar", "OutgoingDebug", {"show:No such debug command (foo bar)"}},
        {"DEBUG LINES 5", "OutgoingDebug", {"performUIDebugCommand:5:LINES|5"}},
        {"RELOAD scripts, plugins", "OutgoingReload", {"compileScripts", "show:Reloading scripts...", "show:Scripts reloaded"}},
        {"BLOWFISH SET abc", "OutgoingBlowfishSet", {"show:Blowfish key set to ba7816bf"}},
        {"SHOWKEY", "OutgoingBlowfishGet", {"show:Blowfish key for #a: ba7816bf"}},
        {"BLOWFISH DEL", "OutgoingBlowfishDel", {"show:Blowfish key deleted"}},
        {"LIST", "OutgoingList", {}},
        {"MUTE", "OutgoingMute", {"tmpMute"}},
        {"UNMUTE", "OutgoingUnmute", {"tmpUnmute"}},
        {"SERVER", "OutgoingServerArgless", {"editNewConnection"}},
        {"QUIT", "OutgoingQuitReasonless", {}},
    };
    for (const Row &row : rows) {
        const QString typed = QString::fromUtf8(row.typed);
        // The lookup is checked on its own before the line is run, so a wrong pattern can be told
        // from a wrong command. "AWAY" and "AWAY " differ here: the trailing blank selects the
        // form with a reason, which is then empty.
        const auto match = TQMatcher::shared()->matchLine(typed);
        ASSERT_TRUE(match) << row.typed;
        EXPECT_EQ("Outgoing" + match->key, QString::fromUtf8(row.kind)) << row.typed;
        TQAgentLine *line = TQMatcher::shared()->processOutgoingLine(typed, conn);
        // Ends the test on a null line, since the next check reads its kind.
        ASSERT_NE(line, nullptr) << row.typed;
        EXPECT_EQ(line->kind(), QString::fromUtf8(row.kind)) << row.typed;
        // LIST and QUIT expect an empty list: the channel-list request and the scheduled displays
        // are not among the things collected. The request is counted after the loop.
        EXPECT_EQ(happened(), row.did) << row.typed;
    }
    EXPECT_EQ(conn->timeout(), 20u);
    EXPECT_EQ(conn->listRequests, 1);
}

} // namespace outgoing_tool_commands_test
