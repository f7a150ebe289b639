// Common main for every test program: private XDG folders so no test touches
// the user's real data, and the offscreen platform when none is chosen.
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Test programs that need work done before the application object exists
// (the front end's web engine) define this.
extern void zvTestBeforeApplication() __attribute__((weak));

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/zv-test-XXXXXX"));
    for (const char *var : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
        const QString path = home.path() + QLatin1Char('/') + QString::fromLatin1(var).toLower();
        QDir().mkpath(path);
        qputenv(var, path.toLocal8Bit());
    }
    ::testing::InitGoogleTest(&argc, argv);
    if (zvTestBeforeApplication)
        zvTestBeforeApplication();
    QApplication app(argc, argv);
    const int result = RUN_ALL_TESTS();
    // What the last test queued (lines kept until the next pass, deferred
    // deletes) is freed before the leak check at exit.
    for (int pass = 0; pass < 3; ++pass) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return result;
}
