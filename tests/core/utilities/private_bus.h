/*
 * Runs a D-Bus daemon of its own for a test program, with socket and configuration in a temporary
 * folder. start() has to succeed first: it stores the address that startHelper() then passes to
 * each helper. Both start their process through launch(), which keeps it in one list, and both
 * wait for a line on its standard output as the sign that it is up. Failures are returned as false
 * or null, with the reason left in error(). The destructor stops whatever is in the list.
 */
#pragma once
// A private dbus-daemon for one test program, and helper programs on it.
// Every process started here is stopped by pid when the bus goes, and dies
// with the test program should that crash.

#include <QDBusConnection>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <vector>

#include <csignal>
#include <sys/prctl.h>

class PrivateBus
{
public:
    PrivateBus() = default;
    PrivateBus(const PrivateBus &) = delete;
    PrivateBus &operator=(const PrivateBus &) = delete;
    ~PrivateBus()
    {
        // Backwards, so helpers are stopped before the daemon they are connected to, which was
        // launched first.
        for (auto it = m_processes.rbegin(); it != m_processes.rend(); ++it)
            stop(it->get());
    }

    // Starts the daemon; false (with the reason in error()) when it cannot.
    bool start()
    {
        if (!m_dir.isValid())
            return fail(QStringLiteral("no temporary folder"));
        const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return fail(file.errorString());
        file.write(QStringLiteral(
                       "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                       " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                       "<busconfig>\n"
                       "  <type>session</type>\n"
                       "  <listen>unix:path=%1</listen>\n"
                       "  <auth>EXTERNAL</auth>\n"
                       "  <policy context=\"default\">\n"
                       "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                       "    <allow eavesdrop=\"true\"/>\n"
                       "    <allow own=\"*\"/>\n"
                       "  </policy>\n"
                       "</busconfig>\n")
                       .arg(m_dir.filePath(QStringLiteral("bus")))
                       .toUtf8());
        file.close();
        // With --nofork the daemon stays the process that was started, so its pid is the one to
        // stop. --print-address makes it write the address read below.
        QProcess *daemon = launch(QStringLiteral("dbus-daemon"),
                                  {QStringLiteral("--config-file=") + config, QStringLiteral("--print-address"),
                                   QStringLiteral("--nofork"), QStringLiteral("--nopidfile")});
        if (!daemon->waitForStarted(10000))
            return fail(QStringLiteral("dbus-daemon: ") + daemon->errorString());
        // Also ends when the daemon exits, so a bad start does not cost the full ten seconds. The
        // second check then tells an address from an exit or a timeout.
        if (!QTest::qWaitFor([&] { return daemon->canReadLine() || daemon->state() != QProcess::Running; }, 10000)
            || !daemon->canReadLine())
            return fail(QStringLiteral("dbus-daemon gave no address: ") + daemon->readAllStandardError());
        m_address = QString::fromUtf8(daemon->readLine()).trimmed();
        return true;
    }

    QString address() const { return m_address; }
    QString error() const { return m_error; }

    // Starts a helper and waits for its "ready" line; null on failure.
    QProcess *startHelper(const QString &program, QStringList args)
    {
        args << QStringLiteral("--address") << m_address;
        QProcess *helper = launch(program, args);
        // The order matters: the helper must have started before its output is awaited, and the
        // line is read only once the wait has succeeded.
        if (!helper->waitForStarted(10000)
            || !QTest::qWaitFor([&] { return helper->canReadLine() || helper->state() != QProcess::Running; }, 10000)
            || helper->readLine().trimmed() != "ready") {
            // The failed helper stays in the process list and is stopped with the others.
            m_error = program + QStringLiteral(": ") + QString::fromUtf8(helper->readAllStandardError());
            return nullptr;
        }
        return helper;
    }

    // Asks first and kills after five seconds, so it can block for up to ten. Static and public,
    // so it also serves a process that is not in the list.
    static void stop(QProcess *process)
    {
        if (process->state() == QProcess::NotRunning)
            return;
        process->terminate(); // SIGTERM to its pid
        if (!process->waitForFinished(5000)) {
            process->kill();
            process->waitForFinished(5000);
        }
    }

private:
    QProcess *launch(const QString &program, const QStringList &args)
    {
        auto process = std::make_unique<QProcess>();
        // Keeps error output apart, so it cannot be taken for the address or the "ready" line.
        process->setProcessChannelMode(QProcess::SeparateChannels);
        // Runs in the child before the program is executed, so it has to be set before start().
        // The kernel then sends SIGTERM to the child when its parent dies, even if no destructor
        // runs.
        process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        process->start(program, args);
        m_processes.push_back(std::move(process));
        // The list owns the process. The pointer stays valid when the vector grows, because only
        // the unique_ptrs move.
        return m_processes.back().get();
    }

    bool fail(const QString &why)
    {
        m_error = why;
        return false;
    }

    QTemporaryDir m_dir;
    QString m_address;
    QString m_error;
    std::vector<std::unique_ptr<QProcess>> m_processes;
};
