#pragma once
// Script commands: every entry of the user's "Scripts" folder (not starting
// with ".") gives a typed command named after the file (blanks and "/"
// removed, cut at the first "."): "Now Playing.sh" is /nowplaying. A
// runnable script is a regular executable file owned by the user and not
// writable by group or others; anything else (compiled platform scripts
// ".scpt" among them) is listed for the front end as not runnable.
//
// Typing the command runs the file directly (never through a shell) in the
// Scripts folder with stdin closed and the arguments ["zerovancmd", the typed
// words joined with single blanks] (["zerovancmd"] without words). At most
// two runs at a time; the rest wait in order. Its standard output (UTF-8, at
// most 64 KiB) is the result: each line is sent into the chat shown when the
// command was typed, "/..." lines as commands, others as messages; "<NULL>"
// and lines naming a script command are not sent. A run that times out
// (30 s), crashes or exits non-zero echoes "SCRIPT_ERROR" with the reason
// (the first line of its standard error) in the chat shown at that moment.
//
// Main thread only.

#include "core/model/chats/ZVAbstractChannel.h"
#include "core/utilities/observing/RBSharedObject.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QProcess>
#include <QStringList>
#include <QTimer>
#include <QVariantList>

class ZVScriptTask : public QObject
{
    Q_OBJECT
public:
    static constexpr qsizetype OutputLimit = 64 * 1024;

    ZVScriptTask(const QString &script, const QStringList &arguments, ZVAbstractChannel *target,
                 QObject *parent = nullptr);

    QString script() const { return m_script; }
    QStringList arguments() const { return m_arguments; }
    ZVAbstractChannel *target() const { return m_target.data(); }
    bool hadTarget() const { return m_hadTarget; }

    // Starts the run; finished() follows once, also when it cannot start.
    void start(int timeoutMs);
    // The run's standard output (when it succeeded).
    QString result() const { return m_result; }
    // Empty when it succeeded; else why it failed.
    QString failure() const { return m_failure; }

signals:
    void finished(ZVScriptTask *task);

private:
    void fail(const QString &reason);
    void processFinished(int exitCode, QProcess::ExitStatus status);
    QString stderrFirstLine() const;

    QString m_script;
    QStringList m_arguments;
    QPointer<ZVAbstractChannel> m_target;
    bool m_hadTarget = false;
    QProcess m_process;
    QTimer m_timer;
    QByteArray m_stdout;
    QByteArray m_stderr;
    QString m_result;
    QString m_failure;
    bool m_timedOut = false;
    bool m_done = false;
};

class ZVScriptController : public RBSharedObject
{
    Q_OBJECT
public:
    static constexpr int MaxConcurrent = 2;
    static constexpr int DefaultTimeoutMs = 30000;

    // Lists the scripts at once.
    ZVScriptController();
    ~ZVScriptController() override;
    static ZVScriptController *shared();

    // Rebuilds the tables from the Scripts folder and tells the front end.
    void compileScripts();
    // setAvailableScripts: with [name, "1"|"0"] pairs (nothing without a front end).
    void sendAllScriptsToClient();
    // The line's command word is a runnable script.
    bool respondsToString(const QString &line) const;
    // Starts a run of the line's script for the chat shown now.
    void processString(const QString &line);
    void addTask(ZVScriptTask *task);

    // Lower-cased command name -> the script's absolute path.
    QHash<QString, QString> scripts() const { return m_scripts; }
    // [command name, "1"|"0"] for the front end.
    QVariantList app() const { return m_app; }
    QStringList appposs() const { return m_appposs; }
    QStringList mnemonics() const { return m_mnemonics; }

    int timeoutMs() const { return m_timeoutMs; }
    void setTimeoutMs(int ms) { m_timeoutMs = ms; }
    int runningCount() const { return int(m_running.size()); }
    int waitingCount() const { return int(m_waiting.size()); }

    // The command name of a file name ("Now Playing.sh" -> "NowPlaying").
    static QString commandName(const QString &fileName);
    // Empty when the path is a runnable script; else why not.
    static QString unrunnableReason(const QString &path);

signals:
    void taskStarted(ZVScriptTask *task);
    void taskFinished(ZVScriptTask *task);

private:
    void startWaiting();
    void taskDidFinish(ZVScriptTask *task);
    void sendResult(ZVScriptTask *task);

    QHash<QString, QString> m_scripts;
    QVariantList m_app;
    QStringList m_appposs;
    QStringList m_mnemonics;
    QList<ZVScriptTask *> m_waiting;
    QList<ZVScriptTask *> m_running;
    int m_timeoutMs = DefaultTimeoutMs;
};
