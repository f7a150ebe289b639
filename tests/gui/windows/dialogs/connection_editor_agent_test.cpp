// ctest-labels: network
// The new connection sheet with the real agent program linked to this front
// end, tried as a new user would with empty data folders: a new network is
// made, given ngircd's address, and connected; the agent stores it; a network
// in use cannot be deleted; a nameless one is refused.

#include "tests/gui/windows/StoredTexts.h"

#include "core/interface/lists/RBDeletableViews.h"
#include "core/link/SDLinkTrace.h"
#include "core/model/directory/ZVAbstractServer.h"
#include "core/model/mirroring/ZVIPCProxy.h"
#include "core/utilities/observing/RBNotificationCenter.h"
#include "core/utilities/session/ZVCoreLibrary.h"
#include "core/utilities/storage/ZVStyleExtensions.h"
#include "gui/AimClient.h"
#include "gui/core/base/ZVDelayScheduler.h"
#include "gui/core/base/ZVUIGlobals.h"
#include "gui/core/controllers/ZCConnectionController.h"
#include "gui/core/controllers/ZCController.h"
#include "gui/core/controllers/ZCNetworkDirectory.h"
#include "gui/core/counterparts/ZVConnectionUI.h"
#include "gui/core/counterparts/ZVNetworkUI.h"
#include "gui/core/link/ZVClientController.h"
#include "gui/windows/dialogs/ZVNetworkSetupModels.h"
#include "gui/windows/dialogs/ZVNewConnectionEditor.h"
#include "gui/windows/dialogs/ZVWindowServices.h"
#include "support/AgentProgram.h"
#include "support/NgircdFixture.h"
#include "support/RawIrcClient.h"
#include "support/ScriptedAlertPresenter.h"
#include "support/TestPaths.h"

#include <QDir>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

namespace connection_editor_agent_test {

namespace {

std::atomic<int> s_saves{0};

void countSaves(const char *stage, const char *detail, qint64)
{
    if (std::strcmp(stage, "encoded") == 0 && std::strcmp(detail, "saveNetworkData") == 0)
        ++s_saves;
}

// The front end linked to a freshly started agent whose data folder was empty.
struct LinkedAgent
{
    AgentProgram agent;
    ZVClientController client;

    QString start()
    {
        ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
        ZCController::shared();
        QDir(ZVStyleExtensions::dataFolder()).removeRecursively();
        if (!agent.start())
            return agent.output();
        aimClientAt(client, agent.port());
        client.start();
        if (!QTest::qWaitFor([&] { return client.isLinked() && ZCController::shared()->hasRestored(); }, 30000))
            return QStringLiteral("no link: ") + agent.output();
        // Calls made before the handshake is answered are dropped: the link is
        // ready once a call comes back (the front end may still hold an
        // earlier test's state).
        for (int attempt = 0; attempt < 30; ++attempt) {
            bool answered = false;
            ZVUIGlobals::sendToAgent("networkDictionaries", {}, [&answered](const QVariant &) { answered = true; });
            if (QTest::qWaitFor([&] { return answered; }, 1000))
                return {};
        }
        return QStringLiteral("the agent does not answer: ") + agent.output();
    }
};

// The agent's own list of network identifiers.
QStringList agentsNetworkIDs()
{
    std::optional<QStringList> ids;
    ZVUIGlobals::sendToAgent("networkDictionaries", {}, [&ids](const QVariant &answer) {
        QStringList found;
        for (const QVariant &network : answer.toList())
            found << network.toMap().value(QStringLiteral("description")).toString();
        ids = found;
    });
    if (!QTest::qWaitFor([&] { return ids.has_value(); }, 30000))
        return {QStringLiteral("no answer")};
    return *ids;
}

// New, then the 0.4 s wait: the sheet edits the network the agent made.
ZVNetworkUI *makeNetwork(ZVNewConnectionEditor *editor, ZVManualScheduler &scheduler)
{
    const qsizetype before = editor->networks().size();
    QTest::mouseClick(editor->newButton(), Qt::LeftButton);
    EXPECT_FALSE(editor->newButton()->isEnabled()) << "New waits for the agent's answer";
    if (!QTest::qWaitFor([&] { return editor->networks().size() == before + 1; }, 30000))
        return nullptr;
    EXPECT_TRUE(editor->newButton()->isEnabled());
    ZVNetworkUI *made = editor->networks().first();
    EXPECT_EQ(editor->selectedNetwork(), made);
    EXPECT_EQ(editor->currentKey(), ZVNewConnectionEditor::PickerKey) << "the set-up waits";
    EXPECT_TRUE(scheduler.pendingLabels().contains(QStringLiteral("editNewNetwork")));
    scheduler.advance(ZVNewConnectionEditor::EditNewNetworkDelay);
    EXPECT_EQ(editor->currentKey(), ZVNewConnectionEditor::SetupKey);
    EXPECT_EQ(editor->editedNetwork(), made);
    return made;
}

// The editor over a linked agent, its delays run by hand and the agent's
// saves of the network list counted.
struct EditorWithAgent
{
    ScriptedAlertPresenter alerts;
    LinkedAgent scene;
    ZVManualScheduler scheduler;
    ZVNewConnectionEditor *editor = nullptr;

    QString start()
    {
        const QString failure = scene.start();
        if (!failure.isEmpty())
            return failure;
        ZVNewConnectionEditor::install();
        editor = ZVNewConnectionEditor::sharedInstance();
        s_saves = 0;
        SDLinkTrace::setHook(&countSaves);
        return {};
    }
    ~EditorWithAgent() { SDLinkTrace::setHook(nullptr); }
};

TEST(ConnectionEditorWithAgent, ANewNetworkOnNgircdConnectsAndIsStored)
{
    NgircdFixture server;
    ASSERT_TRUE(server.start()) << qPrintable(server.errorString());
    EditorWithAgent with;
    const QString failure = with.start();
    ASSERT_TRUE(failure.isEmpty()) << qPrintable(failure);
    ScriptedAlertPresenter &alerts = with.alerts;
    LinkedAgent &scene = with.scene;
    ZVManualScheduler &scheduler = with.scheduler;
    ZVNewConnectionEditor *editor = with.editor;

    // The picker offers the built-in networks, the first one selected.
    editor->open();
    ASSERT_TRUE(editor->running());
    EXPECT_TRUE(editor->window()->isVisible());
    EXPECT_FALSE(editor->arrangedNetworks().isEmpty()) << "the built-in networks";
    EXPECT_EQ(editor->selectedNetwork(), editor->arrangedNetworks().value(0));
    // Typing goes to the filter at once; the arrow keys move through the list.
    EXPECT_EQ(editor->window()->focusWidget(), editor->filterField());
    if (editor->arrangedNetworks().size() > 1) {
        // A grid: Down goes to the item below, somewhere after the first.
        QTest::keyClick(editor->filterField(), Qt::Key_Down);
        EXPECT_NE(editor->selectedNetwork(), editor->arrangedNetworks().value(0));
        EXPECT_TRUE(editor->selectedNetwork());
        QTest::keyClick(editor->filterField(), Qt::Key_Up);
        EXPECT_EQ(editor->selectedNetwork(), editor->arrangedNetworks().value(0));
    }
    EXPECT_TRUE(editor->okEnabled());
    EXPECT_TRUE(editor->showCancel() && editor->showNew() && editor->showCaption());
    EXPECT_FALSE(editor->showBack() || editor->showIdentities());

    ZVNetworkUI *mine = makeNetwork(editor, scheduler);
    ASSERT_TRUE(mine) << qPrintable(scene.agent.output());
    EXPECT_EQ(mine->name(), QStringLiteral("My Network"));
    EXPECT_EQ(editor->arrangedNetworks().value(0), mine) << "a custom network comes first";
    EXPECT_EQ(editor->nameField()->text(), QStringLiteral("My Network"));
    EXPECT_TRUE(editor->showBack() && editor->showIdentities());
    EXPECT_FALSE(editor->showCancel() || editor->showNew() || editor->showCaption());

    // OK without a server: the second alert; the list is saved all the same.
    QTest::mouseClick(editor->okButton(), Qt::LeftButton);
    ASSERT_EQ(alerts.alerts.size(), 1);
    EXPECT_EQ(alerts.alerts[0].messageText, QStringLiteral("No Servers in Network"));
    EXPECT_EQ(alerts.alerts[0].informativeText, QStringLiteral("Please add at least one server to the network."));
    EXPECT_TRUE(editor->running());
    EXPECT_EQ(editor->currentKey(), ZVNewConnectionEditor::SetupKey);
    EXPECT_TRUE(QTest::qWaitFor([] { return s_saves.load() == 1; }, 10000));

    // A server from the agent, then ngircd's address typed into the table.
    QTest::mouseClick(editor->addServerButton(), Qt::LeftButton);
    QTableView *table = editor->serverTableView();
    ASSERT_TRUE(QTest::qWaitFor([&] { return table->model()->rowCount() == 1; }, 30000))
        << qPrintable(scene.agent.output());
    const QModelIndex address = table->model()->index(0, ZVServerTableModel::AddressColumn);
    table->setCurrentIndex(address);
    table->edit(address);
    auto *field = qobject_cast<QLineEdit *>(table->indexWidget(address));
    ASSERT_TRUE(field) << "an address field opened";
    QTest::keyClicks(field, NgircdFixture::host());
    QTest::keyClick(field, Qt::Key_Return);
    // The table commits a closed editor on the next pass.
    EXPECT_TRUE(QTest::qWaitFor([&] { return address.data() == NgircdFixture::host(); }, 10000));
    ASSERT_TRUE(table->model()->setData(table->model()->index(0, ZVServerTableModel::PortColumn), int(server.port()),
                                        Qt::EditRole));
    ASSERT_EQ(mine->servers().size(), 1);
    EXPECT_EQ(mine->servers()[0]->address(), NgircdFixture::host());
    EXPECT_EQ(mine->servers()[0]->port(), server.port());

    // OK makes one connection that registers on ngircd, and closes the sheet.
    QTest::mouseClick(editor->okButton(), Qt::LeftButton);
    EXPECT_EQ(alerts.alerts.size(), 1);
    EXPECT_FALSE(editor->running());
    EXPECT_FALSE(editor->window()->isVisible());
    EXPECT_EQ(editor->editedNetwork(), nullptr);
    EXPECT_EQ(editor->currentKey(), ZVNewConnectionEditor::PickerKey);
    EXPECT_TRUE(QTest::qWaitFor([] { return s_saves.load() == 2; }, 10000));
    ZVConnectionUI *connection = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto all = ZVUIGlobals::connectionController()->connections();
            connection = all.isEmpty() ? nullptr : qobject_cast<ZVConnectionUI *>(all.first());
            return connection && connection->status() == ZVStatusConnected && !connection->nickname().isEmpty();
        },
        60000))
        << qPrintable(scene.agent.output());
    EXPECT_EQ(ZVUIGlobals::connectionController()->connections().size(), 1);
    RawIrcClient raw(QStringLiteral("checker"));
    ASSERT_TRUE(raw.connectAndRegister(server.port()));
    raw.sendLine(QStringLiteral("WHOIS ") + connection->nickname());
    EXPECT_TRUE(raw.waitForLine(
        [&](const RawIrcMessage &m) { return m.command == QLatin1String("311") && m.param(1) == connection->nickname(); },
        10000))
        << qPrintable(raw.recentLines());

    // The agent's stored list holds the network and its server.
    EXPECT_TRUE(QTest::qWaitFor(
        [] {
            const QStringList texts = storedTexts(QStringLiteral("Networks.zvrData"));
            return texts.contains(QStringLiteral("My Network")) && texts.contains(NgircdFixture::host());
        },
        30000))
        << qPrintable(storedTexts(QStringLiteral("Networks.zvrData")).join(u','));

    // With the connection selected the picker opens on its network, which is
    // in use and cannot be deleted.
    ZCController::shared()->setSelectedChannel(connection);
    editor->open();
    EXPECT_EQ(editor->selectedNetwork(), mine);
    editor->collectionView()->setFocus();
    QTest::keyClick(editor->collectionView(), Qt::Key_Delete);
    ASSERT_EQ(alerts.alerts.size(), 2);
    EXPECT_EQ(alerts.alerts[1].messageText, QStringLiteral("The \"My Network\" network is in use."));
    EXPECT_EQ(alerts.alerts[1].informativeText,
              QStringLiteral("Please disconnect and remove connections to this network first."));
    EXPECT_TRUE(editor->networks().contains(mine));
    EXPECT_FALSE(mine->isDeleted());
    EXPECT_TRUE(agentsNetworkIDs().contains(mine->networkUUID()));
    editor->cancel();
    EXPECT_FALSE(editor->running());

    // In edit mode on the connection's network OK checks and closes without
    // making another connection.
    ZVWindowServices::installed()->openEditor(QStringLiteral("ZVNewConnectionEditor"), connection);
    EXPECT_TRUE(editor->editMode());
    EXPECT_EQ(editor->editedNetwork(), mine);
    EXPECT_EQ(editor->currentKey(), ZVNewConnectionEditor::SetupKey);
    EXPECT_TRUE(editor->okEnabled());
    EXPECT_FALSE(editor->showBack() || editor->showCancel() || editor->showIdentities());
    scheduler.runAll();
    EXPECT_TRUE(editor->window()->isVisible());
    QDir().mkpath(zvBinaryDir() + QStringLiteral("/screenshots"));
    EXPECT_TRUE(editor->window()->grab().save(zvBinaryDir() + QStringLiteral("/screenshots/network-setup.png")));
    const int savesBefore = s_saves.load();
    QTest::mouseClick(editor->okButton(), Qt::LeftButton);
    EXPECT_FALSE(editor->running());
    EXPECT_FALSE(editor->editMode());
    EXPECT_TRUE(QTest::qWaitFor([&] { return s_saves.load() == savesBefore + 1; }, 10000));
    EXPECT_EQ(alerts.alerts.size(), 2);
    EXPECT_EQ(ZVUIGlobals::connectionController()->connections().size(), 1);
}

TEST(ConnectionEditorWithAgent, ANamelessNetworkIsRefusedAndAnUnusedOneDeleted)
{
    EditorWithAgent with;
    const QString failure = with.start();
    ASSERT_TRUE(failure.isEmpty()) << qPrintable(failure);
    ScriptedAlertPresenter &alerts = with.alerts;
    LinkedAgent &scene = with.scene;
    ZVManualScheduler &scheduler = with.scheduler;
    ZVNewConnectionEditor *editor = with.editor;

    editor->open();
    ZVNetworkUI *made = makeNetwork(editor, scheduler);
    ASSERT_TRUE(made) << qPrintable(scene.agent.output());

    // The name erased: the first alert, and the list is saved all the same.
    editor->nameField()->selectAll();
    QTest::keyClick(editor->nameField(), Qt::Key_Backspace);
    // Return ends the edit and presses the default button, OK.
    QTest::keyClick(editor->nameField(), Qt::Key_Return);
    EXPECT_EQ(made->name(), QString());
    ASSERT_EQ(alerts.alerts.size(), 1);
    EXPECT_EQ(alerts.alerts[0].messageText, QStringLiteral("No Network Name"));
    EXPECT_EQ(alerts.alerts[0].informativeText, QStringLiteral("Please give a name to the network."));
    EXPECT_TRUE(editor->running());
    EXPECT_TRUE(QTest::qWaitFor([] { return s_saves.load() == 1; }, 10000));

    // With a server that has no address, OK on the picker cannot connect: the third alert.
    QTest::mouseClick(editor->addServerButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return made->servers().size() == 1; }, 30000));
    QTest::mouseClick(editor->backButton(), Qt::LeftButton);
    EXPECT_EQ(editor->currentKey(), ZVNewConnectionEditor::PickerKey);
    EXPECT_EQ(editor->editedNetwork(), made) << "Back keeps the edited network";
    EXPECT_EQ(editor->selectedNetwork(), made);
    QTest::mouseClick(editor->okButton(), Qt::LeftButton);
    ASSERT_EQ(alerts.alerts.size(), 2);
    EXPECT_EQ(alerts.alerts[1].messageText, QStringLiteral("No Servers in Network"));
    EXPECT_EQ(alerts.alerts[1].informativeText,
              QStringLiteral("You cannot connect to a network that doesn't have any servers. Please add servers to "
                             "the network then try again."));
    EXPECT_TRUE(editor->running());
    EXPECT_TRUE(QTest::qWaitFor([] { return s_saves.load() == 2; }, 10000));
    EXPECT_TRUE(ZVUIGlobals::connectionController()->connections().isEmpty());

    // The unused network is deleted, here and in the agent.
    const QString madeID = made->networkUUID();
    ASSERT_TRUE(agentsNetworkIDs().contains(madeID));
    editor->collectionView()->setFocus();
    QTest::keyClick(editor->collectionView(), Qt::Key_Delete);
    EXPECT_EQ(alerts.alerts.size(), 2);
    EXPECT_FALSE(editor->networks().contains(made));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !agentsNetworkIDs().contains(madeID); }, 30000));

    // Closed, the picker's Delete key does nothing.
    editor->cancel();
    const int networks = ZVUIGlobals::networkDirectory()->networks().size();
    RBNotificationCenter::defaultCenter().post(RBCollectionViewDeleteNotification,
                                               QVariant::fromValue<QObject *>(editor->collectionView()));
    EXPECT_EQ(alerts.alerts.size(), 2);
    EXPECT_EQ(ZVUIGlobals::networkDirectory()->networks().size(), networks);
}

} // namespace

} // namespace connection_editor_agent_test
