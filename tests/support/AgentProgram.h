#pragma once
// The agent program (build/bin/zerovan-agent) started by a test in a private
// home (the XDG folders of this test process, so both read the same link
// key), on a free loopback port.

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

class AgentProgram
{
public:
    ~AgentProgram();
    // Starts it and waits until it listens; `environment` adds or replaces
    // variables of the inherited environment. Again after it ended: the
    // output starts afresh.
    bool start(const QProcessEnvironment &environment = {});
    // SIGTERM, then waits for the exit; the exit code, or -1.
    int terminate();
    bool waitForExit(int ms = 15000);
    bool waitForOutput(const QString &text, int ms = 15000);
    QString output();
    quint16 port() const { return m_port; }
    // The private home ($HOME of the program), the same for every start.
    QString home() const { return m_home.path(); }
    QProcess &process() { return m_process; }

    static QString path();
    static quint16 freePort();

private:
    QTemporaryDir m_home;
    QProcess m_process;
    QString m_output;
    quint16 m_port = 0;
};
