// ctest-labels: network
// The build installed as a user installs it (`cmake --install` into a fresh
// prefix) runs from there: the front end starts the agent installed beside
// it and links to it, shows its window and loads its web views, with no
// library, module or resource taken from the build or the clone, and no
// installed file names a path into either.

#include "support/AgentProgram.h"
#include "support/FrontEndSettings.h"
#include "support/TestPaths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>

namespace installed_programs_test {

namespace {

// The build's and the clone's folders, as given and resolved.
QList<QByteArray> buildFolders()
{
    QList<QByteArray> out;
    for (const QString &dir : {zvSourceDir(), zvBinaryDir()})
        for (const QString &form : {QDir::cleanPath(dir), QFileInfo(dir).canonicalFilePath()})
            if (!form.isEmpty() && !out.contains(QFile::encodeName(form)))
                out.append(QFile::encodeName(form));
    return out;
}

QByteArray run(const QString &program, const QStringList &arguments, int *exitCode = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    process.waitForFinished(240000);
    if (exitCode)
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return process.readAll();
}

// The bytes of an installed file as the program sees them: an ELF file
// without its debug information (which names the compiled sources, as any
// program built with it does).
QByteArray loadedBytes(const QString &path, const QString &scratch)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    if (file.peek(4) != QByteArray("\x7f" "ELF"))
        return file.readAll();
    int code = 0;
    const QByteArray output = run(QStringLiteral(ZV_OBJCOPY), {QStringLiteral("--strip-debug"), path, scratch}, &code);
    EXPECT_EQ(code, 0) << output.toStdString();
    QFile stripped(scratch);
    return stripped.open(QIODevice::ReadOnly) ? stripped.readAll() : QByteArray();
}

// The pid of the live program `exe` among the instance locks in `runtime`.
qint64 pidOf(const QString &runtime, const QString &exe)
{
    for (const QString &name : QDir(runtime).entryList({QStringLiteral("*.lock")}, QDir::Files)) {
        QFile lock(runtime + QLatin1Char('/') + name);
        if (!lock.open(QIODevice::ReadOnly))
            continue;
        const qint64 pid = lock.readLine().trimmed().toLongLong();
        if (pid > 0 && QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath() == exe)
            return pid;
    }
    return 0;
}

// The files a process has mapped (its program, libraries, modules).
QStringList mappedFiles(qint64 pid)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    QStringList files;
    if (!maps.open(QIODevice::ReadOnly))
        return files;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const int slash = line.indexOf('/');
        if (slash > 0) {
            const QString file = QString::fromLocal8Bit(line.mid(slash));
            if (!files.contains(file))
                files.append(file);
        }
    }
    return files;
}

TEST(InstalledPrograms, RunFromTheirPrefixAloneAndNameNoBuildPath)
{
    QTemporaryDir prefixDir;
    ASSERT_TRUE(prefixDir.isValid());
    const QString prefix = QFileInfo(prefixDir.path()).canonicalFilePath();
    int code = 0;
    const QByteArray installLog =
        run(QStringLiteral(ZV_CMAKE_COMMAND), {QStringLiteral("--install"), zvBinaryDir(), QStringLiteral("--prefix"), prefix},
            &code);
    ASSERT_EQ(code, 0) << installLog.toStdString();
    const QString frontEnd = prefix + QStringLiteral("/bin/zerovan");
    const QString agent = prefix + QStringLiteral("/bin/zerovan-agent");
    ASSERT_TRUE(QFileInfo(frontEnd).isExecutable());
    ASSERT_TRUE(QFileInfo(agent).isExecutable());
    EXPECT_TRUE(QFileInfo(prefix + QStringLiteral("/share/zerovan/resources/Styles/Plain.zvr2Style")).isDir());
    EXPECT_TRUE(QFileInfo::exists(prefix + QStringLiteral("/share/applications/zerovan.desktop")));

    // Nothing installed names the build or the clone: no run path, compiled-in
    // folder, link or text.
    const QList<QByteArray> folders = buildFolders();
    const QString scratch = prefixDir.filePath(QStringLiteral("scratch"));
    int scanned = 0;
    QDirIterator it(prefix, QDir::Files | QDir::System | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path == scratch)
            continue;
        const QByteArray bytes = QFileInfo(path).isSymLink()
                                     ? QByteArray::fromStdString(std::filesystem::read_symlink(path.toStdString()).string())
                                     : loadedBytes(path, scratch);
        ++scanned;
        for (const QByteArray &folder : folders)
            EXPECT_FALSE(bytes.contains(folder)) << qPrintable(path) << " names " << folder.constData();
    }
    QFile::remove(scratch);
    EXPECT_GT(scanned, 10);

    // The installed front end, as a user starts it: its own environment, no
    // library path, the build's programs out of reach.
    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"LD_LIBRARY_PATH", "ZEROVAN_RESOURCES", "DBUS_SESSION_BUS_ADDRESS", "QT_PLUGIN_PATH"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("HOME"), home.path());
    for (const char *var : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        const QString path = home.path() + QLatin1Char('/') + QString::fromLatin1(var).toLower();
        QDir().mkpath(path);
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        environment.insert(QString::fromLatin1(var), path);
    }
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/local/bin:/usr/bin:/bin"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    environment.insert(QStringLiteral("ZEROVAN_LINK_PORT"), QString::number(AgentProgram::freePort()));
    environment.insert(QStringLiteral("ZEROVAN_STARTUP_TRACE"), QStringLiteral("1"));
    markFrontEndLaunchedBefore(environment.value(QStringLiteral("XDG_CONFIG_HOME")));

    QProcess program;
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.setWorkingDirectory(home.path());
    program.start(frontEnd, {});
    ASSERT_TRUE(program.waitForStarted(10000));
    QString output;
    const auto shows = [&](const char *text) {
        return QTest::qWaitFor(
                   [&] {
                       output += QString::fromLocal8Bit(program.readAll());
                       return output.contains(QLatin1String(text)) || program.state() == QProcess::NotRunning;
                   },
                   90000) &&
               output.contains(QLatin1String(text));
    };
    const QString runtime = environment.value(QStringLiteral("XDG_RUNTIME_DIR"));
    qint64 agentPid = 0;
    const auto stop = qScopeGuard([&] {
        program.kill();
        program.waitForFinished(10000);
        if (const qint64 pid = agentPid ? agentPid : pidOf(runtime, agent))
            ::kill(pid_t(pid), SIGKILL);
    });
    // Linked to the agent it started (the link's handshake passed), its main
    // window up and the web module loaded from where it is installed.
    EXPECT_TRUE(shows("Agent attached.")) << output.toStdString();
    EXPECT_TRUE(shows("main window shown")) << output.toStdString();
    EXPECT_TRUE(shows("web views loaded")) << output.toStdString();
    EXPECT_FALSE(output.contains(QLatin1String("The web views cannot be loaded"))) << output.toStdString();
    ASSERT_EQ(program.state(), QProcess::Running) << output.toStdString();
    agentPid = pidOf(runtime, agent);
    ASSERT_GT(agentPid, 0) << "no agent from " << qPrintable(agent) << " runs";

    // The agent found its resources (the built-in networks, the default
    // picture) where they are installed.
    QFile log(environment.value(QStringLiteral("XDG_DATA_HOME")) + QStringLiteral("/Zerovan 2/Logs/Zerovan Agent.log"));
    QByteArray agentLog;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            agentLog = log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
            log.close();
            return agentLog.contains("Agent is ready");
        },
        30000))
        << agentLog.toStdString();
    for (const char *missing : {"The built-in network list is missing", "The default avatar picture"})
        EXPECT_FALSE(agentLog.contains(missing)) << agentLog.toStdString();

    for (const qint64 pid : {program.processId(), agentPid}) {
        const QStringList files = mappedFiles(pid);
        EXPECT_TRUE(files.contains(prefix + QStringLiteral("/bin/") +
                                   (pid == agentPid ? QStringLiteral("zerovan-agent") : QStringLiteral("zerovan"))));
        const auto installed = [&](const char *name) {
            return std::any_of(files.begin(), files.end(), [&](const QString &file) {
                return file.startsWith(prefix + QLatin1Char('/')) && file.contains(QLatin1String(name));
            });
        };
        EXPECT_TRUE(installed("/libZerovanCore")) << qPrintable(files.join(QLatin1Char('\n')));
        if (pid != agentPid) {
            EXPECT_TRUE(installed("/zerovan/zerovan-web.so")) << qPrintable(files.join(QLatin1Char('\n')));
        }
        for (const QString &file : files)
            for (const QByteArray &folder : folders)
                EXPECT_FALSE(file.startsWith(QFile::decodeName(folder) + QLatin1Char('/')))
                    << pid << " maps " << qPrintable(file);
    }
}

} // namespace

} // namespace installed_programs_test
