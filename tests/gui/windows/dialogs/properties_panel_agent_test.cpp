// ctest-labels: network
// The inspector with the real agent program on a test ngircd: the topic
// typed into the Topic pane becomes the channel's topic on the server, and
// another identity chosen for a disconnected connection becomes both its
// current and its next identity in the agent.

#include "gui/AgentInChannel.h"
#include "support/RawIrcClient.h"
#include "support/ScriptedAlertPresenter.h"
#include "support/TestPaths.h"

#include "core/interface/windows/RBPanelWithPanes.h"
#include "core/model/directory/ZVAbstractSelfIdentity.h"
#include "gui/core/controllers/ZCIdentityController.h"
#include "gui/windows/dialogs/ZVPropertiesPanel.h"
#include "gui/windows/dialogs/ZVPropertiesPanelForms.h"

#include <QAction>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace properties_panel_agent_test {

namespace {

QString identityOf(ZVAbstractSelfIdentity *identity) { return identity ? identity->description() : QString(); }

TEST(InspectorWithTheAgent, TheTopicPaneAndAnIdentitySwitchReachTheServerAndTheAgent)
{
    AgentInChannel scene;
    const QString failure = scene.start();
    ASSERT_TRUE(failure.isEmpty()) << qPrintable(failure);
    ZVInspectorController::install();
    ZVInspectorController *inspector = ZVInspectorController::sharedInstance();
    ASSERT_TRUE(inspector);
    RawIrcClient raw(QStringLiteral("rawpeer"));
    ASSERT_TRUE(raw.connectAndRegister(scene.server.port()));
    ASSERT_TRUE(raw.join(QStringLiteral("#t")));

    // The Topic pane of #t, typed into as the user does.
    ZCController::shared()->setSelectedChannel(scene.t);
    ASSERT_EQ(inspector->mode(), ZVInspectorController::ChannelSet);
    inspector->show();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            RBCollapsibleOutline *outline = inspector->inspector()->outlineView();
            return outline && outline->panes().size() == 6;
        },
        10000));
    QLineEdit *topic = inspector->panes()->topicField;
    ASSERT_TRUE(QTest::qWaitFor([&] { return topic->isVisible(); }, 10000));
    topic->setFocus();
    topic->selectAll();
    QTest::keyClicks(topic, QStringLiteral("inspected topic"));
    QTest::keyClick(topic, Qt::Key_Return);
    ASSERT_TRUE(raw.waitForLine(QRegularExpression(QStringLiteral(" TOPIC #t :inspected topic$")), 15000))
        << raw.recentLines().toStdString() << qPrintable(scene.agent.output());
    EXPECT_TRUE(QTest::qWaitFor([&] { return scene.t->topic() == QLatin1String("inspected topic"); }, 10000));
    EXPECT_EQ(topic->text(), QStringLiteral("inspected topic"));

    // A picture of the inspector on a channel, for review.
    QDir().mkpath(zvBinaryDir() + QStringLiteral("/screenshots"));
    EXPECT_TRUE(
        inspector->inspector()->mainWindow()->grab().save(zvBinaryDir() + QStringLiteral("/screenshots/inspector-channel.png")));
    inspector->inspector()->hide();

    // A second identity, and the connection down.
    ZCIdentityController *identities = ZVUIGlobals::identityController();
    const QString before = identityOf(scene.connection->currentIdentity());
    ASSERT_FALSE(before.isEmpty());
    ASSERT_TRUE(ZVUIGlobals::sendToAgent("newSelfIdentity"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return identities->identities().size() == 2; }, 15000));
    ZVAbstractSelfIdentity *other = nullptr;
    for (ZVAbstractSelfIdentity *identity : identities->identities())
        if (identity->description() != before)
            other = identity;
    ASSERT_TRUE(other);
    const QString otherID = other->description();
    scene.connection->quit();
    ASSERT_TRUE(QTest::qWaitFor([&] { return scene.connection->status() == ZVStatusDisconnected; }, 15000));

    // Chosen in the picker with the console selected: no notice.
    ScriptedAlertPresenter presenter;
    ZCController::shared()->setSelectedChannel(qobject_cast<ZVChannelUI *>(scene.connection->console()));
    ASSERT_EQ(inspector->mode(), ZVInspectorController::ConnectionSet);
    QMenu *picker = identities->identityPicker();
    emit picker->aboutToShow();
    QAction *item = nullptr;
    for (QAction *each : picker->actions())
        if (each->data().value<QObject *>() == other)
            item = each;
    ASSERT_TRUE(item);
    item->trigger();
    EXPECT_TRUE(presenter.alerts.isEmpty());
    EXPECT_EQ(identityOf(scene.connection->nextIdentity()), otherID);
    EXPECT_EQ(identityOf(scene.connection->currentIdentity()), otherID);

    // What the agent holds comes back with a new link's snapshot: put the
    // old identity back here only, link again, and the agent's values return.
    const QString connectionID = scene.connection->description();
    scene.connection->setCurrentIdentity(identities->identities().first()->description() == before
                                             ? identities->identities().first()
                                             : identities->identities().last());
    scene.connection->setNextIdentity(scene.connection->currentIdentity());
    ASSERT_EQ(identityOf(scene.connection->currentIdentity()), before);
    scene.client.stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !scene.client.isLinked(); }, 10000));
    scene.client.start();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            ZVConnectionUI *twin = ZVConnectionUI::proxyWithConnectionID(connectionID);
            return scene.client.isLinked() && twin && identityOf(twin->currentIdentity()) == otherID
                   && identityOf(twin->nextIdentity()) == otherID;
        },
        30000))
        << qPrintable(scene.agent.output());
}

} // namespace

} // namespace properties_panel_agent_test
