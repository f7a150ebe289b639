// NickServ status checks on a manual clock: batches of 16 names on the 20 s
// cycle, high priority names within 5 s, each name once, reset, and the
// 60 s memory of names asked about.
#include "agent/engine/people/ZVNickservController.h"
#include "agent/engine/threads/ZVEngineClock.h"
#include "core/model/chats/ZVAbstractConnection.h"
#include "core/model/chats/ZVAbstractPerson.h"
#include "core/model/directory/ZVAbstractIdentity.h"
#include "core/utilities/session/ZVCoreLibrary.h"

#include <gtest/gtest.h>

#include <memory>

namespace nickserv_controller_test {

namespace {

class RecordingConnection : public ZVAbstractConnection
{
public:
    void writeString(const QString &line) override { written.append(line); }
    QStringList written;
};

// Time moves only when a test advances the manual clock, so the ticks at 5 s and 20 s fall at
// known moments and the lines written can be compared exactly. Each test gets a fresh clock,
// connection and controller.
class NickservChecks : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ZVCoreLibrary::setRole(ZVProcessRole::Agent);
        clock = std::make_shared<ZVManualEngineClock>();
        connection = std::make_unique<RecordingConnection>();
        controller = std::make_unique<ZVNickservController>(connection.get(), clock);
    }
    void TearDown() override
    {
        // The controller was given the connection it writes to, so it goes first. A test that has
        // already reset either one leaves an empty pointer, and resetting that does nothing.
        controller.reset();
        connection.reset();
        ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
    }
    QStringList &written() { return connection->written; }
    static QString statusLine(const QStringList &names)
    {
        return QStringLiteral("PRIVMSG NickServ :STATUS ") + names.join(' ');
    }

    std::shared_ptr<ZVManualEngineClock> clock;
    std::unique_ptr<RecordingConnection> connection;
    std::unique_ptr<ZVNickservController> controller;
};

TEST_F(NickservChecks, TwentyLowRequestsGoOutSixteenThenFourOnTwoTicks)
{
    QStringList names;
    for (int i = 0; i < 20; ++i) {
        names << QStringLiteral("nick%1").arg(i);
        controller->addLowPriorityRequestForNickname(names.last());
    }
    // A second entry for nick3 would make 21 waiting names and put a fifth into the second batch.
    controller->addLowPriorityRequestForNickname("nick3"); // already waiting
    clock->advance(19.9);
    EXPECT_TRUE(written().isEmpty()); // the 5 s ticks leave low requests alone
    clock->advance(0.1);
    ASSERT_EQ(written().size(), 1);
    EXPECT_EQ(written()[0], statusLine(names.mid(0, 16)));
    // At 40 s the remaining four, nick16 to nick19, go out; the 60 s after that cover three more
    // cycles with nothing left to ask.
    clock->advance(20);
    ASSERT_EQ(written().size(), 2);
    EXPECT_EQ(written()[1], statusLine(names.mid(16)));
    clock->advance(60);
    EXPECT_EQ(written().size(), 2);
}

TEST_F(NickservChecks, ANameAskedWithBothPrioritiesGoesOnceInTheHighBatch)
{
    controller->addLowPriorityRequestForNickname("alice");
    controller->addLowPriorityRequestForNickname("bob");
    controller->addHighPriorityRequestForNickname("alice");
    // The 5 s tick is set off by the high name but fills its batch with waiting low names, so bob
    // goes 15 s early and alice, asked for at both priorities, appears once.
    clock->advance(5);
    ASSERT_EQ(written(), QStringList{statusLine({"alice", "bob"})});
    EXPECT_TRUE(controller->highRequests().isEmpty());
    EXPECT_TRUE(controller->lowRequests().isEmpty());
    clock->advance(40);
    EXPECT_EQ(written().size(), 1);
}

TEST_F(NickservChecks, PersonsAreAskedForByTheirIdentityNickname)
{
    ZVAbstractPerson person;
    person.setIdentity(new ZVAbstractIdentity());
    person.identity()->setNickname("Dave");
    controller->addHighPriorityRequest(&person);
    controller->addLowPriorityRequest(nullptr); // nothing to ask about
    EXPECT_EQ(controller->highRequests(), QStringList{"Dave"});
    EXPECT_TRUE(controller->lowRequests().isEmpty());
    clock->advance(5);
    EXPECT_EQ(written(), QStringList{statusLine({"Dave"})});
}

TEST_F(NickservChecks, HighTickWithOnlyLowRequestsSendsNothing)
{
    controller->addLowPriorityRequestForNickname("carol");
    // Neither the direct call nor the ticks at 5, 10 and 15 s send carol, as low names ride along
    // only when a high one is waiting; the 20 s cycle then sends the name.
    controller->spawnHigh();
    clock->advance(15);
    EXPECT_TRUE(written().isEmpty());
    clock->advance(5);
    EXPECT_EQ(written(), QStringList{statusLine({"carol"})});
}

TEST_F(NickservChecks, ResetDropsEverything)
{
    controller->addLowPriorityRequestForNickname("erin");
    controller->addHighPriorityRequestForNickname("frank");
    // spawn writes at once instead of queueing, so one line exists before the reset and gina is in
    // the memory that the reset has to clear.
    controller->spawn(QStringList{"gina"});
    ASSERT_TRUE(controller->wasAskedRecently("gina"));
    controller->reset();
    EXPECT_TRUE(controller->highRequests().isEmpty());
    EXPECT_TRUE(controller->lowRequests().isEmpty());
    EXPECT_FALSE(controller->wasAskedRecently("gina"));
    clock->advance(60);
    EXPECT_EQ(written().size(), 1); // only the direct spawn
}

TEST_F(NickservChecks, SpawnSlicesLongListsAndDropsDuplicates)
{
    QStringList names;
    for (int i = 0; i < 20; ++i)
        names << QStringLiteral("n%1").arg(i);
    QStringList withDuplicates = names;
    withDuplicates.insert(3, "n1");
    controller->spawn(withDuplicates);
    // A slice is 16 entries of the list; the repeated name fills one of them.
    ASSERT_EQ(written().size(), 2);
    // The first 16 entries are n0, n1, n2, n1 and n3 to n14, which leave 15 names once the repeat
    // is dropped. The other five entries, n15 to n19, form the second line.
    EXPECT_EQ(written()[0], statusLine(names.mid(0, 15)));
    EXPECT_EQ(written()[1], statusLine(names.mid(15)));
}

TEST_F(NickservChecks, RemembersNamesAskedInTheLastMinute)
{
    controller->addHighPriorityRequestForNickname("Harry");
    EXPECT_FALSE(controller->wasAskedRecently("harry")); // waiting is not asked
    clock->advance(5);
    EXPECT_TRUE(controller->wasAskedRecently("harry"));
    EXPECT_TRUE(controller->wasAskedRecently("HARRY"));
    EXPECT_FALSE(controller->wasAskedRecently("ivy"));
    // Asked at 5 s, the name is still remembered at 64 s, 59 s later, and is forgotten at 66 s, 61
    // s later.
    clock->advance(59);
    EXPECT_TRUE(controller->wasAskedRecently("Harry"));
    clock->advance(2);
    EXPECT_FALSE(controller->wasAskedRecently("Harry"));
}

TEST_F(NickservChecks, TimersEndWithTheControllerAndNothingGoesToAGoneConnection)
{
    EXPECT_EQ(clock->activeTimers(), 2);
    controller->addHighPriorityRequestForNickname("jo");
    // Here the connection goes before the controller, the reverse of TearDown, and the next tick
    // has jo waiting with nowhere to send it.
    connection.reset();
    clock->advance(5); // no connection: nothing to write to, no crash
    controller.reset();
    EXPECT_EQ(clock->activeTimers(), 0);
    // A timer left running would call into the destroyed controller here.
    clock->advance(60);
}

} // namespace

} // namespace nickserv_controller_test
