#include "ProgramRun.h"

#include "support/AgentProgram.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <csignal>

ProgramRun::ProgramRun()
{
    m_port = AgentProgram::freePort();
    m_environment = QProcessEnvironment::systemEnvironment();
    m_environment.insert(QStringLiteral("HOME"), m_home.path());
    for (const char *var : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        const QString path = m_home.path() + QLatin1Char('/') + QString::fromLatin1(var).toLower();
        QDir().mkpath(path);
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        m_environment.insert(QString::fromLatin1(var), path);
    }
    m_environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    m_environment.insert(QStringLiteral("ZEROVAN_LINK_PORT"), QString::number(m_port));
    m_environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/local/bin:/usr/bin:/bin"));
    m_environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
}

ProgramRun::~ProgramRun()
{
    killAll();
}

QString ProgramRun::frontEndPath()
{
    return QStringLiteral(ZV_BINARY_DIR "/bin/zerovan");
}

bool ProgramRun::start(const QStringList &arguments)
{
    m_process.setProcessEnvironment(m_environment);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start(frontEndPath(), arguments);
    return m_process.waitForStarted(10000);
}

QString ProgramRun::output()
{
    m_output += QString::fromLocal8Bit(m_process.readAll());
    return m_output;
}

bool ProgramRun::waitForOutput(const QString &text, int ms)
{
    return QTest::qWaitFor([&] { return output().contains(text); }, ms);
}

int ProgramRun::count(const QString &text)
{
    return int(output().count(text));
}

QList<qint64> ProgramRun::agentPids() const
{
    QList<qint64> pids;
    const QString agent = QFileInfo(AgentProgram::path()).canonicalFilePath();
    const QByteArray port = "ZEROVAN_LINK_PORT=" + QByteArray::number(m_port);
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        if (QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath() != agent)
            continue;
        QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
        if (!environ.open(QIODevice::ReadOnly))
            continue;
        if (environ.readAll().split('\0').contains(port))
            pids.append(pid);
    }
    return pids;
}

void ProgramRun::killAll()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    for (qint64 pid : agentPids())
        ::kill(pid_t(pid), SIGKILL);
}
