// The chat model: defaults, the snapshot dictionary, lines and stars, the
// member list with its nickname index, and the requests a chat writes.
#include "tests/core/model/ModelTestClasses.h"

#include "core/model/chats/ZVAbstractAdvancedSettings.h"
#include "core/model/chats/ZVAbstractBan.h"
#include "core/utilities/log_capture.h"
#include "core/utilities/session/ZVCoreLibrary.h"

#include <QSignalSpy>
#include <QPointer>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace channel_model_test {

using namespace modeltest;

namespace {

// Builds a minimal line record. The embedding flag defaults to true so that a test can see it
// being cleared.
QVariantMap line(const QString &id, const QString &text, bool embedded = true)
{
    return {{QStringLiteral("msgID"), id},
            {QStringLiteral("msgDescription"), text},
            {QStringLiteral("msgEmbedded"), embedded}};
}

// Keeps the list order, so comparing the result checks the places of the members as well as who
// they are.
QStringList nicknames(const QList<ZVAbstractPerson *> &persons)
{
    QStringList out;
    for (ZVAbstractPerson *person : persons)
        out.append(person->nickname());
    return out;
}

} // namespace

class ChannelModel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The role is set before the first object is made, so the whole fixture is built as the
        // agent's side.
        ZVCoreLibrary::setRole(ZVProcessRole::Agent);
        connection = std::make_unique<RecordingConnection>();
        channel = chat(QStringLiteral("#zerovan"));
        connection->addChannel(channel);
        // Adding the chat to the connection's list and telling the chat its connection are two
        // steps here. The second gives the chat the connection that its requests go through and
        // whose encoding it can fall back on.
        channel->setConnection(connection.get());
    }
    void TearDown() override
    {
        // The connection goes first, then settle lets pending deletions happen, and the role
        // changes last so that the cleanup still runs in the role the objects were made in.
        connection.reset();
        settle();
        ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
    }

    std::unique_ptr<RecordingConnection> connection;
    // A bare pointer: the connection becomes the chat's parent when the chat is added, so this is
    // valid only until TearDown resets the connection.
    ZVAbstractChannel *channel = nullptr;
};

TEST_F(ChannelModel, NewChatDefaultsAndEncoding)
{
    ZVAbstractChannel fresh;
    EXPECT_EQ(fresh.status(), 0);
    EXPECT_TRUE(fresh.name().isEmpty() && fresh.password().isEmpty());
    EXPECT_TRUE(fresh.users().isEmpty() && fresh.banlist().isEmpty());
    EXPECT_TRUE(fresh.history().isEmpty() && fresh.content().isEmpty());
    EXPECT_TRUE(fresh.highlightOccurences().isEmpty() && fresh.starOccurences().isEmpty());
    EXPECT_TRUE(fresh.attributes().isEmpty());
    // Importance starts at 1, unlike the status, which starts at 0.
    EXPECT_EQ(fresh.importance(), 1);
    EXPECT_FALSE(fresh.isConnection());
    EXPECT_EQ(fresh.connection(), nullptr);

    // A chat that has set no encoding answers with its connection's, here 4. Once it has its own,
    // 30, that one wins.
    connection->setEncoding(4);
    EXPECT_EQ(channel->encoding(), 4u);
    channel->setEncoding(30);
    EXPECT_EQ(channel->encoding(), 30u);

    // The owning connection never crosses; everything else may.
    EXPECT_FALSE(channel->shouldPropagateValueChangesForKey(QStringLiteral("connection")));
    EXPECT_FALSE(channel->shouldPropagateValueChangesForKey(QStringLiteral("representation")));
    EXPECT_TRUE(channel->shouldPropagateValueChangesForKey(QStringLiteral("name")));
    // Crossing and announcing are different questions: name may cross but is not an announced key,
    // while users is.
    EXPECT_TRUE(channel->announcesKey(QStringLiteral("users")));
    EXPECT_FALSE(channel->announcesKey(QStringLiteral("name")));
    // Lists of objects and the settings object cannot cross as pointers, so each is replaced by a
    // key whose value is made of dictionaries.
    EXPECT_EQ(channel->replacementKeyForWiring(QStringLiteral("users")), QStringLiteral("userDictionaries"));
    EXPECT_EQ(channel->replacementKeyForWiring(QStringLiteral("banlist")), QStringLiteral("banlistDictionaries"));
    EXPECT_EQ(channel->replacementKeyForWiring(QStringLiteral("advancedSettings")), QStringLiteral("advancedSettingsDictionary"));

    // The capture must exist before the call whose message it counts. The base has no way to apply
    // the dictionary and logs that once.
    LogCapture log;
    channel->setAdvancedSettingsDictionary({});
    EXPECT_EQ(log.count(QStringLiteral("Abstract method: setAdvancedSettingsDictionary:")), 1);
}

TEST_F(ChannelModel, SnapshotHoldsExactlyItsKeys)
{
    const QStringList always{"description", "name", "password", "isConsole", "isChannel", "isQuery",
                             "didValidateNames", "focusAfterAdd", "status", "unreadLines", "unreadHighlights",
                             "importance", "index", "encoding", "attributes", "userDictionaries",
                             "linesDictionary", "banlistDictionaries", "highlights"};
    QVariantMap snapshot = channel->dictionary();
    // The keys of a QVariantMap come out sorted, so the readable list above is sorted before the
    // comparison. Equality also proves that none of the optional keys is there yet.
    EXPECT_EQ(QStringList(snapshot.keys()), [&] { QStringList s = always; s.sort(); return s; }());

    // The optional keys appear with their values.
    auto *settings = new ZVAbstractAdvancedSettings();
    channel->setAdvancedSettings(settings);
    channel->setAutoexecDictionaries({QVariantMap{{QStringLiteral("content"), QStringLiteral("/mode +i")}}});
    // An empty list is enough to make this key appear, so its presence tells that a value was set
    // and not that there is anything in it.
    channel->setHighlightDictionaries({});
    channel->setHighlights({QVariantMap{{QStringLiteral("content"), QStringLiteral("zerovan")}}});
    channel->setBanlist({ZVAbstractBan::banWithMask(QStringLiteral("*!*@spam"), QStringLiteral("op"), 1000)});
    channel->setStatus(2);
    channel->setUnreadLines(5);
    channel->setUnreadHighlights(1);
    channel->setIndex(3);
    // The chat sets no encoding of its own in this test, so the 4 expected in the snapshot below
    // is the connection's.
    connection->setEncoding(4);
    TestPerson *alice = member(channel, QStringLiteral("alice"));
    channel->addPerson(alice);
    snapshot = channel->dictionary();
    for (const char *key : {"advancedSettings", "autoexecDictionaries", "highlightDictionaries"})
        EXPECT_TRUE(snapshot.contains(QLatin1String(key))) << key;
    // Of the values set above only three bring new keys: 19 constant ones and 3 make 22. The
    // highlights, bans and members fill keys that were already there with empty lists.
    EXPECT_EQ(snapshot.size(), always.size() + 3);
    EXPECT_EQ(snapshot.value(QStringLiteral("advancedSettings")).toMap(), settings->dictionary());
    EXPECT_EQ(snapshot.value(QStringLiteral("userDictionaries")).toList(), QVariantList{alice->dictionary()});
    EXPECT_EQ(snapshot.value(QStringLiteral("banlistDictionaries")).toList().size(), 1);
    EXPECT_EQ(snapshot.value(QStringLiteral("highlights")).toList(), channel->highlights());
    EXPECT_EQ(snapshot.value(QStringLiteral("name")), QVariant(QStringLiteral("#zerovan")));
    EXPECT_EQ(snapshot.value(QStringLiteral("isChannel")), QVariant(true));
    // Number kinds as the twin reads them.
    const struct
    {
        const char *key;
        QMetaType::Type type;
        qint64 value;
    } numbers[] = {{"status", QMetaType::Short, 2},        {"unreadLines", QMetaType::Int, 5},
                   {"unreadHighlights", QMetaType::Int, 1}, {"importance", QMetaType::Int, 1},
                   {"index", QMetaType::Int, 3},            {"encoding", QMetaType::ULongLong, 4}};
    for (const auto &row : numbers) {
        // The stored type is compared as well as the value, since toLongLong would accept any
        // number kind. Status must be a Short and encoding an unsigned 64-bit number, while the
        // counters cross as plain Int.
        EXPECT_EQ(snapshot.value(QLatin1String(row.key)).typeId(), int(row.type)) << row.key;
        EXPECT_EQ(snapshot.value(QLatin1String(row.key)).toLongLong(), row.value) << row.key;
    }
}

TEST_F(ChannelModel, LinesDictionaryClearsEmbeddingInLiveLinesOnly)
{
    channel->setHistory({line(QStringLiteral("L1"), QStringLiteral("old"))});
    channel->setContent({line(QStringLiteral("L2"), QStringLiteral("new")), line(QStringLiteral("L3"), QStringLiteral("newer"))});
    // This call does more than read: it clears msgEmbedded in the chat's own live lines. That is
    // why content is fetched again below and not compared with what was set.
    const QVariantMap lines = channel->linesDictionary();
    EXPECT_EQ(lines.keys(), (QStringList{"content", "pastcontent"}));
    for (const QVariant &record : channel->content())
        EXPECT_EQ(record.toMap().value(QStringLiteral("msgEmbedded")), QVariant(false));
    // The past line was built with the flag on and keeps it.
    EXPECT_EQ(channel->history().first().toMap().value(QStringLiteral("msgEmbedded")), QVariant(true));
    // The returned map holds the live lines as they are after the clearing, so the wire and the
    // chat agree.
    EXPECT_EQ(lines.value(QStringLiteral("content")).toList(), channel->content());
    EXPECT_EQ(lines.value(QStringLiteral("pastcontent")).toList(), channel->history());
    // The snapshot carries the same.
    EXPECT_EQ(channel->dictionary().value(QStringLiteral("linesDictionary")).toMap(), lines);
}

TEST_F(ChannelModel, ObservedLinesTrimmedAtEachNewLineKeepABufferOfTheirSize)
{
    // The observer keeps the last value, as the mirror does: each edit copies.
    const quint64 observer =
        channel->addObserver(QStringLiteral("content"), [](RBObservable *, const QString &, const RBChange &) {});
    constexpr int cap = 100;
    auto numbered = [](int i) { return QVariantList{line(QString::number(i), QStringLiteral("line"))}; };
    for (int i = 0; i < cap; ++i)
        channel->insertContentAtIndexes(numbered(i), RBIndexSet(quint64(i)));
    for (int i = cap; i < 20 * cap; ++i) {
        // The oldest line goes before the new one comes. That leaves 99 lines, so index 99 is the
        // end of the list and the insertion is an append; the length never exceeds the cap.
        channel->removeContentAtIndexes(RBIndexSet(0));
        channel->insertContentAtIndexes(numbered(i), RBIndexSet(quint64(cap - 1)));
    }
    const QVariantList content = channel->content();
    ASSERT_EQ(content.size(), cap);
    EXPECT_EQ(content.first().toMap().value(QStringLiteral("msgID")), QVariant(QString::number(19 * cap)));
    EXPECT_EQ(content.last().toMap().value(QStringLiteral("msgID")), QVariant(QString::number(20 * cap - 1)));
    // Room for a batch, not for every line the chat ever had.
    EXPECT_LE(content.capacity(), 4 * cap);
    // The number that addObserver returned is the handle by which the observer is taken off again.
    channel->removeObserver(observer);
}

TEST_F(ChannelModel, MessagesAndStars)
{
    // L2 stands in both lists with different texts, so the look-ups below can tell which list
    // answered.
    channel->setHistory({line(QStringLiteral("L1"), QStringLiteral("history one")),
                         line(QStringLiteral("L2"), QStringLiteral("history copy"))});
    channel->setContent({line(QStringLiteral("L2"), QStringLiteral("live copy")),
                         line(QStringLiteral("L3"), QStringLiteral("live three"))});
    // L1 is found in the past lines. For L2 the live copy is preferred, and an unknown id gives an
    // empty optional and not an empty record.
    EXPECT_EQ(channel->messageWithUUID(QStringLiteral("L1"))->value(QStringLiteral("msgDescription")), QStringLiteral("history one"));
    EXPECT_EQ(channel->messageWithUUID(QStringLiteral("L2"))->value(QStringLiteral("msgDescription")), QStringLiteral("live copy"));
    EXPECT_FALSE(channel->messageWithUUID(QStringLiteral("L9")).has_value());

    // The spy starts after both lists are filled, so it counts the star changes alone: two for the
    // additions, and a third for the removal further down.
    QSignalSpy changes(channel, &RBObservable::valuesChangedAtIndexes);
    channel->addStarOccurenceWithUUID(QStringLiteral("L1"));
    channel->addStarOccurenceWithUUID(QStringLiteral("L3"));
    channel->addStarOccurenceWithUUID(QStringLiteral("L-unknown")); // no such line: nothing
    ASSERT_EQ(channel->starOccurences().size(), 2);
    EXPECT_EQ(changes.count(), 2);
    // Each star names its chat (a private line's own target is the user).
    ASSERT_FALSE(channel->name().isEmpty());
    for (const QVariant &star : channel->starOccurences()) {
        EXPECT_EQ(star.toMap().value(QStringLiteral("msgStarred")), QVariant(true));
        EXPECT_EQ(star.toMap().value(QStringLiteral("msgChat")), QVariant(channel->name()));
    }
    // The lines themselves are not marked; the stars are copies.
    EXPECT_FALSE(channel->history().first().toMap().contains(QStringLiteral("msgStarred")));
    // A star can be looked up by the id of its line and still carries the text of that line.
    EXPECT_EQ(channel->starredMessageWithUUID(QStringLiteral("L3"))->value(QStringLiteral("msgDescription")), QStringLiteral("live three"));

    // L1 has a star and is reported once. The unknown id changes nothing and emits nothing, which
    // is why the count goes from 2 to 3 and not to 4.
    channel->removeStarOccurenceWithUUID(QStringLiteral("L1"));
    channel->removeStarOccurenceWithUUID(QStringLiteral("L-unknown"));
    ASSERT_EQ(channel->starOccurences().size(), 1);
    EXPECT_EQ(channel->starOccurences().first().toMap().value(QStringLiteral("msgID")), QStringLiteral("L3"));
    ASSERT_EQ(changes.count(), 3);
    // The removal reports the star as it was.
    const RBChange removal = changes.last().at(1).value<RBChange>();
    // The signal's second argument is the change itself. Its old value is a list, here with the
    // one star taken out, so a listener can still read what has left.
    EXPECT_EQ(removal.kind, int(RBChangeRemoval));
    EXPECT_EQ(removal.oldValue.toList().first().toMap().value(QStringLiteral("msgStarred")), QVariant(true));

    QVariantMap privateLine = line(QStringLiteral("L3"), QStringLiteral("live three"));
    // The record arrives with the user as its target. The highlight must name the chat instead, so
    // the existing msgChat is overwritten and not merely filled in when missing.
    privateLine.insert(QStringLiteral("msgChat"), QStringLiteral("me"));
    channel->addHighlightOccurence(privateLine);
    ASSERT_EQ(channel->highlightOccurences().size(), 1);
    EXPECT_EQ(channel->highlightOccurences().first().toMap().value(QStringLiteral("msgChat")), QVariant(channel->name()));

    // Clearing the lines empties both lists and the counters.
    channel->setUnreadLines(2);
    channel->clearLines();
    EXPECT_TRUE(channel->history().isEmpty() && channel->content().isEmpty());
    EXPECT_EQ(channel->unreadLines(), 0u);
}

TEST_F(ChannelModel, MembersThatLeaveAreInvalidated)
{
    // A QPointer turns null when its object is deleted. This lets the test tell two stages apart:
    // a person is unregistered as soon as it leaves, and is gone once settle has run.
    QPointer<TestPerson> alice = member(channel, QStringLiteral("alice"));
    QPointer<TestPerson> bob = member(channel, QStringLiteral("bob"));
    QPointer<TestPerson> carol = member(channel, QStringLiteral("carol"));
    channel->addPerson(alice);
    channel->addPerson(bob);
    // Carol is added last but inserted at index 0, so the order is by place and not by time of
    // arrival.
    channel->insertUsers({carol}, RBIndexSet{0});
    EXPECT_EQ(nicknames(channel->users().toList()), (QStringList{"carol", "alice", "bob"}));
    // The descriptions are copied now because the persons themselves cannot be asked once they are
    // deleted.
    const QString aliceId = alice->description(), bobId = bob->description(), carolId = carol->description();

    // Leaving takes effect at once: the person is no longer registered and the nickname no longer
    // found, before the event loop has run.
    channel->removePerson(alice);
    EXPECT_FALSE(registered(aliceId));
    EXPECT_EQ(channel->personWithName(QStringLiteral("alice")), nullptr);

    // A new list that keeps a member leaves it registered.
    channel->setUsers({bob});
    EXPECT_TRUE(registered(bobId));
    EXPECT_FALSE(registered(carolId));
    // Replacing the whole list must also bring the nickname index up to date: bob is still found,
    // in any letter case, and carol is not.
    EXPECT_EQ(channel->personWithName(QStringLiteral("BOB")), bob);
    EXPECT_EQ(channel->personWithName(QStringLiteral("carol")), nullptr);

    // A replacement that keeps the member does not invalidate it.
    channel->replaceUsersAtIndexes(RBIndexSet{0}, {QVariant::fromValue<QObject *>(bob.data())});
    EXPECT_TRUE(registered(bobId));
    settle();
    // Both that left are deleted by now, while bob, kept through a new list and a replacement, is
    // still alive.
    EXPECT_TRUE(alice.isNull() && carol.isNull());
    ASSERT_FALSE(bob.isNull());

    channel->clearActivity();
    // Clearing the activity counts as leaving for those still listed, so bob is unregistered here
    // like the others before him.
    EXPECT_FALSE(registered(bobId));
    EXPECT_TRUE(channel->users().isEmpty());
    EXPECT_FALSE(channel->didValidateNames());
}

TEST_F(ChannelModel, PersonWithNameFollowsTheMemberList)
{
    // The first two differ only in letter case and are the namesakes. The third begins with the
    // same letters and shows that a prefix is not a match.
    TestPerson *first = member(channel, QStringLiteral("Nick"));
    TestPerson *second = member(channel, QStringLiteral("nick"));
    TestPerson *longer = member(channel, QStringLiteral("nickname"));
    channel->addPerson(first);
    channel->addPerson(second);
    channel->addPerson(longer);

    // Whole nicknames, ignoring case; the first of namesakes wins.
    EXPECT_EQ(channel->personWithName(QStringLiteral("NICK")), first);
    EXPECT_EQ(channel->personWithName(QStringLiteral("nickNAME")), longer);
    EXPECT_EQ(channel->personWithName(QStringLiteral("nic")), nullptr);
    // A null name finds nobody; it must not match the first member or fail.
    EXPECT_EQ(channel->personWithName(QString()), nullptr);

    // Letter case beyond ASCII, also outside the basic plane.
    const struct
    {
        // The third pair, U+10400 and U+10428, takes two UTF-16 units per letter, so comparing
        // letter case one unit at a time would miss it. The others are Latin with an accent,
        // Cyrillic and Greek.
        const char16_t *member, *asked;
    } folded[] = {{u"Élan", u"éLAN"}, {u"Иван", u"иВАН"}, {u"\U00010400x", u"\U00010428X"}, {u"ΣΟΦΙΑ", u"σοφια"}};
    for (const auto &row : folded) {
        TestPerson *person = member(channel, QString::fromUtf16(row.member));
        channel->addPerson(person);
        EXPECT_EQ(channel->personWithName(QString::fromUtf16(row.asked)), person) << QString::fromUtf16(row.member).toStdString();
    }

    // A namesake inserted before the indexed one takes over.
    TestPerson *front = member(channel, QStringLiteral("NICK"));
    channel->insertUsers({front}, RBIndexSet{0});
    // The newcomer is at index 0 and its namesakes have moved down, so the answer changes although
    // none of them was touched.
    EXPECT_EQ(channel->personWithName(QStringLiteral("nick")), front);
    channel->removePerson(front);
    // When the one that was found leaves, the next namesake in list order must take its place:
    // front gives way to first, and first to second.
    EXPECT_EQ(channel->personWithName(QStringLiteral("nick")), first);
    channel->removePerson(first);
    EXPECT_EQ(channel->personWithName(QStringLiteral("nick")), second);

    // Nickname changes are followed.
    second->identity()->setNickname(QStringLiteral("renamed"));
    // After the rename the old name has no holder left, since both other namesakes were removed
    // above.
    EXPECT_EQ(channel->personWithName(QStringLiteral("nick")), nullptr);
    EXPECT_EQ(channel->personWithName(QStringLiteral("RENAMED")), second);
    // Now two members share the new name. The rename makes longer a namesake but must not put it
    // ahead of second, which stands before it.
    longer->identity()->setNickname(QStringLiteral("Renamed"));
    EXPECT_EQ(channel->personWithName(QStringLiteral("renamed")), second); // still earlier in the list

    // A whole new list is indexed afresh in its order.
    channel->setUsers({longer, second});
    EXPECT_EQ(channel->personWithName(QStringLiteral("renamed")), longer);

    // A query's party is the member named like the chat; a channel has none.
    EXPECT_EQ(channel->party(), nullptr);
    // The second argument makes this chat a query. The member differs from the chat's name in its
    // capital letter, so the party is found ignoring case.
    ZVAbstractChannel *query = chat(QStringLiteral("Alice"), true);
    connection->addChannel(query);
    query->setConnection(connection.get());
    TestPerson *alice = member(query, QStringLiteral("alice"));
    query->addPerson(alice);
    EXPECT_EQ(query->party(), alice);
    // This chat has a member with exactly its own name but is no query, so it has no party.
    ZVAbstractChannel *named = chat(QStringLiteral("alice"));
    connection->addChannel(named);
    named->addPerson(member(named, QStringLiteral("alice")));
    EXPECT_EQ(named->party(), nullptr);
}

// Namesakes coming and going in every way the list changes: after each step
// the index answers the first namesake in list order, as a walk would.
TEST_F(ChannelModel, PersonWithNameMatchesAWalkOfTheList)
{
    // This is the slow but plain answer the index is measured against: go through the members in
    // order and take the first whose whole nickname matches, ignoring case, or null.
    const auto walk = [this](const QString &nickname) -> ZVAbstractPerson * {
        for (ZVAbstractPerson *person : channel->users())
            if (person->nickname().compare(nickname, Qt::CaseInsensitive) == 0)
                return person;
        return nullptr;
    };
    // All persons are made up front and the steps refer to them by position. Numbers 4 and 6 are
    // called other; the remaining seven are spellings of nick.
    QList<TestPerson *> p;
    for (const char *nickname : {"nick", "NICK", "Nick", "nIck", "other", "nick", "other", "NICK", "niCK"})
        p.append(member(channel, QLatin1String(nickname)));
    // The replacement call takes variants that hold a QObject pointer, so the person is stored as
    // that base type and not as its own.
    const auto object = [](ZVAbstractPerson *person) { return QVariant::fromValue<QObject *>(person); };
    const struct
    {
        // The steps run in this order on one chat, and each starts from the list the one before
        // has left. Moving or dropping a step changes what the later indexes point at.
        const char *step;
        std::function<void()> change;
    } steps[] = {
        {"append three", [&] { channel->insertUsers({p[0], p[1], p[2]}, RBIndexSet::range(0, 3)); }},
        {"insert in the middle", [&] { channel->insertUsers({p[3]}, RBIndexSet{1}); }},
        {"insert in front", [&] { channel->insertUsers({p[4], p[5]}, RBIndexSet::range(0, 2)); }},
        {"first leaves", [&] { channel->removePerson(p[5]); }},
        {"first leaves, two namesakes remain", [&] { channel->removePerson(p[0]); }},
        {"listed twice, once removed", [&] {
             // The list goes from [4 3 1 2] to [2 4 3 1 2] and back, by position in p. Person 2
             // loses one of two places and must still count as a member, so dropping a place is
             // not the same as dropping the person.
             channel->insertUsers({p[2]}, RBIndexSet{0});
             channel->removeUsersAtLocations(RBIndexSet{0});
         }},
        // [other nIck NICK Nick] -> [other other NICK NICK]: the newcomer comes after a namesake
        {"first replaced", [&] { channel->replaceUsersAtIndexes(RBIndexSet{1, 3}, {object(p[6]), object(p[7])}); }},
        {"front replaced by a namesake", [&] { channel->replaceUsersAtIndexes(RBIndexSet{0}, {object(p[8])}); }},
        {"first renamed away", [&] { p[8]->identity()->setNickname(QStringLiteral("gone")); }},
        {"renamed back in front", [&] { p[8]->identity()->setNickname(QStringLiteral("NICK")); }},
        {"a whole new list", [&] { channel->setUsers({p[7], p[1], p[8], p[6]}); }},
        {"removals at several indexes", [&] { channel->removeUsersAtLocations(RBIndexSet{1, 3}); }},
        {"the last namesake but one leaves", [&] { channel->removeUsersAtLocations(RBIndexSet{0}); }},
    };
    for (const auto &step : steps) {
        step.change();
        // All three names are asked after each step, so a step that concerns one name also shows
        // that it left the others alone. Gone has a holder only between the two renames.
        for (const QString &name : {QStringLiteral("nick"), QStringLiteral("other"), QStringLiteral("gone")})
            EXPECT_EQ(channel->personWithName(name), walk(name)) << step.step << " / " << name.toStdString()
                                                                 << " in " << nicknames(channel->users().toList()).join(u' ').toStdString();
        // Membership is compared for all nine persons, including those not yet added and those
        // that have left.
        for (TestPerson *person : p)
            EXPECT_EQ(channel->hasMember(person), channel->users().contains(person)) << step.step;
    }
}

// One person listed by several chats: each chat's index follows its
// renames, and none keeps it once it is gone.
TEST_F(ChannelModel, AMemberOfSeveralChatsIsFollowedByEach)
{
    QList<ZVAbstractChannel *> chats{channel};
    for (const char *name : {"#two", "#three"}) {
        ZVAbstractChannel *other = chat(QString::fromLatin1(name));
        connection->addChannel(other);
        other->setConnection(connection.get());
        chats.append(other);
    }
    // The person is created for #two but listed by all three chats.
    QPointer<TestPerson> shared = member(chats[1], QStringLiteral("shared"));
    for (ZVAbstractChannel *c : chats)
        c->addPerson(shared);
    const auto found = [&](const QString &nickname) {
        QList<bool> out;
        // One answer per chat. The last condition matters once the person is deleted: a chat that
        // finds nobody returns null, and null would equal the empty pointer.
        for (ZVAbstractChannel *c : chats)
            out.append(c->personWithName(nickname) == shared.data() && shared);
        return out;
    };
    shared->identity()->setNickname(QStringLiteral("renamed"));
    // One rename must reach all three indexes, under the new name and no longer under the old.
    EXPECT_EQ(found(QStringLiteral("RENAMED")), (QList<bool>{true, true, true}));
    EXPECT_EQ(found(QStringLiteral("shared")), (QList<bool>{false, false, false}));

    // The person is deleted directly and not removed from each chat first, so the chats must
    // notice the deletion themselves.
    delete shared.data();
    for (ZVAbstractChannel *c : chats) {
        EXPECT_EQ(c->personWithName(QStringLiteral("back")), nullptr);
        // The place itself must go too; a null left in the list would break any walk over the
        // members.
        EXPECT_FALSE(c->users().contains(nullptr));
    }
}

// A person holds the record of the first chat that lists it and the others
// keep theirs: as chats take and drop the person in any order, and the chat
// holding the record goes first, each still finds it at its place.
TEST_F(ChannelModel, EachChatFindsAMemberWhicheverChatHoldsItsRecord)
{
    // This chat is not added to the connection, so the test can delete it by itself halfway
    // through.
    auto *first = chat(QStringLiteral("#first"));
    ZVAbstractChannel *later = chat(QStringLiteral("#later"));
    connection->addChannel(later);
    QPointer<TestPerson> shared = member(later, QStringLiteral("shared"));
    shared->setParent(later); // goes with #later, not with the chat that lists it first
    TestPerson *before = member(channel, QStringLiteral("before"));
    // The person gets a different place in different chats: index 0 in #first and index 1 in the
    // other two, behind before and ahead. A chat that used the place kept for #first would look at
    // the wrong member.
    channel->addPerson(before);
    first->addPerson(shared); // takes the person's own record
    channel->addPerson(shared);
    later->addPerson(member(later, QStringLiteral("ahead")));
    later->addPerson(shared);
    // The chat that listed the person first goes away. The person has #later as its parent and
    // survives, and the two remaining chats must still find it at their own places.
    delete first;
    ASSERT_TRUE(shared);
    for (ZVAbstractChannel *c : {channel, later}) {
        EXPECT_TRUE(c->hasMember(shared)) << c->name().toStdString();
        EXPECT_EQ(c->personWithName(QStringLiteral("SHARED")), shared.data()) << c->name().toStdString();
    }
    // Another chat takes the free record; leaving one chat keeps the rest.
    std::unique_ptr<ZVAbstractChannel> again(chat(QStringLiteral("#again")));
    again->addPerson(shared);
    // Collects the indexes reported for the users list, to check which place the chat believes the
    // person had.
    QList<RBIndexSet> removed;
    channel->addObserver(
        QStringLiteral("users"),
        [&](RBObservable *, const QString &, const RBChange &change) { removed.append(change.indexes); }, false);
    channel->removePerson(shared);
    // Before stands at index 0 in this chat, so exactly one removal at index 1 is expected.
    EXPECT_EQ(removed, QList<RBIndexSet>{RBIndexSet(1)});
    EXPECT_FALSE(channel->hasMember(shared));
    // The person left one chat only, so the two others keep it both as a member and in their
    // look-up by name.
    EXPECT_TRUE(again->hasMember(shared) && later->hasMember(shared));
    EXPECT_EQ(again->personWithName(QStringLiteral("shared")), shared.data());
    EXPECT_EQ(later->personWithName(QStringLiteral("shared")), shared.data());
    delete shared.data();
    // The deletion empties #again, which had nobody else, and leaves ahead in #later. The
    // fixture's chat had already dropped the person and keeps before.
    EXPECT_EQ(again->users().size(), 0);
    EXPECT_EQ(later->users().size(), 1);
    EXPECT_EQ(channel->users().toList(), QList<ZVAbstractPerson *>{before});
}

TEST_F(ChannelModel, RequestsGoToTheServer)
{
    channel->askTopic();
    channel->askMode();
    channel->askBans();
    channel->askExceptions();
    channel->askWho();
    // An ordinary question for the topic leaves the reply visible; only the quiet form below turns
    // hiding on.
    EXPECT_FALSE(channel->hideTopicReply());
    channel->quietlyAskTopic();
    EXPECT_TRUE(channel->hideTopicReply());
    // The topic question takes another road than the rest: it is handed to the connection as a
    // command to process, while mode, bans, exceptions and who are written out directly. Two
    // entries stand here because askTopic and quietlyAskTopic each send one.
    EXPECT_EQ(connection->processed, (QStringList{"TOPIC #zerovan", "TOPIC #zerovan"}));
    EXPECT_EQ(connection->written, (QStringList{"MODE #zerovan", "MODE #zerovan +b", "MODE #zerovan +e", "WHO #zerovan"}));

    // Without a connection nothing is written.
    ZVAbstractChannel orphan;
    // There is nothing to compare for these two calls: they must simply return without reaching
    // for the missing connection.
    orphan.askWho();
    orphan.askTopic();
}

TEST_F(ChannelModel, ResetLineCountClearsBothCounters)
{
    channel->setUnreadLines(4);
    channel->setUnreadHighlights(2);
    channel->resetLineCount();
    EXPECT_EQ(channel->unreadLines(), 0u);
    EXPECT_EQ(channel->unreadHighlights(), 0u);
    // In this second round the line counter is already 0 and only a highlight is pending. The
    // reset must not stop early on seeing no unread lines.
    channel->setUnreadHighlights(1);
    channel->resetLineCount();
    EXPECT_EQ(channel->unreadHighlights(), 0u);
}

} // namespace channel_model_test
