#pragma once
// The front-end program (build/bin/zerovan) run by a test as a new user
// would run it: fresh HOME and XDG folders, offscreen, PATH without the
// build's programs, its own link port. The agent it starts is found by its
// program path and link port, and stopped by its pid.

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

class ProgramRun
{
public:
    ProgramRun();
    ~ProgramRun();
    bool start(const QStringList &arguments = {});
    bool waitForOutput(const QString &text, int ms = 60000);
    int count(const QString &text);
    QString output();
    QProcess &process() { return m_process; }
    quint16 port() const { return m_port; }
    QProcessEnvironment environment() const { return m_environment; }
    const QTemporaryDir &home() const { return m_home; }

    // The pids of running zerovan-agent programs on this run's port.
    QList<qint64> agentPids() const;
    // SIGKILL to the front end and every agent of this run.
    void killAll();

    static QString frontEndPath();

private:
    QTemporaryDir m_home;
    QProcess m_process;
    QProcessEnvironment m_environment;
    QString m_output;
    quint16 m_port = 0;
};
