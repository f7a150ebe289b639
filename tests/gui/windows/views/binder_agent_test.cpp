// ctest-labels: network
// A line edit bound to one of the agent's settings, with the real agent
// program linked to this front end: the edit reaches the agent as one
// setDefault:forKey: frame and lands in the agent's own settings file.

#include "core/link/SDLinkTrace.h"
#include "core/utilities/session/ZVCoreLibrary.h"
#include "core/utilities/storage/RBUserDefaults.h"
#include "gui/AimClient.h"
#include "gui/core/controllers/ZCController.h"
#include "gui/core/link/ZVClientController.h"
#include "gui/windows/views/ZVBinder.h"
#include "support/AgentProgram.h"

#include <QLineEdit>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

namespace binder_agent_test {

namespace {

// Atomic, so the hook may count on whichever thread reports a stage while the test body reads the
// total.
std::atomic<int> s_settingFrames{0};

void countSettingFrames(const char *stage, const char *detail, qint64)
{
    // Both strings must match, so a frame that is also reported at other stages still counts once,
    // and other calls don't count.
    if (std::strcmp(stage, "encoded") == 0 && std::strcmp(detail, "setDefault:forKey:") == 0)
        ++s_settingFrames;
}

// The agent's stored awayString, read by python3's plistlib.
QString storedAwayString()
{
    // A missing or half-written file makes the script fall back to an empty dictionary. The result
    // is then an empty string, and the caller's poll simply tries again.
    const QString path = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/zerovan-agent.plist");
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import plistlib,sys\n"
                                 "try:\n"
                                 "    d = plistlib.load(open(sys.argv[1], 'rb'))\n"
                                 "except Exception:\n"
                                 "    d = {}\n"
                                 "sys.stdout.write(str(d.get('awayString', '')))"),
                  path});
    python.waitForFinished(15000);
    return QString::fromUtf8(python.readAllStandardOutput());
}

TEST(BinderWithAgent, AnEditedAgentSettingReachesTheAgentsFileInOneFrame)
{
    ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
    ZCController::shared();
    AgentProgram agent;
    ASSERT_TRUE(agent.start()) << qPrintable(agent.output());
    ZVClientController client;
    aimClientAt(client, agent.port());
    client.start();
    // Two conditions, because a link alone does not mean the agent's settings have arrived. The
    // mirrored value checked next needs both.
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.isLinked() && ZCController::shared()->hasRestored(); }, 30000))
        << qPrintable(agent.output());
    ASSERT_TRUE(RBUserDefaults::standardUserDefaults()->value(QStringLiteral("awayString")).isValid())
        << "the agent's setting was mirrored";

    QWidget window;
    auto *edit = new QLineEdit(&window);
    window.show();
    ZVBinder binder;
    ASSERT_TRUE(binder.bind(edit, QStringLiteral("awayString")));
    EXPECT_EQ(edit->text(), RBUserDefaults::standardUserDefaults()->stringValue(QStringLiteral("awayString")));

    // Set only after linking and binding, so frames sent while those ran are not in the count.
    SDLinkTrace::setHook(&countSettingFrames);
    window.activateWindow();
    edit->setFocus();
    // With everything selected, the first key replaces the old text instead of adding to it.
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("Gone fishing"));
    QTest::keyClick(edit, Qt::Key_Return);
    // The agent is another process and saves in its own time, so its file is polled. Each poll
    // starts python3 afresh.
    ASSERT_TRUE(QTest::qWaitFor([] { return storedAwayString() == QStringLiteral("Gone fishing"); }, 30000))
        << qPrintable(storedAwayString()) << qPrintable(agent.output());
    SDLinkTrace::setHook(nullptr);
    // Twelve keys were typed, so a binding that sent every keystroke would count twelve or more.
    // Only the Return may send.
    EXPECT_EQ(s_settingFrames.load(), 1);
}

} // namespace

} // namespace binder_agent_test
