// The taskbar switch: "HideFromDock" stored both ways, the restart alert only
// for a change made in a visible window; and, under Xvfb, a program started
// with the setting on marks its windows to skip the taskbar.
#include "core/shell/RBDockItemButton.h"
#include "core/utilities/storage/RBUserDefaults.h"
#include "core/shell/HMBundleInfo.h"
#include "support/ScriptedAlertPresenter.h"
#include "support/XvfbFixture.h"

#include <QProcess>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace dock_item_test {

namespace {

constexpr int kWait = 30000;

bool storedHideFromDock()
{
    RBUserDefaults::standardUserDefaults()->synchronize();
    // A fresh reader of the file: what the next launch sees.
    return RBUserDefaults(RBUserDefaults::standardPath()).boolValue(RBHideFromDockKey);
}

TEST(DockItem, StoresTheSettingAndAlertsOnlyInAVisibleWindow)
{
    HMBundleInfo::setInfoDictionary({{"CFBundleName", "Zerovan"}});
    ScriptedAlertPresenter alerts;
    RBUserDefaults::standardUserDefaults()->removeValue(RBHideFromDockKey);

    QWidget window;
    auto *button = new RBDockItemButton(&window);
    (new QVBoxLayout(&window))->addWidget(button);
    EXPECT_TRUE(button->isChecked()) << "first launch: shown";

    // The call at start-up, window not shown: stored, no alert.
    button->setChecked(false);
    button->changeDockStatus(button);
    EXPECT_TRUE(storedHideFromDock());
    EXPECT_TRUE(alerts.alerts.isEmpty());
    button->setChecked(true);
    button->changeDockStatus();
    EXPECT_FALSE(storedHideFromDock());

    // The user turns it off in the visible window: one alert.
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_FALSE(button->isChecked());
    ASSERT_EQ(alerts.alerts.size(), 1);
    EXPECT_EQ(alerts.alerts[0].messageText, "Restart Required");
    EXPECT_EQ(alerts.alerts[0].informativeText,
              "The setting has been applied and will take effect next time you launch Zerovan.");
    EXPECT_EQ(alerts.alerts[0].buttons, QStringList{"OK"});
    EXPECT_TRUE(storedHideFromDock());
    EXPECT_TRUE(RBDockItemButton::shouldHideFromDock());

    // And on again: no alert.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(button->isChecked());
    EXPECT_EQ(alerts.alerts.size(), 1);
    EXPECT_FALSE(storedHideFromDock());

    // A new switch shows what is stored.
    RBUserDefaults::standardUserDefaults()->setValue(RBHideFromDockKey, true);
    EXPECT_FALSE(RBDockItemButton().isChecked());
    HMBundleInfo::setInfoDictionary({});
}

// The dock probe (an HMApplication on the xcb platform) hands its switch to
// setDockItem and shows a window; xprop reads the window's states.
class DockItemX11 : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(x.start()) << qPrintable(x.errorString()); }

    // The states of the probe's window, and what the probe stored.
    void run(bool hide, QByteArray *states, QByteArray *stored)
    {
        QTemporaryDir config;
        QProcess probe;
        QProcessEnvironment env = x.environment();
        env.insert("XDG_CONFIG_HOME", config.path());
        probe.setProcessEnvironment(env);
        probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        probe.start(ZV_DOCK_PROBE, {hide ? "hide" : "show"});
        QByteArray out;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            out += probe.readAllStandardOutput();
            return out.count('\n') >= 2 || probe.state() == QProcess::NotRunning;
        }, kWait)) << out.constData();
        const QList<QByteArray> lines = out.split('\n');
        ASSERT_TRUE(lines.value(0).startsWith("window ")) << out.constData();
        *stored = lines.value(1);
        ASSERT_EQ(x.runClient("xprop", {"-id", QString::fromLatin1(lines[0].mid(7)), "_NET_WM_STATE"}, states), 0);
        probe.closeWriteChannel();
        ASSERT_TRUE(probe.waitForFinished(kWait));
    }

    XvfbFixture x;
};

TEST_F(DockItemX11, WindowsSkipTheTaskbarWithTheSettingOn)
{
    QByteArray states, stored;
    run(true, &states, &stored);
    EXPECT_TRUE(states.contains("_NET_WM_STATE_SKIP_TASKBAR")) << states.constData();
    EXPECT_EQ(stored, "HideFromDock 1");

    run(false, &states, &stored);
    EXPECT_FALSE(states.contains("_NET_WM_STATE_SKIP_TASKBAR")) << states.constData();
    EXPECT_EQ(stored, "HideFromDock 0");
}

} // namespace

} // namespace dock_item_test
