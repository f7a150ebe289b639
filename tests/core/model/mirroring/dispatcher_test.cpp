// ctest-labels: untrusted
// The receiving half of the link objects, fed the way the link feeds it:
// selector names and decoded argument lists as they come off the wire.
#include "core/link/SDLinkException.h"
#include "core/link/ZVLinkDispatcher.h"
#include "core/model/mirroring/ZVAbstractIPC.h"
#include "core/model/mirroring/ZVDirectory.h"
#include "core/utilities/log_capture.h"
#include "core/utilities/session/ZVCoreLibrary.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <limits>

namespace {

// Scalar keys, an excluded key, a plain list and an object list that crosses
// as dictionaries under "memberDictionaries".
class Room : public ZVAbstractIPC
{
    Q_OBJECT
    Q_PROPERTY(QString topic READ topic WRITE setTopic NOTIFY topicChanged)
    Q_PROPERTY(int limit READ limit WRITE setLimit NOTIFY limitChanged)
    Q_PROPERTY(QString representation READ representation WRITE setRepresentation NOTIFY representationChanged)
    Q_PROPERTY(QString secret READ secret WRITE setSecret NOTIFY secretChanged)
    Q_PROPERTY(QVariantList items READ items WRITE setItems NOTIFY itemsChanged)
    Q_PROPERTY(QStringList members READ members NOTIFY membersChanged)

public:
    Room() = default;
    QString topic() const { return m_topic; }
    void setTopic(const QString &v) { setKeyValue(m_topic, v, &Room::topicChanged); }
    int limit() const { return m_limit; }
    void setLimit(int v) { setKeyValue(m_limit, v, &Room::limitChanged); }
    QString representation() const { return m_representation; }
    void setRepresentation(const QString &v) { setKeyValue(m_representation, v, &Room::representationChanged); }
    QString secret() const { return m_secret; }
    void setSecret(const QString &v) { setKeyValue(m_secret, v, &Room::secretChanged); }
    QVariantList items() const { return m_items; }
    void setItems(const QVariantList &v) { setKeyValue(m_items, v, &Room::itemsChanged); }
    QStringList members() const { return m_members; }

    // Translates a property key into the key used on the wire; keys other than "members" cross
    // under their own name.
    QString replacementKeyForWiring(const QString &key) const override
    {
        return key == QLatin1String("members") ? QStringLiteral("memberDictionaries") : key;
    }
    // Only "secret" is decided here. Other keys get the base class's answer, so an override
    // returning plain true for them would lose whatever the base class holds back.
    bool shouldPropagateValueChangesForKey(const QString &key) const override
    {
        return key != QLatin1String("secret") && ZVAbstractIPC::shouldPropagateValueChangesForKey(key);
    }
    // The accessor names are built around the wire key, not the property name, and Q_INVOKABLE
    // makes them callable by name. `members` has no WRITE function, so incoming edits need these
    // accessors.
    Q_INVOKABLE int countOfMemberDictionaries() const { return int(m_members.size()); }
    // Pairs the n-th index with the n-th value, so it needs at least as many values as indexes.
    // Each index is a position in the list as it stands at that step: inserting p and q at {0, 2}
    // into [x, y] gives [p, x, y], then [p, x, q, y].
    Q_INVOKABLE void insertMemberDictionariesAtIndexes(const QVariantList &values, const RBIndexSet &indexes)
    {
        qsizetype next = 0;
        for (quint64 i : indexes.indexes())
            m_members.insert(qsizetype(i), values.at(next++).toMap().value(QStringLiteral("nick")).toString());
        // Announces the change under the property key "members", although the values are still the
        // dictionaries that came in.
        didInsert(QStringLiteral("members"), indexes, values);
    }

    void ping() { ++pings; }
    // Lets the tests tell a method that was really invoked from one that was only looked up.
    int pings = 0;

Q_SIGNALS:
    void topicChanged();
    void limitChanged();
    void representationChanged();
    void secretChanged();
    void itemsChanged();
    void membersChanged();

private:
    QString m_topic, m_representation, m_secret;
    int m_limit = 0;
    QVariantList m_items;
    QStringList m_members;
};

} // namespace

SD_LINK_METHODS(Room)
{
    // Registration is what makes a method reachable by a routed name. setTopic and deleteLater
    // exist on Room too, but are refused because they are not listed here.
    SD_REGISTER(Room, "ping", ping);
}

// Plays the receiving side with one room and one dispatcher, starting in the agent role. Tests
// switch the role midway to see the same objects treated as the front end's.
class Dispatcher : public ::testing::Test
{
protected:
    // Runs before the members are destroyed, so the room and the dispatcher go away in the front
    // end role.
    void TearDown() override { ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd); }

    // Runs an incoming call as the link would; false when it is not dispatched.
    bool deliver(const QByteArray &selector, const QVariantList &arguments)
    {
        // Looking up and calling are separate steps: linkDispatch only finds target and method,
        // and the invoker checks the arguments and may throw. A true result means that the call
        // was dispatched, not that it changed anything.
        const SDDispatch dispatch = dispatcher.linkDispatch(selector);
        if (!dispatch)
            return false;
        dispatch.method->invoker(dispatch.target, arguments);
        return true;
    }
    QByteArray routed(const QString &prefix, const QString &rest) { return (prefix + rest).toLatin1(); }

    // A member rather than code in SetUp, because gtest runs SetUp only after the whole fixture is
    // constructed. Members are initialized in the order of declaration, so this must stay above
    // the dispatcher and the room.
    struct AgentRole
    {
        AgentRole() { ZVCoreLibrary::setRole(ZVProcessRole::Agent); }
    } role; // before the room is made
    ZVLinkDispatcher dispatcher;
    Room room;
};

TEST_F(Dispatcher, RoutedNamesReachTheObjectsRegisteredMethods)
{
    const QString id = room.description();
    // A routed name has four parts joined by underscores: direction, class, identifier and method.
    // The object is found by its identifier; the class part is not compared, so "AnyClass" still
    // reaches the room.
    EXPECT_TRUE(deliver(routed(QStringLiteral("toAgent_"), QStringLiteral("AnyClass_%1_ping").arg(id)), {}));
    EXPECT_EQ(room.pings, 1);

    const QByteArray refused[] = {
        routed(QStringLiteral("toAgent_"), QStringLiteral("Room_%1").arg(id)),             // three parts
        routed(QStringLiteral("toAgent_"), QStringLiteral("Room_%1_ping_x").arg(id)),      // five parts
        routed(QStringLiteral("toAgent_"), QStringLiteral("Room_unknown_ping")),           // no such object
        routed(QStringLiteral("toAgent_"), QStringLiteral("Room_%1_deleteLater").arg(id)), // not registered
        routed(QStringLiteral("toAgent_"), QStringLiteral("Room_%1_setTopic:").arg(id)),   // not registered
        routed(QStringLiteral("toClient_"), QStringLiteral("Room_%1_ping").arg(id)),       // the other direction
        "toAgent___",
        "toAgent",
        "",
        "agentDidChangeValue:forKey:objectID:", // the front end's message, in the agent
    };
    for (const QByteArray &selector : refused)
        EXPECT_FALSE(dispatcher.linkDispatch(selector)) << selector.constData();
    // Still the one call from above: none of the lookups may have run the method.
    EXPECT_EQ(room.pings, 1);

    // Arguments of the wrong number or kind are refused by the invoker.
    const SDDispatch ping = dispatcher.linkDispatch(routed(QStringLiteral("toAgent_"), QStringLiteral("Room_%1_ping").arg(id)));
    ASSERT_TRUE(ping);
    // ping takes no arguments, so a single one is already too many.
    EXPECT_THROW(ping.method->invoker(ping.target, {1}), SDLinkException);
    const SDDispatch change = dispatcher.linkDispatch("client:didChangeValue:forKey:objectID:");
    ASSERT_TRUE(change);
    // Four arguments are the right number for this selector, so the refusal has to come from their
    // kinds: key and identifier are integers here instead of strings.
    EXPECT_THROW(change.method->invoker(change.target, {QString(), 1, 2, 3}), SDLinkException);

    // In the front end the roles swap.
    ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
    // The dispatcher was made in the agent role and is not rebuilt, so the role must be read at
    // each lookup and not remembered from construction.
    EXPECT_TRUE(deliver(routed(QStringLiteral("toClient_"), QStringLiteral("Room_%1_ping").arg(id)), {}));
    EXPECT_FALSE(dispatcher.linkDispatch(routed(QStringLiteral("toAgent_"), QStringLiteral("Room_%1_ping").arg(id))));
    EXPECT_FALSE(dispatcher.linkDispatch("client:didChangeValue:forKey:objectID:"));
    EXPECT_TRUE(dispatcher.linkDispatch("agentDidChangeValue:forKey:objectID:"));
    EXPECT_EQ(room.pings, 2);
}

TEST_F(Dispatcher, ValueChangesApplyOnlyToMirroredPlainKeys)
{
    const QString id = room.description();
    const QString client = QStringLiteral("client-1");
    QSignalSpy topic(&room, &Room::topicChanged);
    LogCapture log;
    // The arguments follow the parts of the selector: client, value, key, object identifier.
    auto change = [&](const QVariant &value, const QString &key, const QString &object) {
        return deliver("client:didChangeValue:forKey:objectID:", {client, value, key, object});
    };

    ASSERT_TRUE(change(QStringLiteral("news"), QStringLiteral("topic"), id));
    EXPECT_EQ(room.topic(), QStringLiteral("news"));
    change(QStringLiteral("news"), QStringLiteral("topic"), id); // equal: nothing
    EXPECT_EQ(topic.count(), 1);
    change(qint64(5), QStringLiteral("limit"), id); // wire integers are 64-bit
    EXPECT_EQ(room.limit(), 5);

    // Each case must leave the room untouched; `logged` tells whether it also leaves a line in the
    // log. A change for an object that is not found is dropped silently, while a bad key or value
    // for a known object is reported. "objectName" is a property that every QObject has, yet it
    // does not count as a mirrored key.
    struct Ignored
    {
        const char *name;
        QVariant value;
        QString key;
        QString object;
        bool logged;
    } ignored[] = {
        {"unknown identifier", QStringLiteral("x"), QStringLiteral("topic"), QStringLiteral("nope"), false},
        {"empty identifier", QStringLiteral("x"), QStringLiteral("topic"), QString(), false},
        {"dotted key", QStringLiteral("x"), QStringLiteral("topic.length"), id, true},
        {"no such key", QStringLiteral("x"), QStringLiteral("objectName"), id, true},
        {"representation", QStringLiteral("x"), QStringLiteral("representation"), id, true},
        {"excluded key", QStringLiteral("x"), QStringLiteral("secret"), id, true},
        {"identifier", QStringLiteral("x"), QStringLiteral("description"), id, true},
        {"value of another kind", QVariantMap{{"a", 1}}, QStringLiteral("limit"), id, true},
        {"huge key", QStringLiteral("x"), QString(100000, QLatin1Char('k')), id, true},
    };
    for (const Ignored &c : ignored) {
        // Remembers where this case's lines begin, so that older lines neither satisfy the check
        // for new ones nor get measured again. The huge key has 100000 characters, so its line
        // stays under 1000 only if the key is shortened.
        const int before = int(log.lines().size());
        change(c.value, c.key, c.object);
        EXPECT_EQ(room.topic(), QStringLiteral("news")) << c.name;
        EXPECT_EQ(room.limit(), 5) << c.name;
        EXPECT_TRUE(room.representation().isEmpty() && room.secret().isEmpty()) << c.name;
        EXPECT_EQ(log.lines().size() > before, c.logged) << c.name;
        for (qsizetype i = before; i < log.lines().size(); ++i)
            EXPECT_LT(log.lines().at(i).size(), 1000) << c.name; // outside text is cut in logs
    }
    // The attempt to write "description" must neither rename the object nor move its directory
    // entry.
    EXPECT_EQ(room.description(), id);
    EXPECT_EQ(ZVDirectory::sharedInstance()->objectWithID(id), &room);
}

TEST_F(Dispatcher, ListChangesAndTheirIndexes)
{
    const QString id = room.description();
    // A null client name will do here; the edits below are applied all the same.
    const QString client;
    room.setItems({QStringLiteral("a"), QStringLiteral("b")});
    const quint64 huge = std::numeric_limits<quint64>::max();

    // Index 1 is the position the new value has afterwards: [a, b] becomes [a, x, b].
    deliver("client:didInsertValues:atIndexes:forKey:objectID:",
            {client, QVariantList{QStringLiteral("x")}, QVariant::fromValue(RBIndexSet{1}), QStringLiteral("items"), id});
    EXPECT_EQ(room.items(), (QVariantList{QStringLiteral("a"), QStringLiteral("x"), QStringLiteral("b")}));
    // Positions that no longer fit: the agent keeps the edit at the end.
    deliver("client:didInsertValues:atIndexes:forKey:objectID:",
            {client, QVariantList{QStringLiteral("y")}, QVariant::fromValue(RBIndexSet{huge}), QStringLiteral("items"), id});
    EXPECT_EQ(room.items().size(), 4);
    EXPECT_EQ(room.items().last(), QVariant(QStringLiteral("y")));
    // The list is [a, x, b, y] at this point, and the replacement makes it [A, x, b, y].
    deliver("client:didReplaceValuesAtIndexes:withValues:forKey:objectID:",
            {client, QVariant::fromValue(RBIndexSet{0}), QVariantList{QStringLiteral("A")}, QStringLiteral("items"), id});
    // Both indexes refer to the list before the removal, so x and y go and [A, b] is left.
    // Removing 1 first and then looking for 3 in the shortened list would miss y.
    deliver("client:didRemoveValuesAtIndexes:forKey:objectID:",
            {client, QVariant::fromValue(RBIndexSet{1, 3}), QStringLiteral("items"), id});
    EXPECT_EQ(room.items(), (QVariantList{QStringLiteral("A"), QStringLiteral("b")}));

    // Malformed changes leave the list alone.
    LogCapture log;
    const QVariantList before = room.items();
    // Unlike an insertion, a removal beyond the end is not adjusted but refused. The next two
    // calls give two indexes with one value, and insert into a key that holds a string.
    deliver("client:didRemoveValuesAtIndexes:forKey:objectID:", {client, QVariant::fromValue(RBIndexSet{huge}), QStringLiteral("items"), id});
    deliver("client:didReplaceValuesAtIndexes:withValues:forKey:objectID:",
            {client, QVariant::fromValue(RBIndexSet{0, 1}), QVariantList{1}, QStringLiteral("items"), id});
    deliver("client:didInsertValues:atIndexes:forKey:objectID:",
            {client, QVariantList{1}, QVariant::fromValue(RBIndexSet{0}), QStringLiteral("topic"), id});
    EXPECT_EQ(room.items(), before);
    EXPECT_EQ(room.topic(), QString());
    // One line for each of the three refused changes, so none of them fails silently.
    EXPECT_EQ(log.count(QStringLiteral("could not")), 3);

    // The front end appends an insertion of the agent's that does not fit.
    ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
    // Messages from the agent carry no client argument, so the values come first. The list [A, b]
    // becomes [A, b, 1].
    deliver("agentDidInsertValues:atIndexes:forKey:objectID:",
            {QVariantList{1}, QVariant::fromValue(RBIndexSet{huge}), QStringLiteral("items"), id});
    EXPECT_EQ(room.items(), before + QVariantList{1});

    // A wire key of an object list is taken through its accessors.
    deliver("agentDidInsertValues:atIndexes:forKey:objectID:",
            {QVariantList{QVariantMap{{QStringLiteral("nick"), QStringLiteral("bob")}}}, QVariant::fromValue(RBIndexSet{0}),
             QStringLiteral("memberDictionaries"), id});
    // Only the "nick" entry of the dictionary is kept, as insertMemberDictionariesAtIndexes
    // extracts it.
    EXPECT_EQ(room.members(), QStringList{QStringLiteral("bob")});
}

#include "dispatcher_test.moc"
