// ctest-labels: network x11
// A command shortcut bound to Ctrl+Alt+K on a real X server (Xvfb): a key
// press sent by xdotool makes the front end send the shortcut's line in the
// selected chat, with the real agent program and ngircd. The front-end half
// runs as a second run of this program on the xcb platform (the test
// programs run offscreen).

#include "gui/AgentInChannel.h"
#include "support/RawIrcClient.h"
#include "support/XvfbFixture.h"

#include "core/interface/shortcuts/RBHotKeyCenter.h"
#include "core/interface/shortcuts/RBKeyComboCreator.h"
#include "gui/windows/menus/ZVShortcut.h"
#include "gui/windows/menus/ZVShortcutController.h"

#include <QGuiApplication>
#include <QProcess>
#include <gtest/gtest.h>

namespace shortcuts_x11_test {

namespace {

// Run only by the test below, on its X server.
TEST(ShortcutKeyOnTheDisplay, DISABLED_FrontEndHalf)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    AgentInChannel scene;
    const QString failure = scene.start();
    ASSERT_TRUE(failure.isEmpty()) << qPrintable(failure);
    RawIrcClient bob(QStringLiteral("bob"));
    ASSERT_TRUE(bob.connectAndRegister(scene.server.port()));
    ASSERT_TRUE(bob.join(QStringLiteral("#t")));
    ZCController::shared()->setSelectedChannel(scene.t);

    auto *shortcut = new ZVShortcut;
    shortcut->setFullCommand(QStringLiteral("hello from a key"));
    shortcut->setPlist(RBKeyComboCreator::representationForKeyCombo(
        KeyCombination{quint64((Qt::ControlModifier | Qt::AltModifier).toInt()), qint32(Qt::Key_K)}));
    ZVShortcutController::shared()->insertShortcut(shortcut);
    ASSERT_TRUE(shortcut->registerShortcut());
    ASSERT_EQ(shortcut->lastOutcome(), RBHotKeyCenter::Outcome::Registered);

    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+alt+k")});
    ASSERT_TRUE(xdotool.waitForFinished(30000));
    ASSERT_EQ(xdotool.exitCode(), 0);
    const QString me = scene.connection->nickname();
    const auto message = bob.waitForLine(
        [&](const RawIrcMessage &m) { return m.command == QLatin1String("PRIVMSG") && m.nick() == me; }, 30000);
    ASSERT_TRUE(message) << qPrintable(bob.recentLines());
    EXPECT_EQ(message->param(0), QStringLiteral("#t"));
    EXPECT_EQ(message->trailing(), QStringLiteral("hello from a key"));
}

TEST(ShortcutKeyOnTheDisplay, AKeyPressSendsTheBoundLineInTheSelectedChat)
{
    XvfbFixture x;
    ASSERT_TRUE(x.start()) << qPrintable(x.errorString());
    QProcess half;
    half.setProcessEnvironment(x.environment());
    half.setProcessChannelMode(QProcess::MergedChannels);
    half.start(QCoreApplication::applicationFilePath(),
               {QStringLiteral("--gtest_also_run_disabled_tests"),
                QStringLiteral("--gtest_filter=ShortcutKeyOnTheDisplay.DISABLED_FrontEndHalf")});
    ASSERT_TRUE(half.waitForStarted(30000));
    const bool ended = half.waitForFinished(240000);
    const QString output = QString::fromLocal8Bit(half.readAll());
    if (!ended) {
        half.kill();
        half.waitForFinished(30000);
    }
    ASSERT_TRUE(ended) << qPrintable(output);
    EXPECT_EQ(half.exitCode(), 0) << qPrintable(output);
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << qPrintable(output);
}

} // namespace

} // namespace shortcuts_x11_test
