// Mirrored objects inside one process: identifiers, the directory, creation
// of twins, wireable values and routed names.
#include "core/link/RBNull.h"
#include "core/link/SDLinkException.h"
#include "core/model/mirroring/ZVAbstractIPC.h"
#include "core/model/mirroring/ZVCoreBridge.h"
#include "core/model/mirroring/ZVAgentProtocol.h"
#include "core/model/mirroring/ZVDirectory.h"
#include "core/model/mirroring/ZVIPCProxy.h"
#include "core/utilities/session/ZVCoreLibrary.h"

#include <QColor>
#include <QCoreApplication>
#include <QDateTime>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

namespace {

// The plain mirrored object used by nearly every test here. It takes its identifier from the base
// constructor, so the process role and the registration switch at the moment of construction
// decide how it starts out.
class Thing : public ZVAbstractIPC
{
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)

public:
    Q_INVOKABLE Thing() = default;
    QString name() const { return m_name; }
    void setName(const QString &v) { setKeyValue(m_name, v, &Thing::nameChanged); }
    // Counted so that a test can prove that a second invalidate() does not run the hook again.
    void nilify() override { ++nilified; }
    void ping() {}
    int nilified = 0;

Q_SIGNALS:
    void nameChanged();

private:
    QString m_name;
};

class OtherThing : public ZVAbstractIPC
{
    Q_OBJECT
public:
    Q_INVOKABLE OtherThing() = default;
};

// Passes a fixed identifier to the base constructor. That is why it can be constructed directly in
// the front end, where a default-constructed Thing raises for want of a description.
class ThingList : public ZVAbstractIPC
{
    Q_OBJECT
public:
    ThingList() : ZVAbstractIPC(QStringLiteral("ThingList"), nullptr) {}
};

// The flag is set in the constructor body, after the base constructor has run, so an object may
// ask to be retained when it is already registered.
class Kept : public ZVAbstractIPC
{
    Q_OBJECT
public:
    Kept() { setRetainedByDirectory(); }
};

} // namespace

SD_LINK_METHODS(Thing)
{
    // Only names listed here can be called through the proxy: "ping" is accepted, while an
    // unlisted name raises SDLinkException.
    SD_REGISTER(Thing, "ping", ping);
}

// Every test starts in the agent role with registration on.
class MirroredObjects : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ZVCoreLibrary::setRole(ZVProcessRole::Agent);
        ZVAbstractIPC::enableRegistration();
    }
    // Role, registration and the recreate flag are static and outlive a test. Restoring them here
    // also covers a test that returns early on a failed ASSERT, and IdentifierFromArchive, which
    // turns the recreate flag on and leaves it on.
    void TearDown() override
    {
        ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
        ZVAbstractIPC::enableRegistration();
        ZVAbstractIPC::setRecreateDescriptions(false);
    }
    static ZVDirectory *directory() { return ZVDirectory::sharedInstance(); }

    // Runs f and gives the reason of the ZVIPCException it raises. When nothing is raised the
    // placeholder text comes back, so a comparison with an expected reason fails readably, and
    // *name stays as it was. Exceptions of other types pass through to the test framework.
    template<class F>
    static QString raisedReason(F &&f, QString *name = nullptr)
    {
        try {
            f();
        } catch (const ZVIPCException &e) {
            if (name)
                *name = e.name();
            return e.reason();
        }
        return QStringLiteral("(nothing raised)");
    }
};

TEST_F(MirroredObjects, AgentObjectsGetFreshRegisteredIdentifiers)
{
    Thing a, b;
    for (Thing *t : {&a, &b}) {
        EXPECT_FALSE(t->description().isEmpty());
        EXPECT_FALSE(t->description().contains(QLatin1Char('_')));
        EXPECT_FALSE(t->description().contains(QLatin1Char('{')));
        EXPECT_TRUE(t->isInDirectory());
        EXPECT_TRUE(t->enableInterProcessKVO()); // the agent's copy directs
        EXPECT_EQ(directory()->objectWithID(t->description()), t);
    }
    EXPECT_NE(a.description(), b.description());
    // The base dictionary holds the identifier alone; the subclass's name property is not added by
    // itself.
    EXPECT_EQ(a.dictionary(), (QVariantMap{{QStringLiteral("description"), a.description()}}));
    EXPECT_EQ(directory()->objectWithID(QString()), nullptr);
    EXPECT_EQ(directory()->objectWithID(QStringLiteral("no-such-object")), nullptr);
}

TEST_F(MirroredObjects, AssignUUIDOnARegisteredObjectRaises)
{
    Thing t;
    const QString id = t.description();
    QString name;
    EXPECT_EQ(raisedReason([&] { t.assignUUID(QStringLiteral("other")); }, &name),
              QStringLiteral("Cannot assign UUID to %1 which is already in directory").arg(id));
    EXPECT_EQ(name, QStringLiteral("AssignUUID Inconsistency"));
    // The refused call must leave no trace: the old identifier and its entry remain, and nothing
    // is entered under the new one.
    EXPECT_EQ(t.description(), id);
    EXPECT_EQ(directory()->objectWithID(id), &t);
    EXPECT_EQ(directory()->objectWithID(QStringLiteral("other")), nullptr);

    // After invalidate the object may be registered again.
    t.invalidate();
    t.assignUUID(QStringLiteral("again"));
    EXPECT_EQ(directory()->objectWithID(QStringLiteral("again")), &t);
}

TEST_F(MirroredObjects, SecondRegistrationKeepsTheFirst)
{
    Thing first;
    const QString id = first.description();
    {
        Thing second;
        // Needed before assignUUID, which raises for an object that is still in the directory.
        second.invalidate();
        second.assignUUID(id);
        EXPECT_EQ(directory()->objectWithID(id), &first);
        second.invalidate(); // must not take the first one's entry
        EXPECT_EQ(directory()->objectWithID(id), &first);
        // Gives second the shared identifier once more, so that its destructor runs while the
        // entry under that identifier belongs to first. Removal therefore has to compare the
        // object and not just the identifier.
        second.assignUUID(id);
    } // nor may its destruction
    EXPECT_EQ(directory()->objectWithID(id), &first);
}

TEST_F(MirroredObjects, InvalidateOnceAndDestroyedObjectsAreNotFound)
{
    auto *t = new Thing;
    const QString id = t->description();
    t->observeSelf(QStringLiteral("name"), 0, [](RBObservable *, const RBChange &) {});
    EXPECT_EQ(t->observationCount(), 1);
    // Fetched while the object is still registered, to compare with what counterpart() gives after
    // invalidate().
    ZVIPCProxy *proxy = t->counterpart();
    ASSERT_NE(proxy, nullptr);
    t->invalidate();
    t->invalidate();
    EXPECT_EQ(t->nilified, 1);
    EXPECT_EQ(t->observationCount(), 0);
    EXPECT_FALSE(t->isInDirectory());
    EXPECT_EQ(directory()->objectWithID(id), nullptr);
    EXPECT_EQ(t->counterpart(), proxy); // the proxy made earlier stays
    delete t;

    auto *never = new Thing; // destroyed without invalidate
    // Copied before the delete, since the object can't be asked for its identifier afterwards. The
    // destructor alone has to remove the entry, or the directory would hand out a dangling
    // pointer.
    const QString neverID = never->description();
    delete never;
    EXPECT_EQ(directory()->objectWithID(neverID), nullptr);
}

TEST_F(MirroredObjects, RegistrationOffGivesNoCounterpart)
{
    // Registration is off only while t is constructed. It is on again for the checks below, so
    // they show that the state at construction counts: t stays without entry and counterpart.
    ZVAbstractIPC::disableRegistration();
    Thing t;
    ZVAbstractIPC::enableRegistration();
    EXPECT_FALSE(t.description().isEmpty());
    EXPECT_FALSE(t.isInDirectory());
    EXPECT_EQ(directory()->objectWithID(t.description()), nullptr);
    EXPECT_EQ(t.counterpart(), nullptr);
    // A setter has to work on an object whose counterpart() is null.
    t.setName(QStringLiteral("crosses nowhere"));
}

TEST_F(MirroredObjects, CounterpartsInTheFrontEnd)
{
    Thing held; // made in the agent role: a registered object of another class
    ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
    // An identifier already in the directory yields the object registered there, even if its class
    // is not the one asked for. So the result comes as the base type, and callers need
    // qobject_cast before relying on the class. Here it is the stack object held, which must not
    // be given to an owning pointer.
    EXPECT_EQ(ZVAbstractIPC::createCounterpartWithUUID<OtherThing>(held.description()), &held);
    EXPECT_EQ(raisedReason([] { ZVAbstractIPC::createCounterpartWithUUID<Thing>(QString()); }),
              QStringLiteral("Cannot create a counterpart with null UUID"));
    EXPECT_EQ(raisedReason([] { Thing orphan; }), QStringLiteral("Counterpart should have a description set"));

    std::unique_ptr<ZVAbstractIPC> twin(ZVAbstractIPC::createCounterpartWithUUID<Thing>(QStringLiteral("ABC")));
    ASSERT_TRUE(qobject_cast<Thing *>(twin.get()));
    EXPECT_EQ(twin->description(), QStringLiteral("ABC"));
    EXPECT_FALSE(twin->enableInterProcessKVO()); // the front end's copy does not direct
    EXPECT_EQ(directory()->objectWithID(QStringLiteral("ABC")), twin.get());
    // A routed name is direction, class, identifier and method joined by underscores. In the front
    // end, "ping" on the Thing "ABC" becomes toAgent_Thing_ABC_ping.
    EXPECT_EQ(twin->counterpart()->routedName("ping"), QByteArray("toAgent_Thing_ABC_ping"));

    // A singleton list is made with its fixed identifier, never as a twin.
    {
        ThingList list;
        EXPECT_EQ(list.description(), QStringLiteral("ThingList"));
        EXPECT_EQ(list.staticUUID(), QStringLiteral("ThingList"));
        QString name;
        raisedReason([] { ZVAbstractIPC::createWithUUID<ThingList>(QStringLiteral("X")); }, &name);
        EXPECT_EQ(name, QStringLiteral("AssignUUID Inconsistency"));
    }
    ZVCoreLibrary::setRole(ZVProcessRole::Agent);
    EXPECT_EQ(raisedReason([] { ZVAbstractIPC::createWithUUID<Thing>(QStringLiteral("Z")); }),
              QStringLiteral("Agent cannot call initWithUUID:"));
    // The same twin now gives the other prefix, so the direction follows the current role and is
    // not fixed when the twin is made.
    EXPECT_EQ(twin->counterpart()->routedName("ping"), QByteArray("toClient_Thing_ABC_ping"));
}

TEST_F(MirroredObjects, DictionaryDescriptionRekeysTheEntry)
{
    std::unique_ptr<Thing> t(ZVAbstractIPC::createWithDictionary<Thing>(
        {{QStringLiteral("description"), QStringLiteral("given")}, {QStringLiteral("name"), QStringLiteral("n")}}));
    EXPECT_EQ(t->description(), QStringLiteral("given"));
    EXPECT_EQ(t->name(), QStringLiteral("n"));
    EXPECT_EQ(directory()->objectWithID(QStringLiteral("given")), t.get());
    // Removal has to use the identifier taken from the dictionary; an entry left under "given"
    // would outlive the object.
    t->invalidate();
    EXPECT_EQ(directory()->objectWithID(QStringLiteral("given")), nullptr);
}

// Identifiers that are UUIDs are kept in 16 bytes: every form of text still
// comes back exactly as given, and near-UUID texts stay distinct objects.
TEST_F(MirroredObjects, EveryIdentifierFormComesBackAsGivenAndFindsItsObject)
{
    const QString uuid = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
    // Each form must be its own key, with no folding of case or braces. The last text has 38
    // characters, just as many as the braced UUID, so length alone can't tell a UUID from other
    // text.
    const QStringList forms{
        uuid,
        uuid.toUpper(),                                       // another identifier, upper case
        QLatin1Char('{') + uuid + QLatin1Char('}'),           // with braces
        QStringLiteral("00000000-0000-0000-0000-000000000000"), // the null UUID's text
        QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950"),  // one digit short
        QStringLiteral("0f8fad5bxd9cb-469f-a165-70867728950e"), // no dash where one goes
        QStringLiteral("ThingOne"),
        QStringLiteral("\u00e9t\u00e9-0f8fad5b-d9cb-469f-a165-7086772895"),
    };
    ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
    std::vector<std::unique_ptr<ZVAbstractIPC>> twins;
    for (const QString &form : forms) {
        SCOPED_TRACE(form.toStdString());
        twins.emplace_back(ZVAbstractIPC::createCounterpartWithUUID<Thing>(form));
        EXPECT_EQ(twins.back()->description(), form);
        EXPECT_EQ(twins.back()->dictionary().value(QStringLiteral("description")).toString(), form);
    }
    // Looked up only after all twins exist, so a form that collided with an earlier one would show
    // up as the wrong object.
    for (size_t i = 0; i < twins.size(); ++i)
        EXPECT_EQ(directory()->objectWithID(forms.at(qsizetype(i))), twins[i].get()) << forms.at(qsizetype(i)).toStdString();
    // Moved to another form and back, the entry follows.
    twins[0]->initWithDictionary({{QStringLiteral("description"), QStringLiteral("plain")}});
    EXPECT_EQ(directory()->objectWithID(uuid), nullptr);
    EXPECT_EQ(directory()->objectWithID(QStringLiteral("plain")), twins[0].get());
    twins[0]->initWithDictionary({{QStringLiteral("description"), uuid}});
    EXPECT_EQ(directory()->objectWithID(uuid), twins[0].get());
    EXPECT_EQ(directory()->objectWithID(QStringLiteral("plain")), nullptr);
    twins.clear();
    for (const QString &form : forms)
        EXPECT_EQ(directory()->objectWithID(form), nullptr) << form.toStdString();

    // The agent's fresh identifiers are lower-case UUID texts found by that text.
    ZVCoreLibrary::setRole(ZVProcessRole::Agent);
    Thing fresh;
    EXPECT_FALSE(ZVDirectory::canonicalUuid(fresh.description()).isNull());
    EXPECT_EQ(directory()->objectWithID(fresh.description()), &fresh);
    // Lookup is by exact text: the upper-case spelling names a different object, and none is
    // registered under it.
    EXPECT_EQ(directory()->objectWithID(fresh.description().toUpper()), nullptr);
}

TEST_F(MirroredObjects, IdentifierFromArchive)
{
    const QString uuid = QStringLiteral("U"), desc = QStringLiteral("D");
    // The stored UUID wins, then the stored description. An empty UUID string counts as absent,
    // just like an invalid variant.
    EXPECT_EQ(ZVAbstractIPC::identifierFromArchive(uuid, desc), uuid);
    EXPECT_EQ(ZVAbstractIPC::identifierFromArchive(QVariant(), desc), desc);
    EXPECT_EQ(ZVAbstractIPC::identifierFromArchive(QString(), desc), desc);
    const QString fresh = ZVAbstractIPC::identifierFromArchive(QVariant(), 42);
    EXPECT_FALSE(fresh.isEmpty());
    EXPECT_NE(fresh, ZVAbstractIPC::identifierFromArchive(QVariant(), QVariant()));
    // With this flag on, the stored UUID is not reused even though it is present. The flag stays
    // on below, yet createDecoded still registers the object under the identifier it is handed.
    ZVAbstractIPC::setRecreateDescriptions(true);
    EXPECT_NE(ZVAbstractIPC::identifierFromArchive(uuid, desc), uuid);

    // A decoded object is registered under its stored identifier, also in
    // the front end.
    ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
    std::unique_ptr<Thing> decoded(ZVAbstractIPC::createDecoded<Thing>(QStringLiteral("stored")));
    EXPECT_EQ(directory()->objectWithID(QStringLiteral("stored")), decoded.get());
    EXPECT_FALSE(decoded->isAwakingFromCoder());
}

// Thousands of objects come and go in any order (a channel's members), some
// known by a UUID, some by a text: every one still there is found under its
// identifier, none that left is, and an object moved to another identifier
// (a text for a UUID, and back) is found only there.
TEST_F(MirroredObjects, DirectoryFindsEveryObjectThroughManyArrivalsAndDepartures)
{
    // Counts are compared relative to this value, so entries that exist before the test do not
    // disturb it.
    const qsizetype before = directory()->count();
    std::vector<std::unique_ptr<Thing>> things;
    QStringList gone;
    // A fixed seed repeats the same number sequence on each run, so a failure can be reproduced.
    std::mt19937 random(69);
    // Checks three things: each living object is found as itself, no departed identifier is found,
    // and the count has grown by exactly the living objects. The count catches stray entries under
    // identifiers that neither list knows.
    const auto checkAll = [&] {
        for (const auto &t : things)
            if (directory()->objectWithID(t->description()) != t.get())
                return false;
        for (const QString &id : std::as_const(gone))
            if (directory()->objectWithID(id))
                return false;
        return directory()->count() == before + qsizetype(things.size());
    };
    // Each round adds 3000 objects and drops 2000, so 1000, 2000 and then 3000 remain, with up to
    // 6000 identifiers in gone.
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 3000; ++i) {
            things.push_back(std::make_unique<Thing>());
            // One object in three, 1000 per round, is moved from its fresh identifier to a text;
            // the others keep theirs.
            if (i % 3 == 0)
                things.back()->initWithDictionary({{QStringLiteral("description"), QStringLiteral("thing-%1-%2").arg(round).arg(i)}});
        }
        // Mixes older survivors with new arrivals, so that popping from the back removes entries
        // in an order unrelated to their registration.
        std::shuffle(things.begin(), things.end(), random);
        for (int i = 0; i < 2000; ++i) {
            gone.append(things.back()->description());
            things.pop_back();
        }
        ASSERT_TRUE(checkAll()) << "round " << round;
    }
    Thing *moved = things.front().get();
    // Moves one object to a text and then to a fresh UUID. The identifier it leaves joins gone
    // first, so checkAll also proves that the old entry has vanished.
    for (const QString &id : {QStringLiteral("moved-thing"), ZVAbstractIPC::freshIdentifier()}) {
        gone.append(moved->description());
        moved->initWithDictionary({{QStringLiteral("description"), id}});
        EXPECT_TRUE(checkAll()) << qPrintable(id);
    }
    things.clear();
    // The identifiers just cleared were not added to gone; here the count, back at its starting
    // value, shows that their entries left.
    EXPECT_TRUE(checkAll());
}

TEST_F(MirroredObjects, DirectoryAssertionsAndKeptObjects)
{
    EXPECT_EQ(raisedReason([] { directory()->registerObject(nullptr); }),
              QStringLiteral("Directory can't register a null object"));
    EXPECT_EQ(raisedReason([] { directory()->unregisterObject(nullptr); }),
              QStringLiteral("Directory can't unregister a null object"));
    EXPECT_EQ(raisedReason([] { directory()->unregisterObjectWithID(QString()); }),
              QStringLiteral("Directory can't unregister a null-description object"));
    // The object leaves the directory before its description is cleared. Its destructor then runs
    // during unwinding with a null description and must not raise, as a second exception escaping
    // there would end the program.
    EXPECT_EQ(raisedReason([] { Thing t; t.invalidate(); t.setDescription(QString()); directory()->registerObject(&t); }),
              QStringLiteral("Directory can't register a null-description object"));
    EXPECT_EQ(raisedReason([] { Thing t; t.invalidate(); t.assignUUID(QString()); }),
              QStringLiteral("Directory can't register a null-description object"));

    // The directory keeps a server-like object alive while it is registered
    // and lets it go when it leaves.
    QPointer<Kept> kept = new Kept;
    EXPECT_EQ(kept->parent(), directory());
    QPointer<Kept> parented = new Kept;
    QObject owner;
    // Taking another parent moves ownership away from the directory, so invalidate() must leave
    // this object to its owner.
    parented->setParent(&owner);
    kept->invalidate();
    parented->invalidate();
    // The directory's release is a deferred delete, which happens only when the event is
    // delivered. Naming the event type delivers it here without a running event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(kept.isNull());
    EXPECT_FALSE(parented.isNull());

    Thing plain;
    EXPECT_EQ(plain.parent(), nullptr);
}

TEST_F(MirroredObjects, WireableValues)
{
    QObject object;
    // The rows show how deep the check goes: a list is refused for one unwireable element, while a
    // dictionary is accepted without regard to its values.
    struct Case
    {
        const char *name;
        QVariant value;
        bool wireable;
    } cases[] = {
        {"nil", QVariant(), true},
        {"null marker", RBNull::variant(), true},
        {"string", QStringLiteral("s"), true},
        {"data", QByteArray("d"), true},
        {"date", QDateTime::currentDateTimeUtc(), true},
        {"number", 1.5, true},
        {"index set", QVariant::fromValue(RBIndexSet{1, 2}), true},
        {"empty list", QVariantList{}, true},
        {"dictionary of unwireable values", QVariantMap{{"k", QVariant::fromValue(&object)}}, true},
        {"list holding an object", QVariantList{1, QVariant::fromValue(&object)}, false},
        {"model object", QVariant::fromValue(&object), false},
        {"colour", QColor(Qt::red), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ZVIPCProxy::canWireValue(c.value), c.wireable) << c.name;
    EXPECT_FALSE(ZVIPCProxy::canWireValues({QStringLiteral("a"), QColor(Qt::red)}));
}

TEST_F(MirroredObjects, CallsWithoutLinkAreLostButUnknownMethodsRaise)
{
    Thing t;
    ASSERT_NE(t.counterpart(), nullptr);
    EXPECT_EQ(t.counterpart()->call("ping"), nullptr); // no application delegate: lost
    // The method name is checked even when there is no link, so a misspelt selector raises instead
    // of being lost silently.
    EXPECT_THROW(t.counterpart()->call("noSuchMethod:", {1}), SDLinkException);
    EXPECT_NO_THROW(t.startDirectingKVOCommunication()); // already directs: nothing
    // Stopping clears the directing flag that an agent object has from the start; a second stop
    // changes nothing.
    t.stopDirectingKVOCommunication();
    EXPECT_FALSE(t.enableInterProcessKVO());
    t.stopDirectingKVOCommunication();
    EXPECT_FALSE(t.enableInterProcessKVO());
}

namespace {
// Overrides a single answer; the others, such as showMOTD(), come from the protocol's defaults.
class Agent : public ZVAgentProtocol
{
public:
    bool isTerminating() const override { return true; }
};
} // namespace

TEST_F(MirroredObjects, CoreBridgeKeepsTheAgent)
{
    EXPECT_EQ(ZVCoreBridge::agent(), nullptr);
    Agent agent;
    ZVCoreBridge::setAgent(&agent);
    ASSERT_EQ(ZVCoreBridge::agent(), &agent);
    EXPECT_TRUE(ZVCoreBridge::agent()->isTerminating());
    EXPECT_FALSE(ZVCoreBridge::agent()->showMOTD() == false);
    // The bridge's agent is static while this one lives on the stack, so the pointer is cleared
    // before it goes out of scope.
    ZVCoreBridge::setAgent(nullptr);
}

#include "ipc_test.moc"
