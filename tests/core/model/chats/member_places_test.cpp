// ctest-labels: lifetimes
// A big chat's member list: members who leave are found at their place and
// announced there, and what the chat owns goes when it leaves or the chat
// goes.
#include "tests/core/model/ModelTestClasses.h"

#include "core/utilities/session/ZVCoreLibrary.h"

#include <QPointer>
#include <QRandomGenerator>
#include <gtest/gtest.h>

#include <algorithm>

#include <functional>
#include <memory>

namespace member_places_test {

using namespace modeltest;

// Runs a test in the Agent role with a recording connection of its own. The role is process-wide,
// so TearDown has to put FrontEnd back for the tests that follow.
class MemberPlaces : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ZVCoreLibrary::setRole(ZVProcessRole::Agent);
        connection = std::make_unique<RecordingConnection>();
    }
    void TearDown() override
    {
        // The connection goes first and settle() runs before the role changes, so whatever its
        // destruction puts off still runs in the Agent role.
        connection.reset();
        settle();
        ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
    }

    std::unique_ptr<RecordingConnection> connection;
};

// A member who leaves is found at its place through the slots kept with the
// list (numbered afresh when an insertion finds no room between its
// neighbours or after the last), in every way a big list changes: each
// removal announces that place and that member, the rest keep their order,
// those who left are deleted on the next pass and those who stay go with the
// chat.
TEST_F(MemberPlaces, LeavingMembersAreFoundAtTheirPlaceAsTheListChanges)
{
    ZVAbstractChannel *big = chat(QStringLiteral("#big"));
    connection->addChannel(big);
    // A plain list that each step changes alongside the chat; the two are compared after the step.
    // It holds raw pointers, so a member must be taken out of it before being deleted.
    QList<ZVAbstractPerson *> expected;
    // QPointers turn null when their object is deleted, which is how the end of the test tells who
    // is gone. A member may be in both lists.
    QList<QPointer<TestPerson>> left, made;
    int next = 0;
    // Makes and records a member with a fresh nickname, m0, m1 and so on. It does not touch
    // expected; the caller lists the member in both places.
    const auto make = [&] {
        TestPerson *person = member(big, QStringLiteral("m%1").arg(next++));
        made.append(person);
        return person;
    };
    struct Seen
    {
        int kind;
        RBIndexSet indexes;
        QVariantList old;
    };
    QList<Seen> seen;
    big->addObserver(
        QStringLiteral("users"),
        [&](RBObservable *, const QString &, const RBChange &change) {
            seen.append({change.kind, change.indexes, change.oldValue.toList()});
        },
        false);
    const auto object = [](ZVAbstractPerson *person) { return QVariant::fromValue<QObject *>(person); };
    // Removes one member and checks that exactly one removal was announced, with the right place
    // and person. The place is read before the removal, and indexOf gives the first one, so for a
    // member listed twice the earlier listing must go. The person has to be in expected, since
    // removeAt cannot take -1.
    const auto leave = [&](ZVAbstractPerson *person) {
        const qsizetype at = expected.indexOf(person);
        // Earlier insertions and deletions were recorded too; without this the count of one below
        // would include them.
        seen.clear();
        big->removePerson(person);
        expected.removeAt(at);
        // A member still listed elsewhere must stay alive, so it counts as gone only when its last
        // listing goes.
        if (!expected.contains(person))
            left.append(static_cast<TestPerson *>(person));
        ASSERT_EQ(seen.size(), 1);
        EXPECT_EQ(seen[0].kind, int(RBChangeRemoval));
        EXPECT_EQ(seen[0].indexes, RBIndexSet(quint64(at)));
        EXPECT_EQ(seen[0].old, QVariantList{object(person)});
    };
    const auto insertAt = [&](qsizetype at) {
        TestPerson *person = make();
        big->insertUsers({person}, RBIndexSet(quint64(at)));
        expected.insert(at, person);
        return person;
    };
    QList<ZVAbstractPerson *> squeezed;
    // The steps run in order on the same chat, and each starts from the list the one before it
    // left. The fixed places, such as 300 and 400, rely on the list still being long enough.
    const struct
    {
        const char *step;
        std::function<void()> change;
    } steps[] = {
        {"a list of 600", [&] {
             for (int i = 0; i < 600; ++i)
                 expected.append(make());
             big->setUsers(expected);
         }},
        {"members leave from all over", [&] {
             // Going from the back, 599, 562 and so on down to 7, no removal shifts a place still
             // to be visited. These 17 and the two below leave 581 members.
             for (qsizetype at = expected.size() - 1; at >= 0; at -= 37)
                 leave(expected.at(at));
             leave(expected.first());
             leave(expected.last());
         }},
        {"members join at the end", [&] {
             for (int i = 0; i < 300; ++i) {
                 TestPerson *person = make();
                 big->addPerson(person);
                 expected.append(person);
             }
         }},
        {"more join at the end than there was room for, then leave from all over", [&] {
             QList<ZVAbstractPerson *> joined;
             for (int i = 0; i < 2500; ++i) {
                 TestPerson *person = make();
                 big->addPerson(person);
                 expected.append(person);
                 joined.append(person);
                 // Removals in the middle of the growth make places and slots drift apart while
                 // new members are still being added.
                 if (i % 400 == 0)
                     leave(expected.at(expected.size() / 3));
             }
             for (qsizetype i = 0; i < joined.size(); i += 5)
                 if (expected.contains(joined.at(i)))
                     leave(joined.at(i));
         }},
        {"a member deleted while listed leaves quietly", [&] {
             // Deleted directly rather than through removePerson, so nothing is expected about
             // announcements here. The removals at 19 and 20 then show that the places on both
             // sides of the gap are still found.
             TestPerson *gone = static_cast<TestPerson *>(expected.at(20));
             expected.removeAt(20);
             delete gone;
             leave(expected.at(19));
             leave(expected.at(20));
         }},
        {"members come between others", [&] {
             for (qsizetype at : {qsizetype(0), qsizetype(1), qsizetype(50), qsizetype(51), qsizetype(400)})
                 insertAt(at);
         }},
        {"members come at one place until there is no room", [&] {
             // Each newcomer goes in front of the one before it, always behind the same member at
             // place 4, so the room there keeps shrinking. Afterwards the last of the thirty is at
             // 5 and the first at 34.
             for (int i = 0; i < 30; ++i)
                 squeezed.append(insertAt(5));
         }},
        {"those leave again, the last first", [&] {
             // Every second one leaves, from squeezed[29] down to squeezed[1], so members who stay
             // are left between the gaps.
             for (qsizetype i = squeezed.size() - 1; i >= 0; i -= 2)
                 leave(squeezed.at(i));
             leave(expected.at(3));
         }},
        {"a member listed twice leaves once, then again", [&] {
             // The member is at 10 and at 200. The first leave takes the listing at 10, which
             // moves the other to 199; the second takes that one, and only then is the member
             // expected to be deleted.
             ZVAbstractPerson *twice = expected.at(10);
             big->insertUsers({twice}, RBIndexSet{200});
             expected.insert(200, twice);
             leave(twice);
             leave(twice);
         }},
        {"members replaced", [&] {
             TestPerson *a = make(), *b = make();
             big->replaceUsersAtIndexes(RBIndexSet{7, 300}, {object(a), object(b)});
             // The replaced members are noted before expected is overwritten, as they too must be
             // deleted.
             left.append(static_cast<TestPerson *>(expected.at(7)));
             left.append(static_cast<TestPerson *>(expected.at(300)));
             expected[7] = a;
             expected[300] = b;
             leave(a);
             // This is b: it was put at 300 and moved to 299 when a left from place 7.
             leave(expected.at(299));
         }},
        {"members leave at scattered places at once", [&] {
             const RBIndexSet places{0, 2, 3, 90, 91, 300, quint64(expected.size() - 1)};
             QVariantList old;
             // The old values are gathered in ascending order of place, the order in which the
             // single announcement must carry them.
             for (quint64 at : places.indexes())
                 old.append(object(expected.at(qsizetype(at))));
             seen.clear();
             big->removeUsersAtLocations(places);
             // Taken out from the highest place down, so that the lower places still mean what
             // they meant before the removal.
             for (auto at = places.indexes().crbegin(); at != places.indexes().crend(); ++at) {
                 left.append(static_cast<TestPerson *>(expected.at(qsizetype(*at))));
                 expected.removeAt(qsizetype(*at));
             }
             ASSERT_EQ(seen.size(), 1);
             EXPECT_EQ(seen[0].indexes, places);
             EXPECT_EQ(seen[0].old, old);
         }},
        {"everyone leaves, then members join and leave again", [&] {
             big->resetUsers();
             for (ZVAbstractPerson *person : std::as_const(expected))
                 left.append(static_cast<TestPerson *>(person));
             expected.clear();
             // Even turns insert at the front and odd ones at the end, starting from an empty
             // list, so both ends are used before two members leave.
             for (int i = 0; i < 40; ++i)
                 insertAt(i % 2 ? expected.size() : 0);
             leave(expected.at(17));
             leave(expected.first());
         }},
    };
    for (const auto &step : steps) {
        step.change();
        ASSERT_EQ(big->users().toList(), expected) << step.step;
        for (ZVAbstractPerson *person : std::as_const(expected))
            ASSERT_TRUE(big->ownsMember(person)) << step.step;
    }
    settle();
    for (const QPointer<TestPerson> &person : std::as_const(left))
        EXPECT_TRUE(person.isNull());
    // A deleted member's entry in made would be null and match nothing, so finding the pointer
    // there shows that the member is still alive.
    for (ZVAbstractPerson *person : std::as_const(expected))
        EXPECT_TRUE(made.contains(static_cast<TestPerson *>(person)));
    connection->removeChannel(big);
    // Two passes, so that deletions put off during the first can still run before the check.
    settle();
    settle();
    for (const QPointer<TestPerson> &person : std::as_const(made))
        EXPECT_TRUE(person.isNull());
}

// The chunked member list against a plain list, through growth past many
// chunks, removals that empty and merge chunks, and a whole new list: the
// same members at the same places, read by place, by iteration and by search.
TEST(MemberList, KeepsTheOrderOfOnePlainList)
{
    // Distinct addresses stand for members; the list never reads through them.
    std::vector<char> storage(20000);
    // Addresses are one byte apart, so i must stay below 20000. The phases take 19000 steps in all
    // and the code after them uses few more; longer phases need more storage.
    const auto member = [&](int i) { return reinterpret_cast<ZVAbstractPerson *>(storage.data() + i); };
    ZVMemberList list;
    QList<ZVAbstractPerson *> expected;
    // A fixed seed makes a failing run repeatable.
    QRandomGenerator random(93);
    int next = 0;
    const auto check = [&](const char *phase) {
        ASSERT_EQ(list.size(), expected.size()) << phase;
        // std::equal: QList's own == hands empty lists' null data to memcmp.
        const QList<ZVAbstractPerson *> flat = list.toList();
        ASSERT_TRUE(std::equal(flat.cbegin(), flat.cend(), expected.cbegin(), expected.cend())) << phase;
        qsizetype i = 0;
        for (ZVAbstractPerson *person : list)
            ASSERT_EQ(person, expected.at(i++)) << phase;
        // Catches an iteration that stops early, which the comparisons inside the loop cannot
        // notice.
        ASSERT_EQ(i, expected.size()) << phase;
        // Fifty random probes instead of a full search keep the check quick. The search must
        // return the same place, which holds only while no member is listed twice.
        for (int k = 0; k < 50 && !expected.isEmpty(); ++k) {
            const qsizetype at = random.bounded(int(expected.size()));
            ASSERT_EQ(list.at(at), expected.at(at)) << phase;
            ASSERT_EQ(list.indexOf(expected.at(at)), at) << phase;
        }
    };
    const struct Phase
    {
        const char *name;
        int steps;
        int insertPercent; // the rest are removals
    } phases[] = {
        {"appended", 3000, 100},
        {"joins and leaves anywhere", 6000, 60},
        {"mostly leaves", 6000, 10},
        {"joins again", 4000, 90},
    };
    for (const Phase &phase : phases) {
        for (int step = 0; step < phase.steps; ++step) {
            // bounded(100) gives 0 to 99, so 10 inserts on 0 to 9 and 100 inserts each time. An
            // empty list has nothing to take, so it gets an insertion whatever the percentage; the
            // phase of leaves may well run it down that far.
            if (expected.isEmpty() || int(random.bounded(100)) < phase.insertPercent) {
                // The + 1 lets the place equal the size, which is an insertion after the last
                // member.
                const qsizetype at = phase.insertPercent == 100 ? expected.size()
                                                                : qsizetype(random.bounded(int(expected.size()) + 1));
                list.insert(at, member(next));
                expected.insert(at, member(next++));
            } else {
                const qsizetype at = random.bounded(int(expected.size()));
                ASSERT_EQ(list.takeAt(at), expected.takeAt(at)) << phase.name;
            }
        }
        check(phase.name);
    }
    // replace() hands back the member it displaced, so this must be compared before expected[5] is
    // overwritten.
    ASSERT_EQ(list.replace(5, member(next)), expected.at(5));
    expected[5] = member(next++);
    ZVAbstractPerson *const twice = expected.at(5);
    // The same member is now at 5 and 9, so both removeAll calls must report 2.
    list.insert(9, twice);
    expected.insert(9, twice);
    EXPECT_EQ(list.removeAll(twice), expected.removeAll(twice));
    check("replaced, listed twice and removed");
    // next was raised after its last use, so this address was never listed and the search has to
    // fail.
    EXPECT_EQ(list.indexOf(member(next)), -1);
    expected = expected.mid(0, 1500);
    list.assign(expected);
    check("a whole new list");
    // Taking from the front until nothing is left empties the list from its first chunk onwards.
    while (!expected.isEmpty())
        ASSERT_EQ(list.takeAt(0), expected.takeFirst());
    EXPECT_TRUE(list.isEmpty());
    EXPECT_EQ(list.begin(), list.end());
}

} // namespace member_places_test
