// ctest-labels: network
// build/bin/zerovan relaunched on a real X display (Xvfb): the graphics
// context that its GL surfaces and web pages share is made while the windows
// are built, and is there before the first page starts the web engine; the
// engine itself is loaded only after the main window shows.

#include "ProgramRun.h"

#include "support/XvfbFixture.h"

#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

namespace graphics_program_test {

namespace {

TEST(FrontEndProgram, OnAnXDisplayTheWebEngineStartsWithTheSharedGraphicsContext)
{
    XvfbFixture display;
    ASSERT_TRUE(display.start()) << display.errorString().toStdString();
    ProgramRun run;
    const QProcessEnvironment x11 = display.environment();
    for (const char *key : {"DISPLAY", "QT_QPA_PLATFORM"})
        run.setEnvironmentValue(QLatin1String(key), x11.value(QLatin1String(key)));
    // The engine tells the graphics it found as it starts.
    run.setEnvironmentValue(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("qt.webenginecontext.info=true"));
    run.setEnvironmentValue(QStringLiteral("ZEROVAN_STARTUP_TRACE"), QStringLiteral("1"));
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.waitForOutput(QStringLiteral("Agent attached."))) << run.output().toStdString();

    // Its main window is on the screen.
    QByteArray windows;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            windows.clear();
            display.runClient(QStringLiteral("xdotool"),
                              {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                               QString::number(run.process().processId())},
                              &windows);
            return !windows.trimmed().isEmpty();
        },
        30000))
        << run.output().toStdString();

    // The welcome page started the engine, on GL: without the shared context
    // (not made, or made after the engine looked) it would run without.
    ASSERT_TRUE(run.waitForOutput(QStringLiteral("GL Type:"))) << run.output().toStdString();
    const QString output = run.output();
    for (const char *wrong : {"GL Type: disabled", "OpenGL context creation failed", "initialized from a plugin",
                              "must be set before QCoreApplication is created"})
        EXPECT_FALSE(output.contains(QLatin1String(wrong))) << wrong << "\n" << output.toStdString();
    // The relaunched program showed its window before it loaded the web views.
    const qsizetype shown = output.indexOf(QLatin1String("main window shown before the link"));
    const qsizetype loaded = output.indexOf(QLatin1String("web views loaded"));
    EXPECT_GE(shown, 0) << output.toStdString();
    EXPECT_GT(loaded, shown) << output.toStdString();
    run.killAll();
}

TEST(FrontEndProgram, StartsWithoutTheWebEngineLibraries)
{
    // Loaded before main they would cost every launch most of its time; the
    // web views' module brings them once the window shows.
    QProcess readelf;
    readelf.start(QStringLiteral("readelf"), {QStringLiteral("-d"), ProgramRun::frontEndPath()});
    ASSERT_TRUE(readelf.waitForFinished(30000));
    const QString needed = QString::fromUtf8(readelf.readAllStandardOutput());
    ASSERT_TRUE(needed.contains(QLatin1String("libZerovanCore"))) << needed.toStdString();
    for (const char *library : {"libQt6WebEngineCore", "libQt6WebEngineWidgets", "libQt6WebChannel", "libQt6Quick"})
        EXPECT_FALSE(needed.contains(QLatin1String(library))) << library;
}

} // namespace

} // namespace graphics_program_test
