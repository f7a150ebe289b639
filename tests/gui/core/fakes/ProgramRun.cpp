/*
 * Runs the front end as a child process in an environment built in the constructor, which start
 * hands over to the process. Output is drained into one growing text that the waiting and counting
 * helpers both search. Agents are looked up afresh through their lock files on each request, and
 * the destructor kills the front end and whatever agents that lookup finds.
 */
#include "ProgramRun.h"

#include "support/AgentProgram.h"
#include "support/FrontEndSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <csignal>
#include "support/TestPaths.h"

ProgramRun::ProgramRun()
{
    m_port = AgentProgram::freePort();
    m_environment = QProcessEnvironment::systemEnvironment();
    m_environment.insert(QStringLiteral("HOME"), m_home.path());
    // Each variable's lower-cased name becomes its folder, so XDG_DATA_HOME points to
    // xdg_data_home inside the temporary home.
    for (const char *var : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        const QString path = m_home.path() + QLatin1Char('/') + QString::fromLatin1(var).toLower();
        QDir().mkpath(path);
        // The XDG base directory specification demands owner-only access (0700) for the runtime
        // folder.
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        m_environment.insert(QString::fromLatin1(var), path);
    }
    m_environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    m_environment.insert(QStringLiteral("ZEROVAN_LINK_PORT"), QString::number(m_port));
    m_environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/local/bin:/usr/bin:/bin"));
    m_environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    // Must come after the loop: until then XDG_CONFIG_HOME still holds the value of whoever runs
    // the tests, if any.
    markFrontEndLaunchedBefore(m_environment.value(QStringLiteral("XDG_CONFIG_HOME")));
}

ProgramRun::~ProgramRun()
{
    killAll();
}

QString ProgramRun::frontEndPath()
{
    return zvBinaryDir() + QStringLiteral("/bin/zerovan");
}

bool ProgramRun::start(const QStringList &arguments)
{
    m_process.setProcessEnvironment(m_environment);
    // With separate channels readAll would return standard output alone and miss what is logged to
    // standard error.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start(frontEndPath(), arguments);
    return m_process.waitForStarted(10000);
}

QString ProgramRun::output()
{
    // readAll empties the process's buffer, so the text is kept here for later searches.
    m_output += QString::fromLocal8Bit(m_process.readAll());
    return m_output;
}

bool ProgramRun::waitForOutput(const QString &text, int ms)
{
    // Searches everything printed since the start, so a text that already appeared succeeds at
    // once; to await a repeat, poll count instead.
    return QTest::qWaitFor([&] { return output().contains(text); }, ms);
}

int ProgramRun::count(const QString &text)
{
    return int(output().count(text));
}

QList<qint64> ProgramRun::agentPids() const
{
    // Every single-instance program of this run holds a lock file in the
    // run's runtime folder with its pid on the first line; the agent's are
    // those whose live process is the agent program.
    QList<qint64> pids;
    const QString agent = QFileInfo(AgentProgram::path()).canonicalFilePath();
    const QDir runtime(m_environment.value(QStringLiteral("XDG_RUNTIME_DIR")));
    for (const QString &name : runtime.entryList({QStringLiteral("*.lock")}, QDir::Files)) {
        QFile lock(runtime.filePath(name));
        if (!lock.open(QIODevice::ReadOnly))
            continue;
        bool numeric = false;
        const qint64 pid = lock.readLine().trimmed().toLongLong(&numeric);
        // A stale lock whose pid is gone or now belongs to another program does not resolve to the
        // agent's path.
        if (numeric && pid > 0 && QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath() == agent)
            pids.append(pid);
    }
    return pids;
}

void ProgramRun::killAll()
{
    // The front end goes first and is waited for, since a living one could start a new agent after
    // the pids were listed.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    for (qint64 pid : agentPids())
        ::kill(pid_t(pid), SIGKILL);
}
