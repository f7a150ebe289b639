// ctest-labels: network
// The first-run step that ends each link (against a FakeAgent over the real
// link): the new-connection editor opens for a new user who has no
// connection and opened no link; a launch after an update and a user who
// has launched before get nothing; the launch then counts ("FirstRun").

#include "FakeAgent.h"

#include "core/utilities/session/ZVCoreLibrary.h"
#include "core/utilities/storage/RBUserDefaults.h"
#include "gui/core/base/ZVUIGlobals.h"
#include "gui/core/controllers/ZCController.h"
#include "gui/core/controllers/ZCWindowServices.h"
#include "gui/core/link/ZVClientController.h"

#include <QTest>
#include <gtest/gtest.h>

namespace first_run_step_test {

namespace {

TEST(FirstRunStep, TheNewConnectionEditorOpensOnlyForANewUserWithNothingToConnect)
{
    ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
    ZCController *hub = ZCController::shared();
    RBUserDefaults *defaults = RBUserDefaults::standardUserDefaults();
    FakeAgent agent;
    ASSERT_TRUE(agent.listen());
    ZVClientController client;
    agent.aim(client);
    const QVariantList someConnections = agent.snapshot.value(QStringLiteral("connections")).toList();

    struct Case
    {
        const char *what;
        bool launchedBefore;
        quint64 updatedFrom;
        bool openedWithURL;
        bool hasConnection;
        bool editor;
    };
    // The first case links first: its URL waits for that link.
    const Case cases[] = {
        {"opened with an irc link", false, 0, true, false, false},
        {"a new user", false, 0, false, false, true},
        {"launched before", true, 0, false, false, false},
        {"just updated", false, 7, false, false, false},
        {"with a connection", false, 0, false, true, false},
    };
    int links = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.launchedBefore)
            defaults->setValue(QStringLiteral("FirstRun"), true);
        else
            defaults->removeValue(QStringLiteral("FirstRun"));
        hub->updateFromVersion(c.updatedFrom);
        agent.snapshot.insert(QStringLiteral("connections"), c.hasConnection ? someConnections : QVariantList{});
        ZCWindowServices::shared()->clearCalls();
        if (c.openedWithURL)
            hub->handleStringURL(QStringLiteral("irc://irc.example.org/%23zerovan"));
        if (links == 0) {
            client.start();
        } else {
            agent.dropLink();
            ASSERT_TRUE(QTest::qWaitFor([] { return ZVUIGlobals::sharedAgent() == nullptr; }, 20000));
        }
        ASSERT_TRUE(agent.waitForCall("setCanDetach:", ++links, 30000));
        // The step runs within readyForMainWindow, before its calls to the agent return.
        const bool opened = !ZCWindowServices::shared()->calls().filter(QStringLiteral("openEditor ZVNewConnectionEditor")).isEmpty();
        EXPECT_EQ(opened, c.editor);
        EXPECT_EQ(defaults->boolValue(QStringLiteral("FirstRun")), c.updatedFrom == 0);
        EXPECT_EQ(agent.count("handleURL:"), 1);
    }
}

} // namespace

} // namespace first_run_step_test
