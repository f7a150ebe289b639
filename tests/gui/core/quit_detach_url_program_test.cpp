// ctest-labels: network
// The programs as a user runs them, with ngircd: a URL handed to a second
// start reaches the running front end and the agent joins; quitting with
// "disableDetach" stops the agent, with a session bus or without one;
// detaching leaves it, and the next front end attaches without starting
// another; the notice on the session bus alone stops a detached agent.

#include "ProgramRun.h"

#include "core/utilities/storage/RBUserDefaults.h"
#include "support/NgircdFixture.h"
#include "support/RawIrcClient.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>
#include "support/TestPaths.h"

namespace quit_detach_url_program_test {

namespace {

void setFrontEndDefault(const ProgramRun &run, const QString &key, const QVariant &value)
{
    RBUserDefaults defaults(run.environment().value(QStringLiteral("XDG_CONFIG_HOME")) + QStringLiteral("/zerovan.plist"));
    defaults.setValue(key, value);
    ASSERT_TRUE(defaults.synchronize());
}

// The desktop entry of this build (Exec at build/bin/zerovan) as the
// default handler of the irc scheme in the run's XDG folders.
void installDesktopEntry(const ProgramRun &run)
{
    QFile source(zvSourceDir() + QStringLiteral("/resources/zerovan.desktop"));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    QByteArray entry = source.readAll();
    entry.replace("Exec=zerovan ", "Exec=" + ProgramRun::frontEndPath().toUtf8() + ' ');
    const QString data = run.environment().value(QStringLiteral("XDG_DATA_HOME")) + QStringLiteral("/applications");
    ASSERT_TRUE(QDir().mkpath(data));
    QFile installed(data + QStringLiteral("/zerovan.desktop"));
    ASSERT_TRUE(installed.open(QIODevice::WriteOnly));
    installed.write(entry);
    QFile mimeapps(run.environment().value(QStringLiteral("XDG_CONFIG_HOME")) + QStringLiteral("/mimeapps.list"));
    ASSERT_TRUE(mimeapps.open(QIODevice::WriteOnly));
    mimeapps.write("[Default Applications]\nx-scheme-handler/irc=zerovan.desktop\n");
}

// A private session bus for one test (dbus-run-session around a process
// that holds it until its input closes).
class SessionBus
{
public:
    SessionBus()
    {
        m_holder.start(QStringLiteral("dbus-run-session"),
                       {QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
                        QStringLiteral("echo \"$DBUS_SESSION_BUS_ADDRESS\"; exec cat >/dev/null")});
        if (m_holder.waitForStarted(10000) && QTest::qWaitFor([&] { return m_holder.canReadLine(); }, 20000))
            m_address = QString::fromUtf8(m_holder.readLine()).trimmed();
    }
    ~SessionBus()
    {
        m_holder.closeWriteChannel();
        if (!m_holder.waitForFinished(10000)) {
            m_holder.kill();
            m_holder.waitForFinished(5000);
        }
    }
    QString address() const { return m_address; }

private:
    QProcess m_holder;
    QString m_address;
};

bool sawFromOther(RawIrcClient &watcher, const char *command, const QString &nick)
{
    return watcher
        .waitForLine([&](const RawIrcMessage &m) { return m.command == QLatin1String(command) && m.nick() != nick; },
                     30000)
        .has_value();
}

TEST(QuitDetachURL, AURLReachesTheAgentAndQuittingWithoutDetachStopsIt)
{
    NgircdFixture ngircd;
    ASSERT_TRUE(ngircd.start()) << ngircd.errorString().toStdString();
    RawIrcClient watcher(QStringLiteral("watcher"));
    ASSERT_TRUE(watcher.connectAndRegister(ngircd.port()));
    ASSERT_TRUE(watcher.join(QStringLiteral("#t")));

    ProgramRun run;
    setFrontEndDefault(run, QStringLiteral("disableDetach"), true);
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.waitForOutput(QStringLiteral("Agent attached."))) << run.output().toStdString();

    // The desktop opens the link: xdg-open starts a second front end (the
    // installed desktop entry, pointed at this build), which hands the URL
    // to the running one and ends.
    QProcess validate;
    validate.start(QStringLiteral("desktop-file-validate"), {zvSourceDir() + QStringLiteral("/resources/zerovan.desktop")});
    ASSERT_TRUE(validate.waitForFinished(30000));
    EXPECT_EQ(validate.exitCode(), 0) << validate.readAll().toStdString();
    installDesktopEntry(run);
    QProcessEnvironment desktop = run.environment();
    desktop.insert(QStringLiteral("DISPLAY"), QStringLiteral(":97"));
    QProcess opener;
    opener.setProcessEnvironment(desktop);
    opener.setProcessChannelMode(QProcess::MergedChannels);
    opener.start(QStringLiteral("xdg-open"), {QStringLiteral("irc://127.0.0.1:%1/#t").arg(ngircd.port())});
    ASSERT_TRUE(opener.waitForFinished(30000));
    EXPECT_EQ(opener.exitCode(), 0) << opener.readAll().toStdString();
    ASSERT_TRUE(sawFromOther(watcher, "JOIN", QStringLiteral("watcher")));
    EXPECT_FALSE(run.output().contains(QStringLiteral("irc://"))) << "URLs are never logged";

    // No session bus here: the notice goes over the link.
    ::kill(pid_t(run.process().processId()), SIGTERM);
    ASSERT_TRUE(run.process().waitForFinished(20000));
    EXPECT_TRUE(run.output().contains(QStringLiteral("Should terminate. Disable detach: 1")));
    ASSERT_TRUE(sawFromOther(watcher, "QUIT", QStringLiteral("watcher")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return run.agentPids().isEmpty(); }, 20000));
}

// With a session bus the notice goes out on both paths; a URL given to the
// first start waits for the agent, which joins, and quits with the front end.
TEST(QuitDetachURL, WithASessionBusQuittingWithoutDetachStopsTheAgent)
{
    SessionBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    NgircdFixture ngircd;
    ASSERT_TRUE(ngircd.start()) << ngircd.errorString().toStdString();
    RawIrcClient watcher(QStringLiteral("watcher"));
    ASSERT_TRUE(watcher.connectAndRegister(ngircd.port()));
    ASSERT_TRUE(watcher.join(QStringLiteral("#t")));

    ProgramRun run;
    run.setEnvironmentValue(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    setFrontEndDefault(run, QStringLiteral("disableDetach"), true);
    ASSERT_TRUE(run.start({QStringLiteral("irc://127.0.0.1:%1/#t").arg(ngircd.port())}));
    ASSERT_TRUE(run.waitForOutput(QStringLiteral("Agent attached."))) << run.output().toStdString();
    ASSERT_TRUE(sawFromOther(watcher, "JOIN", QStringLiteral("watcher")));
    ASSERT_EQ(run.agentPids().size(), 1);

    ::kill(pid_t(run.process().processId()), SIGTERM);
    ASSERT_TRUE(run.process().waitForFinished(20000));
    EXPECT_TRUE(run.output().contains(QStringLiteral("Should terminate. Disable detach: 1")));
    ASSERT_TRUE(sawFromOther(watcher, "QUIT", QStringLiteral("watcher")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return run.agentPids().isEmpty(); }, 20000));
}

// A detached agent has no link left: the notice posted on the session bus
// by another program of this user stops it.
TEST(QuitDetachURL, TheNoticeOnTheSessionBusStopsADetachedAgent)
{
    SessionBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    ProgramRun run;
    run.setEnvironmentValue(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.waitForOutput(QStringLiteral("Agent attached."))) << run.output().toStdString();
    ::kill(pid_t(run.process().processId()), SIGTERM);
    ASSERT_TRUE(run.process().waitForFinished(20000));
    ASSERT_EQ(run.agentPids().size(), 1);

    QProcessEnvironment environment = run.environment();
    QProcess poster;
    poster.setProcessEnvironment(environment);
    poster.setProcessChannelMode(QProcess::MergedChannels);
    poster.start(QStringLiteral("dbus-send"), {QStringLiteral("--session"), QStringLiteral("--type=signal"),
                                               QStringLiteral("/org/zerovan/Agent"),
                                               QStringLiteral("org.zerovan.Agent.TerminateZerovanServerNotification"),
                                               QStringLiteral("string:1")});
    ASSERT_TRUE(poster.waitForFinished(20000));
    ASSERT_EQ(poster.exitCode(), 0) << poster.readAll().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return run.agentPids().isEmpty(); }, 20000));
}

TEST(QuitDetachURL, DetachingLeavesTheAgentForTheNextFrontEnd)
{
    ProgramRun run;
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.waitForOutput(QStringLiteral("Agent attached."))) << run.output().toStdString();
    const QList<qint64> agents = run.agentPids();
    ASSERT_EQ(agents.size(), 1);
    ::kill(pid_t(run.process().processId()), SIGTERM);
    ASSERT_TRUE(run.process().waitForFinished(20000));
    EXPECT_TRUE(run.output().contains(QStringLiteral("Should terminate. Disable detach: 0")));
    QTest::qWait(500);
    EXPECT_EQ(run.agentPids(), agents);

    ASSERT_TRUE(run.start());
    ASSERT_TRUE(QTest::qWaitFor([&] { return run.count(QStringLiteral("Agent attached.")) == 2; }, 60000));
    EXPECT_EQ(run.count(QStringLiteral("Starting Zerovan Agent")), 1) << "only the first run started it";
    EXPECT_EQ(run.agentPids(), agents);
}

} // namespace

} // namespace quit_detach_url_program_test
