/*
 * Offers the files of the user's Scripts folder as typed commands and sends what they print into a
 * chat. compileScripts builds the name tables; processString turns a line into a ZVScriptTask,
 * which stays in m_waiting until startWaiting moves it to m_running and starts it. A task wraps
 * one QProcess and a timer and reports its end through finished(). That leads to taskDidFinish,
 * which delivers the output or the failure, schedules the task's deletion and starts the next one.
 * The steps are driven by signals, so they need a running event loop.
 */
#include "agent/services/control/ZVScriptController.h"

#include "agent/engine/chats/TQChannel.h"
#include "agent/services/process/ZVAgentGlobals.h"
#include "core/link/SDConnectionRemoteProxy.h"
#include "core/model/chats/ZVAbstractChannel.h"
#include "core/model/chats/ZVAbstractConnection.h"
#include "core/model/mirroring/ZVAgentProtocol.h"
#include "core/model/mirroring/ZVCoreBridge.h"
#include "core/utilities/storage/ZVStyleExtensions.h"
#include "core/utilities/text/IRCStringExtensions.h"
#include "core/utilities/text/ZVStringTables.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcScripts, "zerovan.agent.scripts")

RB_SHARED_CLASS(ZVScriptController);

namespace {

const QString kHandler = QStringLiteral("zerovancmd");
// Standard error only supplies the one-line reason of a failed run, so far less of it is kept than
// of standard output.
constexpr qsizetype StderrLimit = 4096;

// Keeps the first bytes up to the limit and drops the rest: with 4090 bytes held, a limit of 4096
// and 10 arriving, 6 are added. The callers have already drained the pipe by then, so a script
// that prints too much does not block on it.
void appendCapped(QByteArray &to, const QByteArray &data, qsizetype limit)
{
    if (to.size() < limit)
        to.append(data.left(limit - to.size()));
}

} // namespace

// ---- ZVScriptTask ----------------------------------------------------------------

ZVScriptTask::ZVScriptTask(const QString &script, const QStringList &arguments, ZVAbstractChannel *target,
                           QObject *parent)
    : QObject(parent), m_script(script), m_arguments(arguments), m_target(target), m_hadTarget(target != nullptr)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // A killed process is reported as CrashExit, so the flag is what lets processFinished tell
        // a timeout from a crash.
        m_timedOut = true;
        m_process.kill();
    });
    connect(&m_process, &QProcess::readyReadStandardOutput, this,
            [this] { appendCapped(m_stdout, m_process.readAllStandardOutput(), OutputLimit); });
    connect(&m_process, &QProcess::readyReadStandardError, this,
            [this] { appendCapped(m_stderr, m_process.readAllStandardError(), StderrLimit); });
    connect(&m_process, &QProcess::finished, this, &ZVScriptTask::processFinished);
    // Only a failed start is handled, because QProcess emits no finished() for it. A crash also
    // raises errorOccurred, but finished() follows and processFinished picks the reason.
    connect(&m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            fail(m_process.errorString());
    });
}

void ZVScriptTask::start(int timeoutMs)
{
    // The file may have changed since the folder was listed.
    if (const QString reason = ZVScriptController::unrunnableReason(m_script); !reason.isEmpty()) {
        fail(reason);
        return;
    }
    QStringList argv{kHandler};
    if (!m_arguments.isEmpty())
        argv.append(m_arguments.join(QLatin1Char(' ')));
    m_process.setProgram(m_script);
    m_process.setArguments(argv);
    m_process.setWorkingDirectory(QFileInfo(m_script).absolutePath());
    // A script that tries to read input gets end of file at once instead of hanging until the
    // timeout.
    m_process.setStandardInputFile(QProcess::nullDevice());
    // Started before the process: a start can fail while start() is still running, and fail() must
    // then find the timer already active in order to stop it.
    m_timer.start(timeoutMs);
    m_process.start(QIODevice::ReadOnly);
}

// For "bad file\nline 3" this gives "bad file". If the output is empty or begins with a line break
// the result is empty, and processFinished uses its own wording.
QString ZVScriptTask::stderrFirstLine() const
{
    const QString text = QString::fromUtf8(m_stderr);
    const qsizetype end = text.indexOf(QLatin1Char('\n'));
    return (end < 0 ? text : text.left(end)).trimmed();
}

void ZVScriptTask::processFinished(int exitCode, QProcess::ExitStatus status)
{
    // Collects output that is still buffered when the process ends, before the result or the
    // reason is taken from it.
    appendCapped(m_stdout, m_process.readAllStandardOutput(), OutputLimit);
    appendCapped(m_stderr, m_process.readAllStandardError(), StderrLimit);
    const QString detail = stderrFirstLine();
    // The timeout must be tested first, since the kill that follows it also shows up as a crash.
    if (m_timedOut) {
        // The interval remains readable after the timer has fired; 30000 ms is shown as 30 and
        // 1500 ms as 1.5.
        fail(QStringLiteral("the script did not finish within %1 s").arg(m_timer.interval() / 1000.0));
    } else if (status == QProcess::CrashExit) {
        fail(detail.isEmpty() ? QStringLiteral("the script crashed") : detail);
    } else if (exitCode != 0) {
        fail(detail.isEmpty() ? QStringLiteral("the script exited with status %1").arg(exitCode) : detail);
    } else {
        m_timer.stop();
        // Decoded only once all output is in, so a UTF-8 character whose bytes arrived in two
        // reads is not broken by that.
        m_result = QString::fromUtf8(m_stdout);
        m_done = true;
        emit finished(this);
    }
}

// Ends the run as failed. Only the first call counts, so finished() is not emitted a second time
// by a later failure.
void ZVScriptTask::fail(const QString &reason)
{
    if (m_done)
        return;
    m_done = true;
    m_timer.stop();
    // The text must not be empty, because taskDidFinish takes an empty failure() as success.
    m_failure = reason.isEmpty() ? QStringLiteral("unknown failure") : reason;
    // finished() may delete the task: leave the process's signal first.
    QMetaObject::invokeMethod(this, [this] { emit finished(this); }, Qt::QueuedConnection);
}

// ---- ZVScriptController -------------------------------------------------------------

ZVScriptController::ZVScriptController()
{
    compileScripts();
}

ZVScriptController::~ZVScriptController()
{
    // Waiting tasks have no process yet. Running ones are disconnected first, so that ending their
    // process cannot call taskDidFinish on a controller that is being destroyed.
    qDeleteAll(m_waiting);
    for (ZVScriptTask *task : std::as_const(m_running)) {
        task->disconnect(this);
        delete task;
    }
}

ZVScriptController *ZVScriptController::shared()
{
    return sharedInstance<ZVScriptController>();
}

// Case is kept for display; compileScripts lowers it for the lookup. The cut is at the first dot,
// so "a.tar.gz" gives "a", and a name such as " .sh" gives an empty string.
QString ZVScriptController::commandName(const QString &fileName)
{
    QString name = fileName;
    name.remove(QLatin1Char(' ')).remove(QLatin1Char('/'));
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    return dot < 0 ? name : name.left(dot);
}

QString ZVScriptController::unrunnableReason(const QString &path)
{
    struct stat st{};
    // lstat does not follow links, so a link is refused as not being a regular file even if it
    // leads to a good script.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return QStringLiteral("the script is missing");
    if (!S_ISREG(st.st_mode))
        return QStringLiteral("the script is not a regular file");
    if (path.endsWith(QLatin1String(".scpt")))
        return QStringLiteral("compiled AppleScript cannot run here");
    if (st.st_uid != ::geteuid())
        return QStringLiteral("the script is not owned by the user");
    // Mode 0755 or 0700 passes this and the next check, 0775 fails here, and 0644 fails below for
    // want of the owner's execute bit.
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return QStringLiteral("the script is writable by others");
    if (!(st.st_mode & S_IXUSR))
        return QStringLiteral("the script is not executable");
    return QString();
}

// Runnable scripts enter the lookup tables; the others only reach the list for the front end,
// marked "0", so typing their name starts nothing.
void ZVScriptController::compileScripts()
{
    m_scripts.clear();
    m_app.clear();
    m_appposs.clear();
    const QDir dir(ZVStyleExtensions::scriptsFolder());
    const QStringList entries =
        dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &entry : entries) {
        if (entry.startsWith(QLatin1Char('.')))
            continue;
        const QString name = commandName(entry);
        // An empty name would claim every line that starts with a blank.
        if (name.isEmpty())
            continue;
        const QString path = dir.absoluteFilePath(entry);
        const QString reason = unrunnableReason(path);
        if (reason.isEmpty()) {
            // When two files give the same name, the later one in name order wins: of "np.py" and
            // "np.sh", np runs "np.sh", though the front end's list has an entry for both.
            m_scripts.insert(name.toLower(), path);
            m_app.append(QVariant(QVariantList{name, QStringLiteral("1")}));
            m_appposs.append(name.toLower());
        } else {
            qCInfo(lcScripts).noquote() << QStringLiteral("Script %1 is not runnable: %2").arg(path, reason);
            m_app.append(QVariant(QVariantList{name, QStringLiteral("0")}));
        }
    }
    sendAllScriptsToClient();
    m_mnemonics = m_scripts.keys();
}

void ZVScriptController::sendAllScriptsToClient()
{
    if (SDConnectionRemoteProxy *client = ZVAgentGlobals::client())
        client->call("setAvailableScripts:", {QVariant(m_app)});
}

bool ZVScriptController::respondsToString(const QString &line) const
{
    return m_appposs.contains(IRCStringExtensions::mnemonic(line));
}

// The line comes without a leading slash. "NowPlaying  a b" looks up "nowplaying" and yields the
// arguments a and b; the empty part made by the doubled blank is dropped.
void ZVScriptController::processString(const QString &line)
{
    const QStringList parts = line.split(QLatin1Char(' '));
    const QString script = m_scripts.value(parts.value(0).toLower());
    if (script.isEmpty())
        return;
    QStringList arguments;
    for (qsizetype i = 1; i < parts.size(); ++i)
        if (!parts[i].isEmpty())
            arguments.append(parts[i]);
    ZVAgentProtocol *agent = ZVCoreBridge::agent();
    // The chat is fixed now, so output that arrives after the user has switched chats still goes
    // to the one where the command was typed.
    addTask(new ZVScriptTask(script, arguments, agent ? agent->selectedChannel() : nullptr));
}

// Takes ownership of the task, which must not have been started yet. It may start before this call
// returns if a slot is free.
void ZVScriptController::addTask(ZVScriptTask *task)
{
    task->setParent(this);
    connect(task, &ZVScriptTask::finished, this, &ZVScriptController::taskDidFinish);
    m_waiting.append(task);
    startWaiting();
}

void ZVScriptController::startWaiting()
{
    // A task that cannot start reports it through a queued signal, so m_running does not change
    // under this loop.
    while (m_running.size() < MaxConcurrent && !m_waiting.isEmpty()) {
        ZVScriptTask *task = m_waiting.takeFirst();
        m_running.append(task);
        emit taskStarted(task);
        task->start(m_timeoutMs);
    }
}

void ZVScriptController::taskDidFinish(ZVScriptTask *task)
{
    // Removed first, so that the slot is free for startWaiting below and listeners of taskFinished
    // see the right running count.
    m_running.removeOne(task);
    if (!task->failure().isEmpty()) {
        qCWarning(lcScripts).noquote()
            << QStringLiteral("Script %1 failed: %2").arg(task->script(), task->failure());
        ZVAgentProtocol *agent = ZVCoreBridge::agent();
        if (ZVAbstractChannel *shown = agent ? agent->selectedChannel() : nullptr)
            shown->echo(ZVStringTables::localizedFormat(QStringLiteral("Localizable"), QStringLiteral("SCRIPT_ERROR"),
                                                        {task->failure()}));
    } else {
        sendResult(task);
    }
    emit taskFinished(task);
    // The task's own signal is still being delivered, so it is deleted later rather than at once;
    // listeners of taskFinished can still read it.
    task->deleteLater();
    startWaiting();
}

void ZVScriptController::sendResult(ZVScriptTask *task)
{
    const QString result = task->result();
    // The log keeps the start of a long result.
    constexpr qsizetype LoggedResult = 512;
    qCInfo(lcScripts).noquote() << QStringLiteral("Result: %1%2")
                                       .arg(result.left(LoggedResult),
                                            result.size() > LoggedResult ? QStringLiteral("...") : QString());
    if (result.isEmpty())
        return;
    // target() is a weak pointer that turns null when the chat is destroyed. A run started with no
    // chat shown also ends up here without a connection, and its result is dropped.
    auto *target = qobject_cast<TQChannel *>(task->target());
    ZVAbstractConnection *connection = target ? target->connection() : nullptr;
    if (!connection) {
        qCWarning(lcScripts).noquote() << QStringLiteral("The chat of script %1 is gone: its result is dropped")
                                              .arg(task->script());
        return;
    }
    const auto isNull = [](const QString &text) {
        return text.compare(QLatin1String("<NULL>"), Qt::CaseInsensitive) == 0;
    };
    // Output ending in a line break yields an empty last part, which is skipped below. The loop
    // variable is a copy, because the line is rewritten on the way.
    for (QString line : result.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (isNull(line))
            continue;
        if (IRCStringExtensions::isCommand(line))
            line = IRCStringExtensions::formattedCommand(line);
        else if (!line.isEmpty())
            line = target->rawMessageWithContent(line);
        // Tested again because the formatting above may have changed the line.
        if (line.isEmpty() || isNull(line))
            continue;
        // A script never starts another one (or itself) through its result.
        if (respondsToString(line)) {
            qCInfo(lcScripts).noquote() << QStringLiteral("Not sent (names a script): %1").arg(line);
            continue;
        }
        qCInfo(lcScripts).noquote() << QStringLiteral("Process outgoing line: %1").arg(line);
        connection->processOutgoingLine(line);
    }
}
