// ctest-labels: network
// The counterparts over the real link, played by a FakeAgent: a stored
// snapshot of two connections builds exactly its tree, a second link with
// the same snapshot creates nothing new and one lacking a chat and a
// connection ends both; reorders send only the indexes that changed; nick
// commands wait as long as they should.

#include "FakeAgent.h"

#include "core/model/chats/ZVAbstractAdvancedSettings.h"
#include "core/model/chats/ZVAbstractBan.h"
#include "core/model/chats/ZVAbstractTransfer.h"
#include "core/model/directory/ZVAbstractIdentity.h"
#include "core/model/directory/ZVAbstractNetwork.h"
#include "core/model/directory/ZVAbstractProxy.h"
#include "core/model/directory/ZVAbstractSelfIdentity.h"
#include "core/model/directory/ZVAbstractServer.h"
#include "core/model/mirroring/ZVDirectory.h"
#include "core/utilities/session/ZVCoreLibrary.h"
#include "core/utilities/storage/RBPlist.h"
#include "core/utilities/text/ZVStringTables.h"
#include "gui/core/base/ZVDelayScheduler.h"
#include "gui/core/base/ZVUIGlobals.h"
#include "gui/core/controllers/ZCConnectionController.h"
#include "gui/core/controllers/ZCController.h"
#include "gui/core/counterparts/ZVChannelUI.h"
#include "gui/core/counterparts/ZVConnectionUI.h"
#include "gui/core/counterparts/ZVConsoleUI.h"
#include "gui/core/counterparts/ZVQueryUI.h"
#include "gui/core/link/ZVClientController.h"
#include "gui/core/people/ZVIdentityUI.h"
#include "gui/core/people/ZVPersonUI.h"
#include "support/TestPaths.h"

#include <QFile>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

namespace counterpart_link_test {

namespace {

// Reads the plist fixture from the source tree. A file that cannot be opened gives an empty map,
// which SetUp turns into a failed assertion.
QVariantMap storedSnapshot()
{
    QFile file(zvSourceDir() + QStringLiteral("/tests/fixtures/counterparts/two_connections.plist"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QVariantMap snapshot = RBPlist::read(file.readAll()).toMap();
    // The version comes from the client under test rather than from the fixture, so the stored
    // file need not be edited whenever the client's version changes.
    snapshot.insert(QStringLiteral("version"), ZVClientController::version());
    return snapshot;
}

// Looks an object up by its ID in the shared directory. The result is null both when the ID is
// unknown and when the object is of another class than T, so a test for null also checks the type.
template<class T>
T *object(const QString &identifier)
{
    return qobject_cast<T *>(ZVDirectory::sharedInstance()->objectWithID(identifier));
}

// Joins people as ID=nickname in the order given, for example "p-bob=bob,p-carol=carol". No
// sorting is done, so the order of a user list is part of what the tests compare.
QString names(const QList<ZVAbstractPerson *> &people)
{
    QStringList out;
    for (ZVAbstractPerson *person : people)
        out.append(person->description() + QLatin1Char('=') + person->nickname());
    return out.join(QLatin1Char(','));
}

// Renders one chat as a single indented line. The class name comes from the meta object, so a
// query built as a plain channel would show up as a difference in the text.
QString describeChat(ZVAbstractChannel *chat)
{
    auto *ui = qobject_cast<ZVChannelUI *>(chat);
    QStringList bans;
    for (ZVAbstractBan *ban : chat->banlist())
        bans.append(ban->mask());
    // Chained arg() calls fill the lowest numbered places still open, so the order of the calls
    // has to follow the numbering: three strings, then index, status, five strings, line count and
    // settings. The settings text brings its own leading space, so a chat without settings ends
    // right after its line count.
    return QStringLiteral("  %1 %2 %3 #%4 status %5 modes '%6' key '%7' topic '%8' users [%9] bans [%10] lines %11%12")
        .arg(QLatin1String(chat->metaObject()->className()), chat->description(), chat->name())
        .arg(chat->index())
        .arg(chat->status())
        .arg(ui ? ui->modes() : QString(), ui ? ui->key() : QString(), ui ? ui->topic() : QString(),
             names(chat->users().toList()), bans.join(QLatin1Char(',')))
        .arg(chat->content().size())
        .arg(chat->advancedSettings() ? QStringLiteral(" settings ") + chat->advancedSettings()->description()
                                      : QString());
}

// The whole tree under the connection list, one line per object.
QStringList tree()
{
    // Each connection gives one line for itself, one for its console and one for each chat, in the
    // order the model lists them. The stored snapshot therefore gives 5 lines for conn-a with
    // three chats and 3 for conn-b with one, 8 in all.
    QStringList lines;
    for (ZVAbstractConnection *connection : ZVUIGlobals::connectionController()->connections()) {
        auto *ui = qobject_cast<ZVConnectionUI *>(connection);
        QStringList transfers;
        for (ZVAbstractTransfer *transfer : connection->transfers())
            transfers.append(transfer->description());
        // Missing parts such as a proxy or settings become empty strings instead of being left
        // out, which is why the expected line of conn-b has two spaces in a row after "proxy" and
        // "settings".
        lines.append(QStringLiteral("%1 %2 #%3 status %4 modes '%5' server %6 network %7 identity %8 proxy %9 "
                                    "settings %10 transfers [%11] offline %12")
                         .arg(connection->description(), connection->nickname())
                         .arg(connection->index())
                         .arg(connection->status())
                         .arg(connection->modes(), connection->server() ? connection->server()->address() : QString(),
                              ui ? ui->mainName() : QString(),
                              connection->currentIdentity() ? connection->currentIdentity()->description() : QString(),
                              connection->proxy() ? connection->proxy()->description() : QString(),
                              connection->advancedSettings() ? connection->advancedSettings()->description() : QString(),
                              transfers.join(QLatin1Char(',')))
                         .arg(ui && !ui->offlineImage().isNull() ? 1 : 0));
        lines.append(describeChat(connection->console()));
        for (ZVAbstractChannel *chat : connection->channels())
            lines.append(describeChat(chat));
    }
    return lines;
}

// Each test gets its own agent and client, but the directory and the controllers are shared by the
// whole process. Objects are looked up there by ID, so the tests reuse the same IDs one after the
// other.
class CounterpartLink : public ::testing::Test
{
protected:
    // Runs once before the first test of the suite: the process takes the front end role first,
    // and only then is the shared controller asked for.
    static void SetUpTestSuite()
    {
        ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
        ZCController::shared();
    }

    void SetUp() override
    {
        agent.snapshot = storedSnapshot();
        // A fatal failure in SetUp keeps the test body from running, so no test goes on with an
        // empty snapshot or an agent that is not listening.
        ASSERT_FALSE(agent.snapshot.isEmpty()) << "the stored snapshot is missing";
        ASSERT_TRUE(agent.listen());
        client = std::make_unique<ZVClientController>();
        // The agent has to be listening by now, because the port handed to the client is the one
        // it listens on.
        client->setAgentPort(agent.port());
        // The launcher starts no process and just reports success, since the agent's part is
        // played inside this very process. The program path is the running test binary, a file
        // that is sure to exist.
        client->setLauncher([](const QString &) { return true; });
        client->setAgentProgram(QCoreApplication::applicationFilePath());
    }

    void TearDown() override
    {
        // The client goes before the agent, which lives on until the fixture itself is destroyed.
        // The short wait then runs the event loop, so that events and deferred deletions left by
        // the closed link are handled before the next test begins.
        client.reset();
        QTest::qWait(50);
    }

    // Brings the link up and returns once the agent has seen the client finish its setup. Rounds
    // count from 1 within a test: the first starts the client, while a later one drops the link
    // and relies on the client to connect again by itself. It returns void because the ASSERT
    // macros require that.
    void link(int round = 1)
    {
        if (round == 1)
            client->start();
        else
            agent.dropLink();
        // Handshakes are counted over the whole test, so link(3) waits for the third one and is
        // not satisfied by those of earlier rounds.
        ASSERT_TRUE(agent.waitForHandshake(round));
        ASSERT_EQ(agent.handshakeAnswers.last(), 1);
        // The tests read the tree right after link() returns, so this call serves as the sign that
        // the snapshot has been taken in. It too is awaited once per round.
        ASSERT_TRUE(agent.waitForCall("setCanDetach:", round));
    }

    // Index changes the agent received, by object, after everything sent so
    // far arrived.
    QMap<QString, qint64> indexPushes()
    {
        // A harmless line is sent as a marker behind everything else. Calls arrive in the order
        // they were sent, so once the marker is there, any index change sent before it is there
        // too. This proves that nothing was sent without waiting for a fixed time. The connection
        // conn-a must exist.
        ZVConnectionUI *marker = ZVConnectionUI::proxyWithConnectionID(QStringLiteral("conn-a"));
        const QByteArray routed = "toAgent_ZVConnectionUI_conn-a_processOutgoingLine:";
        // Counting first lets the wait ask for one more than are already there, so an earlier line
        // to the same connection is not taken for the marker.
        const int before = agent.count(routed);
        marker->processOutgoingLine(QStringLiteral("RAW PING marker"));
        EXPECT_TRUE(agent.waitForCall(routed, before + 1));
        QMap<QString, qint64> pushes;
        // The arguments used are the new value at 1, the key at 2 and the object's ID at 3.
        // Changes to other keys are skipped, and if an object's index was sent twice, the later
        // value stays in the map.
        for (const FakeAgent::Call &call : agent.calls)
            if (call.selector == "client:didChangeValue:forKey:objectID:"
                && call.arguments.value(2).toString() == QLatin1String("index"))
                pushes.insert(call.arguments.value(3).toString(), call.arguments.value(1).toLongLong());
        // Clearing the record makes each result cover only what was sent since the previous one,
        // which the loop over the reorder cases depends on.
        agent.calls.clear();
        return pushes;
    }

    // Members are destroyed in reverse order of declaration, so the client, declared second, would
    // also go before the agent without the reset in TearDown.
    FakeAgent agent;
    std::unique_ptr<ZVClientController> client;
};

TEST_F(CounterpartLink, StoredSnapshotBuildsItsTreeOnceAndALaterOneEndsWhatItLacks)
{
    link();
    // Indexes start again under each connection: chan-three is #0 of conn-b just as chan-one is #0
    // of conn-a. Consoles carry #0 too, without taking a place among the chats.
    const QStringList expected = {
        "conn-a alice #0 status 5 modes '+iw' server irc.alpha.test network Alpha identity self-1 proxy proxy-a "
        "settings adv-conn-a transfers [tr-1] offline 0",
        "  ZVConsoleUI console-a Console #0 status 2 modes '' key '' topic '' users [] bans [] lines 0 settings "
        "adv-console-a",
        "  ZVChannelUI chan-one #one #0 status 2 modes '+ntkl *** 25' key 'sekrit' topic 'Welcome' "
        "users [p-bob=bob,p-carol=carol] bans [*!*@spam.test] lines 3 settings adv-one",
        "  ZVChannelUI chan-two #two #1 status 0 modes '' key '' topic '' users [] bans [] lines 0",
        "  ZVQueryUI query-bob bob #2 status 2 modes '' key '' topic '' users [p-bob=bob] bans [] lines 0",
        "conn-b bert #1 status 3 modes '' server irc.beta.test network Beta identity self-1 proxy  settings  "
        "transfers [] offline 1",
        "  ZVConsoleUI console-b Console #0 status 2 modes '' key '' topic '' users [] bans [] lines 0 settings "
        "adv-console-b",
        "  ZVChannelUI chan-three #three #0 status 0 modes '' key '' topic '' users [] bans [] lines 0",
    };
    EXPECT_EQ(tree(), expected);
    // The same person appears in the user list of chan-one and as the party of query-bob. Both
    // must lead to one object that belongs to conn-a, not to one copy per chat.
    auto *bob = object<ZVPersonUI>(QStringLiteral("p-bob"));
    ASSERT_TRUE(bob);
    EXPECT_EQ(bob->connection(), object<ZVConnectionUI>(QStringLiteral("conn-a")));
    EXPECT_EQ(object<ZVQueryUI>(QStringLiteral("query-bob"))->party(), bob);

    // The same snapshot again: the same objects, nothing made.
    QList<QPointer<QObject>> before;
    // A QPointer turns null when its object is deleted. An object that was destroyed and built
    // anew under the same ID therefore fails the comparison below, even if the new one landed at
    // the old address.
    for (const char *id : {"conn-a", "conn-b", "console-a", "chan-one", "chan-two", "query-bob", "chan-three",
                           "p-bob", "p-carol", "ban-1", "proxy-a", "tr-1", "adv-one"})
        before.append(ZVDirectory::sharedInstance()->objectWithID(QLatin1String(id)));
    // The ID list covers only chosen objects. The total count also catches extra ones registered
    // under other IDs.
    const qsizetype count = ZVDirectory::sharedInstance()->count();
    link(2);
    EXPECT_EQ(tree(), expected);
    EXPECT_EQ(ZVDirectory::sharedInstance()->count(), count);
    int index = 0;
    // The list repeats the IDs above in the same order, because index++ pairs each one with its
    // saved pointer by position.
    for (const char *id : {"conn-a", "conn-b", "console-a", "chan-one", "chan-two", "query-bob", "chan-three",
                           "p-bob", "p-carol", "ban-1", "proxy-a", "tr-1", "adv-one"})
        EXPECT_EQ(ZVDirectory::sharedInstance()->objectWithID(QLatin1String(id)), before.at(index++).data()) << id;

    // A snapshot without #two and without the second connection.
    QVariantList connections = agent.snapshot.value(QStringLiteral("connections")).toList();
    // Variant maps and lists are taken out as copies, so each changed level has to be put back
    // into the one above before the agent's snapshot is really different.
    QVariantMap first = connections.first().toMap();
    QVariantList chats = first.value(QStringLiteral("channelDictionaries")).toList();
    chats.removeAt(1);
    first.insert(QStringLiteral("channelDictionaries"), chats);
    agent.snapshot.insert(QStringLiteral("connections"), QVariantList{first});
    // Both pointers are fetched before the new link, while the IDs can still be found. Afterwards
    // the directory no longer knows them.
    QPointer<ZVChannelUI> two = object<ZVChannelUI>(QStringLiteral("chan-two"));
    QPointer<ZVConnectionUI> second = object<ZVConnectionUI>(QStringLiteral("conn-b"));
    link(3);
    // Ending conn-b has to take its console and its chat along, although the new snapshot says
    // nothing of them one by one.
    for (const char *id : {"chan-two", "conn-b", "console-b", "chan-three"})
        EXPECT_EQ(ZVDirectory::sharedInstance()->objectWithID(QLatin1String(id)), nullptr) << id;
    EXPECT_EQ(ZVConnectionUI::proxyWithConnectionID(QStringLiteral("conn-b")), nullptr);
    // Either outcome counts as ended: the object is already gone and the pointer is null, or it is
    // still in memory but marked as deleted.
    EXPECT_TRUE(!two || two->isDeleted());
    EXPECT_TRUE(!second || second->isDeleted());
    // The four lines left are conn-a, its console, chan-one and query-bob.
    ASSERT_EQ(tree().size(), 4);
    // Position 3 in the saved list is chan-one. The chats that stay must still be the original
    // objects after their neighbour was removed.
    EXPECT_EQ(object<ZVChannelUI>(QStringLiteral("chan-one")), before.at(3).data());
    EXPECT_EQ(object<ZVPersonUI>(QStringLiteral("p-bob")), bob);
}

TEST_F(CounterpartLink, ReordersSendOnlyTheIndexesThatChanged)
{
    // Five chats numbered 0 to 4 on the first connection.
    QVariantList connections = agent.snapshot.value(QStringLiteral("connections")).toList();
    QVariantMap first = connections.first().toMap();
    QVariantList chats = first.value(QStringLiteral("channelDictionaries")).toList();
    // The fixture has three chats, so copies of the second fill up places 3 and 4. Each copy needs
    // its own description, since that is the ID it is found by.
    for (int i = 3; i < 5; ++i) {
        QVariantMap extra = chats.at(1).toMap();
        extra.insert(QStringLiteral("description"), QStringLiteral("chan-%1").arg(i));
        extra.insert(QStringLiteral("name"), QStringLiteral("#c%1").arg(i));
        extra.insert(QStringLiteral("index"), i);
        chats.append(extra);
    }
    first.insert(QStringLiteral("channelDictionaries"), chats);
    connections[0] = first;
    // The third connection is a copy of the second with its own ID, index and console and with no
    // chats. Left as copied, the console and chat would share their IDs with those of conn-b.
    QVariantMap third = connections.at(1).toMap();
    third.insert(QStringLiteral("description"), QStringLiteral("conn-c"));
    third.insert(QStringLiteral("index"), 2);
    third.insert(QStringLiteral("consoleDictionary"), QVariantMap{{QStringLiteral("description"), QStringLiteral("console-c")},
                                                                   {QStringLiteral("isConsole"), true}});
    third.insert(QStringLiteral("channelDictionaries"), QVariantList{});
    connections.append(third);
    agent.snapshot.insert(QStringLiteral("connections"), connections);
    link();
    ZVConnectionUI *connection = ZVConnectionUI::proxyWithConnectionID(QStringLiteral("conn-a"));
    ASSERT_TRUE(connection);
    // The list is kept as it was before any move, so byIndex.at(i) stays the chat that began at
    // index i, however the connection orders its chats later.
    const QList<ZVAbstractChannel *> byIndex = connection->channels(); // indexes 0..4 in list order
    ASSERT_EQ(byIndex.size(), 5);
    // Building the tree from a snapshot must not send the indexes back to the agent. The call also
    // clears the record for the first case.
    EXPECT_TRUE(indexPushes().isEmpty());

    struct Case
    {
        QList<int> moved;
        // The target is a gap in the old order, counted before the moved chats are taken out.
        // Moving chat 1 to 4 puts it in front of old chat 4, giving 0 2 3 1 4, and target 5 means
        // the end of the five.
        qint64 target;
        QList<int> order; // old indexes in their new order
    };
    const Case cases[] = {
        {{1}, 4, {0, 2, 3, 1, 4}},
        {{3}, 1, {0, 3, 1, 2, 4}},
        {{0, 2}, 4, {1, 3, 0, 2, 4}},
        {{4}, 5, {0, 1, 2, 3, 4}}, // already last
        {{2}, 2, {0, 1, 2, 3, 4}}, // onto itself
    };
    for (const Case &c : cases) {
        // Each case starts again from 0 to 4, so the orders in the table do not build on one
        // another.
        for (int i = 0; i < 5; ++i)
            byIndex.at(i)->setIndex(quint64(i)); // local only: nothing directs
        QStringList ids;
        for (int i : c.moved)
            ids.append(byIndex.at(i)->description());
        connection->moveObjectsWithIDs(ids, c.target);
        QMap<QString, qint64> expected;
        // Only chats whose position differs from their old index are expected at the agent. For
        // the order 0 2 3 1 4 these are old 2 at 1, old 3 at 2 and old 1 at 3, while 0 and 4 stay
        // silent. The last two cases expect no push at all.
        for (int position = 0; position < 5; ++position) {
            ZVAbstractChannel *chat = byIndex.at(c.order.at(position));
            EXPECT_EQ(chat->index(), quint64(position)) << chat->name().toStdString();
            EXPECT_EQ(qobject_cast<ZVChannelUI *>(chat)->nextIndex(), 0u);
            if (c.order.at(position) != position)
                expected.insert(chat->description(), position);
        }
        EXPECT_EQ(indexPushes(), expected) << "moving " << ids.join(QLatin1Char(' ')).toStdString();
    }

    // Connection 0 of three to index 3: all three move along.
    ZCConnectionController *controller = ZVUIGlobals::connectionController();
    // Taking conn-a from the front to the end leaves the order conn-b, conn-c, conn-a, which gives
    // the indexes 0, 1 and 2 expected below.
    controller->moveObjectsWithIDs({QStringLiteral("conn-a")}, 3);
    const QMap<QString, qint64> moved = {{"conn-a", 2}, {"conn-b", 0}, {"conn-c", 1}};
    EXPECT_EQ(indexPushes(), moved);
}

TEST_F(CounterpartLink, NickCommandsGoOutAfterTheirDelaysAndOnlyForOneWord)
{
    link();
    ZVConnectionUI *connection = ZVConnectionUI::proxyWithConnectionID(QStringLiteral("conn-a"));
    ASSERT_TRUE(connection);
    // From here on delayed commands wait until the test moves the time on, so the delays are
    // checked without real waiting. It is created after link(), which needs the real event loop to
    // complete.
    ZVManualScheduler scheduler;
    const QByteArray routed = "toAgent_ZVConnectionUI_conn-a_processOutgoingLine:";
    // The lines are gathered afresh from the agent's record at each call, so clearing the record
    // between cases also empties this result.
    const auto sentLines = [&] {
        QStringList lines;
        for (const FakeAgent::Call &call : agent.calls)
            if (call.selector == routed)
                lines.append(call.arguments.value(0).toString());
        return lines;
    };
    struct Case
    {
        std::function<void()> command;
        QString label;
        double delay;
        QString line;
    };
    // Commands given on a person must leave through the person's connection: all six cases are
    // awaited under the same selector of conn-a.
    const Case cases[] = {
        {[&] { connection->queryNick(QStringLiteral("bob")); }, QStringLiteral("QUERY"), 0.1, QStringLiteral("QUERY bob")},
        {[&] { connection->whoisNick(QStringLiteral("carol")); }, QStringLiteral("WHOIS"), 0, QStringLiteral("WHOIS carol")},
        {[&] { connection->kickNick(QStringLiteral("bob")); }, QStringLiteral("KICK"), 0, QStringLiteral("KICK bob")},
        {[&] { connection->killNick(QStringLiteral("bob")); }, QStringLiteral("KILL"), 0, QStringLiteral("KILL bob")},
        {[&] { object<ZVPersonUI>(QStringLiteral("p-carol"))->query(); }, QStringLiteral("QUERY"), 0.1,
         QStringLiteral("QUERY carol")},
        {[&] { object<ZVPersonUI>(QStringLiteral("p-carol"))->kick(); }, QStringLiteral("KICK"), 0,
         QStringLiteral("KICK carol")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        agent.calls.clear();
        // Running whatever is still pending makes sure that the label looked for next was put
        // there by this case's command.
        scheduler.runAll();
        c.command();
        // Commands with a delay of 0 also pass through the scheduler, so they too are pending
        // right after the call and leave only when time is advanced, even by 0.
        ASSERT_TRUE(scheduler.pendingLabels().contains(c.label));
        if (c.delay > 0) {
            // For QUERY with its 0.1 this stops at 0.05, where the command must still be waiting.
            // The full delay added afterwards brings the time to 0.15, past the point where it is
            // due.
            scheduler.advance(c.delay / 2);
            EXPECT_TRUE(scheduler.pendingLabels().contains(c.label)) << "too early";
        }
        scheduler.advance(c.delay);
        EXPECT_FALSE(scheduler.pendingLabels().contains(c.label));
        ASSERT_TRUE(agent.waitForCall(routed));
        // Comparing the whole list also shows that the command went out exactly once.
        EXPECT_EQ(sentLines(), QStringList{c.line});
    }
    // A nickname that is not one word never waits, let alone goes out.
    for (const QString &bad : {QStringLiteral("bob\r\nQUIT :x"), QStringLiteral("a b"), QString()})
        connection->queryNick(bad);
    EXPECT_FALSE(scheduler.pendingLabels().contains(QStringLiteral("QUERY")));
    // User modes go at once with the connection's nickname.
    agent.calls.clear();
    connection->setHasW(false);
    connection->setHasX(true);
    // Two calls are awaited because each setter sends a line of its own.
    ASSERT_TRUE(agent.waitForCall(routed, 2));
    EXPECT_EQ(sentLines(), (QStringList{"RAW MODE alice -w", "RAW MODE alice +x"}));
    // The setters only send the request and leave the local modes alone. The snapshot's '+iw'
    // still stands, so hasW() is true even after setHasW(false).
    EXPECT_TRUE(connection->hasI() && connection->hasW() && !connection->hasS());
}

// Selectors are made up of the class, the object's ID and the method's name, so each case checks
// both which object was addressed and which action reached it.
TEST_F(CounterpartLink, ActionsReachTheAgentTwinsUnderTheirOwnNames)
{
    link();
    auto *one = object<ZVChannelUI>(QStringLiteral("chan-one"));
    auto *query = object<ZVQueryUI>(QStringLiteral("query-bob"));
    auto *bob = object<ZVPersonUI>(QStringLiteral("p-bob"));
    ZVConnectionUI *connection = ZVConnectionUI::proxyWithConnectionID(QStringLiteral("conn-a"));
    // The cases below use these pointers without further checks, so all four are verified first.
    ASSERT_TRUE(one && query && bob && connection);
    struct Case
    {
        std::function<void()> act;
        QByteArray routed;
        QVariantList arguments;
    };
    // The filter action is chosen by its localized label, so the test takes the labels from the
    // string tables instead of writing them out in one language.
    const QString ignore = ZVStringTables::localizable(QStringLiteral("IGNORE"));
    const QString unignore = ZVStringTables::localizable(QStringLiteral("UNIGNORE"));
    const Case cases[] = {
        {[&] { one->join(); }, "toAgent_ZVChannelUI_chan-one_join", {}},
        {[&] { one->part(); }, "toAgent_ZVChannelUI_chan-one_part", {}},
        {[&] { one->cycle(); }, "toAgent_ZVChannelUI_chan-one_cycle", {}},
        {[&] { one->echo(QStringLiteral("hi")); }, "toAgent_ZVChannelUI_chan-one_echo:", {QStringLiteral("hi")}},
        {[&] { one->askBans(); }, "toAgent_ZVChannelUI_chan-one_askBans", {}},
        {[&] { query->toggleDCCChat(); }, "toAgent_ZVQueryUI_query-bob_startDCCChat", {}},
        {[&] { bob->filterAction(ignore); }, "toAgent_ZVPersonUI_p-bob_addToFilters", {}},
        {[&] { bob->filterAction(unignore); }, "toAgent_ZVPersonUI_p-bob_removeFromFilters", {}},
        {[&] { bob->friendAction(QStringLiteral("Add to Buddies")); }, "toAgent_ZVPersonUI_p-bob_addToFriends", {}},
        {[&] { bob->friendAction(QStringLiteral("Remove from Buddies")); }, "toAgent_ZVPersonUI_p-bob_removeFromFriends", {}},
        {[&] { bob->resetWhois(); }, "toAgent_ZVPersonUI_p-bob_resetWhois", {}},
        {[&] { connection->switchToAway(); }, "toAgent_ZVConnectionUI_conn-a_switchToAway", {}},
        {[&] { connection->disconnectWithReason(8); }, "toAgent_ZVConnectionUI_conn-a_disconnectWithReason:", {8}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.routed.toStdString());
        // Starting from an empty record, the wait below can only be met by the action of this
        // case.
        agent.calls.clear();
        c.act();
        ASSERT_TRUE(agent.waitForCall(c.routed));
        EXPECT_EQ(agent.last(c.routed)->arguments, c.arguments);
    }
    // If the two labels were the same, the add and remove cases could not be told apart by
    // filterAction.
    EXPECT_FALSE(ignore.isEmpty());
    EXPECT_NE(ignore, unignore);
    // A direct chat is ended by the same toggle.
    query->setIsDirect(true);
    // Cleared after the flag is set, so only what the toggle itself sends is on record.
    agent.calls.clear();
    query->toggleDCCChat();
    EXPECT_TRUE(agent.waitForCall("toAgent_ZVQueryUI_query-bob_endDCCChat"));
}

// A member's identity hears nothing of its own changes while the agent
// directs (a large chat makes many thousands); once the front end takes the
// direction, its changes reach the agent. (A twin made here: no list or
// panel observes it, which would hook its signals anyway.)
TEST_F(CounterpartLink, AMembersIdentitySendsItsChangesOnceTheFrontEndDirects)
{
    link();
    ZVIdentityUI *identity = ZVIdentityUI::createCounterpartFromDictionary(
        {{QStringLiteral("description"), QStringLiteral("id-p-dave")}, {QStringLiteral("nickname"), QStringLiteral("dave")}});
    ASSERT_TRUE(identity);
    const QByteArray changed = "client:didChangeValue:forKey:objectID:";
    agent.calls.clear();
    identity->setRealname(QStringLiteral("kept here"));
    identity->startDirectingKVOCommunication();
    identity->setRealname(QStringLiteral("sent"));
    // Had the first change been sent, it would have arrived ahead of this one. Waiting for a
    // single call is therefore enough for the count below to reveal it.
    ASSERT_TRUE(agent.waitForCall(changed));
    // The call is copied, so the checks do not depend on an entry inside the agent's record, which
    // can still grow.
    const FakeAgent::Call call = *agent.last(changed);
    EXPECT_EQ(call.arguments.value(1).toString(), QStringLiteral("sent"));
    EXPECT_EQ(call.arguments.value(2).toString(), QStringLiteral("realname"));
    EXPECT_EQ(call.arguments.value(3).toString(), identity->description());
    EXPECT_EQ(agent.count(changed), 1) << "the change made while the agent directed stays here";
    // The twin was made by hand and belongs to no snapshot, so the test also ends it, giving the
    // direction back first.
    identity->stopDirectingKVOCommunication();
    identity->invalidate();
}

} // namespace

} // namespace counterpart_link_test
