// ctest-labels: network
// build/bin/zerovan on a real X display (Xvfb): with "Show Zerovan in the
// taskbar" unticked (stored as HideFromDock) the next launch's windows carry
// _NET_WM_STATE_SKIP_TASKBAR; ticked, they do not.

#include "ProgramRun.h"

#include "core/utilities/storage/RBUserDefaults.h"
#include "support/XvfbFixture.h"

#include <QTest>
#include <gtest/gtest.h>

namespace taskbar_program_test {

namespace {

// The states of the front end's visible windows, one line of xprop each.
QStringList windowStates(const XvfbFixture &display, qint64 pid)
{
    QByteArray ids;
    // Asks for visible windows only, filtered by process id, so windows of other programs on the
    // display are left out.
    display.runClient(QStringLiteral("xdotool"),
                      {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                       QString::number(pid)},
                      &ids);
    QStringList states;
    // The ids come one per line, so the split leaves an empty piece after the last newline.
    // "41\n42\n" gives "41", "42" and "", and no match gives a single empty piece, which makes the
    // result an empty list.
    for (const QByteArray &id : ids.split('\n')) {
        if (id.trimmed().isEmpty())
            continue;
        QByteArray state;
        display.runClient(QStringLiteral("xprop"),
                          {QStringLiteral("-id"), QString::fromLatin1(id.trimmed()), QStringLiteral("_NET_WM_STATE")},
                          &state);
        states.append(QString::fromLatin1(state.trimmed()));
    }
    return states;
}

TEST(TaskbarEntry, TheStoredChoiceAppliesAtLaunch)
{
    XvfbFixture display;
    ASSERT_TRUE(display.start()) << display.errorString().toStdString();
    // Both passes share the one display, but each has its own ProgramRun and therefore its own
    // launch.
    for (const bool hide : {true, false}) {
        SCOPED_TRACE(hide ? "hidden" : "shown");
        ProgramRun run;
        const QProcessEnvironment x11 = display.environment();
        for (const char *key : {"DISPLAY", "QT_QPA_PLATFORM"})
            run.setEnvironmentValue(QLatin1String(key), x11.value(QLatin1String(key)));
        // The choice is written and synchronized before start(), because the test is about what a
        // launch reads from the stored file.
        RBUserDefaults defaults(run.environment().value(QStringLiteral("XDG_CONFIG_HOME")) +
                                QStringLiteral("/zerovan.plist"));
        defaults.setValue(QStringLiteral("HideFromDock"), hide);
        ASSERT_TRUE(defaults.synchronize());
        ASSERT_TRUE(run.start());
        ASSERT_TRUE(run.waitForOutput(QStringLiteral("Agent attached."))) << run.output().toStdString();
        QStringList states;
        // The attach message does not prove that a window is up yet, so this polls until at least
        // one is visible. The last reading stays in `states` for the checks below.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                states = windowStates(display, run.process().processId());
                return !states.isEmpty();
            },
            30000))
            << run.output().toStdString();
        // Every visible window has to agree with the choice: the atom is required when `hide` is
        // true and forbidden when it is false.
        for (const QString &state : states)
            EXPECT_EQ(state.contains(QLatin1String("_NET_WM_STATE_SKIP_TASKBAR")), hide) << state.toStdString();
        run.killAll();
    }
}

} // namespace

} // namespace taskbar_program_test
