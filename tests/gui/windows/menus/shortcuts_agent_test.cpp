// ctest-labels: network
// Command shortcuts fired with the real agent program and ngircd, bob in #t
// beside us: a "/" line goes out as its command, text as a message to the
// selected chat, a blank shortcut is explained in the chat and sends
// nothing, and with no chat selected nothing is sent at all.

#include "gui/AgentInChannel.h"
#include "support/RawIrcClient.h"

#include "core/link/SDLinkTrace.h"
#include "gui/windows/menus/ZVShortcut.h"
#include "gui/windows/menus/ZVShortcutController.h"

#include <atomic>
#include <cstring>
#include <gtest/gtest.h>

namespace shortcuts_agent_test {

namespace {

std::atomic<int> s_linesToAgent{0};

void countLines(const char *stage, const char *detail, qint64)
{
    // A call to a connection's agent twin: "toAgent_<class>_<id>_processOutgoingLine:".
    static constexpr char kCall[] = "_processOutgoingLine:";
    const size_t length = std::strlen(detail);
    if (std::strcmp(stage, "encoded") == 0 && length >= sizeof kCall - 1
        && std::strcmp(detail + length - (sizeof kCall - 1), kCall) == 0)
        ++s_linesToAgent;
}

bool holdsText(const QVariantList &records, const QString &text)
{
    for (const QVariant &record : records)
        for (const QVariant &value : record.toMap())
            if (value.toString() == text)
                return true;
    return false;
}

ZVShortcut *fired(const QString &line)
{
    auto *shortcut = new ZVShortcut;
    shortcut->setFullCommand(line);
    ZVShortcutController::shared()->insertShortcut(shortcut);
    shortcut->fire();
    return shortcut;
}

TEST(ShortcutsWithTheAgent, LinesGoOutThroughTheSelectedConnectionAndBlankOnesAreExplained)
{
    AgentInChannel scene;
    const QString failure = scene.start();
    ASSERT_TRUE(failure.isEmpty()) << qPrintable(failure);
    RawIrcClient bob(QStringLiteral("bob"));
    ASSERT_TRUE(bob.connectAndRegister(scene.server.port()));
    ASSERT_TRUE(bob.join(QStringLiteral("#t")));
    ZCController *hub = ZCController::shared();
    hub->setSelectedChannel(scene.t);
    const QString me = scene.connection->nickname();
    SDLinkTrace::setHook(countLines);

    // Text: a message to the selected chat, sent as typed.
    fired(QStringLiteral("hello  there"));
    const auto message = bob.waitForLine(
        [&](const RawIrcMessage &m) { return m.command == QLatin1String("PRIVMSG") && m.nick() == me; }, 30000);
    ASSERT_TRUE(message) << qPrintable(bob.recentLines());
    EXPECT_EQ(message->param(0), QStringLiteral("#t"));
    EXPECT_EQ(message->trailing(), QStringLiteral("hello  there"));

    // A command: we are away with its text.
    fired(QStringLiteral("/away lunch"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            bob.sendLine(QStringLiteral("WHOIS ") + me);
            return bob
                .waitForLine([&](const RawIrcMessage &m) { return m.command == QLatin1String("301") || m.command == QLatin1String("318"); },
                             5000)
                .value_or(RawIrcMessage())
                .command == QLatin1String("301");
        },
        30000))
        << qPrintable(bob.recentLines());
    const QString away = bob.recentLines(20);
    EXPECT_TRUE(bob.receivedLines().filter(QRegularExpression(QStringLiteral("^:\\S+ 301 bob %1 :lunch$").arg(me))).size() >= 1)
        << qPrintable(away);

    // Blank ones: explained in the chat (through the agent), nothing sent.
    const int sentBefore = s_linesToAgent;
    for (const QString &blank : {QString(), QStringLiteral(" ")}) {
        const qsizetype shown = scene.t->content().size();
        fired(blank);
        // (Other lines, such as the server's word on our absence, may come between.)
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return holdsText(scene.t->content().mid(shown), ZVShortcutController::blankShortcutExplanation()); },
            30000));
    }
    EXPECT_EQ(ZVShortcutController::blankShortcutExplanation(),
              QStringLiteral("This shortcut is blank. Please set it in the Shortcuts preference pane."));

    // No chat selected: nothing leaves. A later line, sent with a chat
    // selected again, arrives first and alone.
    hub->setSelectedChannel(nullptr);
    ASSERT_EQ(ZVUIGlobals::connectionController()->selectedConnection(), nullptr);
    fired(QStringLiteral("unselected"));
    fired(QStringLiteral("/away"));
    fired(QString());
    EXPECT_EQ(s_linesToAgent, sentBefore);
    hub->setSelectedChannel(scene.t);
    fired(QStringLiteral("marker"));
    const auto next = bob.waitForLine(
        [&](const RawIrcMessage &m) { return m.command == QLatin1String("PRIVMSG") && m.nick() == me; }, 30000);
    ASSERT_TRUE(next) << qPrintable(bob.recentLines());
    EXPECT_EQ(next->trailing(), QStringLiteral("marker"));
    EXPECT_EQ(s_linesToAgent, sentBefore + 1);
    SDLinkTrace::setHook(nullptr);
}

} // namespace

} // namespace shortcuts_agent_test
