// Received events through the line factory and pipeline into the chats:
// routing, visibility, sounds, model changes and automatic answers of the
// message, notice, CTCP, membership, mode and topic classes.
#include "FakeAgent.h"
#include "agent/engine/chats/AGConsole.h"
#include "agent/engine/chats/TQChannel.h"
#include "agent/engine/chats/TQQuery.h"
#include "agent/engine/lines/TQAgentLine.h"
#include "agent/engine/lines/TQIncomingLines.h"
#include "agent/engine/lines/TQIncomingMessageLines.h"
#include "agent/engine/lines/ZVCTCPController.h"
#include "core/model/chats/ZVAbstractAdvancedSettings.h"
#include "core/model/directory/ZVAbstractIdentity.h"
#include "core/model/directory/ZVAbstractNetwork.h"
#include "core/model/directory/ZVAbstractServer.h"
#include "core/utilities/session/ZVCoreLibrary.h"
#include "tests/agent/engine/channel_test_support.h"

#include <QTest>
#include <gtest/gtest.h>

namespace {

// The NickServ checker's memory of the names it asked about.
class Checker : public QObject
{
    Q_OBJECT
public:
    QStringList asked;
    // Q_INVOKABLE lets the method be called by name through the meta-object, which matters because
    // the fixture hands the checker over as a plain QObject pointer. Renaming it or changing its
    // signature would not be caught by the compiler.
    Q_INVOKABLE bool wasAskedRecently(const QString &nickname) const
    {
        return asked.contains(nickname, Qt::CaseInsensitive);
    }
};

// Each test starts with a connection nicknamed me, its console and the channel #test holding me,
// alice and bob. A test feeds in a parsed event with event(), then looks at the returned line, at
// the chats, or at what was written to the connection. Storing a line in a chat happens later, so
// tests that read content() call settle() first.
class IncomingLines : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ZVCoreLibrary::setRole(ZVProcessRole::Agent);
        connection = new ChatTestConnection();
        // The qualified call runs the base class's setter even if the test connection overrides
        // it. The name matters: events addressed to me count as private, and a kick of me is our
        // own.
        connection->ZVAbstractConnection::setNickname("me");
        network = new ZVAbstractNetwork();
        // This name shows up in the expected texts, as the [Net] in front of server notices.
        network->setName("Net");
        server = new ZVAbstractServer();
        server->setNetwork(network);
        connection->setServer(server);
        console = AGConsole::consoleWithConnection(connection);
        connection->setConsole(console);
        channel = TQChannel::channelWithName("#test", QString(), connection);
        connection->addChannel(channel);
        // The names reply fills the member list that the nick, quit and mode tests look people up
        // in. A test that needs someone else, such as dana, has to join them first.
        channel->handleNamesReply("@me alice bob");
        channel->validateNames();
        // Several tests compare the whole list or its size, so it has to start out empty.
        connection->written.clear(); // the channel's MODE request
        TQChannel::registerChatClasses(); // queries opened by lines come from the chat maker
        // The CTCP controller is one shared object that outlives the test. Loading the defaults
        // here and again in TearDown keeps a switch turned off in one test from silencing answers
        // in the next.
        ctcp()->loadPreferences(ctcp()->defaults());
        // The property is found by its name, and its value is stored as a QObject pointer, not as
        // a Checker.
        connection->setProperty("nickservController", QVariant::fromValue<QObject *>(&checker));
    }
    void TearDown() override
    {
        // The queue of pending displays is static, not part of the fixture. It is emptied while
        // the connection still exists, so no line of this test is left to be displayed after the
        // connection is deleted.
        TQAgentLine::runPendingDisplays();
        ctcp()->loadPreferences(ctcp()->defaults());
        delete connection;
    }
    static ZVCTCPController *ctcp() { return ZVCTCPController::shared(); }

    TQAgentLine *event(const QString &kind, const QVariantList &data)
    {
        // The order of the values in data depends on the kind. Messages, for example, carry the
        // raw text, the sender's prefix, the target and the text, while a nick change carries a
        // description, the prefix and the new name.
        return TQAgentLine::processLineOfKind(kind, data, connection);
    }
    // Runs the delayed displays and waits for the scheduler to store them.
    void settle(ZVAbstractChannel *chat, int lines)
    {
        // The wait ends as soon as the chat holds at least this many lines, counting those stored
        // earlier, or after 2 s. A timeout is not reported here, so callers must check the content
        // themselves.
        TQAgentLine::runPendingDisplays();
        (void)QTest::qWaitFor([&] { return chat->content().size() >= lines; }, 2000);
    }

    FakeAgent agent;
    // Members are destroyed in reverse order, so the scope, declared after the agent it points to,
    // goes first. The checker is also still alive when TearDown deletes the connection that refers
    // to it.
    FakeAgentScope scope{&agent};
    Checker checker;
    ChatTestConnection *connection = nullptr;
    ZVAbstractNetwork *network = nullptr;
    ZVAbstractServer *server = nullptr;
    AGConsole *console = nullptr;
    TQChannel *channel = nullptr;
};

} // namespace

TEST_F(IncomingLines, ChannelAndPrivateMessages)
{
    // The target #test sends this line to the channel. Its sound has type 1, while the private
    // message below gives type 0.
    event("IncomingMessage", {"hello all", "alice!a@host.a", "#test", "hello all"});
    settle(channel, 1);
    ASSERT_EQ(channel->content().size(), 1);
    const QVariantMap shown = channel->content().first().toMap();
    EXPECT_EQ(shown.value("msgType"), QStringLiteral("msgMessage"));
    EXPECT_EQ(shown.value("msgNickname"), QStringLiteral("alice"));
    EXPECT_TRUE(shown.contains("msgColor"));
    EXPECT_EQ(agent.sounds.size(), 1);
    EXPECT_EQ(agent.sounds.first().type, 1);

    // Without this the channel message's sound would still be in the list, and both the count and
    // first() below would be wrong.
    agent.sounds.clear();
    event("IncomingMessage", {"psst", "carol!c@host.c", "me", "psst"});
    // The message is addressed to me, so the chat is named after the sender, carol. She had no
    // query before, so finding one shows that the line opened it.
    auto *query = qobject_cast<TQQuery *>(connection->queryWithName("carol"));
    ASSERT_NE(query, nullptr);
    EXPECT_FALSE(query->focusAfterAdd()); // opened, not selected
    settle(query, 1);
    EXPECT_EQ(query->content().size(), 1);
    ASSERT_EQ(agent.sounds.size(), 1);
    EXPECT_EQ(agent.sounds.first().type, 0);
}

TEST_F(IncomingLines, DisplayRecordsHoldExactlyTheirKeysAndValues)
{
    // What the chats, the link and the log get: every key, its value and its
    // type; the date and identifier only by type, the colour by range.
    struct Case
    {
        QString kind;
        QVariantList data;
        QVariantMap expected;
    };
    const QVariantMap flags{{"msgCurrent", true},   {"msgHighlighted", false}, {"msgStarred", false},
                            {"msgEmbedded", true},  {"msgOutgoing", false},    {"msgUnencrypted", false}};
    // The map comes in by value, so each case gets its own copy with the six flags added. A flag
    // with another value in some case would have to be set after this call, since insert replaces
    // an existing key.
    auto with = [&](QVariantMap keys) {
        for (auto it = flags.cbegin(); it != flags.cend(); ++it)
            keys.insert(it.key(), it.value());
        return keys;
    };
    // Two things are left open in these rows. The plain descriptions lack the time stamp, which
    // the loop puts in front, and the message and action rows have no msgDescription. The server
    // notice and the auth notice have no user and host in their origin, so they list neither those
    // keys nor a colour.
    const QList<Case> cases = {
        {"IncomingMessage",
         {"raw 1", "alice!a@host.a", "#test", "hi <b> & \x02bold\x02"},
         with({{"msgRaw", "raw 1"},
               {"msgNickname", "alice"},
               {"msgUsername", "a"},
               {"msgHostname", "host.a"},
               {"msgUserhost", "a@host.a"},
               {"msgChat", "#test"},
               {"msgType", "msgMessage"},
               {"msgNoisy", true},
               {"msgPlainDescription", "<alice> hi <b> & \x02bold\x02\n"}})},
        {"IncomingAction",
         {"raw 2", "bob!b@host.b", "#test", "waves"},
         with({{"msgRaw", "raw 2"},
               {"msgNickname", "bob"},
               {"msgUsername", "b"},
               {"msgHostname", "host.b"},
               {"msgUserhost", "b@host.b"},
               {"msgChat", "#test"},
               {"msgType", "msgAction"},
               {"msgNoisy", true},
               {"msgPlainDescription", "* bob waves\n"}})},
        {"IncomingNotice",
         {"raw 3", "irc.example", "me", "server says"},
         with({{"msgRaw", "raw 3"},
               {"msgNickname", "irc.example"},
               {"msgExtra", "me"},
               {"msgType", "msgNotice"},
               {"msgNoisy", true},
               {"msgDescription", "[Net] server says"},
               {"msgPlainDescription", "-irc.example- server says\n"}})},
        {"IncomingCTCPReply",
         {"raw 4", "carol!c@host.c", "me", "VERSION", "Foo 1.0"},
         with({{"msgRaw", "raw 4"},
               {"msgNickname", "carol"},
               {"msgUsername", "c"},
               {"msgHostname", "host.c"},
               {"msgUserhost", "c@host.c"},
               {"msgExtra", "me"},
               {"msgUnused", "Foo 1.0"},
               {"msgType", "msgNotice"},
               {"msgNoisy", true},
               {"msgDescription", "VERSION Foo 1.0"},
               {"msgPlainDescription", "-carol- VERSION Foo 1.0\n"}})},
        {"IncomingNoticeAuth",
         {"raw 5", "*** Looking up your hostname"},
         with({{"msgRaw", "raw 5"},
               {"msgNickname", "server"},
               {"msgType", "msgNoticeAuth"},
               {"msgNoisy", false},
               {"msgDescription", "*** Looking up your hostname"},
               {"msgPlainDescription", "*** Looking up your hostname\n"}})},
    };
    for (const Case &c : cases) {
        TQAgentLine *line = event(c.kind, c.data);
        ASSERT_NE(line, nullptr) << c.kind.toStdString();
        QVariantMap expected = c.expected;
        // For the message and action rows this checks only that the record agrees with the line's
        // own rendering, not what that rendering looks like.
        if (!expected.contains("msgDescription"))
            expected.insert("msgDescription", line->getDisplayedDescription());
        const QString plain = expected.value("msgPlainDescription").toString();
        // The time is read from the line itself, so the result does not depend on when the test
        // runs. The text for alice becomes the bracketed time, a blank and then her line with its
        // newline.
        expected.insert("msgPlainDescription", "[" + line->getTime() + "] " + plain);
        QVariantMap shown = line->displayDictionary();
        // take() removes the key as it reads it. The varying entries are thus gone before the key
        // lists are compared, and whatever is left over must be in the table.
        EXPECT_EQ(shown.take("date").typeId(), QMetaType::QDateTime) << c.kind.toStdString();
        EXPECT_TRUE(shown.take("msgID").toString().startsWith('L')) << c.kind.toStdString();
        // The colour is taken out only for senders with a user and host. If a server notice ever
        // got a colour, it would stay in the map and fail the key comparison.
        if (expected.contains("msgUserhost")) {
            const QVariant color = shown.take("msgColor");
            EXPECT_EQ(color.typeId(), QMetaType::Int) << c.kind.toStdString();
            EXPECT_TRUE(color.toInt() >= 1 && color.toInt() <= 20) << c.kind.toStdString();
        }
        // QVariantMap keeps its keys sorted, so the two lists match whatever the order of
        // insertion. This is what catches an extra key, since the loop below only visits the
        // expected ones.
        EXPECT_EQ(shown.keys(), expected.keys()) << c.kind.toStdString();
        for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
            EXPECT_EQ(shown.value(it.key()), it.value()) << c.kind.toStdString() << " " << it.key().toStdString();
            // QVariant compares numbers across types, so the value check alone would accept 1 for
            // true. Comparing the type identifiers catches that.
            EXPECT_EQ(shown.value(it.key()).typeId(), it.value().typeId()) << c.kind.toStdString() << " " << it.key().toStdString();
        }
    }
}

// The texts a notice's shown description is put together from (the
// network's name, a CTCP reply's text) join it in the page's markup, as the
// description itself is: two blanks stay two, and markup characters stay
// text rather than turning the whole line into text the page must escape.
TEST_F(IncomingLines, NoticePartsJoinTheShownDescriptionEscaped)
{
    // The name is set before any event is made. In the expected text its ampersand and angle
    // brackets become entities, and of its two blanks the first stays plain while the second
    // becomes a non-breaking one.
    network->setName("R&D  <Lab>");
    const struct
    {
        const char *kind;
        QVariantList data;
        QString shown;
    } cases[] = {
        {"IncomingNotice",
         {"raw 1", "irc.example", "me", "Connected using Cipher AES  TLS1.3"},
         "[R&amp;D &nbsp;&lt;Lab&gt;] Connected using Cipher AES &nbsp;TLS1.3"},
        {"IncomingCTCPReply",
         {"raw 2", "carol!c@host.c", "me", "VERSION", "Foo  1.0 <b>&'"},
         "VERSION Foo &nbsp;1.0 &lt;b&gt;&amp;&#39;"},
        {"IncomingCTCPReply",
         {"raw 3", "carol!c@host.c", "me", "PING", "12  34"},
         "PING 12 &nbsp;34"},
    };
    for (const auto &c : cases) {
        TQAgentLine *line = event(c.kind, c.data);
        ASSERT_NE(line, nullptr) << c.kind;
        // Both sides are turned into std::string, which gtest prints as readable text when they
        // differ.
        EXPECT_EQ(line->displayDictionary().value("msgDescription").toString().toStdString(), c.shown.toStdString()) << c.kind;
    }
}

TEST_F(IncomingLines, CTCPAnswersFollowSwitchesAndTheLimit)
{
    // After the raw text, sender and target come the request type and its argument as separate
    // values. The answer is written while the event is processed, so no settle() is needed before
    // looking at written.
    event("IncomingCTCPRequest", {"CTCP", "carol!c@h", "me", "VERSION", ""});
    event("IncomingCTCPRequest", {"CTCP", "carol!c@h", "me", "PING", "12345"});
    ASSERT_EQ(connection->written.size(), 2);
    // Only the start is compared, because the build number that follows is the running program's
    // own.
    EXPECT_TRUE(connection->written.at(0).startsWith("NOTICE carol :\x01VERSION Zerovan (Agent build "));
    EXPECT_EQ(connection->written.at(1), QStringLiteral("NOTICE carol :\x01PING 12345\x01"));
    EXPECT_EQ(agent.notifications.size(), 0); // alerts post at display time
    TQAgentLine::runPendingDisplays();
    EXPECT_EQ(agent.notifications.size(), 2); // one alert per request

    QVariantMap prefs = ctcp()->defaults();
    prefs.insert("ctcpVersion", false);
    ctcp()->loadPreferences(prefs);
    connection->written.clear();
    // The limit cannot explain this silence: it is only the third request on this connection, and
    // four answers are allowed. The switch must be the cause.
    event("IncomingCTCPRequest", {"CTCP", "dave!d@h", "me", "VERSION", ""});
    EXPECT_TRUE(connection->written.isEmpty());

    // PING was answered above and its own switch was not touched, so its silence here comes from
    // the general ctcp switch.
    prefs.insert("ctcp", false);
    ctcp()->loadPreferences(prefs);
    // An unanswered request still yields a line; only the reply is held back. The conditional
    // turns the pointer into a number for EXPECT_EQ.
    EXPECT_EQ(event("IncomingCTCPRequest", {"CTCP", "dave!d@h", "me", "PING", "1"}) ? 1 : 0, 1);
    EXPECT_TRUE(connection->written.isEmpty());
}

TEST_F(IncomingLines, NoticesAuthServerAndNickServ)
{
    // Only the command after QUOTE is sent back. The leading stars and the words "to continue" are
    // dropped, leaving PASS 1234.
    event("IncomingNoticeAuth", {"*** QUOTE PASS 1234 to continue", "*** QUOTE PASS 1234 to continue"});
    EXPECT_EQ(connection->written, QStringList{"PASS 1234"});

    event("IncomingNotice", {"maintenance soon", "irc.example.net", "me", "maintenance soon"});
    // Two lines are awaited because the auth notice above goes to the console as well, ahead of
    // this one.
    settle(console, 2);
    // The notice is addressed to me, yet a server as sender must not open a private chat the way
    // carol's message does.
    EXPECT_EQ(connection->queryWithName("irc.example.net"), nullptr);
    ASSERT_FALSE(console->content().isEmpty());
    EXPECT_EQ(console->content().last().toMap().value("msgDescription"), QStringLiteral("[Net] maintenance soon"));

    // A STATUS answer we did not ask for is an ordinary notice.
    event("IncomingNotice", {"STATUS bob 3", "NickServ!s@services", "me", "STATUS bob 3"});
    TQAgentLine::runPendingDisplays();
    const qsizetype before = console->content().size();
    // The same notice is sent again, and only the checker's memory differs. Now that bob was asked
    // about, the STATUS text is taken as the answer to our own question and hidden.
    checker.asked = {"bob"};
    TQAgentLine *line = event("IncomingNotice", {"STATUS bob 3", "NickServ!s@services", "me", "STATUS bob 3"});
    ASSERT_NE(line, nullptr);
    EXPECT_FALSE(line->isVisible());
    TQAgentLine::runPendingDisplays();
    // There is no condition to wait for when a line should not appear, so the scheduler gets a
    // fixed time in which a wrongly shown line would arrive.
    QTest::qWait(250);
    EXPECT_EQ(console->content().size(), before);
}

TEST_F(IncomingLines, NickQuitAndKick)
{
    // The query is added by hand because no message from bob has opened one. It shows that a nick
    // change and a quit reach private chats as well as channels.
    auto *query = TQQuery::queryWithName("bob", connection);
    connection->addChannel(query);
    event("IncomingNick", {"Nick changed", "bob!b@h", "Bobby"});
    EXPECT_EQ(query->name(), QStringLiteral("Bobby"));
    // The lookup ignores case: bobby finds the person now called Bobby. The old name must no
    // longer find anyone.
    EXPECT_NE(channel->personWithName("bobby"), nullptr);
    EXPECT_EQ(channel->personWithName("bob"), nullptr);
    // Only the case changes here, so old and new name are the same to a lookup that ignores case.
    // The query must take over the new spelling all the same.
    event("IncomingNick", {"Nick changed", "Bobby!b@h", "BOBBY"});
    EXPECT_EQ(query->name(), QStringLiteral("BOBBY"));

    event("IncomingQuit0", {"Quit IRC", "BOBBY!b@h", "bye"});
    // The query stays open and is only marked as parted, whereas the channel drops the person from
    // its list.
    EXPECT_EQ(query->status(), ZVStatusParted);
    EXPECT_EQ(channel->personWithName("bobby"), nullptr);

    channel->advancedSettings()->setAutoRejoin(true);
    connection->written.clear();
    // The values are the kicker's prefix, the channel, the person kicked and the reason. As that
    // person is me, the automatic rejoin applies: JOIN is written at once, the status is joining
    // rather than parted, and a rejoin timer exists.
    event("IncomingKick", {"User kicked out", "alice!a@h", "#test", "me", "out"});
    EXPECT_EQ(channel->status(), ZVStatusJoining);
    EXPECT_EQ(connection->written, QStringList{"JOIN #test"});
    ASSERT_NE(channel->rejoinTimer(), nullptr);
    channel->joinRefused();
}

TEST_F(IncomingLines, ALineKeepsItsSpeakersAddressAfterTheSpeakerLeaves)
{
    // The record of a line is made when it is shown or logged, which can be
    // after its speaker quit or parted in the same read: the prefix still
    // names them.
    for (const char *leaving : {"IncomingQuit0", "IncomingPart0"}) {
        // A join carries nickname, user and host as separate values instead of one prefix. It is
        // repeated in each round because the previous one ended with dana leaving.
        event("IncomingJoin", {"Joined channel", "dana", "d", "host.d", "#test"});
        ASSERT_NE(channel->personWithName("dana"), nullptr);
        TQAgentLine *said = event("IncomingMessage", {"raw", "dana!d@host.d", "#test", "last words"});
        ASSERT_NE(said, nullptr);
        // The QByteArray makes this a comparison of text; two char pointers would be compared by
        // address. The kinds need different data, since a part names its channel and a quit does
        // not.
        if (QByteArray(leaving) == "IncomingPart0")
            event(leaving, {"Parted channel", "dana!d@host.d", "#test", "later"});
        else
            event(leaving, {"Quit IRC", "dana!d@host.d", "bye"});
        // Objects released with deleteLater() survive until the event loop handles their deferred
        // deletion. Forcing it here makes sure that a record relying on the departed person cannot
        // pass by luck.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(channel->personWithName("dana"), nullptr) << leaving;
        // The test asks for the record only now, with dana already out of the channel, so user,
        // host and colour must still be available from the line.
        const QVariantMap shown = said->displayDictionary();
        EXPECT_EQ(shown.value("msgUsername").toString(), QStringLiteral("d")) << leaving;
        EXPECT_EQ(shown.value("msgHostname").toString(), QStringLiteral("host.d")) << leaving;
        EXPECT_EQ(shown.value("msgUserhost").toString(), QStringLiteral("d@host.d")) << leaving;
        EXPECT_EQ(shown.value("msgColor").typeId(), QMetaType::Int) << leaving;
    }
}

TEST_F(IncomingLines, ModesAndTopics)
{
    // The server's lists decide which modes take a parameter. L is in the third CHANMODES group,
    // whose modes take one when set, so in "+Lo #spill bob" L uses up #spill and o gets bob.
    // Without this line the parameters could be assigned differently.
    connection->receive(":srv 005 me CHANMODES=beIq,k,lL,imnt PREFIX=(ov)@+ :are supported");
    event("IncomingModeChange", {"Mode change received", "me!m@h", "#test", "+Lo #spill bob"});
    QList<int> levels;
    for (const QVariant &v : channel->personWithName("bob")->identity()->privileges())
        levels.append(v.toInt());
    // Level 3 is what o gives. Any other number, or an empty list, would mean that bob was not
    // matched with the o.
    EXPECT_EQ(levels, QList<int>{3});
    // This server lists q in the first CHANMODES group and not in PREFIX. The mode is therefore an
    // entry in a channel list, and alice gains no privilege although the parameter is her name.
    event("IncomingModeChange", {"Mode change received", "me!m@h", "#test", "+q alice"});
    EXPECT_TRUE(channel->personWithName("alice")->identity()->privileges().isEmpty());
    // Neither n nor t takes a parameter, so the single one belongs to k and becomes the channel's
    // password.
    event("IncomingModeReply", {"#test", "+ntk secret"});
    EXPECT_EQ(channel->password(), QStringLiteral("secret"));

    // This marks the next topic reply as one to hide. The mark must be gone once the reply and its
    // details have arrived, or a topic asked for openly later would be hidden too.
    channel->quietlyAskTopic();
    event("IncomingTopicReply", {"Topic reply", "#test", "the \x02topic"});
    // Attribute 2 holds the topic without its formatting byte. Attributes 3 and 4, checked below,
    // hold who set it and when.
    EXPECT_EQ(channel->valueForAttribute(2).toString(), QStringLiteral("the topic"));
    TQAgentLine *details = event("IncomingTopicDetailsReply", {"Topic details", "#test", "alice", "0"});
    ASSERT_NE(details, nullptr);
    EXPECT_EQ(channel->valueForAttribute(3).toString(), QStringLiteral("alice"));
    // Even a time of 0 seconds must give a date text, not an empty value.
    EXPECT_FALSE(channel->valueForAttribute(4).toString().isEmpty());
    EXPECT_FALSE(channel->hideTopicReply()); // only the next reply was hidden
    // The setter line reads the date, not the seconds it came as.
    EXPECT_FALSE(details->hasEntry(TQLine::MsgExtra));
    // The line shows the same date text that the channel stores, so the two cannot differ in
    // format.
    EXPECT_EQ(details->text(TQLine::MsgDescription), channel->valueForAttribute(4).toString());

    // Asked openly, the topic shows once: by its echo, not the reply line too.
    TQAgentLine *reply = event("IncomingTopicReply", {"Topic reply", "#test", "the topic"});
    ASSERT_NE(reply, nullptr);
    EXPECT_FALSE(reply->isVisible());
    details = event("IncomingTopicDetailsReply", {"Topic details", "#test", "alice", "1797420168"});
    ASSERT_NE(details, nullptr);
    EXPECT_TRUE(details->isVisible());
    // A realistic time is used this time, so that raw seconds left in the visible text would be
    // noticed.
    EXPECT_FALSE(details->text(TQLine::MsgDescription).contains(QLatin1String("1797420168")));

    event("IncomingTopicChange", {"Topic details", "bob!b@h", "#test", "new topic"});
    EXPECT_EQ(channel->valueForAttribute(2).toString(), QStringLiteral("new topic"));
    // The setter comes from the prefix of whoever made the change, with user and host cut off, and
    // replaces alice from the reply above.
    EXPECT_EQ(channel->valueForAttribute(3).toString(), QStringLiteral("bob"));
    // A live change must store its date as text too, the same type that the details reply leaves
    // there, so readers of attribute 4 need to handle only one.
    EXPECT_EQ(channel->valueForAttribute(4).typeId(), QMetaType::QString);
    event("IncomingChanInfo", {"#test", "1000"});
    // The seconds from the channel information end up in attribute 0 as text. Only its presence is
    // checked, not its wording.
    EXPECT_FALSE(channel->valueForAttribute(0).toString().isEmpty());
}

#include "incoming_lines_test.moc"
