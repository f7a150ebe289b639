/*
 * Runs the agent binary as a child process and judges its state by its merged output. start()
 * picks a port, builds the environment and waits for two lines of that output. output() drains the
 * process into m_output, and waitForOutput() polls through it. The waits keep the Qt event loop
 * running, so slots of the test can run meanwhile.
 */
#include "AgentProgram.h"

#include <QTcpServer>
#include <QTest>

#include <csignal>

AgentProgram::~AgentProgram()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QString AgentProgram::path()
{
    return QStringLiteral(ZV_BINARY_DIR "/bin/zerovan-agent");
}

quint16 AgentProgram::freePort()
{
    // The listener closes on return, which frees the number for the agent; 0 means that listening
    // failed.
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 0;
    return server.serverPort();
}

bool AgentProgram::start(const QProcessEnvironment &environment)
{
    m_output.clear();
    m_port = freePort();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), m_home.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("ZEROVAN_LINK_PORT"), QString::number(m_port));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    // Applied last, so that the caller's values win over the ones set above.
    for (const QString &key : environment.keys())
        env.insert(key, environment.value(key));
    m_process.setProcessEnvironment(env);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start(path(), {});
    if (!m_process.waitForStarted(10000))
        return false;
    return waitForOutput(QStringLiteral("Agent has started: 1")) && waitForOutput(QStringLiteral("Agent is ready"));
}

QString AgentProgram::output()
{
    m_output += QString::fromLocal8Bit(m_process.readAll());
    return m_output;
}

bool AgentProgram::waitForOutput(const QString &text, int ms)
{
    // An exit also ends the wait, so an agent that dies early does not cost the full time; the
    // second check then tells found text from a dead process.
    return QTest::qWaitFor([&] { return output().contains(text) || m_process.state() == QProcess::NotRunning; }, ms) &&
           output().contains(text);
}

bool AgentProgram::waitForExit(int ms)
{
    return QTest::qWaitFor([&] { return m_process.state() == QProcess::NotRunning; }, ms);
}

int AgentProgram::terminate()
{
    if (m_process.state() == QProcess::NotRunning)
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    ::kill(pid_t(m_process.processId()), SIGTERM);
    if (!waitForExit()) {
        m_process.kill();
        m_process.waitForFinished(5000);
        return -1;
    }
    output();
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
}
