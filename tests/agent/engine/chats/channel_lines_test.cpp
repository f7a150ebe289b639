// The agent channel's lines and local state: the 100/50 caps, history,
// unread counting with the front end active on the chat, active elsewhere
// and detached, logging, echo, raw message texts, autoexec scheduling,
// attributes and mode letters, bans and occurrence hand-over.
#include "FakeAgent.h"
#include "agent/engine/chats/TQChannel.h"
#include "core/model/chats/ZVAbstractBan.h"
#include "core/utilities/session/ZVCoreLibrary.h"
#include "tests/agent/engine/channel_test_support.h"

#include <QCoreApplication>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// A noisy incoming line by default. msgCurrent is set so that a test can see it cleared when the
// line becomes history.
QVariantMap record(int n, bool noisy = true, bool highlighted = false, bool outgoing = false)
{
    return {{"msgID", QStringLiteral("L%1").arg(n)}, {"msgNoisy", noisy ? 1 : 0},
            {"msgHighlighted", highlighted ? 1 : 0}, {"msgOutgoing", outgoing ? 1 : 0},
            {"msgCurrent", true}};
}

// Numbered without gaps: batch(100, 10) gives L100 to L109.
QVariantList batch(int first, int count)
{
    QVariantList out;
    for (int i = 0; i < count; ++i)
        out.append(record(first + i));
    return out;
}

QString idOf(const QVariant &line) { return line.toMap().value("msgID").toString(); }

// A line object as the agent's pipeline returns it for echo.
class EchoLine : public QObject
{
    Q_OBJECT
public:
    QVariantMap dictionary;
    // Invokable, so it can be called by name through the plain QObject pointer that the line maker
    // returns.
    Q_INVOKABLE QVariantMap displayDictionary() const { return dictionary; }
};

class ChannelLines : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ZVCoreLibrary::setRole(ZVProcessRole::Agent);
        connection = new ChatTestConnection();
        channel = TQChannel::channelWithName(QStringLiteral("#c"), QString(), connection);
        connection->addChannel(channel);
    }
    void TearDown() override { delete connection; }

    FakeAgent agent;
    FakeAgentScope scope{&agent};
    ChatTestConnection *connection = nullptr;
    TQChannel *channel = nullptr;
};

} // namespace

// The cut comes before a batch is added, not after it, so the list may exceed 100: 100 lines and
// 10 more make 110, then the next batch first drops L0 to L9 and adds L110, which leaves 101.
TEST_F(ChannelLines, LiveLinesAreTrimmedToOneHundredBeforeEachBatch)
{
    channel->addLines(batch(0, 100));
    channel->addLines(batch(100, 10));
    EXPECT_EQ(channel->content().size(), 110);
    channel->addLines(batch(110, 1));
    EXPECT_EQ(channel->content().size(), 101);
    EXPECT_EQ(idOf(channel->content().first()), QStringLiteral("L10"));
    EXPECT_EQ(idOf(channel->content().last()), QStringLiteral("L110"));
    EXPECT_EQ(agent.loggedLines.size(), 111); // every appended line is logged once
    EXPECT_EQ(channel->receivedMessageCount(), 111u);

    channel->setIsClear(true);
    channel->addLines({record(200, true, false, true)});
    EXPECT_FALSE(channel->isClear());
    EXPECT_EQ(channel->receivedMessageCount(), 111u); // outgoing lines do not count
}

// History lines are numbered from L0 and live ones from L100, so the first id shows where the cut
// fell. With 30 and 30, the oldest 10 of 60 go and L10 is first; with 80 live lines, L100 to L129
// go.
TEST_F(ChannelLines, HistoryKeepsTheNewestFifty)
{
    struct Case
    {
        int history, live, expectedHistory;
        const char *firstID;
    } cases[] = {
        {30, 30, 50, "L10"},  // newest 20 history lines + 30 live ones
        {0, 80, 50, "L130"},  // the last 50 of the live lines
        {10, 20, 30, "L0"},
        {50, 0, 50, "L0"},
    };
    for (const Case &c : cases) {
        channel->setHistory(batch(0, c.history));
        channel->setContent(batch(100, c.live));
        channel->historify();
        EXPECT_EQ(channel->history().size(), c.expectedHistory) << c.history << "/" << c.live;
        EXPECT_EQ(idOf(channel->history().first()), QString::fromLatin1(c.firstID)) << c.history << "/" << c.live;
        EXPECT_TRUE(channel->content().isEmpty());
        EXPECT_FALSE(channel->history().last().toMap().value("msgCurrent").toBool());
    }
    channel->setHistory(batch(0, 40));
    channel->setContent(batch(100, 20));
    // The same cut, without historify being called: 40 + 20 lines less the oldest 10 begin at L10.
    EXPECT_EQ(channel->linesForHistory().size(), 50);
    EXPECT_EQ(idOf(channel->linesForHistory().first()), QStringLiteral("L10"));
}

// The counters are not reset between the steps, so the expected values add up: 3 after the first
// batch, then 6 and 9 as further batches count. A batch goes uncounted here when the front end is
// attached, active and showing the chat, or when none of its lines is noisy.
TEST_F(ChannelLines, UnreadCountsFollowTheFrontEnd)
{
    const QVariantList three = {record(1, true, true), record(2, true), record(3, true)};
    const QVariantList quiet = {record(4, false, true)};

    // Detached: counted.
    channel->addLines(three);
    EXPECT_EQ(channel->unreadLines(), 3u);
    EXPECT_EQ(channel->unreadHighlights(), 1u);
    channel->addLines(quiet); // no noisy line: nothing, even with a highlight
    EXPECT_EQ(channel->unreadLines(), 3u);
    EXPECT_EQ(channel->unreadHighlights(), 1u);

    // Attached and active, showing this chat: not counted.
    agent.attached = true;
    agent.active = true;
    agent.displayed = {channel};
    channel->addLines(three);
    EXPECT_EQ(channel->unreadLines(), 3u);
    EXPECT_TRUE(channel->content().last().toMap().value("displayed").toBool());

    // Active, showing another chat: counted.
    agent.displayed = {};
    channel->addLines(three);
    EXPECT_EQ(channel->unreadLines(), 6u);
    EXPECT_EQ(channel->unreadHighlights(), 2u);
    EXPECT_FALSE(channel->content().last().toMap().value("displayed").toBool());

    // Attached but not the active application, showing the chat: counted.
    agent.active = false;
    agent.displayed = {channel};
    channel->addLines(three);
    EXPECT_EQ(channel->unreadLines(), 9u);
}

TEST_F(ChannelLines, EchoAddsThePipelinesRawLine)
{
    EchoLine line;
    line.dictionary = {{"msgID", "Lecho"}, {"msgDescription", "hello"}};
    // Returns null for other kinds, so the echo must ask for exactly "IncomingRaw" to get its
    // line.
    agent.lineMaker = [&](const QString &kind, const QVariantList &) -> QObject * {
        return kind == QLatin1String("IncomingRaw") ? &line : nullptr;
    };
    channel->echo(QStringLiteral("hello"));
    ASSERT_EQ(agent.lineEvents.size(), 1);
    EXPECT_EQ(agent.lineEvents.first().data, (QVariantList{"hello", "hello"}));
    EXPECT_EQ(agent.lineEvents.first().connection, connection);
    ASSERT_EQ(channel->content().size(), 1);
    // The id comes from the maker's dictionary, which shows that the channel adds what the
    // pipeline returns and not a line of its own.
    EXPECT_EQ(idOf(channel->content().first()), QStringLiteral("Lecho"));
}

// A carriage return and a line feed each become a space, so the pair leaves two. This keeps a
// message on one line, as a break would end the IRC command early. Text that looks like a command
// stays plain content after MSG.
TEST_F(ChannelLines, RawMessagesFlattenLineBreaks)
{
    EXPECT_EQ(channel->rawMessageWithContent(QStringLiteral("a\rb")), QStringLiteral("MSG #c a b"));
    EXPECT_EQ(channel->rawMessageWithContent(QStringLiteral("a\r\nb\nc")), QStringLiteral("MSG #c a  b c"));
    EXPECT_EQ(channel->rawActionWithContent(QStringLiteral("waves\n")), QStringLiteral("ME #c waves "));
    EXPECT_EQ(channel->rawMessageWithContent(QStringLiteral("join #a")), QStringLiteral("MSG #c join #a"));
}

TEST_F(ChannelLines, AutoexecPausesAndModeCommands)
{
    using S = TQChannel::ScheduledCommand;
    // A bare number is a pause in seconds, and each command moves the clock on by 100 ms: "2" puts
    // the first command at 2000 and the second at 2100.
    EXPECT_EQ(TQChannel::autoexecSchedule({"2", "/mode #c +i", "/join #d"}),
              (QList<S>{{2000, "RAW MODE #c +i"}, {2100, "JOIN #d"}}));
    // An empty entry adds nothing, and the slash may be left out: MSG goes at 0, then 100 ms and a
    // pause of 1500 give 1600.
    EXPECT_EQ(TQChannel::autoexecSchedule({"", "/msg x hi", "1.5", "mode #c +m"}),
              (QList<S>{{0, "MSG x hi"}, {1600, "RAW MODE #c +m"}}));

    // A completed join runs the list: status 2 and the commands scheduled.
    channel->setAutoexecDictionaries({QVariantMap{{"content", "/topic #c hi"}}});
    channel->setJoinCompleted(true);
    EXPECT_EQ(channel->status(), ZVStatusJoined);
    // The command is scheduled and not sent at once, so the event loop has to run before it shows
    // up.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !connection->processed.isEmpty(); }, 2000));
    EXPECT_EQ(connection->processed, QStringList{"TOPIC #c hi"});
}

TEST_F(ChannelLines, AttributesModeLettersAndThePassword)
{
    channel->setValueForMode(true, "t");
    channel->setValueForMode(true, "N");
    channel->setValueForMode(true, "m");
    channel->setValueForMode(true, "t");
    // Setting "t" twice lists it once, and the order ignores case: by character code "N" would
    // come before "m".
    EXPECT_EQ(channel->modeLetters(), (QStringList{"m", "N", "t"}));
    channel->setValueForMode(false, "N");
    EXPECT_EQ(channel->modeLetters(), (QStringList{"m", "t"}));
    channel->setPassword("secret");
    EXPECT_TRUE(channel->modeLetters().contains("k"));
    channel->setPassword(QString());
    EXPECT_FALSE(channel->modeLetters().contains("k"));

    channel->setValueForAttribute(QStringLiteral("topic"), 2);
    EXPECT_EQ(channel->attributes().value("2").toString(), QStringLiteral("topic"));
    // The number 2 is stored under the key "2", and an invalid value removes that entry.
    channel->setValueForAttribute(QVariant(), 2);
    EXPECT_FALSE(channel->attributes().contains("2"));
}

TEST_F(ChannelLines, BansAndOccurrences)
{
    auto *ban = ZVAbstractBan::banWithMask(QStringLiteral("*!*@Bad.Host"), "op", 0);
    channel->addBan(ban);
    EXPECT_EQ(channel->banWithMask(QStringLiteral("*!*@bad.host")), ban);
    int notices = 0;
    // Connected after addBan, so the count covers endOfBans alone.
    QObject::connect(channel, &ZVAbstractChannel::banlistChanged, [&] { ++notices; });
    channel->endOfBans();
    EXPECT_EQ(notices, 1);
    channel->removeBan(ban);
    EXPECT_EQ(channel->banWithMask(QStringLiteral("*!*@bad.host")), nullptr);
    channel->removeBan(ban); // missing: ignored

    channel->addHighlightOccurence(record(7));
    EXPECT_EQ(agent.highlightsAdded.size(), 1);
    channel->setStarOccurences({record(8)});
    // The new list is compared with the old one, so emptying it reports one removal and no further
    // addition.
    channel->setStarOccurences({});
    EXPECT_EQ(agent.starsAdded.size(), 1);
    EXPECT_EQ(agent.starsRemoved.size(), 1);
}

#include "channel_lines_test.moc"
