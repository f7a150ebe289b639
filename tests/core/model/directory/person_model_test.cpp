// ctest-labels: lifetimes
// The person model: the makers, what a new person learns from its namesakes,
// the status text and its dependencies, the wire dictionary, and the query
// party that outlives every list that lets it go.
#include "tests/core/model/ModelTestClasses.h"

#include "core/model/directory/ZVAbstractNetwork.h"
#include "core/model/directory/ZVAbstractSelfIdentity.h"
#include "core/model/directory/ZVAbstractServer.h"
#include "core/model/mirroring/ZVAgentProtocol.h"
#include "core/model/mirroring/ZVCoreBridge.h"
#include "core/utilities/session/ZVCoreLibrary.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <memory>

namespace person_model_test {

using namespace modeltest;

namespace {

class RecordingAgent : public ZVAgentProtocol
{
public:
    void processPersonDidAppear(ZVAbstractPerson *person) override { appeared.append(person); }
    QList<QPointer<ZVAbstractPerson>> appeared;
};

TestPerson *namesake(const QString &nickname, const QString &user, const QString &host, bool authenticated)
{
    auto *person = new TestPerson();
    person->identity()->setNickname(nickname);
    person->identity()->setUsername(user);
    person->identity()->setHostname(host);
    person->setAuthenticated(authenticated);
    return person;
}

} // namespace

class PersonModel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ZVCoreLibrary::setRole(ZVProcessRole::Agent);
        connection = std::make_unique<RecordingConnection>();
        connection->setNickname(QStringLiteral("Me"));
    }
    void TearDown() override
    {
        ZVCoreBridge::setAgent(nullptr);
        qDeleteAll(owned);
        connection.reset();
        settle();
        ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
    }
    TestPerson *keep(TestPerson *person)
    {
        owned.append(person);
        return person;
    }

    std::unique_ptr<RecordingConnection> connection;
    QList<TestPerson *> owned;
};

TEST_F(PersonModel, MakersPlaceThePersonAndTellTheAgent)
{
    RecordingAgent agent;
    ZVCoreBridge::setAgent(&agent);
    TestPerson *person = keep(ZVAbstractPerson::personWithNicknameOnConnection<TestPerson>(QStringLiteral("alice"), connection.get()));
    EXPECT_EQ(person->nickname(), QStringLiteral("alice"));
    EXPECT_TRUE(person->online());
    EXPECT_EQ(person->connection(), connection.get());
    EXPECT_EQ(person->channel(), nullptr);
    EXPECT_FALSE(person->isQueryParty());
    ASSERT_EQ(agent.appeared.size(), 1);
    EXPECT_EQ(agent.appeared.first(), person);

    ZVAbstractChannel *channel = chat(QStringLiteral("#c"));
    connection->addChannel(channel);
    channel->setConnection(connection.get());
    TestPerson *member = keep(ZVAbstractPerson::personWithNicknameOnChannel<TestPerson>(QStringLiteral("bob"), channel));
    EXPECT_EQ(member->channel(), channel);
    EXPECT_EQ(member->connection(), connection.get());
    EXPECT_FALSE(member->isQueryParty());
    EXPECT_EQ(agent.appeared.size(), 2);

    // The front end has no agent object: nothing is told.
    ZVCoreBridge::setAgent(nullptr);
    keep(ZVAbstractPerson::personWithNicknameOnConnection<TestPerson>(QStringLiteral("carol"), connection.get()));
    EXPECT_EQ(agent.appeared.size(), 2);
}

TEST_F(PersonModel, InducePropertiesFromNamesakes)
{
    struct Namesake
    {
        const char *user, *host;
        bool authenticated;
    };
    const struct
    {
        const char *name;
        const char *ownUser;
        QList<Namesake> namesakes;
        const char *user, *host;
        bool authenticated;
    } cases[] = {
        {"first with a user name wins", "", {{"", "", true}, {"one", "host.one", false}, {"two", "host.two", false}}, "one", "host.one", true},
        {"nobody authenticated", "", {{"u", "h", false}}, "u", "h", false},
        {"own user name kept", "mine", {{"u", "h", true}}, "mine", "", true},
        {"no namesakes", "", {}, "", "", false},
    };
    for (const auto &row : cases) {
        connection->namesakes.clear();
        for (const Namesake &n : row.namesakes)
            connection->namesakes.append(keep(namesake(QStringLiteral("sam"), QLatin1String(n.user), QLatin1String(n.host), n.authenticated)));
        auto *person = keep(new TestPerson());
        person->identity()->setUsername(QLatin1String(row.ownUser));
        person->initWithNicknameOnConnection(QStringLiteral("SAM"), connection.get());
        EXPECT_EQ(person->identity()->username(), QLatin1String(row.user)) << row.name;
        EXPECT_EQ(person->identity()->hostname(), QLatin1String(row.host)) << row.name;
        EXPECT_EQ(person->authenticated(), row.authenticated) << row.name;
    }
}

TEST_F(PersonModel, OwnStatusOnlyForTheExactNickname)
{
    auto *own = new ZVAbstractSelfIdentity();
    own->setStatus(ZVStatusAway);
    connection->setCurrentIdentity(own);

    TestPerson *me = keep(ZVAbstractPerson::personWithNicknameOnConnection<TestPerson>(QStringLiteral("Me"), connection.get()));
    EXPECT_TRUE(me->isMe());
    EXPECT_EQ(me->identity()->status(), ZVStatusAway);

    // Equal ignoring case: it is the user, but the status is not copied.
    TestPerson *lower = keep(ZVAbstractPerson::personWithNicknameOnConnection<TestPerson>(QStringLiteral("me"), connection.get()));
    EXPECT_TRUE(lower->isMe());
    EXPECT_EQ(lower->identity()->status(), ZVStatusAvailable);

    TestPerson *other = keep(ZVAbstractPerson::personWithNicknameOnConnection<TestPerson>(QStringLiteral("meme"), connection.get()));
    EXPECT_FALSE(other->isMe());
    TestPerson *loose = keep(new TestPerson());
    loose->initWithNickname(QStringLiteral("Me"));
    EXPECT_FALSE(loose->isMe()); // no connection
    EXPECT_EQ(loose->network(), nullptr);
}

TEST_F(PersonModel, StatusTextAndItsDependencies)
{
    TestPerson *person = keep(ZVAbstractPerson::personWithNicknameOnConnection<TestPerson>(QStringLiteral("sam"), connection.get()));
    ZVAbstractIdentity *identity = person->identity();
    EXPECT_EQ(person->statusString(), QStringLiteral("Available"));
    identity->setStatus(ZVStatusAway);
    EXPECT_EQ(person->statusString(), QStringLiteral("Away"));
    identity->setAwayMessage(QStringLiteral("lunch"));
    EXPECT_EQ(person->statusString(), QStringLiteral("lunch"));
    // The identity shows its away message only while away.
    identity->setStatus(ZVStatusOffline);
    EXPECT_EQ(person->statusString(), QStringLiteral("Away"));

    QSignalSpy status(person, &ZVAbstractPerson::statusStringChanged);
    QSignalSpy nickname(person, &ZVAbstractPerson::displayNicknameChanged);
    std::vector<QString> observed;
    auto observation = person->observeKeyPath(QStringLiteral("statusString"), SDKVO::New,
                                              [&](RBObservable *, const RBChange &change) { observed.push_back(change.newValue.toString()); });
    identity->setStatus(ZVStatusAway);
    identity->setAwayMessage(QStringLiteral("dinner"));
    identity->setNickname(QStringLiteral("sam2"));
    EXPECT_EQ(status.count(), 2);
    EXPECT_EQ(nickname.count(), 1);
    EXPECT_EQ(observed, (std::vector<QString>{QStringLiteral("lunch"), QStringLiteral("dinner")}));

    // A new identity is a change of both.
    auto *replacement = new ZVAbstractIdentity();
    replacement->setNickname(QStringLiteral("other"));
    person->setIdentity(replacement);
    EXPECT_EQ(status.count(), 3);
    EXPECT_EQ(nickname.count(), 2);
    identity = nullptr; // released with the old identity
    replacement->setNickname(QStringLiteral("other2"));
    EXPECT_EQ(nickname.count(), 3);
}

TEST_F(PersonModel, WireDictionaryAndNetwork)
{
    auto *loose = keep(new TestPerson());
    loose->initWithNickname(QStringLiteral("zed"));
    QVariantMap d = loose->dictionary();
    EXPECT_FALSE(d.contains(QStringLiteral("connectionUUID")));
    EXPECT_EQ(d.value(QStringLiteral("authenticated")), QVariant(false));
    EXPECT_EQ(d.value(QStringLiteral("identityDictionary")).toMap(), loose->identity()->dictionary());
    EXPECT_EQ(d.value(QStringLiteral("description")).toString(), loose->description());
    EXPECT_EQ(d.size(), 3);

    ZVAbstractPerson bare; // the base makes no identity
    EXPECT_EQ(bare.dictionary().keys(), (QStringList{"authenticated", "description"}));
    EXPECT_EQ(bare.statusString(), QStringLiteral("Available"));

    TestPerson *person = keep(ZVAbstractPerson::personWithNicknameOnConnection<TestPerson>(QStringLiteral("sam"), connection.get()));
    person->setAuthenticated(true);
    d = person->dictionary();
    EXPECT_EQ(d.value(QStringLiteral("connectionUUID")).toString(), connection->description());
    EXPECT_EQ(d.value(QStringLiteral("authenticated")), QVariant(true));

    // The network is the connection's server's.
    auto *network = new ZVAbstractNetwork();
    auto *server = new ZVAbstractServer();
    server->setNetwork(network);
    connection->setServer(server);
    EXPECT_EQ(person->network(), network);
    server->invalidate();
    network->invalidate();
}

// Records the keys whose changes reach the mirroring layer.
template<class Base>
class Announcing : public Base
{
public:
    QStringList announced;

protected:
    void didChangeValueForKey(const QString &key) override
    {
        announced.append(key);
        Base::didChangeValueForKey(key);
    }
};

TEST_F(PersonModel, ChangesReachTheMirrorFromTheFirstWireFormOn)
{
    // Agent people and identities come by the thousand: until their wire form
    // is made no twin knows them, and they announce nothing.
    auto *person = new Announcing<TestPerson>();
    keep(person);
    auto *identity = new Announcing<ZVAbstractIdentity>();
    person->setIdentity(identity);
    person->setAuthenticated(true);
    identity->setUsername(QStringLiteral("alice"));
    EXPECT_TRUE(person->announced.isEmpty());
    EXPECT_TRUE(identity->announced.isEmpty());

    // From the wire form on (the identity's is made with the person's), every
    // change is announced.
    person->dictionary();
    person->setAuthenticated(false);
    person->setSecure(true);
    identity->setHostname(QStringLiteral("host.example"));
    identity->setRealname(QStringLiteral("Alice"));
    EXPECT_EQ(person->announced, (QStringList{"authenticated", "secure"}));
    EXPECT_EQ(identity->announced, (QStringList{"hostname", "userAtHost", "realname"}));

    // Observers of an unsent person hear every change all the same.
    auto *watched = keep(new TestPerson());
    QStringList heard;
    const auto note = [&heard](RBObservable *, const QString &key, const RBChange &) { heard.append(key); };
    watched->addObserver(QStringLiteral("online"), note);
    watched->identity()->addObserver(QStringLiteral("realname"), note);
    watched->setOnline(true);
    watched->identity()->setRealname(QStringLiteral("Alice"));
    EXPECT_EQ(heard, (QStringList{"online", "realname"}));
}

TEST_F(PersonModel, AQueryPartyOutlivesItsReleases)
{
    ZVAbstractChannel *query = chat(QStringLiteral("alice"), true);
    connection->addChannel(query);
    query->setConnection(connection.get());
    QPointer<TestPerson> party = member(query, QStringLiteral("alice"));
    EXPECT_TRUE(party->isQueryParty());
    query->addPerson(party);
    EXPECT_EQ(query->party(), party);

    ZVAbstractChannel *channel = chat(QStringLiteral("#c"));
    connection->addChannel(channel);
    channel->setConnection(connection.get());
    QPointer<TestPerson> regular = member(channel, QStringLiteral("bob"));
    channel->addPerson(regular);

    // Both leave their chats (and are invalidated); only the party lives on,
    // also after its chat and connection are gone.
    query->removePerson(party);
    channel->removePerson(regular);
    EXPECT_FALSE(registered(party->description()));
    connection->removeAllChannels();
    connection.reset();
    settle();
    EXPECT_TRUE(regular.isNull());
    ASSERT_FALSE(party.isNull());
    EXPECT_EQ(party->parent(), ZVAbstractPerson::queryPartyHolder());
}

// People hold their identity by a plain pointer: an identity that goes while
// held, even from inside a change its holders hear, leaves them none.
TEST_F(PersonModel, AnIdentityThatGoesLeavesItsHoldersNone)
{
    TestPerson *first = keep(ZVAbstractPerson::personWithNicknameOnConnection<TestPerson>(QStringLiteral("ann"), connection.get()));
    TestPerson *second = keep(ZVAbstractPerson::personWithNicknameOnConnection<TestPerson>(QStringLiteral("bob"), connection.get()));
    auto *shared = new ZVAbstractIdentity(); // no owner: neither person takes it
    shared->setParent(connection.get());
    shared->setNickname(QStringLiteral("shared"));
    first->setIdentity(shared);
    second->setIdentity(shared);
    ASSERT_EQ(first->identity(), shared);
    ASSERT_EQ(second->identity(), shared);
    // The first holder to hear the rename deletes the identity: the second
    // hears nothing more, and neither keeps it.
    int heard = 0;
    QObject::connect(first, &ZVAbstractPerson::displayNicknameChanged, first, [&] { ++heard; delete shared; });
    QObject::connect(second, &ZVAbstractPerson::displayNicknameChanged, second, [&] { ++heard; });
    shared->setNickname(QStringLiteral("renamed"));
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(first->identity(), nullptr);
    EXPECT_EQ(second->identity(), nullptr);
    EXPECT_EQ(first->nickname(), QString());
    EXPECT_TRUE(first->dictionary().value(QStringLiteral("identityDictionary")).isNull());

    // The same from a change heard inside another: the outer notice stops too.
    auto *nested = new ZVAbstractIdentity();
    nested->setParent(connection.get());
    first->setIdentity(nested);
    second->setIdentity(nested);
    QObject::disconnect(first, &ZVAbstractPerson::displayNicknameChanged, nullptr, nullptr);
    QObject::disconnect(second, &ZVAbstractPerson::displayNicknameChanged, nullptr, nullptr);
    QStringList told;
    QObject::connect(first, &ZVAbstractPerson::displayNicknameChanged, first, [&] {
        told.append(QStringLiteral("first"));
        if (told.size() == 1)
            nested->setNickname(QStringLiteral("again"));
        else
            delete nested;
    });
    QObject::connect(second, &ZVAbstractPerson::displayNicknameChanged, second, [&] { told.append(QStringLiteral("second")); });
    nested->setNickname(QStringLiteral("once"));
    EXPECT_EQ(told, (QStringList{QStringLiteral("first"), QStringLiteral("first")}));
    EXPECT_EQ(first->identity(), nullptr);
    EXPECT_EQ(second->identity(), nullptr);
}

// Whoever holds a shared identity hears its nickname and status until it
// lets go, whichever holder came first.
TEST_F(PersonModel, EveryHolderHearsASharedIdentityUntilItLetsGo)
{
    QList<TestPerson *> holders;
    for (const char *nickname : {"ann", "bob", "cat"})
        holders.append(keep(ZVAbstractPerson::personWithNicknameOnConnection<TestPerson>(QString::fromLatin1(nickname),
                                                                                          connection.get())));
    auto *shared = new ZVAbstractIdentity();
    shared->setParent(connection.get());
    QList<int> renames(holders.size()), statuses(holders.size());
    for (qsizetype i = 0; i < holders.size(); ++i) {
        holders[i]->setIdentity(shared);
        QObject::connect(holders[i], &ZVAbstractPerson::displayNicknameChanged, holders[i], [&renames, i] { ++renames[i]; });
        QObject::connect(holders[i], &ZVAbstractPerson::statusStringChanged, holders[i], [&statuses, i] { ++statuses[i]; });
    }
    // What each holder hears of one change of the shared identity.
    const auto heard = [&](auto change) {
        renames.fill(0);
        statuses.fill(0);
        change();
        QList<int> both = renames;
        both.append(statuses);
        return both;
    };
    EXPECT_EQ(heard([&] { shared->setNickname(QStringLiteral("one")); }), (QList<int>{1, 1, 1, 0, 0, 0}));

    holders[0]->setIdentity(new ZVAbstractIdentity()); // the first lets go
    EXPECT_EQ(heard([&] { shared->setNickname(QStringLiteral("two")); }), (QList<int>{0, 1, 1, 0, 0, 0}));
    EXPECT_EQ(heard([&] { shared->setAwayMessage(QStringLiteral("lunch")); }), (QList<int>{0, 0, 0, 0, 1, 1}));

    holders[2]->setIdentity(nullptr); // and the last
    EXPECT_EQ(heard([&] { shared->setNickname(QStringLiteral("three")); }), (QList<int>{0, 1, 0, 0, 0, 0}));
    EXPECT_EQ(heard([&] { shared->setStatus(ZVAbstractIdentity::StatusAway); }), (QList<int>{0, 0, 0, 0, 1, 0}));
    EXPECT_EQ(holders[1]->nickname(), QStringLiteral("three"));
    EXPECT_EQ(holders[1]->statusString(), QStringLiteral("lunch"));
    EXPECT_EQ(holders[0]->nickname(), QString());
}

// A person owns the identity it takes while nothing owns it, and only that
// one: the identity goes with the person (at once), or on a later pass when
// the person lets go of it or is invalidated; an identity another object
// took, or that had an owner when the person took it, stays with that owner;
// a second holder's end leaves it with the first, the first's end leaves the
// second none.
TEST_F(PersonModel, APersonsOwnIdentityGoesWithItAndNoOtherDoes)
{
    struct Case
    {
        const char *what;
        // Acts on the person holding the identity (and a second person);
        // gives the person that should still hold it, if any.
        std::function<ZVAbstractPerson *(TestPerson *&person, TestPerson *&other, ZVAbstractIdentity *identity)> act;
        bool goneAtOnce;
        bool goneLater;
    };
    QObject otherOwner;
    const Case cases[] = {
        {"the person ends", [](TestPerson *&person, TestPerson *&, ZVAbstractIdentity *) {
             delete person;
             person = nullptr;
             return nullptr; }, true, true},
        {"the person takes another", [](TestPerson *&person, TestPerson *&, ZVAbstractIdentity *) {
             person->setIdentity(new ZVAbstractIdentity());
             return nullptr; }, false, true},
        {"the person takes another, and one who hears it takes the old one up",
         [](TestPerson *&person, TestPerson *&other, ZVAbstractIdentity *identity) {
             QObject::connect(person, &ZVAbstractPerson::identityChanged, other, [other, identity] {
                 if (other->identity() != identity)
                     other->setIdentity(identity);
             });
             person->setIdentity(new ZVAbstractIdentity());
             return other; }, false, false},
        {"the person lets go", [](TestPerson *&person, TestPerson *&, ZVAbstractIdentity *) {
             person->setIdentity(nullptr);
             return nullptr; }, false, true},
        {"the person is invalidated", [](TestPerson *&person, TestPerson *&, ZVAbstractIdentity *) {
             person->invalidate();
             return nullptr; }, false, true},
        {"a second holder ends", [](TestPerson *&person, TestPerson *&other, ZVAbstractIdentity *identity) {
             other->setIdentity(identity);
             delete other;
             other = nullptr;
             return person; }, false, false},
        {"a second holder lets go", [](TestPerson *&person, TestPerson *&other, ZVAbstractIdentity *identity) {
             other->setIdentity(identity);
             other->setIdentity(nullptr);
             return person; }, false, false},
        {"the first holder ends while a second holds it", [](TestPerson *&person, TestPerson *&other, ZVAbstractIdentity *identity) {
             other->setIdentity(identity);
             delete person;
             person = nullptr;
             EXPECT_EQ(other->identity(), nullptr);
             return nullptr; }, true, true},
        {"the first lets go, the second takes it up", [](TestPerson *&person, TestPerson *&other, ZVAbstractIdentity *identity) {
             other->setIdentity(identity);
             person->setIdentity(nullptr);
             EXPECT_EQ(other->identity(), identity); // until it goes
             return nullptr; }, false, true},
        {"another object takes it, then the person ends", [&otherOwner](TestPerson *&person, TestPerson *&, ZVAbstractIdentity *identity) {
             identity->setParent(&otherOwner);
             delete person;
             person = nullptr;
             return nullptr; }, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TestPerson *person = new TestPerson();
        TestPerson *other = new TestPerson();
        QPointer<ZVAbstractIdentity> identity = person->identity();
        ASSERT_TRUE(identity);
        ZVAbstractPerson *holder = c.act(person, other, identity);
        EXPECT_EQ(identity.isNull(), c.goneAtOnce);
        settle();
        EXPECT_EQ(identity.isNull(), c.goneLater);
        if (holder) {
            EXPECT_EQ(holder->identity(), identity.data());
        }
        if (person && person != holder && identity) {
            EXPECT_NE(person->identity(), identity.data());
        }
        delete person;
        delete other;
        settle();
        if (identity && identity->parent() == &otherOwner)
            delete identity.data();
        EXPECT_TRUE(identity.isNull()) << "the last owner took it along";
    }

    // One that had an owner when the person took it stays with that owner.
    auto *kept = new ZVAbstractIdentity(connection.get());
    QPointer<ZVAbstractIdentity> guard = kept;
    auto *taker = new TestPerson();
    taker->setIdentity(kept);
    delete taker;
    settle();
    EXPECT_FALSE(guard.isNull());
    EXPECT_EQ(kept->parent(), connection.get());
}

// An identity keeps its first holder beside what few identities have (an
// away message, a real name, privileges IRC does not give, a second holder):
// whichever comes first, the holder hears each rename, owns the identity and
// is left none when the identity goes.
TEST_F(PersonModel, TheFirstHolderStaysWhateverTheIdentityGainsAroundIt)
{
    const std::pair<const char *, std::function<void(ZVAbstractIdentity *, TestPerson *)>> gains[] = {
        {"nothing", [](ZVAbstractIdentity *, TestPerson *) {}},
        {"an away message", [](ZVAbstractIdentity *i, TestPerson *) {
             i->setStatus(ZVAbstractIdentity::StatusAway);
             i->setAwayMessage(QStringLiteral("out")); }},
        {"a real name", [](ZVAbstractIdentity *i, TestPerson *) { i->setRealname(QStringLiteral("Ann")); }},
        {"odd privileges", [](ZVAbstractIdentity *i, TestPerson *) { i->setPrivileges({QStringLiteral("x"), 99}); }},
        {"a second holder", [](ZVAbstractIdentity *i, TestPerson *second) { second->setIdentity(i); }},
    };
    for (bool gainFirst : {true, false}) {
        for (const auto &[what, gain] : gains) {
            SCOPED_TRACE(std::string(what) + (gainFirst ? ", before the holder" : ", after the holder"));
            auto *identity = new ZVAbstractIdentity();
            QPointer<ZVAbstractIdentity> guard = identity;
            TestPerson *second = keep(new TestPerson());
            TestPerson *holder = nullptr;
            if (gainFirst)
                gain(identity, second);
            holder = new TestPerson();
            holder->setIdentity(identity);
            if (!gainFirst)
                gain(identity, second);
            int heard = 0;
            QObject::connect(holder, &ZVAbstractPerson::displayNicknameChanged, holder, [&heard] { ++heard; });
            identity->setNickname(QStringLiteral("renamed"));
            EXPECT_EQ(heard, 1);
            EXPECT_EQ(holder->nickname(), QStringLiteral("renamed"));
            // The holder owns it unless the second holder came first, which
            // then owns it: the holder's end leaves it with the second.
            const bool secondFirst = gainFirst && std::string_view(what) == "a second holder";
            delete holder;
            EXPECT_EQ(guard.isNull(), !secondFirst);
            if (secondFirst) {
                EXPECT_EQ(second->identity(), identity);
                second->setIdentity(nullptr);
                EXPECT_FALSE(guard.isNull());
                settle();
                EXPECT_TRUE(guard.isNull()) << "its owner let go of it";
            } else if (std::string_view(what) == "a second holder") {
                EXPECT_EQ(second->identity(), nullptr);
            }
        }
    }
}

} // namespace person_model_test
