// MODE strings applied to a channel, its members, bans, key and limit and to
// the connection's own user modes: the fixed table, the server's 005
// CHANMODES and PREFIX, and per-letter failure isolation.
#include "FakeAgent.h"
#include "agent/engine/chats/AGConsole.h"
#include "agent/engine/chats/TQChannel.h"
#include "agent/engine/lines/TQAgentLine.h"
#include "agent/engine/lines/TQIncomingModeLines.h"
#include "core/model/chats/ZVAbstractBan.h"
#include "core/model/directory/ZVAbstractIdentity.h"
#include "core/utilities/session/ZVCoreLibrary.h"
#include "tests/agent/engine/channel_test_support.h"

#include <gtest/gtest.h>

namespace incoming_modes_test {

namespace {

// Sets up channel "#c" with the key "oldkey" and the members alice and bob. The mode strings of a
// test pile up on this one channel, so many expectations depend on the calls before them.
class IncomingModes : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ZVCoreLibrary::setRole(ZVProcessRole::Agent);
        connection = new ChatTestConnection();
        // The qualified name calls the base class's version directly, past any override in the
        // test connection.
        connection->ZVAbstractConnection::setNickname("me");
        channel = TQChannel::channelWithName("#c", "oldkey", connection);
        connection->addChannel(channel);
        for (const char *nick : {"alice", "bob"})
            channel->addPersonWithName(QString::fromLatin1(nick));
    }
    void TearDown() override { delete connection; }

    // Applies one mode string to the channel. Without a table argument the empty TQModeTable is
    // passed, which selects the fixed table.
    void mode(const QString &description, const TQModeTable &table = {})
    {
        TQIncomingModes::Target target;
        target.chat = channel;
        target.connection = connection;
        target.channelTarget = true;
        target.banner = "op!o@h";
        // A fixed time keeps the result independent of the real clock.
        target.nowSeconds = 1000;
        TQIncomingModes::apply(target, description, table);
    }
    // Lists the member's privileges in stored order: in these tests "o" gives 3, "v" gives 1 and
    // "q" gives 6. The nickname must belong to a member, as the person is used without a null
    // check.
    QList<int> levels(const char *nick)
    {
        QList<int> out;
        for (const QVariant &v : channel->personWithName(QString::fromLatin1(nick))->identity()->privileges())
            out.append(v.toInt());
        return out;
    }

    FakeAgent agent;
    FakeAgentScope scope{&agent};
    ChatTestConnection *connection = nullptr;
    TQChannel *channel = nullptr;
};

} // namespace

TEST_F(IncomingModes, FixedTableCases)
{
    // Arguments are handed out from left to right to the letters that take one: "b" gets "mask"
    // and "o" gets "alice".
    mode("+bo mask alice");
    ASSERT_NE(channel->banWithMask("mask"), nullptr);
    EXPECT_EQ(channel->banWithMask("mask")->banner(), QStringLiteral("op!o@h"));
    EXPECT_EQ(levels("alice"), QList<int>{3});

    // Removing a key takes an argument too. If "-k" left "oldkey" alone, "o" would take it as a
    // nickname and bob would get nothing.
    mode("-k+o oldkey bob");
    EXPECT_TRUE(channel->password().isEmpty());
    EXPECT_EQ(levels("bob"), QList<int>{3});

    mode("+l 10");
    EXPECT_EQ(channel->valueForAttribute(1).toString(), QStringLiteral("10"));
    EXPECT_TRUE(channel->modeLetters().contains("l"));
    // "-l" takes no argument, unlike "+l", so "alice" is left for "v". Her earlier operator status
    // stays, which gives 3 and then 1.
    mode("-l+v alice");
    EXPECT_FALSE(channel->valueForAttribute(1).isValid());
    EXPECT_FALSE(channel->modeLetters().contains("l"));
    EXPECT_EQ(levels("alice"), (QList<int>{3, 1}));

    channel->setPassword("kept");
    // The "*" is used up as the argument of "k" but does not overwrite the known key, and "v"
    // still reaches alice.
    mode("+kv * alice");
    EXPECT_EQ(channel->password(), QStringLiteral("kept"));
    mode("-v alice");
    // "e" must use up "mask" without adding a ban, so the list still holds just the ban from the
    // first step. Bob was an operator already, and a second "+o" does not list 3 twice.
    mode("+e+o mask bob");
    EXPECT_EQ(levels("bob"), QList<int>{3});
    EXPECT_EQ(channel->banlist().size(), 1);

    mode("+nt-b mask");
    EXPECT_TRUE(channel->modeLetters().contains("n"));
    EXPECT_TRUE(channel->modeLetters().contains("t"));
    EXPECT_EQ(channel->banWithMask("mask"), nullptr);

    mode("+f-o 3:5 bob"); // "f" takes an argument holding ":"
    EXPECT_TRUE(levels("bob").isEmpty());
    mode("+f+o bob"); // and none without one
    EXPECT_EQ(levels("bob"), QList<int>{3});
    mode("+j 3:5");
    EXPECT_TRUE(channel->modeLetters().contains("j"));

    mode("+o ghost"); // no such member: nothing, no failure
    mode("");
}

TEST_F(IncomingModes, ServerTableDecidesArgumentsAndPrivileges)
{
    connection->receive(":srv 005 me CHANMODES=beIq,k,lL,imnt PREFIX=(ov)@+ :are supported");
    // The table is built from what the connection has parsed out of the 005 line, so this test
    // covers that parsing as well.
    const TQModeTable table = TQModeTable::fromIsupport(connection->isupport());
    ASSERT_TRUE(table.hasChanModes);
    ASSERT_TRUE(table.hasPrefix);

    // "L" stands in the third CHANMODES group, which takes an argument when set. It uses up
    // "#spill", and "o" gets "bob".
    mode("+Lo #spill bob", table);
    EXPECT_EQ(levels("bob"), QList<int>{3});
    EXPECT_TRUE(channel->modeLetters().contains("L"));
    // This server lists "q" among its list modes, so "alice" is used up as a list entry: she gains
    // no privilege, and the channel no mode letter.
    mode("+q alice", table);
    EXPECT_TRUE(levels("alice").isEmpty());
    EXPECT_FALSE(channel->modeLetters().contains("q"));
    mode("-L+v alice", table); // "L" takes no argument when removed
    EXPECT_EQ(levels("alice"), QList<int>{1});
    mode("+bk ban!*@* newkey", table);
    EXPECT_NE(channel->banWithMask("ban!*@*"), nullptr);
    EXPECT_EQ(channel->password(), QStringLiteral("newkey"));
    mode("+hX-Y", table); // letters the server did not list take no argument
    EXPECT_TRUE(channel->modeLetters().contains("h"));
    EXPECT_TRUE(channel->modeLetters().contains("X"));

    // The fixed table, in contrast, takes "q" for owner status.
    mode("+q alice");
    // Her voice from the server-table steps is still there, and the owner level is added behind
    // it.
    EXPECT_EQ(levels("alice"), (QList<int>{1, 6}));
}

// The target is now the console with ownTarget set, in place of a channel with channelTarget.
TEST_F(IncomingModes, OwnUserModesGoToTheConnection)
{
    AGConsole *console = AGConsole::consoleWithConnection(connection);
    connection->setConsole(console);
    TQIncomingModes::Target target;
    target.chat = console;
    target.connection = connection;
    target.ownTarget = true;
    TQIncomingModes::apply(target, "+iwx", {});
    EXPECT_EQ(connection->attributes().value("TQConnectionModes").toStringList(), (QStringList{"i", "w", "x"}));
    // "w" is removed from the stored list, while "Z" shows up only among the console's mode
    // letters and not in TQConnectionModes.
    TQIncomingModes::apply(target, "-w+Z", {});
    EXPECT_EQ(connection->attributes().value("TQConnectionModes").toStringList(), (QStringList{"i", "x"}));
    EXPECT_TRUE(console->modeLetters().contains("Z"));
}

} // namespace incoming_modes_test

namespace incoming_modes_test {

// The server's 324 reply is the channel's whole mode set: letters, limit and
// key the channel held (a key assumed from the join among them) give way to
// it; a key it hides ("*") keeps the one we know.
TEST_F(IncomingModes, TheModeReplyReplacesWhatTheChannelHeld)
{
    // With "+k *", for example, the letter "m" and the limit 5 disappear, while "k" and the
    // password "oldkey" stay.
    const struct
    {
        const char *reply;
        QStringList letters;
        const char *password;
        QVariant limit;
    } cases[] = {
        {"+", {}, "", QVariant()},
        {"+nt", {"n", "t"}, "", QVariant()},
        {"+k *", {"k"}, "oldkey", QVariant()},
        {"+knl newkey 7", {"k", "l", "n"}, "newkey", QVariant(QStringLiteral("7"))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.reply);
        // Each case has to start from the same state, or the "n" and "t" left by the second case
        // would still be there in the third. The next assertion checks this by asking for exactly
        // k, l and m. No "+k" is applied, so the "k" comes from setting the password.
        channel->setPassword(QString());
        channel->setValueForAttribute(QVariant(), 5);
        channel->setPassword("oldkey");
        mode("+ml 5");
        ASSERT_EQ(channel->modeLetters(), (QStringList{"k", "l", "m"}));
        // This goes through the line processing instead of mode(), because the kind of line is
        // what tells a full reply from a change. As a change, "+nt" would have left k, l and m
        // standing.
        TQAgentLine::processLineOfKind("IncomingModeReply", {"#c", QString::fromLatin1(c.reply)}, connection);
        EXPECT_EQ(channel->modeLetters(), c.letters);
        EXPECT_EQ(channel->password(), QString::fromLatin1(c.password));
        EXPECT_EQ(channel->valueForAttribute(1), c.limit);
    }
    // Run here while the channel and the connection still exist, since TearDown deletes the
    // connection next.
    TQAgentLine::runPendingDisplays();
}

} // namespace incoming_modes_test
