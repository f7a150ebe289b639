#pragma once
// A test that spans launches of the front end runs this test program again,
// once per launch, for one test of its own; each launch uses the user's
// folders of the test that started it (passed under a prefix of its own, as
// the test's main gives every run fresh folders).

#include <QByteArray>
#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace relaunch {

inline constexpr const char *kFolders[] = {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"};

// In the launch: take the starting test's folders.
inline void takeFolders(const char *prefix)
{
    for (const char *folder : kFolders)
        qputenv(folder, qgetenv((QByteArray(prefix) + folder).constData()));
}

struct Launch
{
    bool endedCleanly = false;
    QString output;
    bool passed() const { return output.contains(QLatin1String("[  PASSED  ] 1 test")); }
};

// In the starting test: run the launch `test` with `environment` (the
// process's own plus the launch's settings) and this test's folders.
inline Launch run(const QString &test, QProcessEnvironment environment, const char *prefix)
{
    for (const char *folder : kFolders)
        environment.insert(QLatin1String(prefix) + QLatin1String(folder), qEnvironmentVariable(folder));
    QProcess frontEnd;
    frontEnd.setProcessEnvironment(environment);
    frontEnd.setProcessChannelMode(QProcess::MergedChannels);
    frontEnd.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + test});
    Launch launch;
    const bool ended = frontEnd.waitForFinished(180000);
    launch.output = QString::fromLocal8Bit(frontEnd.readAll());
    launch.endedCleanly = ended && frontEnd.exitStatus() == QProcess::NormalExit && frontEnd.exitCode() == 0;
    return launch;
}

} // namespace relaunch
