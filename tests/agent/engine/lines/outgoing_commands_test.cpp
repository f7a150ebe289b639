// Typed commands end to end: typed line -> kind and values -> IRC lines at a
// scripted server -> chats shown; and the send side of messages (splitting,
// FiSH) on a recording connection.

#include "FakeAgent.h"
#include "LineFixture.h"
#include "tests/support/ScriptedIrcServer.h"

#include "agent/engine/chats/TQChannel.h"
#include "agent/engine/chats/TQQuery.h"
#include "agent/engine/connection/TQConnection.h"
#include "agent/engine/connection/ZVCommandController.h"
#include "agent/engine/fish/FiSHBlowfish.h"
#include "agent/engine/fish/ZVFishSeam.h"
#include "agent/engine/lines/TQMatcher.h"
#include "agent/engine/lines/TQOutgoingMessageLines.h"
#include "agent/engine/lines/ZVCTCPController.h"
#include "agent/engine/threads/ZVDelayedCalls.h"
#include "agent/engine/threads/ZVThreadPoolServer.h"
#include "core/model/chats/ZVAbstractAdvancedSettings.h"
#include "core/model/directory/ZVAbstractIdentity.h"
#include "core/model/directory/ZVAbstractNetwork.h"
#include "core/model/directory/ZVAbstractServer.h"

#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

namespace outgoing_commands_test {

namespace {

// CTCP puts this character at both ends of its payload: an action "waves" travels as \x01, "ACTION
// waves", \x01.
const QString kCtcp = QString(QChar(0x01));

// Model objects made by the fixtures are the agent's.
struct LineAgentRole
{
    // Does its work in the constructor so that a fixture can hold it as its first member: the role
    // is then set before the members after it create model objects. SetUp would be too late, as it
    // runs after all member initialisers.
    LineAgentRole() { LineFixture::useAgentRole(); }
};

// ---- the table at a scripted server -----------------------------------------------------

class OutgoingCommands : public ::testing::Test
{
protected:
    void SetUp() override
    {
        LineFixture::useAgentRole();
        TQChannel::registerChatClasses();
        ZVThreadPoolServer::sharedInstance()->start();
        // Delayed calls now run only when a test advances the clock, so their timing is exact and
        // needs no waiting.
        ZVDelayedCalls::setManualClock(true);
        agent.setFloodSettings(ZVFloodSettings{false, 512, 10});
        ASSERT_TRUE(server.listen());
        // The script must match the nickname, username and real name set below; the welcome it
        // sends is what takes the connection to the connected state.
        server.expect(QStringLiteral("NICK me"))
            .expect(QStringLiteral("USER u 0 0 :r"))
            .send(QStringLiteral(":srv 001 me :Welcome"));
        ircServer->setAddress(ScriptedIrcServer::host());
        ircServer->setPort(server.port());
        connection->setServer(ircServer);
        connection->setNickname(QStringLiteral("me"));
        connection->setUsername(QStringLiteral("u"));
        connection->setRealname(QStringLiteral("r"));
        agent.connectionList = {connection};
        // A line the engine hands to the agent for sending goes through the same matcher as a
        // typed one, on this connection.
        agent.outgoingHandler = [this](const QString &line, const QString &) {
            TQMatcher::shared()->processOutgoingLine(line, connection);
        };
        connection->connect();
        // The other side is a real socket, so connecting needs the event loop. On a timeout the
        // server's report tells which step of the script was not reached.
        ASSERT_TRUE(QTest::qWaitFor([&] { return connection->status() == ZVStatusConnected; }, 5000))
            << server.report().toStdString();

        chan = addChannel(QStringLiteral("#c"));
        // "DEOP *" later lists these members in this order without "me", the user's own nickname.
        for (const char *nick : {"me", "a", "b", "bob", "c"})
            chan->addPersonWithName(QString::fromLatin1(nick));
        // With a known host, "BAN bob" can become the mask *!*@bob.host.
        chan->personWithName(QStringLiteral("bob"))->identity()->setHostname(QStringLiteral("bob.host"));
        other = addChannel(QStringLiteral("#x"));
        agent.selected = chan;
        settle(); // what the connection sends after the welcome
    }

    // The clocks are shared by the whole program, so both are put back for the tests that follow.
    void TearDown() override
    {
        TQOutgoingCTCP::setClock(nullptr);
        // The connection goes first, while the server object it was given still exists.
        delete connection;
        // A QPointer, since the server object may already be gone after the connection's deletion.
        if (ircServer)
            ircServer->invalidate();
        ZVDelayedCalls::setManualClock(false);
        QCoreApplication::processEvents();
    }

    TQChannel *addChannel(const QString &name)
    {
        TQChannel *chat = TQChannel::channelWithName(name, QString(), connection);
        connection->addChannel(chat);
        // Set by hand because the scripted server never answers a JOIN; the bare JOIN command
        // looks at this status.
        chat->setStatus(ZVStatusJoined);
        return chat;
    }

    // Waits briefly and then counts everything received so far as seen, so the lines sent after
    // the welcome do not turn up in a test's first result.
    void settle()
    {
        QTest::qWait(50);
        m_seen = server.received().size();
    }

    // The lines the server received since the last call: a PING marks the end.
    QStringList linesSinceLastCall()
    {
        // The number makes every mark unique, so a PING from an earlier call cannot end this one.
        const QString mark = QStringLiteral("PING :mark%1").arg(++m_marks);
        // Written to the same connection after the lines under test, so they have arrived once the
        // mark has.
        connection->writeString(mark);
        // EXPECT and not ASSERT, as ASSERT can only be used in functions that return void.
        EXPECT_TRUE(QTest::qWaitFor([&] { return server.receivedLines().contains(mark); }, 5000)) << mark.toStdString();
        QStringList lines;
        const QList<ScriptedIrcServer::ReceivedLine> received = server.received();
        for (qsizetype i = m_seen; i < received.size() && received[i].text != mark; ++i)
            lines.append(received[i].text);
        // Continues just past the mark, which relies on receivedLines() and received() sharing
        // their indexes. If the mark never came, indexOf() gives -1 and the next call starts again
        // from the first line.
        m_seen = server.receivedLines().indexOf(mark) + 1;
        return lines;
    }

    struct Result
    {
        QString kind;
        QStringList shown;
        QStringList lines;
    };
    // Types one line and gathers what came of it. If the matcher returns no line, the kind and the
    // shown chats stay empty, but the server's lines are still collected.
    Result run(const QString &typed)
    {
        Result result;
        if (TQAgentLine *line = TQMatcher::shared()->processOutgoingLine(typed, connection)) {
            result.kind = line->kind();
            // A line can have chats and still not be shown, so the chats are listed only for a
            // visible one.
            if (line->isVisible())
                for (ZVAbstractChannel *chat : line->channels())
                    result.shown.append(chat->name());
        }
        result.lines = linesSinceLastCall();
        // Comes last because the line may be destroyed when events run; its kind and chats were
        // copied out before.
        QCoreApplication::processEvents();
        return result;
    }

    // First on purpose: the server and connection below are created by member initialisers, and
    // the role has to be set before them.
    LineAgentRole role;
    FakeAgent agent;
    FakeAgentScope scope{&agent};
    ScriptedIrcServer server;
    QPointer<ZVAbstractServer> ircServer = new ZVAbstractServer();
    TQConnection *connection = new TQConnection();
    TQChannel *chan = nullptr;
    TQChannel *other = nullptr;
    // Index of the first received line that no call has reported yet.
    qsizetype m_seen = 0;
    int m_marks = 0;
};

TEST_F(OutgoingCommands, TypedLinesBecomeKindsLinesAndShownChats)
{
    // A fixed time makes the CTCP PING predictable: 1000.5 is sent with six decimals, as
    // 1000.500000.
    TQOutgoingCTCP::setClock([] { return 1000.5; });
    ZVCTCPController::shared()->setCtcpToConsole(false);
    ZVCTCPController::shared()->setNoticesDestination(0);

    struct Case
    {
        QString typed;
        QString kind;
        QStringList lines;
        QStringList shown;
    };
    // The rows share one connection and build on each other: PART #x comes after ALL and AME,
    // which still expect #x. Without a limit from the server, privilege changes go out four to a
    // line, so "OP a b c d e" gives +oooo and then +o. Commands without a target use the selected
    // #c. Malformed input such as "JOIN #a b c" has a kind but sends nothing.
    const QList<Case> cases = {
        {"MSG #c hi", "OutgoingMessage", {"PRIVMSG #c :hi"}, {"#c"}},
        // A notice to a new query opens it without selecting it.
        {"NOTICE bob yo", "OutgoingNotice", {"NOTICE bob :yo"}, {"bob"}},
        {"MSG bob hi", "OutgoingMessage", {"PRIVMSG bob :hi"}, {"bob"}},
        {"SMSG carol hi", "OutgoingMessage", {"PRIVMSG carol :hi"}, {}},
        {"MSG dave hi", "OutgoingMessage", {"PRIVMSG dave :hi"}, {"dave"}},
        {"MSG @#c ops only", "OutgoingMessage", {"PRIVMSG @#c :ops only"}, {"#c"}},
        {"OMSG psst", "OutgoingOMessage", {"PRIVMSG @#c :psst"}, {"#c"}},
        {"ME waves", "OutgoingAction", {"PRIVMSG #c :" + kCtcp + "ACTION waves" + kCtcp}, {"#c"}},
        {"ME #x waves", "OutgoingAction", {"PRIVMSG #c :" + kCtcp + "ACTION waves" + kCtcp}, {"#c"}},
        {"CTCP bob PING", "OutgoingCTCP", {"PRIVMSG bob :" + kCtcp + "PING 1000.500000" + kCtcp}, {"bob"}},
        {"OP a b c d e", "OutgoingOp", {"MODE #c +oooo a b c d", "MODE #c +o e"}, {}},
        {"DEOP *", "OutgoingDeop", {"MODE #c -oooo a b bob c"}, {}},
        {"VOICE a", "OutgoingVoice", {"MODE #c +v a"}, {}},
        {"DEHALFOP a", "OutgoingDehalfop", {"MODE #c -h a"}, {}},
        {"MODE +m", "OutgoingMode", {"MODE #c +m"}, {}},
        {"MODE #d +t", "OutgoingMode", {"MODE #d +t"}, {}},
        {"MODE bob +i", "OutgoingMode", {"MODE bob +i"}, {}},
        {"BAN bob", "OutgoingBan", {"MODE #c +b *!*@bob.host"}, {}},
        {"BAN *!*@h", "OutgoingBan", {"MODE #c +b *!*@h"}, {}},
        {"KICK a bye", "OutgoingKickReason", {"KICK #c a :bye"}, {}},
        {"KICK a", "OutgoingKickReasonless", {"KICK #c a"}, {}},
        {"JOIN #a, #b key", "OutgoingJoin", {"JOIN #a", "JOIN #b key"}, {}},
        {"JOIN #a b c", "OutgoingJoin", {}, {}},
        {"NAMES #a,#b", "OutgoingNames", {"NAMES #a", "NAMES #b"}, {}},
        {"NAMES", "OutgoingNamesArgless", {"NAMES #c"}, {}},
        {"TOPIC new topic", "OutgoingTopicArg", {"TOPIC #c :new topic"}, {}},
        {"TOPIC #x other", "OutgoingTopicArg", {"TOPIC #x :other"}, {}},
        {"TOPIC", "OutgoingTopicArgless", {"TOPIC #c"}, {}},
        {"WHO", "OutgoingWhoManual", {"WHO #c"}, {}},
        {"WHOWAS bob", "OutgoingWhoManual", {"WHOWAS bob"}, {}},
        {"WHOIS bob", "OutgoingWhois", {"WHOIS bob bob"}, {}},
        {"WHOIS", "OutgoingWhoisArgless", {}, {}},
        {"RAW PRIVMSG #c :x", "OutgoingRaw", {"PRIVMSG #c :x"}, {}},
        {"FOO bar", "OutgoingLine", {"FOO bar"}, {}},
        {"ALL back", "OutgoingAll", {"PRIVMSG #c :back", "PRIVMSG #x :back"}, {}},
        {"AME nods", "OutgoingAme",
         {"PRIVMSG #c :" + kCtcp + "ACTION nods" + kCtcp, "PRIVMSG #x :" + kCtcp + "ACTION nods" + kCtcp}, {}},
        {"QUERY erin hello there", "OutgoingQuery", {"PRIVMSG erin :hello there"}, {}},
        {"PART #x see you", "OutgoingPart", {"PART #x :see you"}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        const Result result = run(c.typed);
        EXPECT_EQ(result.kind, c.kind);
        EXPECT_EQ(result.lines, c.lines);
        EXPECT_EQ(result.shown, c.shown);
    }
    // Queries: the notice's is not selected; a message opens one.
    ASSERT_NE(connection->queryWithName("bob"), nullptr);
    // Bob's query was opened by the NOTICE; the later MSG to him found it there and opened no
    // second one.
    EXPECT_FALSE(connection->queryWithName("bob")->focusAfterAdd());
    ASSERT_NE(connection->queryWithName("dave"), nullptr);
    // SMSG sends the message but opens no query, which is also why its row shows no chat.
    EXPECT_EQ(connection->queryWithName("carol"), nullptr);
    ASSERT_NE(connection->queryWithName("erin"), nullptr);
    // QUERY also brings the new query to the front, and the agent records that by the chat's
    // description.
    EXPECT_TRUE(agent.visibleViews.contains(connection->queryWithName("erin")->description()));
    // The names asked for are noted, so that their replies are shown.
    EXPECT_EQ(ZVCommandController::shared()->names(connection), (QStringList{"#a", "#b", "#c"}));
    EXPECT_TRUE(ZVCommandController::shared()->who(connection).contains("#c"));
}

TEST_F(OutgoingCommands, ChatCommandsActOnTheSelectedChat)
{
    run("IGNORE bob");
    run("UNIGNORE bob");
    // The matcher hands both commands to the agent as requests; no filter is changed in this test.
    EXPECT_EQ(agent.listRequests, (QStringList{"addPersonToFilters:bob", "removePersonFromFilters:bob"}));
    EXPECT_EQ(run("MARK").lines, QStringList{});
    EXPECT_EQ(run("CLEAR").lines, QStringList{"TOPIC #c"}); // the topic asked again, quietly
    EXPECT_TRUE(chan->hideTopicReply());

    agent.selected = other;
    // The text a PART without a reason falls back to.
    agent.partMessage = QStringLiteral("bye all");
    EXPECT_EQ(run("PART").lines, QStringList{"PART #x :bye all"});
    EXPECT_EQ(run("JOIN").lines, QStringList{}); // still joined
    // The server never confirms the PART, so the status is changed by hand; only then does a bare
    // JOIN send something.
    other->setStatus(ZVStatusParted);
    EXPECT_EQ(run("JOIN").lines, QStringList{"JOIN #x"});
    // The typed text becomes the part reason, and the JOIN follows in the same go.
    EXPECT_EQ(run("CYCLE see you").lines, (QStringList{"PART #x :see you", "JOIN #x"}));

    ZVAbstractChannel *query = connection->addQueryWithName(QStringLiteral("zed"));
    agent.selected = query;
    EXPECT_EQ(run("WHOIS").lines, QStringList{"WHOIS zed zed"});
    // On a query REMOVE sends nothing to the server and only takes the chat off the connection.
    EXPECT_EQ(run("REMOVE").lines, QStringList{});
    EXPECT_EQ(connection->queryWithName("zed"), nullptr);
    // Moves the selection away from the query that was just removed.
    agent.selected = chan;
}

TEST_F(OutgoingCommands, BankickKicksHalfASecondAfterTheBan)
{
    // Only the ban goes out at once; the kick waits on the delayed-call clock, which stands still
    // here.
    EXPECT_EQ(run("BANKICK bob out").lines, QStringList{"MODE #c +b *!*@bob.host"});
    // At 0.4 seconds nothing may have been sent; the further 0.1 makes up the half second and
    // releases the kick.
    ZVDelayedCalls::advanceManualClock(0.4);
    EXPECT_EQ(linesSinceLastCall(), QStringList{});
    ZVDelayedCalls::advanceManualClock(0.1);
    EXPECT_EQ(linesSinceLastCall(), QStringList{"KICK #c bob :out"});
}

TEST_F(OutgoingCommands, PrivilegeGroupsFollowTheServersModesCount)
{
    // Sent outside the script, as an unasked server line. The test waits until the connection has
    // read it, since the group size is taken from there.
    server.sendNow(QStringLiteral(":srv 005 me MODES=3 CHANTYPES=# :are supported by this server"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return connection->isupport().contains("MODES"); }, 5000));
    // Three to a line instead of four: a, b and c together, d alone.
    EXPECT_EQ(run("VOICE a b c d").lines, (QStringList{"MODE #c +vvv a b c", "MODE #c +v d"}));
}

TEST_F(OutgoingCommands, GoCyclesThroughTheChatsOfThatName)
{
    LineTestConnection second, third;
    LineFixture::addChat(&second, "#x");
    // Differs only in case, and GO has to count it as the same name.
    LineFixture::addChat(&third, "#X");
    agent.connectionList = {connection, &second, &third};
    const QList<ZVAbstractChannel *> named = {other, second.channels()[0], third.channels()[0]};
    QStringList order;
    // One round more than there are chats, to show that after the third the first comes up again.
    for (int i = 0; i < 4; ++i) {
        run("GO #x");
        ASSERT_FALSE(agent.visibleViews.isEmpty());
        // Taken out of the list, so each round sees only the view it caused itself.
        const QString shown = agent.visibleViews.takeLast();
        for (ZVAbstractChannel *chat : named)
            if (chat->description() == shown)
                agent.selected = chat; // the front end selects what it shows
        order.append(QString::number(named.indexOf(agent.selected)));
    }
    EXPECT_EQ(order, (QStringList{"0", "1", "2", "0"}));
    // An unknown name shows nothing; the list was emptied by the rounds above.
    run("GO #nowhere");
    EXPECT_TRUE(agent.visibleViews.isEmpty());
    // The two local connections end with this test, so the agent must not keep pointers to them.
    agent.connectionList = {connection};
}

// ---- the send side of messages ----------------------------------------------------------

// A FiSH seam whose encryption fails on demand.
class FailingSeam : public FiSHSeam
{
public:
    // Switched on in the middle of a test, after the same seam has encrypted normally.
    bool fail = false;
    // A null string is how the seam reports failure; the sending code must then send nothing
    // rather than the plain text.
    QString encrypt(const ZVAbstractChannel *chat, const QString &plain) override
    {
        return fail ? QString() : FiSHSeam::encrypt(chat, plain);
    }
};

class EchoingChat : public LineTestChat
{
public:
    QStringList echoes;
    // Keeps the notices meant for the user alone, such as the one about failed encryption, apart
    // from the lines sent to the server.
    void echo(const QString &text) override { echoes.append(text); }
};

class MessageSending : public ::testing::Test
{
protected:
    void SetUp() override
    {
        LineFixture::useAgentRole();
        // The seam is shared by the program but belongs to this fixture, so TearDown takes it out
        // again before it is destroyed.
        ZVFishSeam::setShared(&seam);
        connection.setNickname(QStringLiteral("me"));
        chat = new EchoingChat();
        chat->setName(QStringLiteral("#c"));
        chat->setIsChannel(true);
        chat->setConnection(&connection);
        chat->setAdvancedSettings(new ZVAbstractAdvancedSettings());
        connection.addChannel(chat);
        // The user's own person, with username and host, since the server puts that mask before
        // every line it relays.
        me = LineFixture::addMember(chat, QStringLiteral("me"));
        me->identity()->setUsername(QStringLiteral("user"));
        me->identity()->setHostname(QStringLiteral("host.example"));
        agent.selected = chat;
    }
    void TearDown() override
    {
        ZVFishSeam::setShared(nullptr);
        QCoreApplication::processEvents();
    }
    void useKey(const QString &key)
    {
        // Both are needed: the key alone does not turn encryption on.
        chat->advancedSettings()->setBlowfishKey(key);
        chat->advancedSettings()->setBlowfishEnabled(true);
    }
    TQAgentLine *type(const QString &line) { return matcher.processOutgoingLine(line, &connection); }
    // What the server relays to the others for a line we sent.
    static int relayedBytes(const QString &sent)
    {
        // Counts UTF-8 bytes with a ten-character username and a 63-character host. The prefix
        // takes 4 + 10 + 1 + 63 + 1 = 79 bytes and the line end 2, which leaves 431 of the 512 for
        // the command and its text.
        return int((":me!" + QString(10, 'u') + "@" + QString(63, 'h') + " " + sent + "\r\n").toUtf8().size());
    }
    QString decrypt(const QString &fishText)
    {
        QByteArray plain;
        // The key is fixed here, so a test that decrypts must have called useKey() with the same
        // one.
        EXPECT_EQ(FiSHBlowfish::sharedInstance()->decodeData(fishText.toUtf8(), &plain, "secret key"),
                  int(FiSHBlowfish::Decrypted));
        return QString::fromUtf8(plain);
    }

    LineAgentRole role;
    FakeAgent agent;
    FakeAgentScope scope{&agent};
    FailingSeam seam;
    LineTestConnection connection;
    EchoingChat *chat = nullptr;
    ZVAbstractPerson *me = nullptr;
    TQMatcher matcher;
};

TEST_F(MessageSending, LongTextsAreSplitBetweenCharactersWithinTheRelayedLimit)
{
    // Three-byte and four-byte characters, so that a cut inside one would show.
    QString text;
    // Every three characters take 3 + 1 + 4 = 8 bytes, so 300 of them make 800 and cannot fit in
    // one line.
    for (int i = 0; i < 300; ++i)
        text += (i % 3 == 0) ? QStringLiteral("€") : (i % 3 == 1 ? QStringLiteral("a") : QStringLiteral("😀"));
    for (const QString &command : {QStringLiteral("MSG #c "), QStringLiteral("NOTICE #c "), QStringLiteral("ME ")}) {
        connection.written.clear();
        TQAgentLine *line = type(command + text);
        ASSERT_NE(line, nullptr);
        ASSERT_GT(connection.written.size(), 1) << command.toStdString();
        QString joined;
        for (const QString &sent : connection.written) {
            EXPECT_LE(relayedBytes(sent), 512) << sent.toStdString();
            // A character cut in two would be decoded as U+FFFD, the replacement character.
            EXPECT_FALSE(sent.contains(QChar(0xFFFD)));
            // Everything after the first " :", which is where the message text starts.
            QString body = sent.section(" :", 1);
            if (command.startsWith("ME")) {
                ASSERT_TRUE(body.startsWith(kCtcp + "ACTION ") && body.endsWith(kCtcp)) << sent.toStdString();
                // The marker and "ACTION " make 8 characters in front and the closing marker 1
                // behind, hence the 9 taken off the length.
                body = body.mid(8, body.size() - 9);
            }
            joined += body;
        }
        // The pieces put together give back the text exactly, so splitting neither drops nor
        // repeats a character.
        EXPECT_EQ(joined, text) << command.toStdString();
        // Shown once, whole.
        EXPECT_EQ(line->getDescription(), text);
    }
    // "ab" takes 2 bytes and "€" would bring it to 5, over the limit of 4, so it starts the next
    // piece, where "€d" fills the 4 exactly.
    EXPECT_EQ(TQOutgoingMessage::splitUtf8("ab€d", 4), (QStringList{"ab", "€d"}));
    // Each emoji takes 4 bytes. When one character is larger than the limit, it goes out whole and
    // the limit gives way.
    EXPECT_EQ(TQOutgoingMessage::splitUtf8("😀😀", 3), (QStringList{"😀", "😀"})); // never cut inside
}

TEST_F(MessageSending, FishPiecesAreSizedBeforeEncryption)
{
    useKey("secret key");
    // Three of the x are exchanged for characters of two, three and four bytes, so the text is no
    // longer one byte per character.
    const QString text = QString(1000, 'x').replace(500, 3, "é€😀");
    type("MSG #c " + text);
    ASSERT_GT(connection.written.size(), 2);
    QString joined;
    for (const QString &sent : connection.written) {
        EXPECT_LE(relayedBytes(sent), 512) << sent.toStdString();
        const QString body = sent.section(" :", 1);
        ASSERT_TRUE(body.startsWith("+OK ")) << sent.toStdString();
        // Each piece decrypts on its own, which works only if the text was split before it was
        // encrypted and not after.
        joined += decrypt(body);
    }
    EXPECT_EQ(joined, text);

    // An action keeps its framing outside the encrypted text.
    connection.written.clear();
    type("ME waves");
    ASSERT_EQ(connection.written.size(), 1);
    const QString body = connection.written[0].section(" :", 1);
    // Receivers must still recognise the action, so "ACTION " stays readable and only the text
    // after it is encrypted.
    ASSERT_TRUE(body.startsWith(kCtcp + "ACTION +OK ")) << body.toStdString();
    EXPECT_EQ(decrypt(body.mid(8, body.size() - 9)), "waves");

    // The topic too, with the channel's key.
    connection.written.clear();
    type("TOPIC the plan");
    ASSERT_EQ(connection.written.size(), 1);
    ASSERT_TRUE(connection.written[0].startsWith("TOPIC #c :+OK "));
    EXPECT_EQ(decrypt(connection.written[0].section(" :", 1)), "the plan");
}

TEST_F(MessageSending, FishFailsClosedAndPlusPSendsInClear)
{
    useKey("secret key");
    // The leading "+p" is taken off and turns encryption off for this one message. The line is
    // marked as unencrypted, and its description no longer holds the switch.
    TQAgentLine *line = type("MSG #c +p hi there");
    EXPECT_EQ(connection.written, QStringList{"PRIVMSG #c :hi there"});
    EXPECT_TRUE(line->unencrypted());
    EXPECT_EQ(line->getDescription(), "hi there");
    EXPECT_TRUE(line->isVisible());

    // From here on every encryption fails while the channel's key stays enabled.
    seam.fail = true;
    for (const QString &typed : {QStringLiteral("MSG #c secret"), QStringLiteral("ME secret"),
                                 QStringLiteral("OMSG secret"), QStringLiteral("TOPIC secret")}) {
        connection.written.clear();
        chat->echoes.clear();
        line = type(typed);
        // The main rule: when encryption fails, the text must not reach the server in any form.
        EXPECT_TRUE(connection.written.isEmpty()) << typed.toStdString() << connection.written.join('|').toStdString();
        // The user is told once for each command, in the chat itself.
        EXPECT_EQ(chat->echoes, QStringList{TQOutgoingMessage::EncryptionFailedText}) << typed.toStdString();
        // The topic line's visibility is left out of this check; for the three message kinds a
        // visible line would look like a sent one.
        if (line->kind() != "OutgoingTopicArg") {
            EXPECT_FALSE(line->isVisible()) << typed.toStdString(); // nothing sent, nothing shown as sent
        }
    }
    // Notices are never encrypted.
    connection.written.clear();
    // The seam still fails and the key is still on, so the notice can only get out if it never
    // asks for encryption.
    type("NOTICE #c note");
    EXPECT_EQ(connection.written, QStringList{"NOTICE #c :note"});
}

TEST_F(MessageSending, AQueryOverADirectChatSendsThereAndNotToTheServer)
{
    TQChannel::registerChatClasses();
    TQQuery *query = TQQuery::queryWithName(QStringLiteral("peer"), &connection);
    connection.addChannel(query);
    // Any object will do for the connection of the direct chat, as the fake agent only records
    // what would be sent over it.
    QObject directChat;
    query->setDcc(&directChat);
    query->setIsDirect(true);
    type("MSG peer hello");
    // ME has no target of its own and acts on the selected chat, so the query has to be selected
    // first.
    agent.selected = query;
    type("ME nods");
    EXPECT_TRUE(connection.written.isEmpty()) << connection.written.join('|').toStdString();
    // The flag tells an action from a plain message: false for "hello", true for "nods". The
    // action's text comes without CTCP framing.
    EXPECT_EQ(agent.directChatMessages, (QList<QPair<QString, bool>>{{"hello", false}, {"nods", true}}));
}

TEST_F(MessageSending, DisplayFormShowsTheSendersNicknameWithItsPrefix)
{
    // Turns on both settings for this test alone: the prefix itself, and a blank in its place for
    // those without one.
    struct PrefixAgent : FakeAgent
    {
        bool displayPrefix() const override { return true; }
        bool displayBlank() const override { return true; }
    } prefixAgent;
    // The selection belongs to the agent, so the one made on the fixture's agent does not carry
    // over to this one.
    prefixAgent.selected = chat;
    // Puts the new agent in the place of the fixture's until the test ends. It is declared after
    // the agent, so it is gone before the agent is destroyed.
    FakeAgentScope prefixScope(&prefixAgent);
    TQAgentLine *line = type("MSG #c hi");
    EXPECT_EQ(line->displayDictionary().value("msgNickname").toString(), " me"); // no privilege: a blank
    // The plain form leaves the blank out: "<me>" and not "< me>".
    EXPECT_EQ(line->plainDescriptionBody(), "<me> hi");
    me->identity()->setPrivileges({3});
    // The same line is asked again, so the prefix follows the privileges held when the dictionary
    // is built, not those held when the line was sent.
    EXPECT_EQ(line->displayDictionary().value("msgNickname").toString(), "@me");
    TQAgentLine *action = type("ME waves");
    // An action shows the bare nickname, although the privilege is still set.
    EXPECT_EQ(action->displayDictionary().value("msgNickname").toString(), "me");
    EXPECT_EQ(action->plainDescriptionBody(), "* me waves");
    EXPECT_EQ(action->displayDictionary().value("msgType").toString(), "msgAction");
}

} // namespace

} // namespace outgoing_commands_test
