// ctest-labels: network
// A chat page's request reaches an IRC server: the real agent program and
// ngircd, the front end's twins over the real link, and the shipped style's
// page calling its "zerovan" object.

#include "PageHarness.h"
#include "gui/AgentInChannel.h"
#include "support/AgentProgram.h"
#include "support/NgircdFixture.h"
#include "support/RawIrcClient.h"

#include "core/utilities/session/ZVCoreLibrary.h"
#include "gui/core/base/ZVUIGlobals.h"
#include "gui/core/controllers/ZCConnectionController.h"
#include "gui/core/controllers/ZCController.h"
#include "gui/core/counterparts/ZVChannelJSBridge.h"
#include "gui/core/counterparts/ZVChannelUI.h"
#include "gui/core/counterparts/ZVConnectionUI.h"
#include "gui/core/link/ZVClientController.h"

#include <QRegularExpression>

namespace page_bridge_agent_test {

using namespace PageHarness;

TEST(PageBridgeWithTheAgent, JoinFromThePageReachesTheServerAndABadNameNothing)
{
    ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
    ZCController::shared();
    installShipped();
    AgentInChannel scene;
    const QString failure = scene.start();
    ASSERT_TRUE(failure.isEmpty()) << qPrintable(failure);
    NgircdFixture &server = scene.server;
    AgentProgram &agent = scene.agent;
    ZVConnectionUI *connection = scene.connection;
    ZVChannelUI *t = scene.t;
    const QString me = connection->nickname();

    RawIrcClient raw(QStringLiteral("watcher"));
    ASSERT_TRUE(raw.connectAndRegister(server.port()));
    ASSERT_TRUE(raw.join(QStringLiteral("#other")));
    ASSERT_TRUE(raw.join(QStringLiteral("#t")));

    ZVChannelJSBridge bridge(t);
    ZVWebView view;
    view.setBridge(&bridge);
    view.resize(640, 480);
    view.show();
    QSignalSpy ready(&view, &ZVBaseWebView::pageReady);
    view.loadStyleWithName(QStringLiteral("Whisper"));
    ASSERT_TRUE(waitReady(&view, ready));

    raw.clearReceived();
    // Without a click or key press in the page first, nothing is sent.
    QTest::qWait(1100);
    eval(&view, QStringLiteral("window.zerovan.joinChannel_('#evil-joined'); window.zerovan.displayChannelList(); 0"));
    evalAsUser(&view, QStringLiteral("window.zerovan.joinChannel_('#a\\r\\nQUIT'); window.zerovan.joinChannel_('#other'); 0"));
    const QRegularExpression join(QStringLiteral("^:%1!\\S+ JOIN :?#other$").arg(QRegularExpression::escape(me)));
    ASSERT_TRUE(raw.waitForLine(join, 30000)) << qPrintable(agent.output());
    // The bad name went first: had anything of it been sent, the server
    // would have seen it before the join.
    for (const QString &line : raw.receivedLines())
        EXPECT_FALSE(line.contains(QLatin1String(" QUIT")) || line.contains(QLatin1String("#a"))
                     || line.contains(QLatin1String("#evil")))
            << qPrintable(line);
    raw.clearReceived();
    raw.sendLine(QStringLiteral("NAMES #a"));
    raw.sendLine(QStringLiteral("NAMES #evil-joined"));
    const auto names = raw.waitForLine(
        [](const RawIrcMessage &m) { return m.command == QLatin1String("366") && m.params.value(1) == QLatin1String("#evil-joined"); },
        10000);
    ASSERT_TRUE(names);
    for (const QString &line : raw.receivedLines())
        EXPECT_FALSE(line.contains(QLatin1String(" 353 ")) && line.contains(me)) << qPrintable(line);
    EXPECT_EQ(t->status(), ZVStatusJoined);
}

} // namespace page_bridge_agent_test
