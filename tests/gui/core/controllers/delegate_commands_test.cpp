// ctest-labels: network
// The application delegate's commands against a FakeAgent over the real
// link: the log viewer opens at once and the agent's answers decide its
// alerts; the agent's debug commands act on the selected chat; the bounce
// answers follow their settings; the style preview's records.

#include "FakeAgent.h"

#include "core/model/mirroring/ZVDirectory.h"
#include "gui/chatview/TQAllInOneController.h"
#include "core/utilities/storage/RBPlist.h"
#include "core/utilities/session/ZVCoreLibrary.h"
#include "gui/core/controllers/ZCController.h"
#include "gui/core/controllers/ZCWindowServices.h"
#include "gui/core/base/ZVApplication.h"
#include "gui/core/counterparts/ZVChannelUI.h"
#include "gui/core/link/ZVClientController.h"
#include "gui/core/controllers/ZVDebugController.h"
#include "support/ScriptedAlertPresenter.h"

#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <gtest/gtest.h>

namespace delegate_commands_test {

namespace {

// Each test gets a new FakeAgent, while the client, the hub and the window services are shared and
// outlive it. SetUp therefore links the shared client to the new agent every time, and tests that
// change shared settings load the defaults again at their end.
class DelegateCommands : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
        controller = ZCController::shared();
        ASSERT_TRUE(agent.listen());
        ZVClientController *client = ZVClientController::shared();
        client->setAgentPort(agent.port());
        // Reports that nothing was launched, so the FakeAgent already listening is the only agent
        // to link to.
        client->setLauncher([](const QString &) { return false; });
        // The shared client may still hold the port of an earlier test's agent; the lookup has to
        // start again with the new one.
        client->renewAgentLookup();
        // This call arrives when linking is far enough along for the snapshot's chats to be in the
        // directory, which the lookup of chat-1 relies on.
        ASSERT_TRUE(agent.waitForCall("setCanDetach:"));
        chat = qobject_cast<ZVChannelUI *>(ZVDirectory::sharedInstance()->objectWithID(QStringLiteral("chat-1")));
        ASSERT_TRUE(chat);
        // Linking may record calls of its own; the tests compare the list exactly.
        ZCWindowServices::shared()->clearCalls();
    }

    // The window services outlive the test, so a chat selected here must not stay selected for the
    // next one.
    void TearDown() override { ZCWindowServices::shared()->setSelectedChannel(nullptr); }

    // The texts the chat echoed through its agent twin.
    QStringList echoes() const
    {
        QStringList out;
        for (const FakeAgent::Call &call : agent.calls)
            if (call.selector.endsWith("_echo:"))
                out.append(call.arguments.value(0).toString());
        return out;
    }

    ZCController *controller = nullptr;
    ZVChannelUI *chat = nullptr;
    FakeAgent agent;
    ScriptedAlertPresenter alerts;
};

TEST_F(DelegateCommands, TheLogViewerOpensAtOnceAndTheAgentsAnswersDecideTheAlert)
{
    // The agent's two answers and the alert they must lead to; an empty message stands for no
    // alert.
    struct Case
    {
        bool logs;
        bool rich;
        QString message;
        QString text;
    };
    const Case cases[] = {
        {false, true, QStringLiteral("Logging is disabled"),
         QStringLiteral("IRC data is not currently being recorded. To enable logs, please go to Zerovan > "
                        "Preferences > General.")},
        {true, false, QStringLiteral("Rich-text logging is disabled"),
         QStringLiteral("Plain text logs are available in the Logs folder of %1. To enable rich-text logs, please go "
                        "to Zerovan > Preferences > General.")
             .arg(ZCController::applicationSupportFolder())},
        {true, true, QString(), QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        agent.answers.insert(QStringLiteral("logsEnabled"), c.logs);
        agent.answers.insert(QStringLiteral("richLogsEnabled"), c.rich);
        alerts.alerts.clear();
        ZCWindowServices::shared()->clearCalls();
        // The agent's call list grows over all rounds, so the wait below asks for one call more
        // than before: with one earlier call it waits for the second.
        const int asked = agent.count("logsEnabled");
        controller->showLogViewer();
        // Open before any answer.
        EXPECT_EQ(ZCWindowServices::shared()->calls(), QStringList{"openEditor ZVLogViewer -"});
        EXPECT_TRUE(alerts.alerts.isEmpty());
        ASSERT_TRUE(agent.waitForCall("logsEnabled", asked + 1));
        // With logging off the first answer settles the alert, so the rich-text question is
        // awaited only when logs are on.
        if (c.logs) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return agent.count("richLogsEnabled") > 0; }, 20000));
        }
        if (c.message.isEmpty()) {
            // An absent alert cannot be waited for; this pause gives a wrong one time to appear.
            QTest::qWait(200);
            EXPECT_TRUE(alerts.alerts.isEmpty());
            continue;
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return !alerts.alerts.isEmpty(); }, 20000));
        EXPECT_EQ(alerts.alerts.first().messageText, c.message);
        EXPECT_EQ(alerts.alerts.first().informativeText, c.text);
        EXPECT_EQ(alerts.alerts.first().buttons, QStringList{"OK"});
    }
}

TEST_F(DelegateCommands, DebugCommandsActOnTheSelectedChat)
{
    QString opened;
    // Keeps the dump from being opened on the desktop and records its path instead. The recorder
    // refers to a local variable, so the former opener has to be back before the test ends.
    auto previous = std::exchange(ZVChannelUI::fileOpener(), [&opened](const QString &path) { opened = path; });
    // Without a selected chat nothing happens.
    ZCWindowServices::shared()->setSelectedChannel(nullptr);
    // Called directly, not over the link. Had it echoed, the exact comparison further down would
    // find one text too many.
    ZVDebugController::shared()->performUIDebugCommand(4, {});
    ZCWindowServices::shared()->setSelectedChannel(chat);
    // These two commands must leave no echo either; the joined echoes below have to be the buffer
    // line alone.
    for (int command : {2, 7})
        agent.send("performUIDebugCommand:arguments:", {QVariant(qint32(command)), QVariant(QVariantList{})});
    agent.send("performUIDebugCommand:arguments:", {QVariant(qint32(4)), QVariant(QVariantList{QStringLiteral("BUFFER")})});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !echoes().isEmpty(); }, 20000));
    EXPECT_EQ(echoes().join(QLatin1Char('|')).toStdString(),
              QStringLiteral("Line count: 0 | Buffer capacity: %1").arg(ZVChannelUI::bufferLimit()).toStdString());

    agent.send("performUIDebugCommand:arguments:", {QVariant(qint32(5)), QVariant(QVariantList{QStringLiteral("LINES")})});
    // The buffer echo is still in the list, so the dump's echo makes it two.
    ASSERT_TRUE(QTest::qWaitFor([&] { return echoes().size() == 2; }, 20000));
    ZVChannelUI::fileOpener() = previous;
    EXPECT_EQ(echoes().last().toStdString(),
              QStringLiteral("Line representations dumped to \"%1\"").arg(chat->lastDumpPath()).toStdString());
    EXPECT_EQ(opened, chat->lastDumpPath());
    // The dump is a real file on disk, so the test removes it.
    QFile::remove(chat->lastDumpPath());
}

TEST_F(DelegateCommands, BounceAnswersFollowTheirSettings)
{
    RBPreferencesObserver *bounce = ZVApplication::bouncePreferences();
    const QVariantMap defaults = bounce->defaults();
    EXPECT_EQ(defaults.size(), 7);
    bounce->loadPreferences(defaults);
    EXPECT_TRUE(ZVApplication::privateBounce());
    EXPECT_FALSE(ZVApplication::publicBounce());
    EXPECT_FALSE(ZVApplication::highlightBounce());
    EXPECT_EQ(ZVApplication::privateRequest(), ZVApplication::InformationalRequest);
    // Turns on the remaining bounces and the repeats on top of the defaults. A repeat makes its
    // request critical, where the private one was informational by default.
    QVariantMap all = defaults;
    for (const char *key : {"publicBounce", "highlightBounce", "bounceRepeat", "publicRepeat", "highlightRepeat"})
        all.insert(QLatin1String(key), true);
    bounce->loadPreferences(all);
    EXPECT_TRUE(ZVApplication::publicBounce() && ZVApplication::highlightBounce());
    EXPECT_EQ(ZVApplication::publicRequest(), ZVApplication::CriticalRequest);
    EXPECT_EQ(ZVApplication::highlightRequest(), ZVApplication::CriticalRequest);
    // enableBounce overrules the single switches: they are all still on in this map, yet every
    // answer becomes false.
    all.insert(QStringLiteral("enableBounce"), false);
    bounce->loadPreferences(all);
    EXPECT_FALSE(ZVApplication::privateBounce() || ZVApplication::publicBounce() || ZVApplication::highlightBounce());
    // The observer is shared, so the defaults go back in for later tests.
    bounce->loadPreferences(defaults);
}

TEST_F(DelegateCommands, ThePreviewTakesTheDemoOrTestRecords)
{
    const std::optional<QVariantList> demo = controller->demoLines(Qt::NoModifier);
    const std::optional<QVariantList> test = controller->demoLines(Qt::AltModifier);
    ASSERT_TRUE(demo && test);
    ASSERT_FALSE(demo->isEmpty());
    ASSERT_FALSE(test->isEmpty());
    EXPECT_NE(*demo, *test);
    for (const QVariant &record : *demo)
        EXPECT_FALSE(record.toMap().value(QStringLiteral("msgID")).toString().isEmpty());
    // Control repeats the records, 38 times for the demo: 10 records would give 380. With Alt as
    // well, the test records come just twice.
    EXPECT_EQ(controller->demoLines(Qt::ControlModifier)->size(), demo->size() * 38);
    EXPECT_EQ(*controller->demoLines(Qt::ControlModifier | Qt::AltModifier), *test + *test);

    // The other commands reach the agent or the windows.
    controller->saveAgent();
    controller->editNewConnection();
    EXPECT_TRUE(ZCWindowServices::shared()->calls().contains(QStringLiteral("openEditor ZVNewConnectionEditor -")));
}

} // namespace

namespace {

TEST_F(DelegateCommands, TransparencyAndTheCloseShortcutFollowTheSettings)
{
    // Called for its effect alone, before the hub is asked for its main window.
    TQAllInOneController::shared();
    ZVWindow *window = controller->mainWindow();
    ASSERT_TRUE(window);
    // Lays the changes over a fresh copy of the defaults, so no setting of one case carries over
    // into the next.
    const auto load = [this](const QVariantMap &changes) {
        QVariantMap values = controller->defaults();
        for (auto it = changes.cbegin(); it != changes.cend(); ++it)
            values.insert(it.key(), it.value());
        controller->loadPreferences(values);
    };
    // Settings to change, then the opacity expected while the application is active and while it
    // is inactive.
    struct Case
    {
        const char *what;
        QVariantMap settings;
        double active;
        double inactive;
    };
    const Case cases[] = {
        {"opaque by default", {}, 1.0, 1.0},
        {"translucent while active", {{"foregroundTransparencyEnabled", true}, {"foregroundTransparency", 0.9}}, 0.9, 0.9},
        {"above 0.98 stays opaque", {{"foregroundTransparencyEnabled", true}, {"foregroundTransparency", 0.99}}, 1.0, 1.0},
        {"translucent while inactive", {{"shouldChangeTransparency", true}, {"inactiveTransparency", 0.6}}, 1.0, 0.6},
        // Exactly 1.0 only makes the window opaque: the active value stays.
        {"inactive at 1.0", {{"shouldChangeTransparency", true}, {"inactiveTransparency", 1.0},
                             {"foregroundTransparencyEnabled", true}, {"foregroundTransparency", 0.8}}, 0.8, 0.8},
    };
    ASSERT_TRUE(controller->hasRestored());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        load(c.settings);
        // Qt stores a widget's opacity in 255 steps, so 0.9 reads back as 229/255, about 0.898; an
        // exact comparison would fail.
        EXPECT_NEAR(window->windowOpacity(), c.active, 0.01);
        // Called by hand, so the result does not depend on the desktop really moving the focus.
        controller->applicationDidResignActive();
        EXPECT_NEAR(window->windowOpacity(), c.inactive, 0.01);
        // Becoming active must undo the inactive value: in the 0.6 case the opacity goes 1.0, 0.6,
        // 1.0.
        controller->applicationDidBecomeActive();
        EXPECT_NEAR(window->windowOpacity(), c.active, 0.01);
    }
    ASSERT_TRUE(agent.waitForCall("clientDidActivate"));
    ASSERT_TRUE(agent.waitForCall("clientDidDeactivate"));

    // The File menu's first two items trade Ctrl+W and Ctrl+Shift+W.
    QMenu *file = window->menuBar()->addMenu(QStringLiteral("File"));
    file->setObjectName(QStringLiteral("fileMenu"));
    QAction *first = file->addAction(QStringLiteral("first"));
    // The separator is an action of the menu too, but the shortcuts must skip it and reach the
    // item after it.
    file->addSeparator();
    QAction *second = file->addAction(QStringLiteral("second"));
    const QKeySequence close(Qt::CTRL | Qt::Key_W), closeOther(Qt::CTRL | Qt::SHIFT | Qt::Key_W);
    // With closeChannel on, plain Ctrl+W belongs to the second item; turning it off swaps the two
    // back.
    load({{QStringLiteral("closeChannel"), true}});
    EXPECT_EQ(first->shortcut(), closeOther);
    EXPECT_EQ(second->shortcut(), close);
    load({{QStringLiteral("closeChannel"), false}});
    EXPECT_EQ(first->shortcut(), close);
    EXPECT_EQ(second->shortcut(), closeOther);
    // Deleting the menu takes its actions along, so first and second must not be used after this.
    delete file;
    load({});
}

} // namespace

} // namespace delegate_commands_test
