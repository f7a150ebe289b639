// The connection model and the connection list: defaults, which keys cross
// and under which wire key, chats and connections that leave their lists,
// look-ups, and the dictionary setters the base leaves to its subclasses.
#include "tests/core/model/ModelTestClasses.h"

#include "core/model/chats/ZVAbstractAdvancedSettings.h"
#include "core/model/chats/ZVAbstractConnectionController.h"
#include "core/model/chats/ZVAbstractTransfer.h"
#include "core/utilities/log_capture.h"
#include "core/utilities/session/ZVCoreLibrary.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace connection_model_test {

using namespace modeltest;

namespace {

// A connection whose twin resolves chat dictionaries (as the front end's does).
class ResolvingConnection : public ZVAbstractConnection
{
public:
    // Turns each wire dictionary into a new chat by its name and leaves consoles out, so the
    // result can be shorter than what came in. The optional is filled even when the list is empty,
    // which differs from having no resolver at all.
    std::optional<QList<ZVAbstractChannel *>> replacementObjectsForChannelDictionaries(const QVariantList &dictionaries) override
    {
        QList<ZVAbstractChannel *> out;
        for (const QVariant &dictionary : dictionaries) {
            if (dictionary.toMap().value(QStringLiteral("isConsole")).toBool())
                continue;
            out.append(chat(dictionary.toMap().value(QStringLiteral("name")).toString()));
        }
        return out;
    }
};

// Keeps the list order, so a comparison also checks where each chat stands.
QStringList names(const QList<ZVAbstractChannel *> &channels)
{
    QStringList out;
    for (ZVAbstractChannel *channel : channels)
        out.append(channel->name());
    return out;
}

} // namespace

class ConnectionModel : public ::testing::Test
{
protected:
    void SetUp() override { ZVCoreLibrary::setRole(ZVProcessRole::Agent); }
    void TearDown() override
    {
        // Pending deletions are let through while the agent role still holds, and only then is the
        // front end role put back.
        settle();
        ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
    }
};

TEST_F(ConnectionModel, NewConnectionDefaults)
{
    ZVAbstractConnection connection;
    EXPECT_EQ(connection.status(), ZVStatusDisconnected);
    EXPECT_TRUE(connection.nickname().isEmpty());
    // The nickname is empty but not null. The two are different states of a QString, so both are
    // checked.
    EXPECT_FALSE(connection.nickname().isNull());
    EXPECT_TRUE(connection.channels().isEmpty());
    EXPECT_TRUE(connection.transfers().isEmpty());
    EXPECT_TRUE(connection.autoexec().isEmpty() && connection.highlights().isEmpty() && connection.channelList().isEmpty());
    EXPECT_EQ(connection.console(), nullptr);
    // A new connection has encoding 0.
    EXPECT_EQ(connection.encoding(), 0u);
    EXPECT_EQ(connection.disconnectReason(), 0);
    EXPECT_TRUE(connection.isConnection());
    EXPECT_FALSE(connection.isChannel() || connection.isConsole() || connection.isGroup());
    // The identifier and the description are the same text, so either one can name the connection.
    EXPECT_EQ(connection.connectionUUID(), connection.description());
    // The base has no wire form of its own.
    EXPECT_EQ(connection.dictionary(), (QVariantMap{{QStringLiteral("description"), connection.description()}}));

    const struct
    {
        // Codes 0 to 8 have a word, with Busy standing for both 1 and 4. The values just outside,
        // 9 and -1, give an empty word and must not read past the known ones.
        qint16 status;
        const char *word;
    } words[] = {{0, "Parted"}, {1, "Busy"}, {2, "Joined"}, {3, "Disconnected"}, {4, "Busy"},
                 {5, "Connected"}, {6, "Away"}, {7, "Available"}, {8, "Offline"}, {9, ""}, {-1, ""}};
    for (const auto &row : words)
        EXPECT_EQ(ZVStatusCodeWord(row.status), QLatin1String(row.word)) << row.status;
    // Reasons 6 to 9 count as deliberate. The loop runs from 0 to 10, so it passes both edges: 5
    // and 10 must answer false.
    for (qint32 reason = 0; reason <= 10; ++reason)
        EXPECT_EQ(ZVDisconnectReasonIsDeliberate(reason), reason >= 6 && reason <= 9) << reason;
}

TEST_F(ConnectionModel, AnnouncedKeysAndWireKeys)
{
    ZVAbstractConnection connection;
    const QStringList announced{"joinDelay", "encoding", "channels", "transfers", "currentIdentity", "nextIdentity",
                                "nickname",  "attributes", "server", "status",   "index",          "listing", "expanded"};
    // The walk goes over the keys the connection itself declares, so a key that is missing from
    // the list above must answer false.
    for (const QString &key : connection.keys())
        EXPECT_EQ(connection.announcesKey(key), announced.contains(key)) << key.toStdString();

    const struct
    {
        // Keys that hold objects cross under another name, as dictionaries. The last three hold
        // plain values and keep their own key.
        const char *key;
        const char *wire;
    } wire[] = {{"server", "serverDictionary"},
                {"currentIdentity", "currentIdentityDictionary"},
                {"nextIdentity", "nextIdentityDictionary"},
                {"channels", "channelDictionaries"},
                {"transfers", "transferDictionaries"},
                {"advancedSettings", "advancedSettingsDictionary"},
                {"proxy", "proxyDictionary"},
                {"status", "status"},
                {"nickname", "nickname"},
                {"attributes", "attributes"}};
    for (const auto &row : wire) {
        EXPECT_EQ(connection.replacementKeyForWiring(QLatin1String(row.key)), QLatin1String(row.wire)) << row.key;
        // Every wire key is a key the twin can read and set.
        EXPECT_TRUE(connection.hasKey(QLatin1String(row.wire))) << row.wire;
    }
    EXPECT_FALSE(connection.shouldPropagateValueChangesForKey(QStringLiteral("representation")));

    // The wire forms read the objects' dictionaries.
    auto *settings = new ZVAbstractAdvancedSettings();
    // The settings are handed over but the local pointer is still used below, to compare the wire
    // form with the object's own dictionary.
    connection.setAdvancedSettings(settings);
    EXPECT_EQ(connection.valueForKey(QStringLiteral("advancedSettingsDictionary")).toMap(), settings->dictionary());
    connection.addChannels({chat(QStringLiteral("#a")), chat(QStringLiteral("#b"))});
    const QVariantList wired = connection.valueForKey(QStringLiteral("channelDictionaries")).toList();
    ASSERT_EQ(wired.size(), 2);
    // The dictionaries follow the order of the chats, so the second one describes the chat at
    // index 1.
    EXPECT_EQ(wired.at(1).toMap().value(QStringLiteral("description")), connection.channels().at(1)->description());
    // Asking by index gives just the dictionaries at those places, still wrapped in a list, and
    // they equal the matching parts of the full one.
    EXPECT_EQ(connection.channelDictionariesAtIndexes(RBIndexSet{1}), QVariantList{wired.at(1)});
}

TEST_F(ConnectionModel, ChatsThatLeaveTheListAreInvalidated)
{
    ZVAbstractConnection connection;
    QPointer<ZVAbstractChannel> a = chat(QStringLiteral("#a")), b = chat(QStringLiteral("#b")),
                                c = chat(QStringLiteral("#c")), d = chat(QStringLiteral("#d"));
    // The descriptions are taken while the chats live, since registered is asked about them after
    // the chats have left.
    const QString aId = a->description(), bId = b->description(), cId = c->description(), dId = d->description();
    // One signal is expected per change of the list and not per chat: adding three gives 1, and
    // removing one makes it 2.
    QSignalSpy changes(&connection, &RBObservable::valuesChangedAtIndexes);
    connection.addChannels({a, b, c});
    EXPECT_EQ(changes.count(), 1); // one announced insertion
    // Adding a chat makes the connection its parent, and with that the owner in the Qt sense.
    EXPECT_EQ(a->parent(), &connection);

    connection.removeChannel(b);
    EXPECT_FALSE(registered(bId));
    EXPECT_TRUE(registered(aId) && registered(cId));
    EXPECT_EQ(changes.count(), 2);
    EXPECT_EQ(changes.last().at(1).value<RBChange>().kind, int(RBChangeRemoval));

    // A new list that still holds a chat keeps it; the others leave.
    connection.setChannels({c, d});
    // The list was [a c] and becomes [c d]. Chat a leaves, c is in both and must not be
    // invalidated on the way, and d is new.
    EXPECT_FALSE(registered(aId));
    EXPECT_TRUE(registered(cId) && registered(dId));

    // A replacement that keeps the chat invalidates nothing; one that does not
    // invalidates the replaced chat.
    connection.replaceChannelsAtIndexes(RBIndexSet{0, 1}, {QVariant::fromValue<QObject *>(d.data()), QVariant::fromValue<QObject *>(c.data())});
    // The replacement turned [c d] into [d c]. Each place got another chat, yet none left the
    // list, so both must stay registered. Deciding place by place would invalidate them.
    EXPECT_TRUE(registered(cId) && registered(dId));
    EXPECT_EQ(names(connection.channels()), (QStringList{"#d", "#c"}));
    QPointer<ZVAbstractChannel> e = chat(QStringLiteral("#e"));
    // Here #e takes index 1, where #c stood, and #c is nowhere else in the list. It is the one
    // that leaves.
    connection.replaceChannelsAtIndexes(RBIndexSet{1}, {QVariant::fromValue<QObject *>(e.data())});
    EXPECT_FALSE(registered(cId));

    // Departed chats go away on the next pass of the event loop; kept ones stay.
    settle();
    EXPECT_TRUE(a.isNull() && b.isNull() && c.isNull());
    EXPECT_FALSE(d.isNull() || e.isNull());

    // An insertion that does not fit changes nothing.
    connection.insertChannels({chat(QStringLiteral("#x"))}, RBIndexSet{5});
    // The list has two chats, so index 5 lies past its end. The insertion is refused as a whole
    // and not moved to the nearest place.
    EXPECT_EQ(connection.channels().size(), 2);

    // Invalidating the connection does not by itself invalidate its chats.
    connection.invalidate();
    EXPECT_FALSE(registered(connection.description()));
    // The chats keep their own registration until they leave the list, whatever happens to the
    // connection's.
    EXPECT_TRUE(registered(dId) && registered(e->description()));
}

TEST_F(ConnectionModel, AChatMovedToAnotherConnectionSurvives)
{
    ZVAbstractConnection from, to;
    QPointer<ZVAbstractChannel> moved = chat(QStringLiteral("#moved"));
    from.addChannel(moved);
    // Removing the chat marks it for deletion on the next pass of the event loop. Adding it to the
    // other connection before settle runs is what keeps it alive, so the order of these three
    // steps is the point of the test.
    from.removeChannel(moved);
    to.addChannel(moved);
    settle();
    ASSERT_FALSE(moved.isNull());
    // The new connection has become the parent, so the chat now lives and dies with that one.
    EXPECT_EQ(moved->parent(), &to);
}

TEST_F(ConnectionModel, ChannelAndQueryLookups)
{
    ZVAbstractConnection connection;
    // The two names differ only in letter case, so the look-up can be seen to prefer the one
    // listed first.
    ZVAbstractChannel *upper = chat(QStringLiteral("#Zerovan"));
    ZVAbstractChannel *lower = chat(QStringLiteral("#zerovan"));
    ZVAbstractChannel *query = chat(QStringLiteral("Alice"), true);
    // Despite a name that looks like a nickname, this chat is not a query, so the search among
    // queries must pass it by.
    ZVAbstractChannel *nickChannel = chat(QStringLiteral("bob"));
    connection.addChannels({upper, lower, query, nickChannel});
    // The console is set on its own and is not part of the list of chats, which is why the search
    // by name does not find it.
    connection.setConsole(chat(QStringLiteral("console")));

    EXPECT_EQ(connection.channelWithName(QStringLiteral("#ZEROVAN")), upper); // the earlier wins
    EXPECT_EQ(connection.channelWithName(QStringLiteral("alice")), query);    // queries are chats too
    EXPECT_EQ(connection.channelWithName(QStringLiteral("console")), nullptr);
    // The whole name must match; the beginning of one is not enough.
    EXPECT_EQ(connection.channelWithName(QStringLiteral("#zero")), nullptr);
    EXPECT_EQ(connection.queryWithName(QStringLiteral("ALICE")), query);
    EXPECT_EQ(connection.queryWithName(QStringLiteral("bob")), nullptr);
    EXPECT_EQ(connection.queryWithName(QStringLiteral("#zerovan")), nullptr);
}

TEST_F(ConnectionModel, TransfersAndWireLists)
{
    ZVAbstractConnection connection, other;
    QPointer<ZVAbstractTransfer> mine = new ZVAbstractTransfer(), theirs = new ZVAbstractTransfer();
    // Each connection gets its own transfer, so the removal below can be tried with one that
    // belongs to the other.
    connection.addTransfer(mine);
    other.addTransfer(theirs);
    connection.removeTransfer(theirs); // not ours: nothing
    EXPECT_EQ(connection.transfers(), QList<ZVAbstractTransfer *>{mine.data()});
    EXPECT_EQ(other.transfers(), QList<ZVAbstractTransfer *>{theirs.data()});
    // The wire list is made of the transfers' own dictionaries, in list order.
    EXPECT_EQ(connection.transferDictionaries(), QVariantList{mine->dictionary()});
    connection.removeTransfer(mine);
    EXPECT_TRUE(connection.transfers().isEmpty());

    // Without a resolver the base changes nothing; with one, dictionaries
    // become chats (consoles left out) at the wire indexes.
    ZVAbstractConnection base;
    base.addChannel(chat(QStringLiteral("#kept")));
    base.setChannelDictionaries({QVariantMap{{QStringLiteral("name"), QStringLiteral("#new")}}});
    // The new dictionaries are ignored and the chat already there stays; the list is not emptied
    // for want of a resolver.
    EXPECT_EQ(names(base.channels()), QStringList{"#kept"});

    ResolvingConnection resolving;
    // The value goes in by its wire key, the way a change from the twin would. Three dictionaries
    // come in, the console is dropped, and two chats remain.
    resolving.setValueForKey(QStringLiteral("channelDictionaries"),
                             QVariantList{QVariantMap{{QStringLiteral("name"), QStringLiteral("#one")}},
                                          QVariantMap{{QStringLiteral("name"), QStringLiteral("(console)")},
                                                      {QStringLiteral("isConsole"), true}},
                                          QVariantMap{{QStringLiteral("name"), QStringLiteral("#three")}}});
    EXPECT_EQ(names(resolving.channels()), (QStringList{"#one", "#three"}));
    // An insertion at one index goes through the resolver as well: index 1 puts #two between #one
    // and #three.
    EXPECT_TRUE(resolving.insertValues(QStringLiteral("channelDictionaries"),
                                       {QVariantMap{{QStringLiteral("name"), QStringLiteral("#two")}}}, RBIndexSet{1}));
    EXPECT_EQ(names(resolving.channels()), (QStringList{"#one", "#two", "#three"}));
    // The description is copied before the removal, as the chat should not be asked afterwards.
    const QString removedId = resolving.channels().at(0)->description();
    EXPECT_TRUE(resolving.removeValues(QStringLiteral("channelDictionaries"), RBIndexSet{0}));
    EXPECT_EQ(names(resolving.channels()), (QStringList{"#two", "#three"}));
    // Leaving through the wire key has the same effect as leaving through removeChannel: the chat
    // is no longer registered.
    EXPECT_FALSE(registered(removedId));
}

TEST_F(ConnectionModel, DictionarySettersLeftToSubclassesLog)
{
    ZVAbstractConnection connection;
    // The capture starts before the first setter, so each of the four messages can be counted
    // exactly once.
    LogCapture log;
    connection.setValueForKey(QStringLiteral("proxyDictionary"), QVariantMap{{QStringLiteral("type"), 3}});
    connection.setValueForKey(QStringLiteral("advancedSettingsDictionary"), QVariantMap{});
    connection.setCurrentIdentityDictionary({});
    connection.setNextIdentityDictionary({});
    connection.setServerDictionary({{QStringLiteral("address"), QStringLiteral("irc.example.org")}});
    for (const char *selector : {"setProxyDictionary:", "setAdvancedSettingsDictionary:",
                                 "setCurrentIdentityDictionary:", "setNextIdentityDictionary:"})
        EXPECT_EQ(log.count(QStringLiteral("Abstract method: %1").arg(QLatin1String(selector))), 1) << selector;
    // The server setter is the exception among the five: it leaves no message, although it sets no
    // server either.
    EXPECT_EQ(log.count(QStringLiteral("setServerDictionary")), 0);
    EXPECT_EQ(connection.proxy(), nullptr);
    EXPECT_EQ(connection.server(), nullptr);
    EXPECT_EQ(connection.advancedSettings(), nullptr);
}

// --- the connection list ------------------------------------------------------------------

TEST_F(ConnectionModel, ConnectionListOrderAndSearch)
{
    ZVAbstractConnectionController list;
    EXPECT_EQ(list.description(), QStringLiteral("ConnectionController"));
    auto *a = new ZVAbstractConnection();
    auto *b = new ZVAbstractConnection();
    // Each connection gets a chat of its own and one whose name the other shares but for a capital
    // letter, so both order and matching can be read from the result.
    a->addChannels({chat(QStringLiteral("#a1")), chat(QStringLiteral("#Shared"))});
    a->setConsole(chat(QStringLiteral("a-console")));
    b->addChannels({chat(QStringLiteral("#b1")), chat(QStringLiteral("#shared"))});
    b->setConsole(chat(QStringLiteral("b-console")));
    list.addConnection(a);
    list.addConnection(b);

    // The chats of all connections come first, connection by connection, and the consoles follow
    // at the very end and not after their own connection's chats.
    EXPECT_EQ(names(list.allChannels()), (QStringList{"#a1", "#Shared", "#b1", "#shared", "a-console", "b-console"}));
    // The search covers both connections, ignores letter case and gives one match from each, in
    // the order of the connections. A name nobody has gives an empty list.
    EXPECT_EQ(names(list.allChannelsForName(QStringLiteral("#SHARED"))), (QStringList{"#Shared", "#shared"}));
    EXPECT_TRUE(list.allChannelsForName(QStringLiteral("#none")).isEmpty());

    // Only the list itself crosses, as dictionaries.
    for (const QString &key : {QStringLiteral("representation"), QStringLiteral("description"), QStringLiteral("status")})
        EXPECT_FALSE(list.shouldPropagateValueChangesForKey(key)) << key.toStdString();
    EXPECT_TRUE(list.shouldPropagateValueChangesForKey(QStringLiteral("connections")));
    EXPECT_EQ(list.replacementKeyForWiring(QStringLiteral("connections")), QStringLiteral("connectionDictionaries"));
    EXPECT_TRUE(list.acceptsIncomingKey(QStringLiteral("connectionDictionaries")));
    // The wire form is one dictionary per connection, in list order.
    EXPECT_EQ(list.valueForKey(QStringLiteral("connectionDictionaries")).toList(),
              (QVariantList{a->dictionary(), b->dictionary()}));
}

TEST_F(ConnectionModel, ConnectionsThatLeaveTheListAreInvalidated)
{
    ZVAbstractConnectionController list;
    // These pointers turn null on deletion, so the end of the test can tell a deleted connection
    // from one that is merely unregistered.
    QPointer<ZVAbstractConnection> a = new ZVAbstractConnection(), b = new ZVAbstractConnection(),
                                   c = new ZVAbstractConnection();
    const QString aId = a->description(), bId = b->description(), cId = c->description();
    list.addConnection(a);
    list.addConnection(b);
    list.removeConnection(a);
    EXPECT_FALSE(registered(aId));
    EXPECT_TRUE(registered(bId));

    // The list held b alone and now holds b and c. Since b is in both, it must not be invalidated
    // by the change.
    list.setConnections({b, c});
    EXPECT_TRUE(registered(bId) && registered(cId));
    // Puts b in its own place. A replacement by the same object is not a departure, so it stays
    // registered.
    list.replaceConnectionsAtIndexes(RBIndexSet{0}, {QVariant::fromValue<QObject *>(b.data())});
    EXPECT_TRUE(registered(bId));
    // Both leave in one call and lose their registration at once; the deletion itself follows when
    // settle runs.
    list.removeConnections({b, c});
    EXPECT_FALSE(registered(bId) || registered(cId));
    EXPECT_TRUE(list.connections().isEmpty());
    settle();
    EXPECT_TRUE(a.isNull() && b.isNull() && c.isNull());

    // Without a resolver the base takes no dictionaries.
    list.setConnectionDictionaries({QVariantMap{{QStringLiteral("description"), QStringLiteral("x")}}});
    // The list was already empty, so this shows that no connection was made from the dictionary.
    EXPECT_TRUE(list.connections().isEmpty());
}

} // namespace connection_model_test
