/*
 * Gives a test a running local proxy and, separately, the certificates that TLS tests need. A
 * start picks a port, writes the configuration for it, launches the program and polls until a
 * connection succeeds, so port, configuration and arguments belong to one attempt and are renewed
 * together. The temporary folder links the two processes: the test creates files there for the
 * proxy, and log() reads back what was written. The certificate half runs the openssl command and
 * hands out file paths, with an empty pair standing for failure.
 */
#include "ProxyServerFixture.h"

#include "TestCertificates.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <csignal>
#include <grp.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

// Mode 0777. QTemporaryDir makes its folder for the owner alone, so a proxy that has switched to
// another user could neither enter it nor write its log without this.
constexpr QFile::Permissions kShared = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                       | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther
                                       | QFile::ExeOther;
constexpr QFile::Permissions kReadable = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;

// Replaces the whole file, so a second attempt starts from fresh content. The mode is set
// explicitly afterwards, because the umask could have narrowed the one given at creation.
bool writeText(const QString &path, const QByteArray &text, QFile::Permissions permissions)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size())
        return false;
    file.close();
    return QFile::setPermissions(path, permissions);
}

// Binding to port 0 lets the system choose a free port. The probe closes on return, so another
// program can take the port before the proxy binds it; start() copes by trying again with a new
// one. 0 means that listening failed.
quint16 freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

// In the forked child: as root, become nobody; die with the test program.
void prepareChild(QProcess &process)
{
    // The user lookup happens here, before the fork, because getpwnam() may take locks or
    // allocate, which is not allowed in the child of a threaded program. The child only gets the
    // finished numbers.
    bool drop = ::geteuid() == 0;
    uid_t uid = 65534;
    gid_t gid = 65534;
    if (drop) {
        if (const passwd *nobody = ::getpwnam("nobody")) {
            uid = nobody->pw_uid;
            gid = nobody->pw_gid;
        }
    }
    // Taken before the fork, so that the child can compare it with its actual parent.
    const pid_t parent = ::getpid();
    process.setChildProcessModifier([drop, uid, gid, parent] {
        // The order matters: after setuid() the process may no longer change its groups. The death
        // signal is requested after this step because a change of user or group clears it.
        if (drop && (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0))
            ::_exit(126);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the test program died before prctl() took effect, no signal would ever come. A
        // changed parent pid reveals that case. _exit() leaves without running the exit handlers
        // copied from the test program.
        if (::getppid() != parent)
            ::_exit(126);
    });
}

} // namespace

ProxyServerFixture::ProxyServerFixture(Kind kind, QString username, QString password)
    : m_kind(kind), m_username(std::move(username)), m_password(std::move(password))
{}

// Stops the proxy while m_dir still exists; the folder is removed afterwards, when the members are
// destroyed.
ProxyServerFixture::~ProxyServerFixture() { stop(); }

QString ProxyServerFixture::program(Kind kind)
{
    switch (kind) {
    case Microsocks:
        return QStringLiteral("microsocks");
    case Dante:
        return QStringLiteral("danted");
    case Tinyproxy:
        return QStringLiteral("tinyproxy");
    }
    return QString();
}

// Searches just these folders and not PATH, since an ordinary user's PATH often lacks the sbin
// folders where daemons are installed.
QString ProxyServerFixture::findProgram(Kind kind)
{
    return QStandardPaths::findExecutable(program(kind),
                                          {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin"),
                                           QStringLiteral("/usr/local/sbin"), QStringLiteral("/usr/local/bin")});
}

// Needs m_port to be set already, as the port is written into the text. Also empties proxy.log, so
// that file covers the latest attempt only, while output.log keeps growing.
bool ProxyServerFixture::writeConfig()
{
    const QString logPath = m_dir.filePath(QStringLiteral("proxy.log"));
    // Created here with write access for everyone, so the proxy can open it whichever user it runs
    // as.
    if (!writeText(logPath, QByteArray(), kShared)) {
        m_error = QStringLiteral("cannot create ") + logPath;
        return false;
    }
    QByteArray config;
    switch (m_kind) {
    case Microsocks:
        return true; // arguments only
    case Dante:
        // Dante checks two rule sets: "client pass" admits the TCP connection, "socks pass" the
        // request made on it. With connect as the only command, bind and UDP requests are refused.
        // The loopback external address means that targets have to be local too.
        config = "logoutput: " + logPath.toUtf8() + "\n"
                 "internal: 127.0.0.1 port = " + QByteArray::number(m_port) + "\n"
                 "external: 127.0.0.1\n"
                 "clientmethod: none\n"
                 "socksmethod: none\n"
                 "client pass {\n"
                 "    from: 127.0.0.0/8 to: 0.0.0.0/0\n"
                 "    log: connect disconnect error\n"
                 "}\n"
                 "socks pass {\n"
                 "    from: 127.0.0.0/8 to: 0.0.0.0/0\n"
                 "    command: connect\n"
                 "    log: connect disconnect error\n"
                 "}\n";
        break;
    case Tinyproxy:
        // Without a ConnectPort line tinyproxy allows CONNECT to any port, which test servers on
        // freely chosen ports depend on.
        config = "Port " + QByteArray::number(m_port) + "\n"
                 "Listen 127.0.0.1\n"
                 "Timeout 60\n"
                 "LogFile \"" + logPath.toUtf8() + "\"\n"
                 "LogLevel Info\n"
                 "MaxClients 20\n"
                 "Allow 127.0.0.1\n";
        break;
    }
    const QString path = m_dir.filePath(QStringLiteral("proxy.conf"));
    if (!writeText(path, config, kReadable)) {
        m_error = QStringLiteral("cannot write ") + path;
        return false;
    }
    return true;
}

// Must agree with writeConfig() on the name proxy.conf. The programs have to stay in the
// foreground, since start() and stop() watch and signal the process they launched, not a daemon
// split off from it.
QStringList ProxyServerFixture::arguments() const
{
    switch (m_kind) {
    case Microsocks: {
        QStringList args = {QStringLiteral("-i"), host(), QStringLiteral("-p"), QString::number(m_port)};
        if (!m_username.isEmpty())
            args << QStringLiteral("-u") << m_username << QStringLiteral("-P") << m_password;
        return args;
    }
    case Dante:
        // The pid file goes to the temporary folder because the default place may not be writable
        // for the user. -N 1 keeps it to a single main server process.
        return {QStringLiteral("-f"), m_dir.filePath(QStringLiteral("proxy.conf")), QStringLiteral("-p"),
                m_dir.filePath(QStringLiteral("danted.pid")), QStringLiteral("-N"), QStringLiteral("1")};
    case Tinyproxy:
        // -d keeps tinyproxy from turning itself into a daemon.
        return {QStringLiteral("-d"), QStringLiteral("-c"), m_dir.filePath(QStringLiteral("proxy.conf"))};
    }
    return {};
}

// Does nothing when the proxy already runs. Otherwise it chooses a new port, also after a stop(),
// so callers have to read port() again after each start.
bool ProxyServerFixture::start(int timeoutMs)
{
    if (m_process && m_process->state() != QProcess::NotRunning)
        return true;
    m_error.clear();
    const QString executable = findProgram(m_kind);
    if (executable.isEmpty()) {
        m_error = program(m_kind) + QStringLiteral(" is not installed");
        return false;
    }
    if (!m_dir.isValid() || !QFile::setPermissions(m_dir.path(), kShared)) {
        m_error = QStringLiteral("no temporary folder");
        return false;
    }
    // One deadline spans the attempts, so a slow first one leaves less time for the next. The wait
    // for the process to launch has its own limit of 5 seconds.
    const QDeadlineTimer deadline(timeoutMs);
    for (int attempt = 0; attempt < 3; ++attempt) {
        m_port = freePort();
        if (!m_port || !writeConfig())
            return false;
        m_process = std::make_unique<QProcess>();
        // Has to come before start(), which is when the child is forked and the modifier runs.
        prepareChild(*m_process);
        m_process->setWorkingDirectory(m_dir.path());
        m_process->setProcessChannelMode(QProcess::MergedChannels);
        // Appending keeps the output of earlier attempts. Writing to a file rather than a pipe
        // also means the proxy cannot block on output that nobody reads.
        m_process->setStandardOutputFile(m_dir.filePath(QStringLiteral("output.log")), QIODevice::Append);
        m_process->setStandardInputFile(QProcess::nullDevice());
        m_process->start(executable, arguments());
        // A program that cannot be launched at all would fail on another port too, so there is no
        // further attempt.
        if (!m_process->waitForStarted(5000)) {
            m_error = QStringLiteral("cannot start %1: %2").arg(executable, m_process->errorString());
            m_process.reset();
            return false;
        }
        const bool listening = QTest::qWaitFor(
            [&] {
                // Ends the wait early when the proxy has exited, for example because its port was
                // taken. The result is therefore true for a dead process as well, and the state is
                // checked again below.
                if (m_process->state() == QProcess::NotRunning)
                    return true;
                QTcpSocket probe;
                probe.connectToHost(QHostAddress::LocalHost, m_port);
                const bool connected = probe.waitForConnected(200);
                probe.abort();
                return connected;
            },
            int(qMax<qint64>(1, deadline.remainingTime())));
        if (listening && m_process->state() != QProcess::NotRunning)
            return true;
        m_error = QStringLiteral("%1 did not start listening on port %2:\n%3")
                      .arg(executable)
                      .arg(m_port)
                      .arg(QString::fromLocal8Bit(log()));
        // Clears away the failed process so that the next attempt begins with nothing running.
        stop();
        if (deadline.hasExpired())
            break;
    }
    return false;
}

// Can be called repeatedly, or without a start. It blocks for up to about 6 seconds: 3 after
// SIGTERM and 3 after the kill.
void ProxyServerFixture::stop()
{
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning) {
        // processId() is 0 once the process is gone, and kill() with pid 0 would signal the test
        // program's whole process group.
        const qint64 pid = m_process->processId();
        if (pid > 0)
            ::kill(pid_t(pid), SIGTERM);
        if (!m_process->waitForFinished(3000)) {
            m_process->kill();
            m_process->waitForFinished(3000);
        }
    }
    m_process.reset();
}

// Joins the two files one after the other, not by time. A file that cannot be opened adds nothing.
// Microsocks is given no log file, so its text comes from output.log.
QByteArray ProxyServerFixture::log() const
{
    QByteArray text;
    for (const QString &name : {QStringLiteral("proxy.log"), QStringLiteral("output.log")}) {
        QFile file(m_dir.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            text += file.readAll();
    }
    return text;
}

// ---- certificates

ExtraCertificates::ExtraCertificates() : m_dir(QDir::tempPath() + QStringLiteral("/zv-extra-certs-XXXXXX"))
{
    if (m_dir.isValid())
        QFile::setPermissions(m_dir.path(), kShared);
}

// True only when openssl ran to a normal end with exit code 0. Otherwise m_error holds the
// arguments and the merged output.
bool ExtraCertificates::openssl(const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A configuration named by the user's environment could change defaults and extensions, so
    // openssl falls back to its standard one.
    env.remove(QStringLiteral("OPENSSL_CONF"));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral("openssl"), arguments);
    if (!process.waitForStarted(10000) || !process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        m_error = QStringLiteral("openssl %1 failed: %2")
                      .arg(arguments.join(QLatin1Char(' ')), QString::fromLocal8Bit(process.readAll()));
        // Matters after a timeout, when openssl is still running; for a finished process it has no
        // effect.
        process.kill();
        process.waitForFinished(1000);
        return false;
    }
    return true;
}

// Works in two steps: openssl makes a key and a signing request, then the CA signs the request.
// The extensions come from a file at signing, because "x509 -req" does not take them over from the
// request by default.
ExtraCertificates::Pair ExtraCertificates::issue(const QString &commonName, const QString &altNames)
{
    const TestCertificates &ca = TestCertificates::shared();
    if (!ca.isValid()) {
        m_error = ca.errorString();
        return {};
    }
    // The counter is shared with selfSigned() and keeps names and serial numbers distinct: a first
    // call gives issued-1.crt with serial 5001, and after a selfSigned() call the next is
    // issued-2.crt with 5002.
    const QString base = m_dir.filePath(QStringLiteral("issued-%1").arg(++m_serial));
    const QString extensions = base + QStringLiteral(".ext");
    const QByteArray extensionText = "basicConstraints = CA:FALSE\n"
                                     "keyUsage = critical,digitalSignature,keyEncipherment\n"
                                     "extendedKeyUsage = serverAuth\n"
                                     "subjectAltName = "
                                     + altNames.toUtf8() + "\n";
    if (!writeText(extensions, extensionText, kReadable))
        return {};
    Pair pair{base + QStringLiteral(".crt"), base + QStringLiteral(".key")};
    const QString request = base + QStringLiteral(".csr");
    if (!openssl({"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-noenc", "-keyout",
                  pair.keyPath, "-subj", "/CN=" + commonName, "-out", request})
        || !openssl({"x509", "-req", "-in", request, "-CA", ca.caCertificatePath(), "-CAkey",
                     QDir(ca.folder()).filePath(QStringLiteral("ca.key")), "-set_serial",
                     QString::number(5000 + m_serial), "-days", "30", "-sha256", "-extfile", extensions, "-out",
                     pair.certificatePath}))
        return {};
    // openssl creates key files for the owner alone, which would shut out a server running as
    // another user.
    QFile::setPermissions(pair.keyPath, kReadable);
    QFile::setPermissions(pair.certificatePath, kReadable);
    return pair;
}

// With -x509 openssl signs the certificate with its own new key in one step, so no CA is involved.
// Two calls give the same names but different keys, in self-1 and self-2 for example.
ExtraCertificates::Pair ExtraCertificates::selfSigned()
{
    const QString base = m_dir.filePath(QStringLiteral("self-%1").arg(++m_serial));
    Pair pair{base + QStringLiteral(".crt"), base + QStringLiteral(".key")};
    if (!openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-noenc", "-keyout",
                  pair.keyPath, "-subj", "/CN=localhost", "-days", "30", "-addext",
                  "subjectAltName=DNS:localhost,IP:127.0.0.1", "-out", pair.certificatePath}))
        return {};
    QFile::setPermissions(pair.keyPath, kReadable);
    QFile::setPermissions(pair.certificatePath, kReadable);
    return pair;
}
