/*
 * Starts an Xvfb process, learns its display number from its stdout, and runs clients against that
 * display. start() leaves the process in m_process and the number in m_display; environment()
 * builds on the latter, and runClient() on environment(), so start() must have succeeded first.
 * The server's stderr goes to a log in the temporary folder, which becomes part of the error text
 * when no display is reported. stop() clears the display and the process, and the destructor calls
 * it too.
 */
#include "XvfbFixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

void dieWithParent(QProcess &process)
{
    // Taken before the fork, so the child can compare it with the parent it finds itself under.
    const pid_t parent = ::getpid();
    process.setChildProcessModifier([parent] {
        // Runs in the forked child: async-signal-safe calls only.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl took effect, no signal would come; a changed parent pid
        // shows that case and the child leaves at once.
        if (::getppid() != parent)
            ::_exit(126);
    });
}

} // namespace

XvfbFixture::XvfbFixture() : m_dir(QDir::tempPath() + QStringLiteral("/zv-xvfb-XXXXXX")) {}

XvfbFixture::~XvfbFixture()
{
    stop();
}

bool XvfbFixture::isRunning() const
{
    return m_process && m_process->state() == QProcess::Running && !m_display.isEmpty();
}

bool XvfbFixture::start(int timeoutMs)
{
    if (isRunning())
        return true;
    m_error.clear();
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("cannot create a temporary folder");
        return false;
    }
    m_process = std::make_unique<QProcess>();
    dieWithParent(*m_process);
    m_process->setStandardInputFile(QProcess::nullDevice());
    // Append keeps the output of earlier runs when the same fixture is started again.
    m_process->setStandardErrorFile(m_dir.filePath(QStringLiteral("xvfb.log")), QIODevice::Append);
    // -displayfd 1: the display number arrives on its stdout once it is ready.
    m_process->start(program(), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                                 QStringLiteral("tcp"), QStringLiteral("-noreset"), QStringLiteral("-screen"),
                                 QStringLiteral("0"), QStringLiteral("1024x768x24")});
    if (!m_process->waitForStarted(timeoutMs)) {
        m_error = QStringLiteral("cannot start Xvfb: ") + m_process->errorString();
        m_process.reset();
        return false;
    }
    // The number may arrive in pieces, so they are joined until a newline shows it is whole.
    // "99\n" is trimmed to 99 and becomes ":99". An early exit of the server also ends the wait,
    // instead of using up the timeout.
    QByteArray out;
    (void)QTest::qWaitFor(
        [&] {
            out += m_process->readAllStandardOutput();
            return out.contains('\n') || m_process->state() == QProcess::NotRunning;
        },
        timeoutMs);
    bool ok = false;
    const int number = out.trimmed().toInt(&ok);
    // Empty output fails the number conversion; the state check catches a server that printed a
    // number and then ended.
    if (!ok || m_process->state() != QProcess::Running) {
        m_error = QStringLiteral("Xvfb reported no display:\n") + QString::fromLocal8Bit(log());
        stop();
        return false;
    }
    m_display = QStringLiteral(":%1").arg(number);
    return true;
}

bool XvfbFixture::stop(int timeoutMs)
{
    // Cleared before the wait, so isRunning() is already false while the server shuts down.
    m_display.clear();
    if (!m_process)
        return true;
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate(); // SIGTERM to its pid
        // The timeout applies to both waits, so a server that ignores SIGTERM can hold this call
        // for up to twice timeoutMs.
        if (!m_process->waitForFinished(timeoutMs)) {
            m_process->kill();
            m_process->waitForFinished(timeoutMs);
        }
    }
    // Read before the reset, which discards the process object and its state.
    const bool ended = m_process->state() == QProcess::NotRunning;
    m_process.reset();
    return ended;
}

QProcessEnvironment XvfbFixture::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // Leftovers of the outer session could point a client at another display server, the wrong X
    // credentials or desktop-specific behaviour.
    for (const char *name : {"WAYLAND_DISPLAY", "XAUTHORITY", "XDG_CURRENT_DESKTOP", "XDG_SESSION_TYPE",
                             "DESKTOP_SESSION"})
        env.remove(QString::fromLatin1(name));
    return env;
}

int XvfbFixture::runClient(const QString &program, const QStringList &args, QByteArray *out) const
{
    QProcess process;
    dieWithParent(process);
    process.setProcessEnvironment(environment());
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, args);
    if (!process.waitForStarted(30000))
        return -1;
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished(3000);
        return -1;
    }
    // `out` is left untouched on the early returns above, but is filled even when the client
    // crashed and the result is -1.
    if (out)
        *out = process.readAllStandardOutput();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

QByteArray XvfbFixture::log() const
{
    QFile file(m_dir.filePath(QStringLiteral("xvfb.log")));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
