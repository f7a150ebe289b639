// ctest-labels: network
// Applying new page settings in the whole front end, linked to the real
// agent program on a scripted IRC server: a new font size, or leaving the
// Styles page after another change and answering "Yes", loads each open
// chat page once more, asks the server for each channel's topic once (and
// for nothing else), and gives the main window back the chats it showed.

#include "gui/AgentInChannel.h"
#include "support/AgentProgram.h"
#include "support/ScriptedAlertPresenter.h"
#include "support/ScriptedIrcServer.h"

#include "core/utilities/session/ZVCoreLibrary.h"
#include "core/utilities/storage/RBUserDefaults.h"
#include "gui/chatview/ZVBaseWebView.h"
#include "gui/core/base/ZVPreferencesController.h"
#include "gui/core/base/ZVUIGlobals.h"
#include "gui/core/controllers/ZCConnectionController.h"
#include "gui/core/controllers/ZCController.h"
#include "gui/core/counterparts/ZVChannelUI.h"
#include "gui/core/counterparts/ZVChatPageSink.h"
#include "gui/core/counterparts/ZVConnectionUI.h"
#include "gui/core/link/ZVClientController.h"
#include "gui/preferences/pages/ZVTemplatesPreferencesPane.h"
#include "gui/preferences/window/ZVPreferencesWindow.h"
#include "gui/windows/layer/ZVWindowsLayer.h"

#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <gtest/gtest.h>

namespace styles_pane_agent_test {

namespace {

// Registers, echoes single-channel joins and answers topic requests.
struct ChannelServer
{
    ScriptedIrcServer irc;
    QString nick = QStringLiteral("zvme");

    ChannelServer()
    {
        // These commands need no scripted reply. NICK is among them, yet answer() still has to see
        // it, because later replies are addressed to that nick.
        irc.ignore(QStringLiteral("^(NICK|CAP|PING|PONG|MODE|WHO|USERHOST|AWAY|ISON)\\b")).expectMatch(QStringLiteral("^USER "));
        QObject::connect(&irc, &ScriptedIrcServer::lineReceived, &irc, [this](const QString &line) { answer(line); });
    }

    void answer(const QString &line)
    {
        if (line.startsWith(QLatin1String("NICK "))) {
            // Skips the five characters of "NICK ". Until such a line arrives the initial value is
            // used.
            nick = line.mid(5);
        } else if (line.startsWith(QLatin1String("USER "))) {
            // 001 and 376 complete the registration, after which a client can go on to join.
            irc.sendNow(QStringLiteral(":srv 001 %1 :Welcome").arg(nick));
            irc.sendNow(QStringLiteral(":srv 376 %1 :End of MOTD").arg(nick));
        } else if (line.startsWith(QLatin1String("JOIN "))) {
            // For "JOIN #a,#b key" the text after the command is cut at the first space to
            // "#a,#b", then split, so each channel gets its own echo.
            for (const QString &chat : line.mid(5).section(QLatin1Char(' '), 0, 0).split(QLatin1Char(','))) {
                // A client counts itself as joined once its own JOIN comes back under its nick.
                irc.sendNow(QStringLiteral(":%1!u@h JOIN :%2").arg(nick, chat));
                irc.sendNow(QStringLiteral(":srv 366 %1 %2 :End of NAMES").arg(nick, chat));
            }
        } else if (line.startsWith(QLatin1String("TOPIC "))) {
            // The rest of the line is taken whole as the channel name, which fits a bare request
            // such as "TOPIC #a".
            irc.sendNow(QStringLiteral(":srv 332 %1 %2 :the topic").arg(nick, line.mid(6)));
        }
    }

    // The prefix goes into the expression unescaped, so callers may use pattern characters: "TOPIC
    // " counts every topic line, while "TOPIC #a$" counts those for #a alone.
    int count(const QString &prefix) const { return int(irc.receivedLines().filter(QRegularExpression(QLatin1Char('^') + prefix)).size()); }
};

// Gives null for a missing connection, an unknown name or a chat not yet joined, so it can serve
// directly as a wait condition.
ZVChannelUI *chatNamed(ZVConnectionUI *connection, const QString &name)
{
    if (connection)
        for (ZVAbstractChannel *chat : connection->channels())
            if (chat->name() == name && chat->status() == ZVStatusJoined)
                return qobject_cast<ZVChannelUI *>(chat);
    return nullptr;
}

TEST(StylesPaneWithTheAgent, YesLoadsEachOpenPageOnceAndAsksEachChannelsTopicOnce)
{
    ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
    ZVWebView::registerChatPageFactory();
    ZVWindowsLayer::install();
    // Declared before the agent and therefore destroyed after it, so the agent never outlives its
    // server.
    ChannelServer server;
    ASSERT_TRUE(server.irc.listen());
    AgentProgram agent;
    ASSERT_TRUE(agent.start()) << qPrintable(agent.output());
    const QString linked = linkWholeFrontEnd(agent);
    ASSERT_TRUE(linked.isEmpty()) << qPrintable(linked);
    ZCController *hub = ZCController::shared();

    // %23 is the encoded "#". It survives arg(), which replaces only the lowest-numbered marker,
    // here %1; port 6667 would give a URL ending in ":6667/%23a".
    ASSERT_TRUE(ZVUIGlobals::sendToAgent("handleURL:", {QStringLiteral("irc://127.0.0.1:%1/%23a").arg(server.irc.port())}));
    ZVConnectionUI *connection = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The list is read afresh on each poll, and the connection found is kept for the steps
            // after the wait.
            const auto all = ZVUIGlobals::connectionController()->connections();
            connection = all.isEmpty() ? nullptr : qobject_cast<ZVConnectionUI *>(all.first());
            return chatNamed(connection, QStringLiteral("#a"));
        },
        30000))
        << qPrintable(server.irc.report());
    connection->processOutgoingLine(QStringLiteral("JOIN #b"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return chatNamed(connection, QStringLiteral("#b")); }, 30000));
    ZVChannelUI *a = chatNamed(connection, QStringLiteral("#a"));
    ZVChannelUI *b = chatNamed(connection, QStringLiteral("#b"));

    // Both chats on screen with their pages ready.
    hub->setDisplayedChannels({a, b});
    hub->setSelectedChannel(b);
    // A chat may not have a page yet, so the pointers are tested before the pages are asked
    // whether they are ready.
    ASSERT_TRUE(QTest::qWaitFor([&] { return a->page() && b->page() && a->page()->isPageReady() && b->page()->isPageReady(); },
                                60000));
    QMap<ZVChannelUI *, int> loads;
    for (ZVChannelUI *chat : {a, b}) {
        auto *view = qobject_cast<QWebEngineView *>(chat->page()->widget());
        ASSERT_NE(view, nullptr);
        // Connected only after both pages are ready, which keeps their first loads out of the
        // counts.
        QObject::connect(view->page(), &QWebEnginePage::loadStarted, view, [&loads, chat] { ++loads[chat]; });
    }
    // A baseline, because topics may already have been requested while joining.
    const int topics = server.count(QStringLiteral("TOPIC "));

    // A new font size on the Styles page reaches the open chats at once,
    // unasked; another change waits for leaving the page and its "Yes".
    ScriptedAlertPresenter presenter;
    // One answer is enough, since only the second step raises a question.
    presenter.answers = {0};
    ZVPreferencesController::shared()->showWindow();
    auto *window = qobject_cast<ZVPreferencesWindow *>(ZVPreferencesController::shared()->prefsWindow());
    // Styles has to be the current page before a setting changes, as the question comes from
    // leaving it.
    ASSERT_TRUE(window->selectPaneWithIdentifier(QStringLiteral("Styles")));
    struct Step
    {
        const char *key;
        QVariant value;
        bool asked;
    } const steps[] = {{"fontSize", QStringLiteral("15"), false}, {"nickColoringEnabled", false, true}};
    // Counts the steps done and scales the expected totals: with a baseline of 2, two channels
    // make 4 topic requests after the first step and 6 after the second.
    int round = 0;
    for (const Step &step : steps) {
        SCOPED_TRACE(step.key);
        ++round;
        const qsizetype alertsBefore = presenter.alerts.size();
        // The value is written straight to the settings, not through the page's controls. The
        // asked step comes last because it moves the window away from Styles.
        RBUserDefaults::standardUserDefaults()->setValue(QLatin1String(step.key), step.value);
        if (step.asked) {
            ASSERT_TRUE(window->selectPaneWithIdentifier(QStringLiteral("General")));
            // No wait is needed: the alert has been shown and answered by the time the page switch
            // returns.
            ASSERT_EQ(presenter.alerts.size(), alertsBefore + 1);
            EXPECT_EQ(presenter.alerts.last().messageText, QLatin1String(ZVTemplatesPreferencesPane::ApplyQuestion));
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return server.count(QStringLiteral("TOPIC ")) == topics + 2 * round; }, 30000))
            << qPrintable(server.irc.report());
        // Waiting for the topic requests comes first, because a page whose reload has not begun
        // could still report itself ready.
        ASSERT_TRUE(QTest::qWaitFor([&] { return a->page()->isPageReady() && b->page()->isPageReady(); }, 60000));
        QTest::qWait(500); // a second load, or a stray topic request, would show by now
        EXPECT_EQ(presenter.alerts.size(), alertsBefore + (step.asked ? 1 : 0));
        EXPECT_EQ(loads.value(a), round);
        EXPECT_EQ(loads.value(b), round);
        // The total alone would also fit one channel being asked twice and the other not at all.
        EXPECT_EQ(server.count(QStringLiteral("TOPIC #a$")), server.count(QStringLiteral("TOPIC #b$")));
        EXPECT_EQ(server.count(QStringLiteral("TOPIC ")), topics + 2 * round);
        EXPECT_EQ(hub->selectedChannel(), b);
        // List comparison covers the order as well, so the chats must come back in the places they
        // had.
        EXPECT_EQ(hub->displayedChannels(), (QList<ZVChannelUI *>{a, b}));
    }
    // The settings object is shared by the whole process, so the switched-off value is not left
    // behind.
    RBUserDefaults::standardUserDefaults()->setValue(QStringLiteral("nickColoringEnabled"), true);
    window->close();
}

} // namespace

} // namespace styles_pane_agent_test
