// The agent channel's server-facing side: join, part, cycle, kick auto-rejoin
// with its cap and a refused join, NAMES (with and without the server's
// PREFIX), WHO rows, and the member index behind personWithName.
#include "FakeAgent.h"
#include "agent/engine/chats/TQChannel.h"
#include "core/model/chats/ZVAbstractAdvancedSettings.h"
#include "core/model/directory/ZVAbstractIdentity.h"
#include "core/model/mirroring/ZVIPCException.h"
#include "core/utilities/session/ZVCoreLibrary.h"
#include "tests/agent/engine/channel_test_support.h"

#include <QTimer>
#include <gtest/gtest.h>

namespace channel_members_test {

namespace {

QList<int> levelsOf(ZVAbstractPerson *person)
{
    QList<int> out;
    for (const QVariant &v : person->identity()->privileges())
        out.append(v.toInt());
    return out;
}

class ChannelMembers : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ZVCoreLibrary::setRole(ZVProcessRole::Agent);
        connection = new ChatTestConnection();
        connection->ZVAbstractConnection::setNickname(QStringLiteral("me"));
        // The word after the name must be dropped; the tests expect plain "#test".
        channel = TQChannel::channelWithName(QStringLiteral("#test extra"), QStringLiteral("key"), connection);
        connection->addChannel(channel);
    }
    void TearDown() override { delete connection; }

    FakeAgent agent;
    FakeAgentScope scope{&agent};
    ChatTestConnection *connection = nullptr;
    TQChannel *channel = nullptr;
};

} // namespace

// The commands land in one list on the connection, so their order is checked too. part() sends the
// agent's message, cycle() uses "Boing!" even though a message is set and follows it with a JOIN,
// and with no message the PART has no text at all. The channel key goes with each JOIN.
TEST_F(ChannelMembers, JoinPartAndCycleGoThroughTheConnection)
{
    EXPECT_EQ(channel->name(), QStringLiteral("#test"));
    EXPECT_EQ(channel->index(), 0u);
    channel->join();
    agent.partMessage = QStringLiteral("bye all");
    channel->part();
    channel->cycle();
    agent.partMessage.clear();
    channel->part();
    EXPECT_EQ(connection->written, (QStringList{QStringLiteral("JOIN #test key"), QStringLiteral("PART #test :bye all"),
                                               QStringLiteral("PART #test :Boing!"), QStringLiteral("JOIN #test key"),
                                               QStringLiteral("PART #test")}));
    EXPECT_EQ(connection->connectCalls, 0);

    // Joining while disconnected also starts a connection attempt.
    connection->ZVAbstractConnection::setStatus(ZVStatusDisconnected);
    channel->join();
    EXPECT_EQ(connection->connectCalls, 1);
}

// Kicks one channel four times, each time from the state the last one left: without auto-rejoin,
// with retries up to the cap, with a refusal, and with a join that succeeds.
TEST_F(ChannelMembers, KickWithAutoRejoinRetriesUntilTheCapOrARefusal)
{
    channel->setStatus(ZVStatusJoined);
    channel->wasKicked(); // no auto-rejoin
    EXPECT_EQ(channel->status(), ZVStatusParted);
    EXPECT_TRUE(connection->written.isEmpty());
    EXPECT_EQ(channel->rejoinTimer(), nullptr);

    channel->advancedSettings()->setAutoRejoin(true);
    channel->setStatus(ZVStatusJoined);
    channel->wasKicked();
    EXPECT_EQ(channel->status(), ZVStatusJoining);
    EXPECT_EQ(connection->written, QStringList{QStringLiteral("JOIN #test key")}); // at once
    QTimer *timer = channel->rejoinTimer();
    ASSERT_NE(timer, nullptr);
    // The first JOIN has gone out already; the timer is for the retries, one every ten seconds.
    EXPECT_EQ(timer->interval(), 10000);
    EXPECT_TRUE(timer->isActive());

    // Ticks are made by hand, since waiting would take ten seconds each. The 40 passes must be
    // enough to reach the cap; once the timer is gone the rest do nothing.
    for (int tick = 0; tick < 40; ++tick)
        if (QTimer *t = channel->rejoinTimer())
            channel->rejoinAfterDemote(t);
    // The JOIN sent at the kick counts towards the cap.
    EXPECT_EQ(connection->written.size(), TQChannel::RejoinTryCap);
    EXPECT_EQ(channel->rejoinTimer(), nullptr);
    EXPECT_EQ(channel->status(), ZVStatusParted);

    // A refused join stops the retries at once.
    connection->written.clear();
    channel->setStatus(ZVStatusJoined);
    channel->wasKicked();
    channel->joinRefused();
    EXPECT_EQ(channel->rejoinTimer(), nullptr);
    EXPECT_EQ(channel->status(), ZVStatusParted);
    EXPECT_EQ(connection->written.size(), 1);

    // A successful join (status 2) ends the timer on its next tick.
    channel->wasKicked();
    // Fetched again, because the earlier pointer belongs to a timer the channel has dropped.
    timer = channel->rejoinTimer();
    channel->setStatus(ZVStatusJoined);
    // The tick finds the channel joined, so it drops the timer and leaves the status alone.
    channel->rejoinAfterDemote(timer);
    EXPECT_EQ(channel->rejoinTimer(), nullptr);
    EXPECT_EQ(channel->status(), ZVStatusJoined);
}

// The table fixes the numbers: + is 1, % 2, @ 3, & 4, ~ 6 and * 7, so "~&a" gives 6, then 4. With
// an empty prefix string these signs are still recognised. With "@+" given, another sign belongs
// to the nickname, as in "!weird".
TEST_F(ChannelMembers, NamesEntriesGiveLevelsInTheOrderMet)
{
    struct Case
    {
        const char *entry;
        const char *prefixes;
        const char *nickname;
        QList<int> levels;
    } cases[] = {
        {"@+nick", "", "nick", {3, 1}},
        {"~&a", "", "a", {6, 4}},
        {"*%b", "", "b", {7, 2}},
        {"@", "", "", {3}},
        {"plain", "", "plain", {}},
        {"@+bob", "@+", "bob", {3, 1}},
        {"!weird", "@+", "!weird", {}}, // a server without "!" in PREFIX: part of the nickname
    };
    for (const Case &c : cases) {
        QString nickname;
        QList<int> levels;
        for (const QVariant &v : TQChannel::privilegesFromNamesEntry(QString::fromLatin1(c.entry), &nickname,
                                                                     QString::fromLatin1(c.prefixes)))
            levels.append(v.toInt());
        EXPECT_EQ(nickname, QString::fromLatin1(c.nickname)) << c.entry;
        EXPECT_EQ(levels, c.levels) << c.entry;
    }
}

// Two replies are gathered first, and validateNames turns them into members in one go, with one
// usersChanged for the lot. Of the five entries the lone "@" has no nickname and is dropped, which
// leaves four, sorted by nickname and not by prefix or arrival.
TEST_F(ChannelMembers, ValidatedNamesBecomeSortedMembersInOneChange)
{
    int usersChanges = 0;
    QObject::connect(channel, &ZVAbstractChannel::usersChanged, [&] { ++usersChanges; });
    channel->handleNamesReply(QStringLiteral("zed @Alice +bob"));
    channel->handleNamesReply(QStringLiteral("@ ~carol"));
    EXPECT_EQ(channel->tempUsers().size(), 5);
    channel->validateNames();
    EXPECT_EQ(usersChanges, 1);
    ASSERT_EQ(channel->users().size(), 4);
    QStringList order;
    for (ZVAbstractPerson *p : channel->users())
        order.append(p->nickname());
    EXPECT_EQ(order, (QStringList{"Alice", "bob", "carol", "zed"}));
    // Lookup ignores case, and the prefix has become a level.
    EXPECT_EQ(levelsOf(channel->personWithName(QStringLiteral("ALICE"))), QList<int>{3});
    EXPECT_EQ(levelsOf(channel->personWithName(QStringLiteral("carol"))), QList<int>{6});
    EXPECT_TRUE(channel->didValidateNames());
    EXPECT_EQ(channel->status(), ZVStatusJoined);
    EXPECT_TRUE(channel->tempUsers().isEmpty());
    EXPECT_EQ(channel->tempUsers().capacity(), 0); // the entries' storage is not kept either

    // A later list is not merged until the names are invalidated.
    channel->handleNamesReply(QStringLiteral("dave"));
    channel->validateNames();
    EXPECT_EQ(channel->users().size(), 4);

    // Leaving status 2 clears the members; a list with no usable entry
    // changes nothing.
    channel->setStatus(ZVStatusParted);
    EXPECT_TRUE(channel->users().isEmpty());
    EXPECT_FALSE(channel->didValidateNames());
    channel->handleNamesReply(QStringLiteral("@ +"));
    channel->validateNames();
    // Dave's entry from above must be gone too: if it had stayed, this list would have had a
    // usable name and the channel would have counted as joined.
    EXPECT_FALSE(channel->didValidateNames());
    EXPECT_EQ(channel->status(), ZVStatusParted);
}

TEST_F(ChannelMembers, NamesFollowTheServersPrefixTable)
{
    // Goes through the protocol object's own line processing, as a received line would, so the
    // channel has to look the table up there. It comes before the names, which are read by it.
    connection->receive(QStringLiteral(":srv 005 me PREFIX=(ov)@+ CHANMODES=beIq,k,lL,imnt :are supported"));
    channel->handleNamesReply(QStringLiteral("@+op ~tilde"));
    channel->validateNames();
    ASSERT_NE(channel->personWithName(QStringLiteral("op")), nullptr);
    EXPECT_EQ(levelsOf(channel->personWithName(QStringLiteral("op"))), (QList<int>{3, 1}));
    ASSERT_NE(channel->personWithName(QStringLiteral("~tilde")), nullptr); // "~" is no prefix there
}

// A row holds channel, username, host, server, nickname, flags, and the hop count with the real
// name. For Alice, "G*@" means away with levels 7 and 3; for Bob, "H+" means here with level 1.
// The results are checked after endOfWho, which also empties the list of rows.
TEST_F(ChannelMembers, WhoRowsSetStatusRealnameAndPrivileges)
{
    channel->handleNamesReply(QStringLiteral("alice bob"));
    channel->validateNames();
    // Rows as the numeric handler collects them: the reply's parameters after our nickname.
    channel->addTempWho({"#test", "al", "host.a", "srv", "alice", "G*@", "0 Alice Liddell"});
    channel->addTempWho({"#test", "bo", "host.b", "srv", "bob", "H+", "2 Bob"});
    // Not a member: the row must be passed over and must not add a person.
    channel->addTempWho({"#test", "x", "host.x", "srv", "stranger", "H@", "0 Nobody"});
    channel->endOfWho();
    ZVAbstractIdentity *alice = channel->personWithName(QStringLiteral("alice"))->identity();
    EXPECT_EQ(alice->status(), ZVAbstractIdentity::StatusAway);
    EXPECT_EQ(levelsOf(channel->personWithName(QStringLiteral("alice"))), (QList<int>{7, 3}));
    EXPECT_EQ(alice->realname(), QStringLiteral("Alice Liddell"));
    EXPECT_EQ(alice->hostname(), QStringLiteral("host.a"));
    EXPECT_EQ(alice->username(), QStringLiteral("al"));
    ZVAbstractIdentity *bob = channel->personWithName(QStringLiteral("bob"))->identity();
    EXPECT_EQ(bob->status(), ZVAbstractIdentity::StatusAvailable);
    EXPECT_EQ(levelsOf(channel->personWithName(QStringLiteral("bob"))), QList<int>{1});
    EXPECT_EQ(channel->personWithName(QStringLiteral("stranger")), nullptr);
    EXPECT_TRUE(channel->tempWho().isEmpty());
}

TEST_F(ChannelMembers, MemberIndexFollowsAddRemoveAndRename)
{
    EXPECT_THROW(channel->addPersonWithName(QString()), ZVIPCException);
    ZVAbstractPerson *dan = channel->addPersonWithName(QStringLiteral("Dan"));
    EXPECT_EQ(channel->personWithName(QStringLiteral("dAN")), dan);
    // The rename is made on the identity, not through the channel, so the member index has to
    // follow it: the old name stops matching and the new one finds the same person.
    dan->identity()->setNickname(QStringLiteral("Daniel"));
    EXPECT_EQ(channel->personWithName(QStringLiteral("dan")), nullptr);
    EXPECT_EQ(channel->personWithName(QStringLiteral("daniel")), dan);
    channel->removePersonWithName(QStringLiteral("DANIEL"));
    EXPECT_EQ(channel->personWithName(QStringLiteral("daniel")), nullptr);
    EXPECT_TRUE(channel->users().isEmpty());
    channel->removePersonWithName(QStringLiteral("nobody")); // nothing happens
}

// Validated names ask for the channel's modes at once, whatever its size;
// its WHO rows wait in the connection's smoother, only below the limit.
TEST_F(ChannelMembers, ValidatedNamesAskForModesAtOnceAndForWhoOnlyBelowTheLimit)
{
    // The comparison is strict: three members at a limit of 3 bring no WHO request, while two in
    // the next channel do.
    agent.whoLimitSetting = 3;
    channel->handleNamesReply(QStringLiteral("a b c"));
    channel->validateNames();
    EXPECT_EQ(connection->written, QStringList{QStringLiteral("MODE #test")});
    EXPECT_TRUE(connection->whoRequests.isEmpty()); // 3 members: not fewer than the limit

    TQChannel *small = TQChannel::channelWithName(QStringLiteral("#Small"), QString(), connection);
    connection->addChannel(small);
    small->handleNamesReply(QStringLiteral("a b"));
    small->validateNames();
    // The list still holds the first channel's line; the WHO request is not among the written
    // lines because it goes to queueWhoRequest.
    EXPECT_EQ(connection->written, (QStringList{QStringLiteral("MODE #test"), QStringLiteral("MODE #Small")}));
    EXPECT_EQ(connection->whoRequests, QStringList{QStringLiteral("#Small")});
}

// Removal sends a PART when the status is joined; "#other" was not joined, so nothing is written
// for it. The PART carries no text, as the test sets no part message on the agent.
TEST_F(ChannelMembers, AChatLeavingItsConnectionPartsWhenJoined)
{
    TQChannel *other = TQChannel::channelWithName(QStringLiteral("#other"), QString(), connection);
    connection->addChannel(other);
    connection->removeChannel(other); // still parted: nothing sent
    EXPECT_TRUE(connection->written.isEmpty());
    channel->setStatus(ZVStatusJoined);
    connection->removeChannel(channel);
    EXPECT_EQ(connection->written, QStringList{QStringLiteral("PART #test")});
}

} // namespace channel_members_test
