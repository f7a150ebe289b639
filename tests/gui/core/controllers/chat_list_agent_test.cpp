// ctest-labels: network
// The source list against the real agent program and ngircd: its rows
// follow the agent's chats, and deleting the selected channel parts it on
// the server and selects the chat viewed before.

#include "gui/AgentInChannel.h"
#include "support/RawIrcClient.h"

#include "core/interface/lists/RBSourceListView.h"
#include "core/utilities/storage/RBUserDefaults.h"
#include "gui/core/controllers/ZCChannelController.h"
#include "gui/core/controllers/ZCConnectionController.h"
#include "gui/core/controllers/ZCController.h"

#include <gtest/gtest.h>

namespace chat_list_agent_test {

namespace {

QStringList rowTexts(QAbstractItemModel *model, const QModelIndex &parent = QModelIndex())
{
    QStringList texts;
    for (int row = 0; row < model->rowCount(parent); ++row)
        texts.append(model->index(row, 0, parent).data().toString());
    return texts;
}

TEST(ChatListWithTheAgent, RowsFollowTheChatsAndDeletingTheSelectedChannelPartsIt)
{
    AgentInChannel scene;
    const QString failure = scene.start();
    ASSERT_TRUE(failure.isEmpty()) << qPrintable(failure);
    ZVConnectionUI *connection = scene.connection;
    ZVChannelUI *t = scene.t;
    ZCChannelController *list = ZCChannelController::shared();
    ZCController *hub = ZCController::shared();
    QAbstractItemModel *model = list->outlineView()->model();

    RawIrcClient raw(QStringLiteral("rawpeer"));
    ASSERT_TRUE(raw.connectAndRegister(scene.server.port()));
    ASSERT_TRUE(raw.join(QStringLiteral("#t")));

    // The connection's row holds its channels, in the agent's order.
    connection->processOutgoingLine(QStringLiteral("JOIN #a"));
    connection->processOutgoingLine(QStringLiteral("JOIN #b"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->rowCount(model->index(0, 0)) == 3; }, 20000));
    EXPECT_EQ(model->rowCount(), 1);
    EXPECT_EQ(rowTexts(model, model->index(0, 0)),
              (QStringList{QStringLiteral("#t"), QStringLiteral("#a"), QStringLiteral("#b")}));

    // The console, then #t: deleting #t brings the console back.
    list->makeTableViewSelectObject(connection);
    list->makeTableViewSelectObject(t);
    ASSERT_EQ(hub->selectedChannel(), t);
    RBUserDefaults::standardUserDefaults()->setValue(QStringLiteral("DismissDeleteWarning"), true);
    raw.clearReceived();
    const QString me = connection->nickname();
    EXPECT_TRUE(list->deleteChannels({t}));
    const auto part = raw.waitForLine(
        [&](const RawIrcMessage &line) { return line.command == QLatin1String("PART") && line.nick() == me; }, 15000);
    ASSERT_TRUE(part) << qPrintable(raw.recentLines());
    EXPECT_EQ(part->param(0), QStringLiteral("#t"));
    EXPECT_EQ(hub->selectedChannel(), qobject_cast<ZVChannelUI *>(connection->console()));
    EXPECT_EQ(list->selectedObjects(), QList<QObject *>{connection});
    EXPECT_TRUE(QTest::qWaitFor([&] { return rowTexts(model, model->index(0, 0)).size() == 2; }, 10000));
    EXPECT_FALSE(rowTexts(model, model->index(0, 0)).contains(QStringLiteral("#t")));
    RBUserDefaults::standardUserDefaults()->setValue(QStringLiteral("DismissDeleteWarning"), false);
}

} // namespace

} // namespace chat_list_agent_test
