// ctest-labels: untrusted
// The connection's line events: raw lines through the connection's parser
// reach the agent as the kind and data array the line classes expect; CTCP
// DCC requests go to the DCC service alone; invitations and kills raise
// alerts, and the auto-join on invite joins one clean channel name only. A
// scripted server plays what only a server sends (authentication notices,
// ERROR, invitations) over a real socket.
#include "FakeAgent.h"
#include "tests/support/ScriptedIrcServer.h"

#include "agent/engine/lines/TQAgentLine.h"
#include "agent/engine/connection/TQConnection.h"
#include "core/utilities/text/ZVStringTables.h"
#include "agent/engine/threads/ZVThreadPoolServer.h"
#include "core/model/chats/ZVAbstractChannel.h"
#include "core/model/directory/ZVAbstractNetwork.h"
#include "core/model/directory/ZVAbstractServer.h"
#include "core/utilities/session/ZVCoreLibrary.h"

#include <QPointer>
#include <QRegularExpression>
#include <QTest>
#include <gtest/gtest.h>

namespace connection_events_test {

namespace {

using Data = QVariantList;

// Keeps the lines it would send.
class WritingConnection : public TQConnection
{
public:
    // Lines in the order they were written, without line ends. An empty list shows that the
    // connection sent nothing.
    QStringList written;
    // Replaces the sending itself, so the tests can look at the auto-join's JOIN without a socket
    // or a server.
    void writeString(const QString &line) override { written.append(line); }
};

QString describe(const QList<FakeAgent::LineEvent> &events)
{
    QStringList lines;
    for (const FakeAgent::LineEvent &event : events) {
        QStringList data;
        for (const QVariant &value : event.data)
            data << value.toString();
        lines << event.kind + QLatin1String(": ") + data.join(QLatin1String(" | "));
    }
    return lines.join(QLatin1Char('\n'));
}

// No connection is opened: a raw line goes straight into the parser, and its outcome is read from
// the fake agent's lineEvents, dccRequests and alerts. The tests look at these lists right after
// the call, without an event loop, so they rely on the parser reporting before it returns.
class ConnectionEvents : public ::testing::Test
{
protected:
    void SetUp() override
    {
        connection->setConsole(console);
        // Lines addressed to "me" are therefore private ones, and KILL and INVITE for "me" concern
        // this connection.
        connection->setNickname(QStringLiteral("me"));
    }
    void TearDown() override { delete connection; }
    void receive(const QString &line) { connection->processIncomingLine(line); }

    AgentRole role;
    FakeAgent agent;
    FakeAgentScope scope{&agent};
    QPointer<ZVAbstractChannel> console = new ZVAbstractChannel();
    WritingConnection *connection = new WritingConnection();
};

// The sender's whole prefix. Most kinds carry it undivided in second place; a JOIN is the
// exception and reports "al", "ali" and "host.example" as separate items.
const QString kUser = QStringLiteral("al!ali@host.example");

TEST_F(ConnectionEvents, EachLineReportsItsKindAndDataArray)
{
    struct Case
    {
        QString line;
        QString kind;
        Data data;
    };
    // Taken from the string table so that the test does not depend on the wording. The check for
    // an empty text matters because a missing entry could otherwise match an equally empty one in
    // the event.
    const QString errorText = ZVStringTables::components(QStringLiteral("ERROR_RECEIVED"));
    ASSERT_FALSE(errorText.isEmpty());
    // A PART or QUIT with text gives the kind ending in 0; without text, or with only a colon, it
    // gives the shorter kind ending in 1. Mode letters are followed by a space even when no
    // parameters come after them, hence "+n ". Some literals are split after \x01 because a hex
    // escape takes in every hex digit that follows: "\x01ACTION" would swallow the A and the C.
    const Case cases[] = {
        {":al!ali@host.example JOIN #c", "IncomingJoin", {"Joined channel", "al", "ali", "host.example", "#c"}},
        {":al!ali@host.example JOIN :#c", "IncomingJoin", {"Joined channel", "al", "ali", "host.example", "#c"}},
        {":al!ali@host.example PART #c :see you", "IncomingPart0", {"Parted channel", kUser, "#c", "see you"}},
        {":al!ali@host.example PART #c", "IncomingPart1", {"Parted channel", kUser, "#c"}},
        {":al!ali@host.example PART #c :", "IncomingPart1", {"Parted channel", kUser, "#c"}},
        {":al!ali@host.example QUIT :gone home", "IncomingQuit0", {"Quit IRC", kUser, "gone home"}},
        {":al!ali@host.example QUIT :", "IncomingQuit1", {"Quit IRC", kUser}},
        {":al!ali@host.example NICK :al2", "IncomingNick", {"Nick changed", kUser, "al2"}},
        {":al!ali@host.example TOPIC #c :new topic", "IncomingTopicChange", {"Topic details", kUser, "#c", "new topic"}},
        {":al!ali@host.example PRIVMSG #c :hi <b>\"all\"</b>", "IncomingMessage",
         {"hi <b>\"all\"</b>", kUser, "#c", "hi <b>\"all\"</b>"}},
        {":al!ali@host.example PRIVMSG me :private", "IncomingMessage", {"private", kUser, "me", "private"}},
        {":al!ali@host.example PRIVMSG #c :\x01" "ACTION waves\x01", "IncomingAction", {"waves", kUser, "#c", "waves"}},
        {":al!ali@host.example NOTICE #c :note", "IncomingNotice", {"note", kUser, "#c", "note"}},
        {":irc.example NOTICE AUTH :*** Looking up", "IncomingNoticeAuth", {"*** Looking up", "*** Looking up"}},
        {"NOTICE me :no prefix", "IncomingNoticeAuth", {"no prefix", "no prefix"}},
        // "AUTH" is compared with its letter case.
        {":irc.example NOTICE auth :lower", "IncomingNotice", {"lower", "irc.example", "auth", "lower"}},
        {":oper!o@h WALLOPS :for operators", "IncomingNotice", {"for operators", "oper!o@h", "oper!o@h", "for operators"}},
        {":al!ali@host.example MODE #c +n", "IncomingModeChange", {"Mode change received", kUser, "#c", "+n "}},
        {":al!ali@host.example MODE #c +ov me al", "IncomingModeChange", {"Mode change received", kUser, "#c", "+ov me al"}},
        {":al!ali@host.example KICK #c me", "IncomingKick", {"User kicked out", kUser, "#c", "me", ""}},
        {":al!ali@host.example KICK #c me :spam", "IncomingKick", {"User kicked out", kUser, "#c", "me", "spam"}},
        {":al!ali@host.example PRIVMSG me :\x01VERSION\x01", "IncomingCTCPRequest", {"CTCP", kUser, "me", "VERSION", ""}},
        {":al!ali@host.example PRIVMSG #c :\x01PING 123\x01", "IncomingCTCPRequest", {"CTCP", kUser, "#c", "PING", "123"}},
        // Only the exact word goes to the DCC service.
        {":al!ali@host.example PRIVMSG me :\x01" "dcc x\x01", "IncomingCTCPRequest", {"CTCP", kUser, "me", "dcc", "x"}},
        {":al!ali@host.example NOTICE me :\x01VERSION Client 1\x01", "IncomingCTCPReply",
         {"CTCP", kUser, "me", "VERSION", "Client 1"}},
        {":al!ali@host.example NOTICE me :\x01" "DCC REJECT\x01", "IncomingCTCPReply", {"CTCP", kUser, "me", "DCC", "REJECT"}},
        {"ERROR :Closing link", "IncomingError", {errorText, "Closing link"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        // The list is emptied for each row, so a size of one means that this line alone caused
        // exactly one event.
        agent.lineEvents.clear();
        receive(c.line);
        ASSERT_EQ(agent.lineEvents.size(), 1) << describe(agent.lineEvents).toStdString();
        EXPECT_EQ(agent.lineEvents[0].kind, c.kind);
        // Qt treats a null QString and an empty one as equal, so this comparison cannot tell them
        // apart. The loop below adds that check.
        EXPECT_EQ(agent.lineEvents[0].data, c.data) << describe(agent.lineEvents).toStdString();
        EXPECT_EQ(agent.lineEvents[0].connection, connection);
        // Arrays keep their length with "" in place of what is missing.
        for (const QVariant &value : agent.lineEvents[0].data)
            EXPECT_FALSE(value.toString().isNull());
    }
    // Covers all rows at once, including the two nearest to a DCC request: the lower-case "dcc"
    // and the DCC REJECT that came in a NOTICE.
    EXPECT_TRUE(agent.dccRequests.isEmpty());
    EXPECT_TRUE(agent.alerts.isEmpty());
}

// The line classes take each array position under these keys: a class
// that declares other keys or another count drops the event.
TEST(ConnectionEventKinds, LineClassesDeclareTheKeysInOrder)
{
    // The two lists differ only in third place: a notice files its target under msgExtra where a
    // message uses msgChat.
    const QStringList message{"msgRaw", "msgNickname", "msgChat", "msgDescription"};
    const QStringList notice{"msgRaw", "msgNickname", "msgExtra", "msgDescription"};
    // These lists go with the arrays in the test above by position. For a CTCP request {"CTCP",
    // sender, "#c", "PING", "123"}, msgDescription gets "PING" and msgUnused gets "123". A change
    // to one side needs the same change on the other.
    const QList<QPair<QString, QStringList>> kinds = {
        {"IncomingJoin", {"msgRaw", "msgNickname", "msgUsername", "msgHostname", "msgChat"}},
        {"IncomingPart0", message},
        {"IncomingPart1", {"msgRaw", "msgNickname", "msgChat"}},
        {"IncomingQuit0", {"msgRaw", "msgNickname", "msgDescription"}},
        {"IncomingQuit1", {"msgRaw", "msgNickname"}},
        {"IncomingNick", {"msgRaw", "msgNickname", "msgDescription"}},
        {"IncomingTopicChange", message},
        {"IncomingMessage", message},
        {"IncomingAction", message},
        {"IncomingNoticeAuth", {"msgRaw", "msgDescription"}},
        {"IncomingNotice", notice},
        {"IncomingModeChange", message},
        {"IncomingKick", {"msgRaw", "msgNickname", "msgChat", "msgExtra", "msgDescription"}},
        {"IncomingCTCPRequest", {"msgRaw", "msgNickname", "msgChat", "msgDescription", "msgUnused"}},
        {"IncomingCTCPReply", {"msgRaw", "msgNickname", "msgExtra", "msgDescription", "msgUnused"}},
        {"IncomingError", {"msgRaw", "msgDescription"}},
    };
    for (const auto &[kind, keys] : kinds) {
        const TQAgentLine::KindEntry *entry = TQAgentLine::kindEntry(kind);
        // An unknown kind gives a null entry, so the test has to stop before reading its
        // parameters.
        ASSERT_TRUE(entry) << kind.toStdString();
        EXPECT_EQ(entry->parameters, keys) << kind.toStdString();
    }
}

TEST_F(ConnectionEvents, RegistrationFailureIsAnError)
{
    // Set to true first, so that the last check shows couldNotRegister cleared the flag and not
    // merely that it was never set.
    connection->setRegistered(true);
    connection->couldNotRegister(QStringLiteral("irc.example 462 me :already registered"));
    ASSERT_EQ(agent.lineEvents.size(), 1);
    EXPECT_EQ(agent.lineEvents[0].kind, QStringLiteral("IncomingError"));
    // The server's text is passed on whole, numeric and nickname included, behind the table's own
    // wording.
    EXPECT_EQ(agent.lineEvents[0].data,
              (Data{ZVStringTables::components(QStringLiteral("COULD_NOT_REGISTER")),
                    QStringLiteral("irc.example 462 me :already registered")}));
    EXPECT_FALSE(connection->isRegistered());
}

TEST_F(ConnectionEvents, DccRequestsGoToTheDccServiceOnly)
{
    // The word before the first space is the request and everything after it is one argument, so
    // "SEND file.txt 2130706433 5000 12" arrives undivided. Splitting it further is left to the
    // receiver.
    receive(QStringLiteral(":al!ali@host.example PRIVMSG me :\x01" "DCC SEND file.txt 2130706433 5000 12\x01"));
    receive(QStringLiteral(":al!ali@host.example PRIVMSG me :\x01" "DCC\x01"));
    // A DCC request must not show up as a chat line as well, so the event list stays empty for
    // both lines.
    EXPECT_TRUE(agent.lineEvents.isEmpty()) << describe(agent.lineEvents).toStdString();
    ASSERT_EQ(agent.dccRequests.size(), 2);
    const FakeAgent::DccRequest &send = agent.dccRequests[0];
    EXPECT_EQ(send.word, QStringLiteral("DCC"));
    EXPECT_EQ(send.argument, QStringLiteral("SEND file.txt 2130706433 5000 12"));
    EXPECT_EQ(send.to, QStringLiteral("me"));
    EXPECT_EQ(send.from, kUser);
    EXPECT_EQ(send.connection, connection);
    // Unchanged: no argument stays no argument.
    EXPECT_TRUE(agent.dccRequests[1].argument.isNull());
}

TEST_F(ConnectionEvents, InvitationsAndKillsRaiseAlerts)
{
    receive(QStringLiteral(":al!ali@host.example INVITE me :#room"));
    receive(QStringLiteral(":oper!o@h KILL me :flooding"));
    EXPECT_TRUE(agent.lineEvents.isEmpty());
    ASSERT_EQ(agent.alerts.size(), 2);
    EXPECT_EQ(agent.alerts[0].title, ZVStringTables::alerts(QStringLiteral("ALERT28")));
    // The expected text is built from the same table entry with the inviter's whole prefix and the
    // channel, so a swapped or shortened argument shows up as a difference.
    EXPECT_EQ(agent.alerts[0].description,
              ZVStringTables::localizedFormat(QStringLiteral("Components"), QStringLiteral("INVITE_MESSAGE"),
                                              {kUser, QStringLiteral("#room")}));
    EXPECT_EQ(agent.alerts[0].target, connection);
    EXPECT_EQ(agent.alerts[1].title, ZVStringTables::alerts(QStringLiteral("ALERT24")));
    // The arguments are the nickname that was killed and the reason. The operator's name is not
    // passed to the text.
    EXPECT_EQ(agent.alerts[1].description,
              ZVStringTables::localizedFormat(QStringLiteral("Components"), QStringLiteral("KILLED_OFF"),
                                              {QStringLiteral("me"), QStringLiteral("flooding")}));
    EXPECT_EQ(agent.alerts[1].target, connection);
    // Auto-join is off: nothing joined.
    EXPECT_TRUE(connection->written.isEmpty()) << connection->written.join(QLatin1Char('\n')).toStdString();
    // The invitation must not leave a channel object behind either, since nothing was joined.
    EXPECT_FALSE(connection->channelWithName(QStringLiteral("#room")));
    // The comparisons above would also hold if a table entry were missing on both sides, so the
    // texts are checked for being non-empty on their own.
    for (const FakeAgent::Alert &alert : agent.alerts) {
        EXPECT_FALSE(alert.title.isEmpty());
        EXPECT_FALSE(alert.description.isEmpty());
    }
}

TEST_F(ConnectionEvents, AutoJoinOnInviteTakesOneCleanChannelName)
{
    // Stands for the user's auto-join setting. The previous test leaves it off and expects no JOIN
    // for the same kind of invitation.
    agent.autoInviteOn = true;
    struct Case
    {
        QString channel;
        bool joins;
    };
    // A name needs "#" or "&" and at least one more character. The others would change what the
    // JOIN means: "#a,#b" names two channels, "#a key" would send "key" as the channel's key, and
    // "JOIN 0" leaves all channels in IRC. Colons and control characters are refused too, up to
    // the C1 range.
    const Case cases[] = {
        {"#room", true},  {"&local", true}, {"#a,#b", false}, {"0", false},       {"#a key", false},
        {"room", false},  {"#", false},     {"#a:b", false},  {"#a\x07", false},  {"#a\x7f", false},
        {"#a\xc2\x85", false}, // a C1 control character (NEL)
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.channel.toStdString());
        connection->written.clear();
        agent.alerts.clear();
        // Called directly and not through receive, so the name reaches the check exactly as
        // written in the table, without the parser cutting it at a space first.
        connection->invitedTo(c.channel, kUser);
        EXPECT_EQ(agent.alerts.size(), 1); // the alert in every case
        EXPECT_EQ(connection->written, c.joins ? QStringList{QStringLiteral("JOIN %1").arg(c.channel)} : QStringList())
            << connection->written.join(QLatin1Char('\n')).toStdString();
        // The same name is put to the rule itself, so that the rule and what invitedTo does with
        // it cannot drift apart.
        EXPECT_EQ(TQConnection::isInvitationChannelToken(c.channel), c.joins);
    }
    // The joined channel is the connection's, as a typed join makes it.
    EXPECT_TRUE(connection->channelWithName(QStringLiteral("#room")));
    // The JOIN is written by the connection itself and does not pass through the agent as a typed
    // line would.
    EXPECT_TRUE(agent.outgoingLines.isEmpty());
}

// Over a real socket: what a server sends before and after the welcome.
TEST(ConnectionEventsFromServer, AuthNoticesErrorAndInvitations)
{
    AgentRole role;
    FakeAgent agent;
    // Made before the connection, so the agent is in place when the first event arrives.
    FakeAgentScope scope(&agent);
    agent.autoInviteOn = true;
    ZVThreadPoolServer::sharedInstance()->start();

    ScriptedIrcServer server;
    ASSERT_TRUE(server.listen());
    // The script runs in order. Both notices are sent before NICK and USER are awaited, so they
    // reach a client that has not registered yet. The three unusable invitations come before the
    // good one, so a JOIN caused by any of them would arrive ahead of the expected "JOIN #room".
    // Lines matching the ignored commands may come at any point.
    server.ignore(QStringLiteral("^(PONG|MODE|WHO|USERHOST|ISON) "))
        .send(QStringLiteral(":irc.test NOTICE AUTH :*** Looking up your hostname"))
        .send(QStringLiteral("NOTICE me :no prefix here"))
        .expectMatch(QStringLiteral("^NICK "))
        .expectMatch(QStringLiteral("^USER "))
        .send(QStringLiteral(":irc.test 001 me :Welcome"))
        .send(QStringLiteral(":inviter!i@host INVITE me #a,#b"))
        .send(QStringLiteral(":inviter!i@host INVITE me 0"))
        .send(QStringLiteral(":inviter!i@host INVITE me :#a key"))
        .send(QStringLiteral(":inviter!i@host INVITE me :#room"))
        .expect(QStringLiteral("JOIN #room"))
        .send(QStringLiteral("ERROR :Closing link"));

    QPointer<ZVAbstractServer> ircServer = new ZVAbstractServer();
    ircServer->setAddress(ScriptedIrcServer::host());
    ircServer->setPort(server.port());
    // A plain TQConnection here, because WritingConnection would keep the lines and the server
    // would never see NICK, USER or JOIN.
    auto *connection = new TQConnection();
    connection->setServer(ircServer);
    connection->setConsole(new ZVAbstractChannel());
    connection->setNickname(QStringLiteral("me"));
    connection->setUsername(QStringLiteral("u"));
    connection->setRealname(QStringLiteral("r"));
    connection->connect();

    const auto errorEvents = [&] {
        int count = 0;
        for (const FakeAgent::LineEvent &event : agent.lineEvents)
            count += event.kind == QLatin1String("IncomingError");
        return count;
    };
    const bool finished = server.waitForFinished(10000);
    // The server is finished once it has sent ERROR, but the client may not have read it yet. The
    // second wait lets the event arrive before the connection goes away.
    const bool errorSeen = QTest::qWaitFor([&] { return errorEvents() > 0; }, 5000);
    // Done before the first ASSERT because a failed ASSERT leaves the test at once and would skip
    // the clean-up. The two results are kept in variables for that reason, and the event list is
    // read only after the connection is gone.
    delete connection;
    ircServer->invalidate();
    ASSERT_TRUE(finished) << server.report().toStdString();
    ASSERT_TRUE(errorSeen) << describe(agent.lineEvents).toStdString();

    QList<Data> auth;
    Data error;
    // Other events may lie in between, so only the two kinds of interest are picked out. The
    // notices keep their order of arrival.
    for (const FakeAgent::LineEvent &event : agent.lineEvents) {
        if (event.kind == QLatin1String("IncomingNoticeAuth"))
            auth << event.data;
        else if (event.kind == QLatin1String("IncomingError"))
            error = event.data;
    }
    // The first counts as an authentication notice because its target is "AUTH", the second
    // because it has no prefix, although it is addressed to "me". The text appears twice, as
    // msgRaw and as msgDescription.
    EXPECT_EQ(auth, (QList<Data>{{QStringLiteral("*** Looking up your hostname"), QStringLiteral("*** Looking up your hostname")},
                                 {QStringLiteral("no prefix here"), QStringLiteral("no prefix here")}}))
        << describe(agent.lineEvents).toStdString();
    EXPECT_EQ(error, (Data{ZVStringTables::components(QStringLiteral("ERROR_RECEIVED")), QStringLiteral("Closing link")}));
    // One join, for the one clean channel name; an alert for every invitation.
    EXPECT_EQ(server.receivedLines().filter(QRegularExpression(QStringLiteral("^JOIN"))),
              QStringList{QStringLiteral("JOIN #room")});
    // Counted by title, since connecting and closing may raise alerts of their own. Each
    // comparison that holds adds one.
    int invitations = 0;
    for (const FakeAgent::Alert &alert : agent.alerts)
        invitations += alert.title == ZVStringTables::alerts(QStringLiteral("ALERT28"));
    // The four are "#a,#b", "0", "#a key" and "#room": the three that were not joined are still
    // shown to the user.
    EXPECT_EQ(invitations, 4);
}

} // namespace

} // namespace connection_events_test
