// The source list's selection requests made before it has rows: retried
// every 0.1 s, landing when the rows come, dropped after 19 retries.

#include "core/interface/lists/RBSourceListView.h"
#include "core/utilities/session/ZVCoreLibrary.h"
#include "gui/core/base/ZVUIGlobals.h"
#include "gui/core/controllers/ZCChannelController.h"
#include "gui/core/controllers/ZCConnectionController.h"
#include "gui/core/controllers/ZCController.h"
#include "gui/core/counterparts/ZVChannelUI.h"
#include "gui/core/counterparts/ZVConnectionUI.h"

#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace chat_list_selection_test {

namespace {

// Builds a connection counterpart with a console and the channel #t straight from dictionaries.
// The descriptions of both chats derive from the id, so "conn-late" gives "conn-late-t" and
// "conn-late-console", and two connections made here never share one.
ZVConnectionUI *makeConnection(const QString &id)
{
    const QVariantMap chat{{QStringLiteral("description"), id + QStringLiteral("-t")},
                           {QStringLiteral("name"), QStringLiteral("#t")},
                           {QStringLiteral("isChannel"), true},
                           {QStringLiteral("importance"), 1}};
    const QVariantMap console{{QStringLiteral("description"), id + QStringLiteral("-console")},
                              {QStringLiteral("name"), QStringLiteral("Console")},
                              {QStringLiteral("isConsole"), true}};
    return ZVConnectionUI::createCounterpartFromDictionary({{QStringLiteral("description"), id},
                                                            {QStringLiteral("nickname"), QStringLiteral("alice")},
                                                            {QStringLiteral("status"), 5},
                                                            {QStringLiteral("expanded"), true},
                                                            {QStringLiteral("consoleDictionary"), console},
                                                            {QStringLiteral("channelDictionaries"), QVariantList{chat}}});
}

TEST(ChatListSelection, ARequestOnAnEmptyListLandsWhenRowsComeAndIsDroppedAfterNineteenRetries)
{
    ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
    ZCController::shared();
    ZCConnectionController *connections = ZVUIGlobals::connectionController();
    if (!connections) {
        // An earlier case in this process reset the globals.
        connections = new ZCConnectionController();
        ZVUIGlobals::setConnectionController(connections);
    }
    ZCChannelController *list = ZCChannelController::shared();
    // With rows already there the request below could land at once, and the retries would go
    // untested.
    ASSERT_EQ(list->outlineView()->model()->rowCount(), 0);

    // Rows half a second later: the request lands on the chat's row.
    ZVConnectionUI *first = makeConnection(QStringLiteral("conn-late"));
    ZVChannelUI *t = qobject_cast<ZVChannelUI *>(first->channels().value(0));
    ASSERT_TRUE(t);
    // The connection is not in the list yet, so this request finds no row to select.
    list->makeTableViewSelectObject(t);
    // 500 ms is about five retry periods of 0.1 s, well before the nineteenth. The timer fires
    // while the wait below runs the event loop.
    QTimer::singleShot(500, connections, [&] { connections->setConnections({first}); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->selectedObjects() == QList<QObject *>{t}; }, 10000));
    // A request that lands puts the counter back to zero.
    EXPECT_EQ(list->willSelectObjectsLater(), 0);
    // Selecting in the list moves the hub's selected channel too.
    EXPECT_EQ(ZCController::shared()->selectedChannel(), t);
    EXPECT_TRUE(list->outlineView()->isExpanded(list->outlineView()->model()->index(0, 0)));

    // No rows for longer than 19 retries: the request is dropped.
    connections->setConnections({});
    ASSERT_EQ(list->outlineView()->model()->rowCount(), 0);
    ZVConnectionUI *second = makeConnection(QStringLiteral("conn-never"));
    list->makeTableViewSelectObject(second->console());
    // 20 is the counter's value once the request is given up; nineteen retries at 0.1 s take about
    // two seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->willSelectObjectsLater() == 20; }, 20000));
    connections->setConnections({second});
    // Four retry periods pass with the rows present, so a retry still pending would select the
    // console here.
    QTest::qWait(400);
    EXPECT_TRUE(list->selectedObjects().isEmpty());
    // Dropping a request leaves the counter where it stopped; the arrival of rows does not reset
    // it.
    EXPECT_EQ(list->willSelectObjectsLater(), 20);
    // The controllers are shared across the process, so the list is left empty for whatever runs
    // next.
    connections->setConnections({});
}

} // namespace

} // namespace chat_list_selection_test
