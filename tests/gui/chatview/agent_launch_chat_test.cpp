// ctest-labels: network
// A new user: the front end starts the agent program itself (its own
// launcher, nothing started by the test), links to it, and a channel the
// agent joins on ngircd shows the lines a RawIrcClient sends.

#include "AgentRestart.h"
#include "support/AgentProgram.h"
#include "support/NgircdFixture.h"
#include "support/RawIrcClient.h"

#include "core/utilities/session/ZVCoreLibrary.h"
#include "gui/chatview/TQAllInOneController.h"
#include "gui/core/controllers/ZCController.h"
#include "gui/core/link/ZVClientController.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <csignal>

namespace agent_launch_chat_test {

using namespace RestartScene;

namespace {

// The agents started from this process: their instance locks in the
// private runtime folder hold their pids.
QList<qint64> agentPids(const QString &runtime)
{
    QList<qint64> pids;
    const QString agent = QFileInfo(AgentProgram::path()).canonicalFilePath();
    for (const QString &name : QDir(runtime).entryList({QStringLiteral("*.lock")}, QDir::Files)) {
        QFile lock(QDir(runtime).filePath(name));
        bool numeric = false;
        const qint64 pid = lock.open(QIODevice::ReadOnly) ? lock.readLine().trimmed().toLongLong(&numeric) : 0;
        if (numeric && pid > 0 && QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath() == agent)
            pids.append(pid);
    }
    return pids;
}

} // namespace

TEST(AgentLaunch, TheFrontEndStartsTheAgentAndAChannelShowsItsLines)
{
    // A home and runtime folder of this test alone: the agent started with
    // this environment is found by its lock there, no other agent counts.
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString runtime = home.filePath(QStringLiteral("runtime"));
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit());
    const quint16 port = AgentProgram::freePort();
    qputenv("ZEROVAN_LINK_PORT", QByteArray::number(port));
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    struct Stop
    {
        QString runtime;
        ~Stop()
        {
            for (qint64 pid : agentPids(runtime))
                ::kill(pid_t(pid), SIGKILL);
        }
    } stop{runtime};

    NgircdFixture server;
    ASSERT_TRUE(server.start()) << qPrintable(server.errorString());
    installShipped();
    ZVWebView::registerChatPageFactory();
    ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
    ZCController *hub = ZCController::shared();
    ZVClientController client;
    client.setAgentPort(port);
    client.setAgentProgram(AgentProgram::path());
    ASSERT_TRUE(agentPids(runtime).isEmpty());
    client.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.isLinked() && hub->hasRestored(); }, 60000));
    ASSERT_EQ(agentPids(runtime).size(), 1) << "the front end started one agent";

    ASSERT_TRUE(ZVUIGlobals::sendToAgent("handleURL:", {QStringLiteral("irc://127.0.0.1:%1/%23t").arg(server.port())}));
    ZVChannelUI *t = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (t = chatNamed(QStringLiteral("#t"))) && t->status() == ZVStatusJoined; }, 60000));
    TQAllInOneController::shared()->showMainWindow();
    ZVBaseWebView *view = showAlone(t);
    ASSERT_TRUE(view);

    RawIrcClient raw(QStringLiteral("watcher"));
    ASSERT_TRUE(raw.connectAndRegister(server.port()));
    ASSERT_TRUE(raw.join(QStringLiteral("#t")));
    raw.sendLine(QStringLiteral("PRIVMSG #t :welcome aboard"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return countText(pageLines(view), QStringLiteral("welcome aboard"), QStringLiteral("watcher")) == 1; }, 60000));
    // The connection is named by its server's address.
    EXPECT_EQ(t->connection() ? qobject_cast<ZVConnectionUI *>(t->connection())->mainName() : QString(),
              QStringLiteral("127.0.0.1"));
}

} // namespace agent_launch_chat_test
