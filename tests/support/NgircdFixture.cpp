/*
 * Runs a real ngircd on loopback out of a temporary folder that holds its configuration, its log
 * and copies of the TLS files. start() prepares that folder once, then picks ports, writes the
 * configuration, lets ngircd check it and launches the server, with a new attempt when a port was
 * taken meanwhile. launch() follows the log to learn whether the server listens. Failing steps
 * leave their reason in m_error. After a successful start the ports are kept, so stop() and
 * another start() bring the server back at the same address.
 */
#include "NgircdFixture.h"

#include "TestCertificates.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

// As root, ngircd refuses to stay root and switches to "nobody" by itself,
// which would also clear the parent-death signal. So the child drops to that
// user before exec and ngircd finds nothing left to change.
struct RunAs
{
    bool dropPrivileges = false;
    // These ids hold when the system has no user called "nobody".
    uid_t uid = 65534;
    gid_t gid = 65534;
};

// Called in the parent, before any fork: getpwnam() is not async-signal-safe, so the child is
// handed plain numbers. Without root rights dropPrivileges stays false and the ids go unused.
RunAs runAs()
{
    RunAs result;
    result.dropPrivileges = ::geteuid() == 0;
    if (result.dropPrivileges) {
        if (const passwd *nobody = ::getpwnam("nobody")) {
            result.uid = nobody->pw_uid;
            result.gid = nobody->pw_gid;
        }
    }
    return result;
}

// The configuration has one setting per line, so a line break inside a value would begin a setting
// or section of its own.
bool hasLineBreak(const QString &value)
{
    return value.contains(QLatin1Char('\n')) || value.contains(QLatin1Char('\r'));
}

// Mode 0644: the test process writes the files, and the server may read them as another user.
const QFileDevice::Permissions readableByAll =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
// Mode 0755: a folder also needs the execute bits before another user can open files in it.
const QFileDevice::Permissions folderForAll =
    readableByAll | QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;

} // namespace

NgircdFixture::NgircdFixture(NgircdOptions options)
    : m_options(std::move(options)), m_dir(QDir::tempPath() + QStringLiteral("/zv-ngircd-XXXXXX"))
{}

NgircdFixture::~NgircdFixture()
{
    // Runs before the members are destroyed, so the server is stopped before its folder is
    // removed.
    stop();
}

QString NgircdFixture::configPath() const
{
    return m_dir.filePath(QStringLiteral("ngircd.conf"));
}

bool NgircdFixture::isRunning() const
{
    // m_process is null before the first launch and again after stop().
    return m_process && m_process->state() != QProcess::NotRunning;
}

qint64 NgircdFixture::pid() const
{
    return isRunning() ? m_process->processId() : 0;
}

QByteArray NgircdFixture::log() const
{
    return logSince(0);
}

// The log grows over all starts of this fixture, so an offset taken before a launch picks out the
// text of that run. A log that cannot be opened reads as empty.
QByteArray NgircdFixture::logSince(qint64 offset) const
{
    QFile file(m_dir.filePath(QStringLiteral("ngircd.log")));
    if (!file.open(QIODevice::ReadOnly) || !file.seek(offset))
        return QByteArray();
    return file.readAll();
}

void NgircdFixture::setUpProcess(QProcess &process) const
{
    const RunAs user = runAs();
    const pid_t parent = ::getpid();
    // The order matters: groups, then gid, then uid, because after setuid() the process may no
    // longer change the other two. The death signal is requested after the switch, as a change of
    // ids clears it. It is tied to the thread that started the process, so that thread has to
    // outlive the server.
    process.setChildProcessModifier([user, parent] {
        // Runs in the forked child: async-signal-safe calls only.
        if (user.dropPrivileges &&
            (::setgroups(0, nullptr) != 0 || ::setgid(user.gid) != 0 || ::setuid(user.uid) != 0))
            ::_exit(126);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The parent may have died before prctl() took effect, and then no signal would come. A
        // parent pid other than the one noted before the fork shows this, and the child gives up.
        if (::getppid() != parent)
            ::_exit(126);
    });
    process.setWorkingDirectory(m_dir.path());
}

bool NgircdFixture::prepareFolder()
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("cannot create a temporary folder: ") + m_dir.errorString();
        return false;
    }
    // The server runs as "nobody" when the tests run as root.
    QFile::setPermissions(m_dir.path(), folderForAll);
    // Stays empty here; writeConfig() names it as the include folder.
    const QString includes = m_dir.filePath(QStringLiteral("conf.d"));
    if (!QDir().mkpath(includes) || !QFile::setPermissions(includes, folderForAll)) {
        m_error = QStringLiteral("cannot create ") + includes;
        return false;
    }
    if (m_options.tls) {
        const TestCertificates &shared = TestCertificates::shared();
        if (!shared.isValid()) {
            m_error = QStringLiteral("no test certificates: ") + shared.errorString();
            return false;
        }
        QString certificate = m_options.certificatePath;
        QString key = m_options.keyPath;
        // With only one of the two paths given, the shared pair replaces both, since a certificate
        // works only with its own key.
        if (certificate.isEmpty() || key.isEmpty()) {
            certificate = shared.certificatePath(TestCertificates::RightName);
            key = shared.keyPath(TestCertificates::RightName);
        }
        // Copies the server can read whatever user it runs as.
        const std::pair<QString, QString> copies[] = {
            {certificate, QStringLiteral("server.crt")},
            {key, QStringLiteral("server.key")},
            {shared.dhParametersPath(), QStringLiteral("dhparams.pem")}};
        for (const auto &[from, name] : copies) {
            const QString to = m_dir.filePath(name);
            // QFile::copy() does not overwrite, so a copy left by a preparation that failed
            // halfway would make the next one fail too.
            QFile::remove(to);
            if (!QFile::copy(from, to) || !QFile::setPermissions(to, readableByAll)) {
                m_error = QStringLiteral("cannot copy %1 to %2").arg(from, to);
                return false;
            }
        }
    }
    return true;
}

bool NgircdFixture::pickPorts()
{
    // Ask the system for free ports, holding both so they differ, then let
    // them go for ngircd. Another program may grab one in between; start()
    // sees the failed bind and picks again.
    QTcpServer plain;
    QTcpServer encrypted;
    if (!plain.listen(QHostAddress::LocalHost, 0) ||
        (m_options.tls && !encrypted.listen(QHostAddress::LocalHost, 0))) {
        m_error = QStringLiteral("no free port on 127.0.0.1");
        return false;
    }
    m_port = plain.serverPort();
    // 0 stands for no TLS port, and launch() then does not wait for one.
    m_tlsPort = m_options.tls ? encrypted.serverPort() : 0;
    return true;
}

bool NgircdFixture::writeConfig()
{
    const NgircdOptions &o = m_options;
    // The texts that go into single lines are gathered for one check. extraConfig is left out, as
    // it is inserted as it stands and may have many lines.
    QStringList values = {o.serverName, o.networkName, o.motd, o.password};
    for (const auto &op : o.operators)
        values << op.name << op.password << op.mask;
    for (const auto &channel : o.channels)
        values << channel.name << channel.topic << channel.modes;
    for (const QString &value : std::as_const(values)) {
        if (hasLineBreak(value)) {
            m_error = QStringLiteral("configuration value with a line break: ") + value;
            return false;
        }
    }

    QString text;
    // An empty value writes no line at all, so ngircd's own default applies; an empty password,
    // for example, leaves the server without one.
    auto line = [&text](const QString &name, const QString &value) {
        if (!value.isEmpty())
            text += name + QStringLiteral(" = ") + value + QLatin1Char('\n');
    };
    text += QStringLiteral("[Global]\n");
    line(QStringLiteral("Name"), o.serverName);
    line(QStringLiteral("Info"), QStringLiteral("Zerovan test server"));
    line(QStringLiteral("AdminInfo1"), QStringLiteral("Zerovan tests"));
    line(QStringLiteral("AdminInfo2"), QStringLiteral("Loopback only"));
    line(QStringLiteral("AdminEMail"), QStringLiteral("tests@zerovan.invalid"));
    line(QStringLiteral("Network"), o.networkName);
    line(QStringLiteral("Listen"), host());
    line(QStringLiteral("Ports"), QString::number(m_port));
    line(QStringLiteral("MotdPhrase"), o.motd);
    line(QStringLiteral("Password"), o.password);
    const RunAs user = runAs();
    // The same ids the child takes on in setUpProcess(), so ngircd finds itself already running as
    // the configured user.
    if (user.dropPrivileges) {
        line(QStringLiteral("ServerUID"), QString::number(user.uid));
        line(QStringLiteral("ServerGID"), QString::number(user.gid));
    }
    // Many clients from one address, many channels, long nicks, and no
    // flood penalties: tests send quickly.
    text += QStringLiteral("[Limits]\n");
    line(QStringLiteral("MaxConnections"), QStringLiteral("0"));
    line(QStringLiteral("MaxConnectionsIP"), QStringLiteral("0"));
    line(QStringLiteral("MaxJoins"), QStringLiteral("0"));
    line(QStringLiteral("MaxNickLength"), QStringLiteral("30"));
    line(QStringLiteral("MaxListSize"), QStringLiteral("1000"));
    line(QStringLiteral("MaxPenaltyTime"), QStringLiteral("0"));
    text += QStringLiteral("[Options]\n");
    line(QStringLiteral("DNS"), QStringLiteral("no"));
    line(QStringLiteral("Ident"), QStringLiteral("no"));
    line(QStringLiteral("PAM"), QStringLiteral("no"));
    line(QStringLiteral("OperCanUseMode"), QStringLiteral("yes"));
    // Keep the system's configuration snippets out.
    line(QStringLiteral("IncludeDir"), m_dir.filePath(QStringLiteral("conf.d")));
    if (o.tls) {
        text += QStringLiteral("[SSL]\n");
        line(QStringLiteral("CertFile"), m_dir.filePath(QStringLiteral("server.crt")));
        line(QStringLiteral("KeyFile"), m_dir.filePath(QStringLiteral("server.key")));
        line(QStringLiteral("DHFile"), m_dir.filePath(QStringLiteral("dhparams.pem")));
        // The same name as in the global section, but here it lists the ports that speak TLS.
        line(QStringLiteral("Ports"), QString::number(m_tlsPort));
    }
    for (const auto &op : o.operators) {
        text += QStringLiteral("[Operator]\n");
        line(QStringLiteral("Name"), op.name);
        line(QStringLiteral("Password"), op.password);
        line(QStringLiteral("Mask"), op.mask);
    }
    for (const auto &channel : o.channels) {
        text += QStringLiteral("[Channel]\n");
        line(QStringLiteral("Name"), channel.name);
        line(QStringLiteral("Topic"), channel.topic);
        line(QStringLiteral("Modes"), channel.modes);
    }
    // These lines belong to the section written last unless they open their own. Without TLS,
    // operators and channels that is the options section.
    if (!o.extraConfig.isEmpty())
        text += o.extraConfig + QLatin1Char('\n');

    QFile file(configPath());
    const QByteArray data = text.toUtf8();
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size()) {
        m_error = QStringLiteral("cannot write %1: %2").arg(file.fileName(), file.errorString());
        return false;
    }
    // Closing flushes the buffered text, so that ngircd reads the whole file.
    file.close();
    QFile::setPermissions(configPath(), readableByAll);
    return true;
}

bool NgircdFixture::checkConfig()
{
    QProcess process;
    // The check runs as the same user as the server, so a file that user cannot read can show up
    // here already.
    setUpProcess(process);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program(), {QStringLiteral("-t"), QStringLiteral("-f"), configPath()});
    if (!process.waitForStarted(10000)) {
        m_error = QStringLiteral("cannot run ngircd: ") + process.errorString();
        return false;
    }
    const bool finished = process.waitForFinished(10000);
    const QString output = QString::fromLocal8Bit(process.readAll());
    // A check that hangs is killed and then counts as a rejection below, with the output read so
    // far.
    if (!finished) {
        process.kill();
        process.waitForFinished(1000);
    }
    // ngircd -t exits with 0 even for unknown variables; those complaints
    // name the line ("FILE, line N (section ...)").
    static const QRegularExpression lineComplaint(QStringLiteral("^ - .*, line \\d+"),
                                                  QRegularExpression::MultilineOption);
    if (!finished || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0 ||
        lineComplaint.match(output).hasMatch()) {
        m_error = QStringLiteral("ngircd -t rejects %1:\n%2").arg(configPath(), output);
        return false;
    }
    return true;
}

bool NgircdFixture::launch(int timeoutMs, bool *portTaken)
{
    *portTaken = false;
    const QString logPath = m_dir.filePath(QStringLiteral("ngircd.log"));
    // The log's size before this run, 0 when there is no log yet. Reading from here keeps a bind
    // failure of an earlier attempt from being counted again.
    const qint64 offset = QFileInfo(logPath).size();
    m_process = std::make_unique<QProcess>();
    setUpProcess(*m_process);
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    // A file, not a pipe: a test that blocks for a while can never stall the
    // server on a full pipe, and the log stays for failure messages.
    m_process->setStandardOutputFile(logPath, QIODevice::Append);
    m_process->setStandardInputFile(QProcess::nullDevice());
    // With -n ngircd stays in the foreground, so the process held here is the server itself and
    // its pid and exit can be relied on.
    m_process->start(program(), {QStringLiteral("-n"), QStringLiteral("-f"), configPath()});
    if (!m_process->waitForStarted(timeoutMs)) {
        m_error = QStringLiteral("cannot start ngircd: ") + m_process->errorString();
        m_process.reset();
        return false;
    }

    QList<QByteArray> listening;
    for (quint16 port : {m_port, m_tlsPort}) {
        // The space at the end closes the number: the text for port 6667 must not be found in a
        // line about port 66670.
        if (port)
            listening << QByteArrayLiteral("Now listening on [127.0.0.1]:") + QByteArray::number(port) + ' ';
    }
    const QByteArray bindFailure = QByteArrayLiteral("Can't bind socket");
    QByteArray output;
    // The wait ends early on an exit, on a failed bind, or once every expected port is reported;
    // it returns false only when the time runs out.
    const bool settled = QTest::qWaitFor(
        [&] {
            output = logSince(offset);
            if (m_process->state() == QProcess::NotRunning || output.contains(bindFailure))
                return true;
            for (const QByteArray &text : listening) {
                if (!output.contains(text))
                    return false;
            }
            return true;
        },
        timeoutMs);
    // Read again, because the server may have written more since the last poll; the verdict and
    // the error message then rest on the latest text.
    output = logSince(offset);
    const bool failed =
        !settled || m_process->state() == QProcess::NotRunning || output.contains(bindFailure);
    if (!failed) {
        // Its log says it listens; make sure the port really accepts.
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, m_port);
        if (probe.waitForConnected(timeoutMs)) {
            probe.abort();
            return true;
        }
        m_error = QStringLiteral("ngircd port %1 does not accept: %2").arg(m_port).arg(probe.errorString());
    } else {
        *portTaken = output.contains(bindFailure);
        m_error = settled ? QStringLiteral("ngircd did not start:\n") + QString::fromLocal8Bit(output)
                          : QStringLiteral("ngircd did not listen within %1 ms:\n%2")
                                .arg(timeoutMs)
                                .arg(QString::fromLocal8Bit(output));
    }
    // Both kinds of failure end here. stop() leaves m_error alone and resets m_process, so the
    // next attempt begins without an old process.
    stop();
    return false;
}

bool NgircdFixture::start(int timeoutMs)
{
    if (isRunning())
        return true;
    m_error.clear();
    if (!m_prepared) {
        if (!prepareFolder())
            return false;
        // Set only after success, so a failed preparation is repeated by the next start().
        m_prepared = true;
    }
    // One time budget for all attempts: with 10000 ms, a second launch that begins after 4000 ms
    // gets 6000. The configuration check has limits of its own but uses up the same budget.
    const QDeadlineTimer deadline(timeoutMs);
    // Ports left from an earlier successful start are used again, since clients may reconnect to
    // them.
    const bool keepPorts = m_port != 0;
    bool started = false;
    for (int attempt = 0; attempt < 5 && !started; ++attempt) {
        if ((!keepPorts && !pickPorts()) || !writeConfig() || !checkConfig())
            break;
        bool portTaken = false;
        started = launch(int(qMax<qint64>(1, deadline.remainingTime())), &portTaken);
        // Another attempt makes sense only when a port was taken, new ones may be picked and time
        // is left. Success also leaves here, as portTaken is then false.
        if (!portTaken || keepPorts || deadline.hasExpired())
            break;
    }
    // Forgets ports that never served, so that the next start() picks fresh ones instead of
    // holding on to them.
    if (!started && !keepPorts)
        m_port = m_tlsPort = 0;
    return started;
}

bool NgircdFixture::stop(int timeoutMs)
{
    if (!m_process)
        return true;
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate(); // SIGTERM to its pid
        // The limit applies to each of the two waits, so a server that ignores SIGTERM can take up
        // to twice timeoutMs.
        if (!m_process->waitForFinished(timeoutMs)) {
            m_process->kill();
            m_process->waitForFinished(timeoutMs);
        }
    }
    // Noted before the reset, which destroys the process object. The log file stays in the folder,
    // so log() still works afterwards.
    const bool ended = m_process->state() == QProcess::NotRunning;
    m_process.reset();
    return ended;
}
