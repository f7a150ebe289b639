// ctest-labels: network
// The selection hub, the source-list walks, deletion and the window-icon
// badge, with a FakeAgent that records the syncs the front end sends.

#include "FakeAgent.h"

#include "support/ScriptedAlertPresenter.h"

#include "core/interface/drawing/RBBadge.h"
#include "core/interface/drawing/RBKitImages.h"
#include "core/interface/lists/RBSourceListView.h"
#include "core/utilities/observing/SDKVO.h"
#include "core/utilities/session/ZVCoreLibrary.h"
#include "core/utilities/storage/RBUserDefaults.h"
#include "gui/core/base/ZVUIGlobals.h"
#include "gui/core/controllers/ZCChannelController.h"
#include "gui/core/controllers/ZCConnectionController.h"
#include "gui/core/controllers/ZCController.h"
#include "gui/core/counterparts/ZVChannelUI.h"
#include "gui/core/counterparts/ZVConnectionUI.h"
#include "gui/core/link/ZVClientController.h"

#include <QTest>
#include <gtest/gtest.h>

namespace selection_hub_test {

namespace {

// Builds one chat as the agent's snapshot carries it. A chat is either a channel or a query, never
// both, so the one flag sets isChannel and isQuery to opposite values. Status 2 is the joined
// status, which the tests below count on as the starting point.
QVariantMap chatDictionary(const QString &id, const QString &name, int index, bool query = false)
{
    QVariantMap chat{{QStringLiteral("description"), id},
                     {QStringLiteral("name"), name},
                     {QStringLiteral("isChannel"), !query},
                     {QStringLiteral("isQuery"), query},
                     {QStringLiteral("status"), 2},
                     {QStringLiteral("importance"), query ? 2 : 1},
                     {QStringLiteral("index"), index},
                     {QStringLiteral("linesDictionary"),
                      QVariantMap{{QStringLiteral("content"), QVariantList{}},
                                  {QStringLiteral("pastcontent"), QVariantList{}}}}};
    // Only a query carries settings of its own here. Their identifier is built from the chat's,
    // for example "query-bob-settings", so the two never share one.
    if (query)
        chat.insert(QStringLiteral("advancedSettings"),
                    QVariantMap{{QStringLiteral("description"), id + QStringLiteral("-settings")},
                                {QStringLiteral("showCounts"), true}});
    return chat;
}

// The front end linked to a FakeAgent whose one connection holds #a, #b, #c
// and a query with bob.
class SelectionHub : public ::testing::Test
{
protected:
    // Runs once for the whole suite: the tests share one agent, one link and one set of
    // counterparts. A test that changes a status, a count or a setting therefore has to put it
    // back for the next one.
    static void SetUpTestSuite()
    {
        ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
        ZCController::shared();
        agent = new FakeAgent;
        // The snapshot is nested QVariant values, so toList and toMap hand out copies. The changed
        // connection has to be written back into the list, and the list into the snapshot, or the
        // agent would still serve the old one.
        QVariantList connections = agent->snapshot.value(QStringLiteral("connections")).toList();
        QVariantMap connection = connections.first().toMap();
        connection.insert(QStringLiteral("expanded"), true);
        // The index values 0 to 3 give the order of the rows under the connection. The walks count
        // on bob being last, and the rearrange test expects exactly these numbers.
        connection.insert(QStringLiteral("channelDictionaries"),
                          QVariantList{chatDictionary(QStringLiteral("chat-a"), QStringLiteral("#a"), 0),
                                       chatDictionary(QStringLiteral("chat-b"), QStringLiteral("#b"), 1),
                                       chatDictionary(QStringLiteral("chat-c"), QStringLiteral("#c"), 2),
                                       chatDictionary(QStringLiteral("query-bob"), QStringLiteral("bob"), 3, true)});
        connections[0] = connection;
        agent->snapshot.insert(QStringLiteral("connections"), connections);
        // The snapshot is complete before the agent listens, so the first handshake already
        // carries the four chats. The port is read only after this call has succeeded.
        ASSERT_TRUE(agent->listen());
        client = new ZVClientController;
        client->setAgentPort(agent->port());
        // This launcher starts nothing and reports false, which leaves the client only the
        // FakeAgent already listening on the given port.
        client->setLauncher([](const QString &) { return false; });
        client->start();
        // Two conditions in turn: the agent has received the front end's call, then the hub has
        // restored the snapshot. Both ends run in this process, so the waits must keep the event
        // loop turning.
        ASSERT_TRUE(agent->waitForCall("setCanDetach:"));
        ASSERT_TRUE(QTest::qWaitFor([] { return ZCController::shared()->hasRestored(); }, 20000));
    }
    static void TearDownTestSuite()
    {
        // The client goes first, while the agent at the other end of its link still exists.
        delete client;
        delete agent;
    }

    void SetUp() override
    {
        // Since the link is shared, a test that drops it must wait until it is back. Otherwise the
        // next test stops here.
        ASSERT_TRUE(agent->isLinked());
        // On an empty list value(0) gives a null pointer and the cast passes it on, so a missing
        // connection shows up as a failed assertion and not as a crash.
        connection = qobject_cast<ZVConnectionUI *>(ZVUIGlobals::connectionController()->connections().value(0));
        ASSERT_TRUE(connection);
        console = qobject_cast<ZVChannelUI *>(connection->console());
        // Chats are looked up by name from here on. Two chats with the same name would fall into
        // one entry, which the check for 4 would notice.
        for (ZVAbstractChannel *chat : connection->channels())
            chats.insert(chat->name(), qobject_cast<ZVChannelUI *>(chat));
        ASSERT_EQ(chats.size(), 4);
        ASSERT_TRUE(console);
        // Each test starts with nothing displayed, whatever the one before it left, and hence with
        // nothing selected.
        hub()->setDisplayedChannels({});
    }

    static ZCController *hub() { return ZCController::shared(); }
    static ZCChannelController *list() { return ZCChannelController::shared(); }
    // An unknown name gives null, not an assertion, so the names passed in must match those in
    // SetUpTestSuite, including the "#".
    ZVChannelUI *chat(const char *name) const { return chats.value(QString::fromLatin1(name)); }

    // The last value of a sync the agent received ("-" for none).
    static QString lastSelectedSync()
    {
        // The "-" keeps "no sync has arrived" apart from a sync with an empty identifier, which is
        // what a cleared selection sends.
        const auto call = agent->last("syncSelectedChannel:");
        return call ? call->arguments.value(0).toString() : QStringLiteral("-");
    }
    static QStringList lastDisplayedSync()
    {
        // As above: a list holding "-" means no sync yet, while an empty list is a real value,
        // sent when nothing is displayed any more.
        const auto call = agent->last("syncDisplayedChannels:");
        return call ? call->arguments.value(0).toStringList() : QStringList{QStringLiteral("-")};
    }

    static inline FakeAgent *agent = nullptr;
    static inline ZVClientController *client = nullptr;
    ZVConnectionUI *connection = nullptr;
    ZVChannelUI *console = nullptr;
    QHash<QString, ZVChannelUI *> chats;
};

TEST_F(SelectionHub, DisplayedChatsDecideTheSelectionAndBothReachTheAgent)
{
    // Declared before the observation, because the callback writes into this list by reference and
    // locals are destroyed in reverse order.
    QList<QPair<ZVChannelUI *, ZVChannelUI *>> heard;
    auto observation = SDKVO::observe(hub(), QStringLiteral("selectedChannel"), SDKVO::Old | SDKVO::New,
                                      [&heard](RBObservable *, const RBChange &change) {
                                          // A change from or to no selection has no chat in that
                                          // place; value then gives null, which the pairs at the
                                          // end compare with.
                                          heard.append(qMakePair(change.oldValue.value<ZVChannelUI *>(),
                                                                 change.newValue.value<ZVChannelUI *>()));
                                      });
    // One action on the hub, with the selection and the displayed chats it must lead to.
    struct Step
    {
        const char *what;
        std::function<void()> act;
        ZVChannelUI *selected;
        QList<ZVChannelUI *> displayed;
    };
    ZVChannelUI *a = chat("#a"), *b = chat("#b"), *c = chat("#c");
    // The steps build on each other, so their order matters. With #b and #c displayed and #b
    // selected, focusDown goes to #c, again to #b by wrapping, and focusUp from #b wraps back to
    // #c. Passing the connection itself displays its console.
    const Step steps[] = {
        {"adding one chat selects it", [&] { hub()->setDisplayedChannels({a}); }, a, {a}},
        {"adding two keeps the selection", [&] { hub()->setDisplayedChannels({a, b, c}); }, a, {a, b, c}},
        {"removing the selected one selects the first left", [&] { hub()->setDisplayedChannels({b, c}); }, b, {b, c}},
        {"focusDown moves on", [&] { hub()->focusDown(); }, c, {b, c}},
        {"focusDown wraps", [&] { hub()->focusDown(); }, b, {b, c}},
        {"focusUp wraps", [&] { hub()->focusUp(); }, c, {b, c}},
        {"a connection gives its console", [&] { hub()->setDisplayedChannels({connection}); }, console, {console}},
        {"removing all clears the selection", [&] { hub()->setDisplayedChannels({}); }, nullptr, {}},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        // The hub's own state is checked at once, without turning the event loop; only the agent's
        // view of it needs waiting for.
        EXPECT_EQ(hub()->selectedChannel(), step.selected);
        EXPECT_EQ(hub()->displayedChannels(), step.displayed);
        // The sync names chats by identifier in the displayed order, for example "chat-b" then
        // "chat-c".
        QStringList ids;
        for (ZVChannelUI *shown : step.displayed)
            ids.append(shown->description());
        // No selection is expected as an empty identifier, not as a missing sync.
        const QString selectedID = step.selected ? step.selected->description() : QString();
        // Both syncs are tested in one condition because nothing here fixes which arrives first.
        // Comparing the latest values also copes with a step that leaves one of them unchanged,
        // such as the second, where #a stays selected.
        EXPECT_TRUE(QTest::qWaitFor([&] { return lastSelectedSync() == selectedID && lastDisplayedSync() == ids; },
                                    10000))
            << lastSelectedSync().toStdString() << " / " << lastDisplayedSync().join(',').toStdString();
        // The source list shows what is displayed.
        QList<QObject *> rows;
        // The console has no row of its own; the row that stands for it holds the connection.
        for (ZVChannelUI *shown : step.displayed)
            rows.append(shown == console ? static_cast<QObject *>(connection) : shown);
        EXPECT_EQ(list()->selectedObjects(), rows);
    }
    // Observers heard every change with its old and new value.
    ASSERT_GE(heard.size(), 2);
    // Only the two ends of the record are fixed: from nothing to #a, and from the console to
    // nothing.
    EXPECT_EQ(heard.first(), (QPair<ZVChannelUI *, ZVChannelUI *>(nullptr, a)));
    EXPECT_EQ(heard.last(), (QPair<ZVChannelUI *, ZVChannelUI *>(console, nullptr)));
    // Clearing the selection still leaves the chat that was selected last as the previous one, so
    // there is something to go back to.
    EXPECT_EQ(hub()->previousChannel(), console);
}

// The opposite direction to the test above: rows are selected in the list and the hub has to
// follow. The objects are passed with #b first, yet the console comes out first because the
// connection's row is above #b's.
TEST_F(SelectionHub, TheSourceListSelectionBecomesTheDisplayedChats)
{
    // Rows in the list's order; a console's row is its connection's.
    list()->makeTableViewSelectObjects({chat("#b"), console});
    EXPECT_EQ(hub()->displayedChannels(), (QList<ZVChannelUI *>{console, chat("#b")}));
    EXPECT_EQ(hub()->selectedChannel(), console);
    // Selecting a single row replaces the two selected before, which makes the console the
    // previous chat.
    list()->makeTableViewSelectObject(chat("#c"));
    EXPECT_EQ(hub()->previousChannel(), console);
    // Goes back to the previous chat. It is displayed alone, and the list again marks the
    // connection's row for it.
    hub()->lastViewed();
    EXPECT_EQ(hub()->displayedChannels(), QList<ZVChannelUI *>{console});
    EXPECT_EQ(list()->selectedObjects(), QList<QObject *>{connection});
}

// Moves up, down and to the next active chat from every awkward starting point. A walk must come
// to an end even when no row qualifies, instead of circling for ever.
TEST_F(SelectionHub, WalksEndInEveryCase)
{
    RBSourceListView *outline = list()->outlineView();
    // The cases keep using this plain index, so none of them may add, remove or move rows in the
    // model, or it would go stale.
    const QModelIndex connectionRow = outline->model()->index(0, 0);
    outline->expand(connectionRow);
    ASSERT_EQ(outline->numberOfRows(), 5); // the connection, #a, #b, #c, bob
    // The whole set of defaults is loaded each time with just this one key changed. The map is
    // shared by the calls, so the last value stays until the next call.
    QVariantMap preferences = hub()->defaults();
    const auto skipConnections = [&](bool skip) {
        preferences.insert(QStringLiteral("skipConnections"), skip);
        hub()->loadPreferences(preferences);
    };
    // Each case starts from the selection and settings the previous one left, and an empty arrange
    // relies on that.
    struct Case
    {
        const char *what;
        std::function<void()> arrange;
        std::function<void()> walk;
        QList<QObject *> selected;
    };
    ZVChannelUI *c = chat("#c");
    // With five rows, going down from bob in the last row wraps to the connection, which is
    // skipped, so #a is next. Collapsed, the connection is the only row and is itself to be
    // skipped, so both walks end where they began. The setting stays on for that case and is
    // switched off in the next.
    const Case cases[] = {
        {"up with nothing selected does nothing", [] {}, [] { hub()->goUp(); }, {}},
        {"down with nothing selected takes the first row", [] {}, [] { hub()->goDown(); }, {connection}},
        {"down skips connections when asked", [&] { skipConnections(true); list()->makeTableViewSelectObject(chat("bob")); },
         [] { hub()->goDown(); }, {chat("#a")}},
        {"only connection rows left with skipConnections",
         [&] { outline->collapse(connectionRow); list()->makeTableViewSelectObject(connection); },
         [] { hub()->goDown(); hub()->goUp(); }, {connection}},
        {"nothing unread", [&] { skipConnections(false); outline->expand(connectionRow); },
         [] { hub()->nextActive(); hub()->previousActive(); }, {connection}},
        {"unread highlights are activity",
         [&] {
             // The selection is still on the connection here, so reaching #c shows that the walk
             // goes by the unread highlight, passing #a and #b.
             c->setUnreadHighlights(1);
             c->updateRepresentation();
         },
         [] { hub()->nextActive(); }, {c}},
        {"up from the first row wraps to the last", [&] { list()->makeTableViewSelectObject(connection); },
         [] { hub()->goUp(); }, {chat("bob")}},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.what);
        test.arrange();
        test.walk();
        EXPECT_EQ(list()->selectedObjects(), test.selected);
    }
    // The chat is shared with the other tests, the badge test among them, so its count goes back
    // to 0.
    c->setUnreadHighlights(0);
    c->updateRepresentation();
}

TEST_F(SelectionHub, DeletionAsksWithCountsAndKeepsTheBoxEvenOnCancel)
{
    // A kind with a count of 0 is left out of the sentence, and a count of 1 takes the singular:
    // 0, 1, 0 reads "1 channel" and nothing else.
    const struct
    {
        qsizetype connections, channels, queries;
        const char *text;
    } texts[] = {
        {1, 4, 1, "You are about to remove 1 connection, 4 channels, 1 query from Zerovan."},
        {0, 1, 0, "You are about to remove 1 channel from Zerovan."},
        {2, 0, 3, "You are about to remove 2 connections, 3 queries from Zerovan."},
    };
    for (const auto &row : texts)
        EXPECT_EQ(ZCChannelController::deletionText(row.connections, row.channels, row.queries), QLatin1String(row.text));

    RBUserDefaults *defaults = RBUserDefaults::standardUserDefaults();
    // The question is asked only while this is false, and the defaults outlive the test, so it is
    // set here and again at the end.
    defaults->setValue(QStringLiteral("DismissDeleteWarning"), false);
    ScriptedAlertPresenter presenter;
    // Answer 1 is the second of the two buttons checked below, Cancel. The box is ticked while the
    // alert is up, so the refusal and the tick arrive together.
    presenter.answers = {1};
    presenter.onPresent = [](const RBAlert &alert) { alert.suppressionChecked = true; };
    // The console stands for its connection; its channel is not counted twice.
    EXPECT_FALSE(list()->deleteChannels({console, chat("#a")}));
    ASSERT_EQ(presenter.alerts.size(), 1);
    EXPECT_EQ(presenter.alerts.first().messageText, QStringLiteral("Do you want to delete the selection?"));
    // The connection brings its whole content: #a, #b and #c are 3 channels and bob is 1 query. #a
    // was also passed by itself but stays within those 3.
    EXPECT_EQ(presenter.alerts.first().informativeText,
              QStringLiteral("You are about to remove 1 connection, 3 channels, 1 query from Zerovan."));
    EXPECT_EQ(presenter.alerts.first().buttons, (QStringList{QStringLiteral("OK"), QStringLiteral("Cancel")}));
    // The tick is stored although the deletion was cancelled; the next two checks show that
    // nothing was removed here or asked of the agent.
    EXPECT_TRUE(defaults->boolValue(QStringLiteral("DismissDeleteWarning")));
    EXPECT_EQ(connection->channels().size(), 4);
    EXPECT_EQ(agent->count("removeConnection:"), 0);
    defaults->setValue(QStringLiteral("DismissDeleteWarning"), false);
}

TEST_F(SelectionHub, BadgesKeepTheirPlacesAndAreDrawnOnThePlainIcon)
{
    ZCConnectionController *connections = ZVUIGlobals::connectionController();
    // One flat colour, so any other colour at a point means that something was drawn there. The
    // side of 128 is also the base of the positions computed in badgedAt.
    QImage plain(128, 128, QImage::Format_ARGB32_Premultiplied);
    plain.fill(QColor(0, 0, 255));
    RBKitImages::setApplicationIcon(plain);
    QList<QImage> icons;
    // The sink holds a reference to a local list while the controller lives on, so it must be
    // taken out again before this test returns.
    connections->setIconSink([&icons](const QImage &icon) { icons.append(icon); });
    ZVChannelUI *query = chat("bob");
    ZVChannelUI *a = chat("#a");
    // A badge's middle at that inset from the right holds no plain blue.
    const auto badgedAt = [](const QImage &icon, qreal inset) {
        // The middle is found from the right edge. For a badge 30 wide at inset 36 the probe is at
        // x = 128 - 36 - 15 = 77.
        const QSize size = RBBadge(0).badgeForValue(3).size();
        const QColor pixel = icon.pixelColor(int(128 - inset - size.width() / 2.0), size.height() / 2);
        return pixel != QColor(0, 0, 255);
    };
    // The unread counts to set and the insets expected for the private (p) and highlight (h)
    // badges. An inset of 0 means no such badge.
    struct Step
    {
        const char *what;
        quint64 privateLines, channelLines, highlights;
        qreal p, h;
    };
    // The badge that appears first takes the place at the right edge, 0.01, and the second goes to
    // 36. They keep these places until both counts are 0, so after the third step the highlight
    // can be first and the private badge moves to 36.
    const Step steps[] = {
        {"private first", 3, 0, 0, 0.01, 0},
        {"then a highlight", 3, 0, 1, 0.01, 36},
        {"channel lines never count as private", 0, 5, 0, 0, 0},
        {"highlight first", 0, 0, 2, 0, 0.01},
        {"then private", 4, 0, 2, 36, 0.01},
        {"both back to 0", 0, 0, 0, 0, 0},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        const qsizetype before = icons.size();
        query->setUnreadLines(step.privateLines);
        a->setUnreadLines(step.channelLines);
        a->setUnreadHighlights(step.highlights);
        // Redraws at once, unlike badgeDockIcon further down, so the icon can be counted without
        // waiting.
        connections->doBadgeDockIcon();
        EXPECT_EQ(connections->privateInset(), step.p);
        EXPECT_EQ(connections->highlightInset(), step.h);
        if (step.p == 0 && step.h == 0) {
            // The plain icon, set once at the first redraw with nothing unread.
            ASSERT_EQ(icons.size(), before + 1);
            EXPECT_EQ(icons.last(), plain);
            // A second redraw with still nothing unread must not set the plain icon again.
            connections->doBadgeDockIcon();
            EXPECT_EQ(icons.size(), before + 1);
            continue;
        }
        ASSERT_EQ(icons.size(), before + 1);
        for (qreal inset : {step.p, step.h})
            if (inset > 0) {
                EXPECT_TRUE(badgedAt(icons.last(), inset)) << inset;
            }
        // A third place would be at 72, one more step of 36. There are two kinds of badge, so this
        // point has to stay plain.
        EXPECT_FALSE(badgedAt(icons.last(), 72));
    }
    // Requests within 0.1 s make one redraw.
    query->setUnreadLines(1);
    const qsizetype before = icons.size();
    for (int i = 0; i < 3; ++i)
        connections->badgeDockIcon();
    ASSERT_TRUE(QTest::qWaitFor([&] { return icons.size() == before + 1; }, 10000));
    // Waits well past the 0.1 s window, so that a second redraw from the other two requests would
    // have arrived by the time of the check.
    QTest::qWait(300);
    EXPECT_EQ(icons.size(), before + 1);
    query->setUnreadLines(0);
    connections->doBadgeDockIcon();
    // Taken out last, after the redraw for the cleared count has still used it, and before the
    // list it refers to goes away.
    connections->setIconSink({});
}

TEST_F(SelectionHub, HoverAndExpansionReachTheConnection)
{
    RBSourceListView *outline = list()->outlineView();
    ZCConnectionController *connections = ZVUIGlobals::connectionController();
    // Row numbers depend on expansion: open, row 2 is #b, below the connection and #a.
    outline->expand(outline->model()->index(0, 0));
    EXPECT_TRUE(connection->expanded());
    // A chat's row stands for its connection; no row for none.
    outline->setHoveredRow(2);
    EXPECT_EQ(connections->hoveredConnection(), connection);
    EXPECT_TRUE(connection->hovered());
    outline->setHoveredRow(-1);
    EXPECT_EQ(connections->hoveredConnection(), nullptr);
    EXPECT_FALSE(connection->hovered());
    outline->collapse(outline->model()->index(0, 0));
    EXPECT_FALSE(connection->expanded());
    // Leaves the connection open, as the snapshot had it.
    outline->expand(outline->model()->index(0, 0));
}

TEST_F(SelectionHub, OppositeActionsFollowTheStatus)
{
    // A chat: joined parts, parted or joining joins; a connection: busy or
    // connected quits, disconnected connects; anything else does nothing.
    struct Case
    {
        const char *what;
        QObject *target;
        qint16 status;
        std::function<void()> act;
        QByteArray call;
    };
    ZVChannelUI *a = chat("#a");
    const auto chatAction = [] { list()->oppositeAction(); };
    const auto connectionAction = [] { ZVUIGlobals::connectionController()->oppositeAction(); };
    const Case cases[] = {
        {"joined chat", a, 2, chatAction, "toAgent_ZVChannelUI_chat-a_part"},
        {"parted chat", a, 0, chatAction, "toAgent_ZVChannelUI_chat-a_join"},
        {"joining chat", a, 1, chatAction, "toAgent_ZVChannelUI_chat-a_join"},
        {"connecting connection", connection, 4, connectionAction, "toAgent_ZVConnectionUI_conn-1_quit"},
        {"connected connection", connection, 5, connectionAction, "toAgent_ZVConnectionUI_conn-1_quit"},
        {"disconnected connection", connection, 3, connectionAction, "toAgent_ZVConnectionUI_conn-1_connect"},
    };
    // With #a selected, the list's action goes to #a and the connection controller's to #a's
    // connection.
    hub()->setDisplayedChannels({a});
    for (const Case &test : cases) {
        SCOPED_TRACE(test.what);
        // Set by property name, so that one loop serves chats and connections, which are held here
        // only as QObject.
        test.target->setProperty("status", QVariant::fromValue<qint16>(test.status));
        // The same call is expected from two cases, join and quit each twice, so only a count
        // above the earlier one proves that this case sent it.
        const int before = agent->count(test.call);
        test.act();
        EXPECT_TRUE(agent->waitForCall(test.call, before + 1, 10000));
    }
    // Back to connected and joined, since the counterparts are shared by the suite.
    connection->setStatus(5);
    a->setStatus(2);
}

TEST_F(SelectionHub, RearrangeRenumbersChatsByNameOnlyWhereTheyDiffer)
{
    ZVChannelUI *a = chat("#a"), *b = chat("#b"), *c = chat("#c"), *bob = chat("bob");
    // Already in name order (channels before queries): nothing changes.
    hub()->rearrange();
    EXPECT_EQ((QList<quint64>{a->index(), b->index(), c->index(), bob->index()}), (QList<quint64>{0, 1, 2, 3}));
    // Shuffled here: the order by name comes back, and the source list follows.
    c->setIndex(0);
    a->setIndex(2);
    // The list follows a changed index only after the event loop has run. Its first child row has
    // to read "#c" first, or the final check would pass without rearrange doing anything.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const QAbstractItemModel *model = list()->outlineView()->model();
        return model->index(0, 0, model->index(0, 0)).data().toString() == QLatin1String("#c");
    }, 5000));
    hub()->rearrange();
    EXPECT_EQ((QList<quint64>{a->index(), b->index(), c->index(), bob->index()}), (QList<quint64>{0, 1, 2, 3}));
    const QAbstractItemModel *model = list()->outlineView()->model();
    EXPECT_EQ(model->index(0, 0, model->index(0, 0)).data().toString(), QStringLiteral("#a"));
}

TEST_F(SelectionHub, ANewHandshakeSendsBothSyncsAgain)
{
    // #b is selected although #a is displayed first, so the selection sent again cannot be
    // mistaken for a default to the first chat.
    hub()->setDisplayedChannels({chat("#a"), chat("#b")});
    hub()->setSelectedChannel(chat("#b"));
    // Counted before the link is dropped, so that the waits below ask for one sync of each kind
    // more than before.
    const int displayed = agent->count("syncDisplayedChannels:");
    const int selected = agent->count("syncSelectedChannel:");
    const int handshakes = int(agent->handshakeAnswers.size());
    // Nothing below asks the client to connect again; the new handshake has to come from the
    // client itself.
    agent->dropLink();
    ASSERT_TRUE(agent->waitForHandshake(handshakes + 1, 30000));
    ASSERT_TRUE(agent->waitForCall("syncDisplayedChannels:", displayed + 1));
    ASSERT_TRUE(agent->waitForCall("syncSelectedChannel:", selected + 1));
    EXPECT_EQ(lastDisplayedSync(), (QStringList{QStringLiteral("chat-a"), QStringLiteral("chat-b")}));
    EXPECT_EQ(lastSelectedSync(), QStringLiteral("chat-b"));
}

} // namespace

} // namespace selection_hub_test
