// ctest-labels: lifetimes
// The agent's persons and list entries: WHOIS reset, mode letters and
// privilege levels, the wire key of the identity, the actions handed to the
// agent, buddies linked to made-up online persons, and filters that start
// blocking everything.
#include "FakeAgent.h"

#include "agent/engine/people/ZVBuddy.h"
#include "agent/engine/people/ZVFilter.h"
#include "agent/engine/people/ZVOnlineIdentity.h"
#include "agent/engine/people/ZVPerson.h"
#include "core/model/chats/ZVAbstractChannel.h"
#include "core/model/chats/ZVAbstractConnection.h"
#include "core/model/directory/ZVAbstractNetwork.h"
#include "core/model/directory/ZVAbstractServer.h"
#include "core/utilities/session/ZVCoreLibrary.h"
#include "core/utilities/storage/RBKeyedArchiver.h"
#include "support/KeyWatch.h"

#include <QCoreApplication>
#include <QMetaProperty>
#include <QPointer>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace people_test {

namespace {

// Each test gets its own network, server and connection, linked in that order, and a fake agent in
// place of the real one. The tests drive persons, buddies and filters directly, then read the
// outcome from the objects or from the lists the fake agent records. Objects that remove
// themselves do so through posted events, and no event loop runs here, so teardown and some tests
// deliver those events by hand.
class People : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The role is set before the first model object is made and put back only after the last
        // one is gone, so the whole life of the model runs as the agent.
        ZVCoreLibrary::setRole(ZVProcessRole::Agent);
        network = new ZVAbstractNetwork();
        network->setName(QStringLiteral("Net"));
        server = new ZVAbstractServer();
        server->setNetwork(network);
        connection = std::make_unique<ZVAbstractConnection>();
        connection->setServer(server);
    }
    void TearDown() override
    {
        // Teardown goes from the outside in: the connection points to the server and the server to
        // the network, so each goes while what it refers to still exists.
        connection.reset();
        server->invalidate();
        network->invalidate();
        // Removed members go at the next pass of the event loop: run it.
        QCoreApplication::sendPostedEvents();
        // Qt holds back deferred deletes in a general sendPostedEvents call made outside an event
        // loop; naming the event type makes it carry them out.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
    }

    FakeAgent agent;
    // Members are built in declaration order and destroyed in reverse, so the agent outlives the
    // scope that holds its address.
    FakeAgentScope scope{&agent};
    ZVAbstractNetwork *network = nullptr;
    ZVAbstractServer *server = nullptr;
    std::unique_ptr<ZVAbstractConnection> connection;
};

TEST_F(People, NewPersonHasAnOnlineIdentityAndDashesInItsWhoisFields)
{
    ZVPerson person;
    ASSERT_TRUE(qobject_cast<ZVOnlineIdentity *>(person.identity()));
    person.setSignonDate(QStringLiteral("today"));
    person.setIdleTime(QStringLiteral("5 s"));
    person.setChannelNames(QStringLiteral("#a"));
    person.setServerName(QStringLiteral("srv"));
    person.setIrcopString(QStringLiteral("is an operator"));
    person.setIrcopStatus(true);
    person.resetWhois();
    // Reading by key name checks the lookup by string together with the reset.
    for (const char *key : {"signonDate", "idleTime", "channelNames", "serverName", "ircopString"})
        EXPECT_EQ(person.valueForKey(QString::fromLatin1(key)).toString(), QStringLiteral("-")) << key;
    EXPECT_FALSE(person.ircopStatus());

    // The identity goes over the wiring under a different key, while a key without a replacement
    // comes back as it was given.
    EXPECT_EQ(person.replacementKeyForWiring(QStringLiteral("identity")), QStringLiteral("identityDictionary"));
    EXPECT_EQ(person.replacementKeyForWiring(QStringLiteral("authenticated")), QStringLiteral("authenticated"));
    EXPECT_TRUE(person.announcesKey(QStringLiteral("identity")));
    EXPECT_TRUE(person.announcesKey(QStringLiteral("idleTime")));
}

// Members keep their WHOIS texts only once one is told: until then each
// reads "-", telling "-" changes nothing, and the first real text announces
// its own key alone.
TEST_F(People, WhoisTextsAnnounceOnlyWhatChanges)
{
    ZVPerson person;
    QStringList heard;
    const QList<std::pair<const char *, void (ZVPerson::*)()>> signals_ = {
        {"signonDate", &ZVPerson::signonDateChanged},   {"idleTime", &ZVPerson::idleTimeChanged},
        {"channelNames", &ZVPerson::channelNamesChanged}, {"serverName", &ZVPerson::serverNameChanged},
        {"ircopString", &ZVPerson::ircopStringChanged}};
    // Each handler holds its own copy of the key name, because the loop variables are gone by the
    // time a signal fires.
    for (const auto &[key, signal] : signals_)
        QObject::connect(&person, signal, &person, [&heard, key = QString::fromLatin1(key)] { heard.append(key); });
    // The getters are listed in the order of the signal table, so a failed list comparison shows
    // which text moved.
    const auto texts = [&person] {
        return QStringList{person.signonDate(), person.idleTime(), person.channelNames(), person.serverName(),
                           person.ircopString()};
    };
    const QString dash = QStringLiteral("-");

    person.setServerName(dash);
    person.resetWhois();
    EXPECT_TRUE(heard.isEmpty());
    EXPECT_EQ(texts(), QStringList(5, dash));

    person.setIdleTime(QStringLiteral("5 s"));
    EXPECT_EQ(heard, QStringList{QStringLiteral("idleTime")});
    EXPECT_EQ(texts(), (QStringList{dash, QStringLiteral("5 s"), dash, dash, dash}));
    person.setIdleTime(QStringLiteral("5 s"));
    person.setChannelNames(QString()); // unset is no "-"
    // The repeated "5 s" adds no second idleTime, while the null string differs from the dash read
    // before it and so counts as a change.
    EXPECT_EQ(heard, (QStringList{QStringLiteral("idleTime"), QStringLiteral("channelNames")}));
    EXPECT_EQ(person.valueForKey(QStringLiteral("channelNames")).toString(), QString());

    heard.clear();
    person.resetWhois();
    // Only the two texts that no longer read as a dash are announced. The server name was told a
    // dash earlier, so it has nothing to reset.
    EXPECT_EQ(heard, (QStringList{QStringLiteral("idleTime"), QStringLiteral("channelNames")}));
    EXPECT_EQ(texts(), QStringList(5, dash));
}

TEST_F(People, ModeLettersGivePrivilegeLevels)
{
    // Case matters: 'o' gives 3 but 'O' gives 7, and 'v' gives 1 but 'V' gives 0. A letter without
    // a level gives 0 rather than an error.
    const std::pair<char, qint16> table[] = {{'v', 1}, {'h', 2}, {'o', 3}, {'a', 4}, {'q', 6},
                                             {'O', 7}, {'x', 0}, {'V', 0}, {'!', 0}};
    for (const auto &[letter, level] : table)
        EXPECT_EQ(ZVPerson::privilegeForMode(QLatin1Char(letter)), level) << letter;

    ZVPerson person;
    person.setValueForMode(true, QLatin1Char('o'));
    person.setValueForMode(true, QLatin1Char('v'));
    person.setValueForMode(true, QLatin1Char('v'));
    // Levels are kept in the order given, duplicates included: o, v, v becomes 3, 1, 1.
    EXPECT_EQ(person.identity()->privileges(), (QVariantList{3, 1, 1}));
    EXPECT_EQ(person.identity()->prefixablePrivileges(), QStringLiteral("@"));
    // Voice given twice and taken once leaves none.
    person.setValueForMode(false, QLatin1Char('v'));
    EXPECT_FALSE(person.identity()->isVoice());
    // Taking a mode away removes every entry of its level, so 3, 1, 1 becomes 3 in one call.
    EXPECT_EQ(person.identity()->privileges(), QVariantList{3});
    person.setValueForMode(true, QLatin1Char('x'));
    // An unknown letter is still stored, as level 0, and leaves the highest level at 3.
    EXPECT_EQ(person.identity()->privileges(), (QVariantList{3, 0}));
    EXPECT_EQ(person.identity()->highestPrivilege(), 3);

    // Each change is announced (the member list follows it).
    int changes = 0;
    QObject::connect(person.identity(), &ZVAbstractIdentity::privilegesChanged, [&] { ++changes; });
    person.addPrivilege(2);
    person.removePrivilege(2);
    person.removePrivilege(5); // absent: nothing changes
    EXPECT_EQ(changes, 2);
}

TEST_F(People, ActionsGoToTheAgent)
{
    auto *person = ZVAbstractPerson::personWithNicknameOnConnection<ZVPerson>(QStringLiteral("bob"), connection.get());
    // The person made on a connection is the caller's to delete. This owner ends with the test
    // body, before teardown destroys the connection the person points to.
    std::unique_ptr<ZVPerson> owned(person);
    person->addToFriends();
    person->removeFromFriends();
    person->addToFilters();
    person->removeFromFilters();
    person->sendFileAtPath(QStringLiteral("/tmp/file.txt"));
    // The fake agent logs each request as its name and the nickname in call order, so comparing
    // the lists also checks the order.
    EXPECT_EQ(agent.listRequests,
              (QStringList{QStringLiteral("addPersonToFriends:bob"), QStringLiteral("removePersonFromFriends:bob"),
                           QStringLiteral("addPersonToFilters:bob"), QStringLiteral("removePersonFromFilters:bob")}));
    ASSERT_EQ(agent.fileSends.size(), 1);
    EXPECT_EQ(agent.fileSends.first().first, QStringLiteral("/tmp/file.txt"));
    EXPECT_EQ(agent.fileSends.first().second, person);

    // Without a chat, remove() changes nothing.
    person->remove();
    EXPECT_EQ(person->connection(), connection.get());
}

TEST_F(People, RemoveTakesThePersonOutOfItsChat)
{
    auto *chat = new ZVAbstractChannel();
    chat->setConnection(connection.get());
    connection->addChannel(chat);
    auto *person = ZVAbstractPerson::personWithNicknameOnChannel<ZVPerson>(QStringLiteral("bob"), chat);
    chat->addPerson(person);
    // Asserting one user first makes the empty list below proof of the removal, not of a person
    // who was never added.
    ASSERT_EQ(chat->users().size(), 1);
    person->remove();
    EXPECT_TRUE(chat->users().isEmpty());
}

// Members and their identities announce their keys from their setters
// rather than through a connection to their own signals: every NOTIFY
// signal either emits, whichever path emits it, reaches the key's
// observers; a privilege list set quietly emits nothing; and a receiver
// of a signal that deletes the member ends the announcement there.
TEST_F(People, EveryKeySignalOfAMemberAndItsIdentityReachesTheKeysObservers)
{
    auto *chat = new ZVAbstractChannel();
    chat->setConnection(connection.get());
    connection->addChannel(chat);
    // A second channel and a second connection give the setters below a value that differs from
    // the current one.
    auto *other = new ZVAbstractChannel();
    connection->addChannel(other);
    auto *person = ZVAbstractPerson::personWithNicknameOnChannel<ZVPerson>(QStringLiteral("kim"), chat);
    chat->addPerson(person);
    auto *identity = qobject_cast<ZVOnlineIdentity *>(person->identity());
    ASSERT_TRUE(identity);
    ZVAbstractConnection elsewhere;

    // Per object and key: how often its signal came and its observers heard it.
    KeyWatch keys;
    // Watching starts before the quiet change, so a count of 0 for it means that no signal came.
    keys.watch(person);
    keys.watch(identity);

    // Set quietly: no signal.
    identity->quietlySetPrivileges({3, 1});
    // Level 3 makes the member a channel operator, which shows that the silent change took effect.
    EXPECT_TRUE(identity->isChannelOp());
    EXPECT_EQ(keys.emitted(QStringLiteral("privileges")), 0);

    changeIdentityTexts(identity);
    person->setValueForMode(true, QLatin1Char('v'));
    ASSERT_TRUE(person->setValueForKey(QStringLiteral("authenticated"), true));
    person->setSecure(true);
    person->setIrcopStatus(true);
    // Negating the current value guarantees a change, whatever state the member started in.
    person->setOnline(!person->online());
    for (const char *key : {"signonDate", "idleTime", "channelNames", "serverName", "ircopString"})
        ASSERT_TRUE(person->setValueForKey(QLatin1String(key), QStringLiteral("whois %1").arg(QLatin1String(key))));
    person->setConnection(&elsewhere);
    person->setChannel(other);
    auto *replaced = new ZVOnlineIdentity();
    // The new identity keeps the nickname, so the search for "kim" at the end still concerns this
    // member.
    replaced->setNickname(QStringLiteral("kim"));
    person->setIdentity(replaced);
    person->setIsQueryParty(true);
    keys.expectEveryKeyChangedAndHeard();
    // The member returns to its first chat before it is deleted, so the last check looks in the
    // chat it belonged to.
    person->setConnection(connection.get());
    person->setChannel(chat);

    // A receiver that deletes the member on its signal: the member is gone
    // and the announcement ended with it.
    QPointer<ZVAbstractPerson> guard(person);
    int heard = 0;
    person->addObserver(QStringLiteral("online"), [&heard](RBObservable *, const QString &, const RBChange &) { ++heard; });
    QObject::connect(person, &ZVAbstractPerson::onlineChanged, person, [person] { delete person; });
    person->setOnline(!person->online());
    EXPECT_TRUE(guard.isNull());
    // The signal comes before the key's observers are told. Its receiver deletes the member, so
    // the observer on "online" must not run.
    EXPECT_EQ(heard, 0);
    EXPECT_FALSE(chat->personWithName(QStringLiteral("kim")));
}

TEST_F(People, BuddyOnAndOff)
{
    ZVBuddy buddy;
    buddy.initWithContentOnNetwork(QStringLiteral("pal"), network);
    EXPECT_EQ(buddy.name(), QStringLiteral("pal"));
    EXPECT_EQ(buddy.addressBookProperty(), QStringLiteral("IRC Nick"));

    // Off while off: nothing.
    buddy.setIsOff();
    EXPECT_EQ(buddy.realPerson(), nullptr);

    auto second = std::make_unique<ZVAbstractConnection>();
    second->setServer(server);
    // With two connections online, the order of this list decides which one the made-up person
    // gets.
    agent.onlineConnections = {connection.get(), second.get()};
    buddy.setIsOn();
    // A guarded pointer lets the test see the person disappear later, where a raw one would
    // dangle.
    QPointer<ZVAbstractPerson> first = buddy.realPerson();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->nickname(), QStringLiteral("pal"));
    EXPECT_EQ(first->connection(), second.get()); // the last online connection
    EXPECT_TRUE(first->online());

    // On twice keeps the first person.
    buddy.setIsOn();
    EXPECT_EQ(buddy.realPerson(), first.data());

    // Set to true first, so that the false read after going off shows that the buddy cleared it.
    first->setAuthenticated(true);
    buddy.setIsOff();
    // The link is cut at once, but the person lives until the deferred delete runs, so its state
    // can still be read here.
    EXPECT_EQ(buddy.realPerson(), nullptr);
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->authenticated());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(first); // the made-up person went with the link

    // No online connection: a person without one.
    agent.onlineConnections.clear();
    buddy.setIsOn();
    ASSERT_TRUE(buddy.realPerson());
    EXPECT_EQ(buddy.realPerson()->connection(), nullptr);
    buddy.realPerson()->scheduleAuthCheckPrioritizing(true); // does nothing without a connection

    buddy.addToFriends();
    buddy.removeFromFriends();
    EXPECT_EQ(agent.listRequests, (QStringList{QStringLiteral("addPseudoPersonToFriends:pal"),
                                               QStringLiteral("removePseudoPersonFromFriends:pal")}));
}

TEST_F(People, NewFilterBlocksAllEightKinds)
{
    ZVFilter filter;
    filter.initWithContentOnNetwork(QStringLiteral("*!*@bad.example"), network);
    EXPECT_EQ(filter.addressBookProperty(), QStringLiteral("IRC Mask"));
    const QVariantMap d = filter.dictionary();
    for (const QString &key : ZVFilter::storedFlagKeys()) {
        // An invalid QVariant also converts to false, so validity is checked apart from the value.
        // The dictionary check below asserts the key's presence for the same reason.
        EXPECT_TRUE(filter.valueForKey(key).isValid()) << key.toStdString();
        EXPECT_FALSE(filter.valueForKey(key).toBool()) << key.toStdString();
        ASSERT_TRUE(d.contains(key)) << key.toStdString();
        EXPECT_FALSE(d.value(key).toBool()) << key.toStdString();
    }
    EXPECT_EQ(d.value(QStringLiteral("content")).toString(), QStringLiteral("*!*@bad.example"));

    filter.addToFilters();
    filter.removeFromFilters();
    EXPECT_EQ(agent.listRequests, (QStringList{QStringLiteral("addPseudoPersonToFilters:*!*@bad.example"),
                                               QStringLiteral("removePseudoPersonFromFilters:*!*@bad.example")}));
}

TEST_F(People, StoredFilterKeepsItsFlagsAndReadsAMissingOneAsOff)
{
    ZVFilter filter;
    filter.initWithContentOnNetwork(QStringLiteral("*!*@h"), network);
    // Two flags are turned on: one to be lost from the edited archive, the other to show that the
    // remaining flags survive that loss.
    filter.setCtcpAllowed(true);
    filter.setJpqAllowed(true);
    const QByteArray data = RBKeyedArchiver::archivedData(QVariant::fromValue(static_cast<RBCoding *>(&filter)));
    ASSERT_FALSE(data.isEmpty());
    filter.invalidate(); // the copy read back takes the identifier

    // Drop one stored flag from the archive before reading it back.
    QByteArray edited = data;
    const QByteArray name("jpqAllowed");
    const qsizetype at = edited.indexOf(name);
    ASSERT_GE(at, 0);
    // The new name has the same ten characters in length, so nothing else in the archive shifts.
    // The reader then finds no entry under the flag's real name.
    edited.replace(at, name.size(), QByteArray("jpqAllowex"));
    for (const QByteArray &bytes : {data, edited}) {
        RBKeyedUnarchiver reader;
        ASSERT_TRUE(reader.decodeData(bytes)) << reader.error().toStdString();
        const QList<ZVFilter *> roots = reader.rootObjectsOfClass<ZVFilter>();
        ASSERT_EQ(roots.size(), 1);
        ZVFilter *read = roots.first();
        EXPECT_EQ(read->content(), QStringLiteral("*!*@h"));
        EXPECT_TRUE(read->ctcpAllowed().toBool());
        EXPECT_FALSE(read->publicAllowed().toBool());
        // A flag that was never turned on comes back as a stored false, not as an unset value.
        EXPECT_TRUE(read->publicAllowed().isValid());
        // The untouched archive must give true and the edited one false, so the expected value
        // follows from which bytes are being read.
        EXPECT_EQ(read->jpqAllowed().toBool(), bytes == data);
        // Both archives carry the same identifier, so the first copy gives it up before the second
        // is read.
        read->invalidate();
        delete read;
    }
}

} // namespace

} // namespace people_test
