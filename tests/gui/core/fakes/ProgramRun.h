#pragma once
// The front-end program (build/bin/zerovan) run by a test as a new user
// would run it, past the first launch's steps (splash page, new-connection
// editor): fresh HOME and XDG folders, offscreen, PATH without the build's
// programs, its own link port. The agent it starts is found by its instance
// lock in the run's runtime folder, and stopped by its pid.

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
    void setEnvironmentValue(const QString &name, const QString &value) { m_environment.insert(name, value); }
    const QTemporaryDir &home() const { return m_home; }

    // The pids of running zerovan-agent programs of this run (their instance locks).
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
