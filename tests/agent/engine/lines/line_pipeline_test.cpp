// The line factory and the processing pipeline.

#include "FakeAgent.h"
#include "LineFixture.h"
#include "LogCapture.h"

#include "agent/engine/lines/TQIncomingLine.h"
#include "agent/engine/lines/TQOutgoingLine.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <gtest/gtest.h>

#include <stdexcept>

namespace line_pipeline_test {

namespace {

// Global because the factory makes the lines itself, and the first steps have run before a test
// gets a pointer to one. SetUp clears it.
QStringList g_steps;

// Records the step order; the sender "ignored" is ignored.
class TQIncomingRecorded : public TQIncomingLine
{
public:
    // The order matters: the values given to processLineOfKind() are matched to these keys by
    // position, and their number must equal the number of keys.
    static QStringList getParameters()
    {
        return {QStringLiteral("msgRaw"), QStringLiteral("msgNickname"), QStringLiteral("msgChat"),
                QStringLiteral("msgDescription")};
    }
    int soundNumber = 1;
    // This step, updateModel() and display() note themselves and then call the base class, so the
    // real work still happens and its results can be checked.
    void identify() override
    {
        g_steps << QStringLiteral("identify");
        TQIncomingLine::identify();
    }
    // Takes the place of the base decision. The bare nickname is compared, so the mask
    // "ignored!x@y" matches.
    bool isIgnored() override
    {
        g_steps << QStringLiteral("isIgnored");
        return getNick() == QLatin1String("ignored");
    }
    // The name under which plug-ins hear of this line; the fake agent records it with each call.
    QString pluginSelector() const override { return QStringLiteral("incomingMessage:"); }
    void updateModel() override
    {
        g_steps << QStringLiteral("updateModel");
        TQIncomingLine::updateModel();
    }
    QString command() override
    {
        g_steps << QStringLiteral("command");
        return QString();
    }
    void display() override
    {
        g_steps << QStringLiteral("display");
        TQIncomingLine::display();
    }
    // Read back by the sound test, which expects the type 1 that soundNumber starts with.
    int sound() override { return soundNumber; }
    // Uses the description as it stands when the alert is raised, so the notification carries the
    // line's own text.
    std::optional<TQAlert> alert() override
    {
        return TQAlert{QStringLiteral("Title"), getDescription(), channel()};
    }
};

// A line without a description that plug-ins hear of.
class TQIncomingUndescribed : public TQIncomingLine
{
public:
    // msgDescription is left out on purpose: the test without plug-ins checks that the record has
    // the key after processing all the same.
    static QStringList getParameters()
    {
        return {QStringLiteral("msgRaw"), QStringLiteral("msgNickname"), QStringLiteral("msgChat")};
    }
    QString pluginSelector() const override { return QStringLiteral("incomingJoin:"); }
};

// A five-key join stand-in, registered only when no real one is.
class TQIncomingJoinStandIn : public TQIncomingLine
{
public:
    // Five keys, so the four values of the first test are one too few.
    static QStringList getParameters()
    {
        return {QStringLiteral("msgRaw"), QStringLiteral("msgNickname"), QStringLiteral("msgUsername"),
                QStringLiteral("msgHostname"), QStringLiteral("msgChat")};
    }
};

// One pass runs the displays put off by processing and also destroys the lines the factory made. A
// pointer returned by message() must not be used after this call.
void runNextPass()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

class LinePipelineTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        LineFixture::useAgentRole();
        // Kinds are registered without the "TQ" of the class name; the message type is later
        // derived from this name.
        TQAgentLine::registerKind<TQIncomingRecorded>(QStringLiteral("IncomingRecorded"));
        TQAgentLine::registerKind<TQIncomingUndescribed>(QStringLiteral("IncomingUndescribed"));
        // A kind registered elsewhere in the test program is left as it is.
        if (!TQAgentLine::kindEntry(QStringLiteral("IncomingJoin")))
            TQAgentLine::registerKind<TQIncomingJoinStandIn>(QStringLiteral("IncomingJoin"));
    }
    void SetUp() override
    {
        g_steps.clear();
        room = LineFixture::addChat(&connection, QStringLiteral("#room"));
        second = LineFixture::addChat(&connection, QStringLiteral("#second"));
        // The same nickname is a member of both chats, as two separate persons, so a test can see
        // which of them a line picks.
        LineFixture::addMember(room, QStringLiteral("alice"));
        LineFixture::addMember(second, QStringLiteral("alice"));
    }
    // Runs displays still waiting, so that none is left to run in a later test, when this
    // connection and its chats are gone.
    void TearDown() override { TQAgentLine::runPendingDisplays(); }

    // The text serves as both msgRaw and msgDescription, in the order of getParameters(), which
    // lets a test tell a rewritten description from the untouched raw text.
    TQAgentLine *message(const QString &chat, const QString &text, const QString &from = QStringLiteral("alice!a@h"))
    {
        return TQAgentLine::processLineOfKind(QStringLiteral("IncomingRecorded"), {text, from, chat, text}, &connection);
    }

    FakeAgent agent;
    FakeAgentScope scope{&agent};
    LineTestConnection connection;
    LineTestChat *room = nullptr;
    LineTestChat *second = nullptr;
};

TEST_F(LinePipelineTest, WrongCountOrUnknownKindIsLoggedAndMakesNothing)
{
    LogCapture log;
    // A join without its channel: the nickname, username and hostname are there, but the fifth
    // value is not.
    const QVariantList four = {QStringLiteral("Joined channel"), QStringLiteral("alice"), QStringLiteral("a"),
                               QStringLiteral("h")};
    EXPECT_EQ(TQAgentLine::processLineOfKind(QStringLiteral("IncomingJoin"), four, &connection), nullptr);
    EXPECT_EQ(TQAgentLine::processLineOfKind(QStringLiteral("IncomingFoo"), {QStringLiteral("x")}, &connection),
              nullptr);
    // No values, or no kind in the next call, gives null without a log entry. That is why four
    // failing calls leave two entries.
    EXPECT_EQ(TQAgentLine::processLineOfKind(QStringLiteral("IncomingFoo"), {}, &connection), nullptr);
    EXPECT_EQ(TQAgentLine::processLineOfKind(QString(), {QStringLiteral("x")}, &connection), nullptr);
    EXPECT_EQ(log.count(QStringLiteral("*** Bug in")), 2);
    EXPECT_TRUE(log.contains(QStringLiteral("*** Bug in IncomingJoin (\"Joined channel\", \"alice\", \"a\", \"h\").")));
    EXPECT_TRUE(log.contains(QStringLiteral("*** Bug in IncomingFoo (\"x\").")));
    runNextPass();
    EXPECT_TRUE(room->shown.isEmpty());
    // Only alice from SetUp: the rejected join added nobody.
    EXPECT_EQ(room->users().size(), 1);
}

TEST_F(LinePipelineTest, StepsRunInOrderAndTheDisplayWaitsForTheNextPass)
{
    TQAgentLine *line = message(QStringLiteral("#room"), QStringLiteral("hello"));
    ASSERT_NE(line, nullptr);
    // No "display" yet: processing ends after the command and leaves the display for the next
    // pass.
    EXPECT_EQ(g_steps, (QStringList{QStringLiteral("identify"), QStringLiteral("isIgnored"),
                                    QStringLiteral("updateModel"), QStringLiteral("command")}));
    // Derived from the kind: "Incoming" is cut from "IncomingRecorded" and "msg" put in front.
    EXPECT_EQ(line->getEntry(QStringLiteral("msgType")).toString(), QStringLiteral("msgRecorded"));
    // The last of the connection's persons of that nickname.
    EXPECT_EQ(line->person(), second->personWithName(QStringLiteral("alice")));
    // Processing copies the "a" of "alice!a@h" into the identity of the person found.
    EXPECT_EQ(line->person()->identity()->username(), QStringLiteral("a"));
    EXPECT_EQ(agent.pluginCalls.size(), 0); // plug-ins off
    EXPECT_TRUE(room->shown.isEmpty());
    runNextPass();
    EXPECT_EQ(g_steps.last(), QStringLiteral("display"));
    // display() passes the line on to the shared scheduler; firing it by hand spares the test a
    // wait for its timer.
    ZSDisplayScheduler::sharedScheduler()->fire();
    ASSERT_EQ(room->shown.size(), 1);
    const QVariantMap shown = room->shown.first().toMap();
    EXPECT_EQ(shown.value(QStringLiteral("msgDescription")).toString(), QStringLiteral("hello"));
    EXPECT_EQ(shown.value(QStringLiteral("msgNickname")).toString(), QStringLiteral("alice"));
    EXPECT_EQ(shown.value(QStringLiteral("msgUserhost")).toString(), QStringLiteral("a@h"));
    // A missing key would read as 0, so this shows that a colour was assigned.
    EXPECT_GE(shown.value(QStringLiteral("msgColor")).toInt(), 1);
}

TEST_F(LinePipelineTest, IgnoredSenderStopsAfterIdentify)
{
    // Plug-ins are switched on so that the empty call list below means something: the line stopped
    // before they were asked.
    agent.pluginsOn = true;
    message(QStringLiteral("#room"), QStringLiteral("spam"), QStringLiteral("ignored!x@y"));
    // Gives a wrongly queued display the chance to run and show up in the steps.
    runNextPass();
    EXPECT_EQ(g_steps, (QStringList{QStringLiteral("identify"), QStringLiteral("isIgnored")}));
    EXPECT_TRUE(agent.pluginCalls.isEmpty());
    EXPECT_TRUE(agent.sounds.isEmpty());
}

TEST_F(LinePipelineTest, PluginsRewriteHideAndFail)
{
    agent.pluginsOn = true;
    // The event is passed by reference, and what the plug-in changes in it is taken back into the
    // line. The description decides which of the three behaviours a message gets.
    agent.plugin = [](const QString &, QVariantMap &info) {
        const QString text = info.value(QStringLiteral("ZVDescription")).toString();
        if (text == QLatin1String("rewrite"))
            info.insert(QStringLiteral("ZVDescription"), QStringLiteral("rewritten <by> plug-in"));
        // An empty channel list keeps the line out of every chat.
        if (text == QLatin1String("hide"))
            info.insert(QStringLiteral("ZVChannels"), QVariantList{});
        if (text == QLatin1String("fail")) {
            // Changed before the throw: the exception is logged, the change is kept and the line
            // is processed further.
            info.insert(QStringLiteral("ZVDescription"), QStringLiteral("changed before failing"));
            throw std::runtime_error("plug-in broke");
        }
    };
    LogCapture log;
    message(QStringLiteral("#room"), QStringLiteral("rewrite"));
    message(QStringLiteral("#room"), QStringLiteral("hide"));
    TQAgentLine *failed = message(QStringLiteral("#room"), QStringLiteral("fail"));
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->getDescription(), QStringLiteral("changed before failing"));
    EXPECT_TRUE(log.contains(QStringLiteral("An error occured while notifying plugins: plug-in broke")));

    ASSERT_EQ(agent.pluginCalls.size(), 3);
    // A copy of the first call's event. It carries the raw text, the nickname without its mask,
    // the channels as a list and the connection as a QObject pointer.
    const QVariantMap info = agent.pluginCalls.first().info;
    EXPECT_EQ(agent.pluginCalls.first().selector, QStringLiteral("incomingMessage:"));
    EXPECT_EQ(info.value(QStringLiteral("ZVRaw")).toString(), QStringLiteral("rewrite"));
    EXPECT_EQ(info.value(QStringLiteral("ZVNick")).toString(), QStringLiteral("alice"));
    EXPECT_EQ(info.value(QStringLiteral("ZVChannels")).toList().size(), 1);
    EXPECT_EQ(info.value(QStringLiteral("ZVConnection")).value<QObject *>(), &connection);

    runNextPass();
    ZSDisplayScheduler::sharedScheduler()->fire();
    QStringList texts;
    for (const QVariant &shown : room->shown)
        texts << shown.toMap().value(QStringLiteral("msgDescription")).toString();
    // Two texts for three messages, as the hidden one reached no chat. The plug-in's "<by>" is
    // escaped like typed text, so a plug-in cannot insert markup this way.
    EXPECT_EQ(texts, (QStringList{QStringLiteral("rewritten &lt;by&gt; plug-in"), QStringLiteral("changed before failing")}));
}

// Plug-ins on but none loaded: no event is built, and the line comes out as
// it does when a plug-in hears the event and changes nothing.
TEST_F(LinePipelineTest, WithNoPluginLoadedALineEqualsOneAnIdlePluginHeard)
{
    // Stays on for every run; only pluginsPresent changes. No plug-in handler is set, so the one
    // that is "loaded" hears the event and alters nothing.
    agent.pluginsOn = true;
    struct Case
    {
        QString kind;
        QVariantList data;
    };
    // Empty texts, an empty nickname and a kind without a description are included, because those
    // are the values a shortcut past the event could leave different from the full way.
    const Case cases[] = {
        {QStringLiteral("IncomingRecorded"), {QStringLiteral("hello"), QStringLiteral("alice!a@h"), QStringLiteral("#room"), QStringLiteral("hello")}},
        {QStringLiteral("IncomingRecorded"), {QString(), QStringLiteral("alice"), QStringLiteral("#room"), QString()}},
        {QStringLiteral("IncomingUndescribed"), {QStringLiteral("raw"), QStringLiteral("bob!b@h"), QStringLiteral("#room")}},
        {QStringLiteral("IncomingUndescribed"), {QStringLiteral("raw"), QString(), QStringLiteral("#room")}},
    };
    for (const Case &c : cases) {
        const QString name = c.kind + QLatin1Char(' ') + c.data.value(1).toString();
        // Index 0 holds the record made with a plug-in loaded, index 1 the one made without.
        QVariantMap records[2];
        for (const bool loaded : {true, false}) {
            agent.pluginsPresent = loaded;
            agent.pluginCalls.clear();
            TQAgentLine *line = TQAgentLine::processLineOfKind(c.kind, c.data, &connection);
            ASSERT_NE(line, nullptr) << qPrintable(name);
            EXPECT_EQ(agent.pluginCalls.size(), loaded ? 1 : 0) << qPrintable(name);
            QVariantMap record = line->dictionary();
            // The date and identifier differ between any two lines, so they are removed before the
            // records are compared.
            record.remove(QStringLiteral("date"));
            record.remove(QStringLiteral("msgID"));
            records[loaded ? 0 : 1] = record;
        }
        EXPECT_EQ(records[0], records[1]) << qPrintable(name);
        // Holds for IncomingUndescribed too, whose parameters do not include the key.
        EXPECT_TRUE(records[1].contains(QStringLiteral("msgDescription"))) << qPrintable(name);
    }
}

TEST_F(LinePipelineTest, SoundAndAlertOnceForTheFirstChatThatDoesNotMute)
{
    struct Case
    {
        bool firstMutes;
        bool secondMutes;
        int expected;
    };
    // With the first chat muted the second takes over; with neither muted there is still one sound
    // and not two; with both muted there is none.
    const QList<Case> cases = {{true, false, 1}, {false, false, 1}, {true, true, 0}};
    for (const Case &c : cases) {
        agent.sounds.clear();
        agent.notifications.clear();
        room->advancedSettings()->setMuteSounds(c.firstMutes);
        second->advancedSettings()->setMuteSounds(c.secondMutes);
        // Destination 5: every chat where alice is.
        class Everywhere : public TQIncomingRecorded
        {
        public:
            // Gives the line two chats at once, which the muting cases need.
            int destination() override { return 5; }
        } line;
        // Built on the stack and not by the factory, so the test sets the connection and values
        // itself and starts the processing.
        line.setConnection(&connection);
        line.setEntry(TQLine::MsgNickname, QStringLiteral("alice!a@h"));
        line.setEntry(TQLine::MsgDescription, QStringLiteral("ping"));
        line.process();
        ASSERT_EQ(line.channels().size(), 2);
        // Has to run inside the loop body: the line is destroyed at the end of each round, and its
        // queued display must have run by then.
        TQAgentLine::runPendingDisplays();
        ASSERT_EQ(agent.sounds.size(), c.expected) << c.firstMutes << c.secondMutes;
        ASSERT_EQ(agent.notifications.size(), c.expected);
        if (c.expected) {
            EXPECT_EQ(agent.sounds.first().type, 1);
            EXPECT_EQ(agent.notifications.first().text, QStringLiteral("ping"));
        }
    }
}

TEST_F(LinePipelineTest, OutgoingLineGoesOutAsTypedAndIsNotShown)
{
    agent.selected = room;
    TQAgentLine *line = TQAgentLine::processLineOfKind(QStringLiteral("OutgoingLine"),
                                                       {QStringLiteral("PRIVMSG #room :as typed")}, &connection);
    ASSERT_NE(line, nullptr);
    // The server gets the text exactly as typed, with nothing added or taken away.
    EXPECT_EQ(connection.written, (QStringList{QStringLiteral("PRIVMSG #room :as typed")}));
    EXPECT_EQ(line->getEntry(QStringLiteral("msgType")).toString(), QStringLiteral("msgLine"));
    // Checked before the next pass: the display was never queued, rather than queued and then
    // dropped.
    EXPECT_EQ(TQAgentLine::pendingDisplayCount(), 0);
    runNextPass();
    ZSDisplayScheduler::sharedScheduler()->fire();
    EXPECT_TRUE(room->shown.isEmpty());
}

TEST_F(LinePipelineTest, FactoryLinesLiveUntilTheNextPass)
{
    // A QPointer becomes null when its object is destroyed, so the test can see the deletion
    // without touching freed memory.
    QPointer<TQAgentLine> line = message(QStringLiteral("#room"), QStringLiteral("kept"));
    ASSERT_TRUE(line);
    runNextPass();
    EXPECT_FALSE(line);
}

} // namespace

} // namespace line_pipeline_test
