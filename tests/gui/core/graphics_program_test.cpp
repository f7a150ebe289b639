// ctest-labels: network
// build/bin/zerovan relaunched on a real X display (Xvfb), which has no GL
// hardware: by default its pages draw in software and it never loads a GL
// driver; told to use GL, the graphics context that its GL surfaces and web
// pages share is made while the windows are built and is there before the
// first page starts the web engine. Either way the engine is loaded only
// after the main window shows, and that window stays the one window, drawn
// once (a window remade for its first page would vanish and reappear).
// Libraries of features used later are not loaded at start.

#include "ProgramRun.h"

#include "support/XvfbFixture.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace graphics_program_test {

namespace {

QStringList visibleWindows(const XvfbFixture &display, qint64 pid)
{
    QByteArray ids;
    display.runClient(QStringLiteral("xdotool"),
                      {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), QString::number(pid)},
                      &ids);
    QStringList windows;
    for (const QByteArray &id : ids.split('\n'))
        if (!id.trimmed().isEmpty())
            windows.append(QString::fromLatin1(id.trimmed()));
    return windows;
}

// What the X server holds of a window's contents, as the user sees them.
QImage windowPixels(const QString &display, quint32 window)
{
    std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t *)> connection(
        xcb_connect(display.toLatin1().constData(), nullptr), xcb_disconnect);
    if (xcb_connection_has_error(connection.get()))
        return {};
    std::unique_ptr<xcb_get_geometry_reply_t, void (*)(void *)> geometry(
        xcb_get_geometry_reply(connection.get(), xcb_get_geometry(connection.get(), window), nullptr), std::free);
    if (!geometry || geometry->depth != 24)
        return {};
    std::unique_ptr<xcb_get_image_reply_t, void (*)(void *)> image(
        xcb_get_image_reply(connection.get(),
                            xcb_get_image(connection.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, geometry->width,
                                          geometry->height, ~0u),
                            nullptr),
        std::free);
    if (!image || xcb_get_image_data_length(image.get()) < geometry->width * geometry->height * 4)
        return {};
    return QImage(xcb_get_image_data(image.get()), geometry->width, geometry->height, geometry->width * 4,
                  QImage::Format_RGB32)
        .copy();
}

// The welcome page on the screen: its background and, on it, its dark text.
bool showsTheWelcomePage(const QImage &image)
{
    constexpr QRgb page = 0xf7f8fa;
    qsizetype background = 0, text = 0;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 1; x < image.width(); ++x) {
            const QRgb pixel = line[x] & 0xffffff;
            if (pixel == page)
                ++background;
            else if ((line[x - 1] & 0xffffff) == page && qGray(pixel) < 0x90)
                ++text;
        }
    }
    return background > qsizetype(image.width()) * image.height() / 10 && text > 20;
}

bool mapsAny(qint64 pid, std::initializer_list<const char *> libraries, QString *found)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = maps.readAll();
    for (const char *library : libraries)
        if (text.contains(library)) {
            *found = QLatin1String(library);
            return true;
        }
    return false;
}

TEST(FrontEndProgram, OnAnXDisplayWithoutGLHardwarePagesDrawInSoftwareAndWithGLOnTheSharedContext)
{
    XvfbFixture display;
    ASSERT_TRUE(display.start()) << display.errorString().toStdString();
    const struct
    {
        const char *what;
        const char *rhiBackend;
        bool software;
    } paths[] = {{"as chosen for the display", "", true}, {"told to use GL", "opengl", false}};
    for (const auto &path : paths) {
        SCOPED_TRACE(path.what);
        ProgramRun run;
        const QProcessEnvironment x11 = display.environment();
        for (const char *key : {"DISPLAY", "QT_QPA_PLATFORM"})
            run.setEnvironmentValue(QLatin1String(key), x11.value(QLatin1String(key)));
        for (const char *key : {"QT_QUICK_BACKEND", "LIBGL_ALWAYS_SOFTWARE"})
            run.setEnvironmentValue(QLatin1String(key), QString());
        run.setEnvironmentValue(QStringLiteral("QSG_RHI_BACKEND"), QLatin1String(path.rhiBackend));
        // The engine tells the graphics it found as it starts.
        run.setEnvironmentValue(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("qt.webenginecontext.info=true"));
        run.setEnvironmentValue(QStringLiteral("ZEROVAN_STARTUP_TRACE"), QStringLiteral("1"));
        ASSERT_TRUE(run.start());
        const qint64 pid = run.process().processId();

        // The main window as it first shows (before its first page, on all
        // but a slow machine).
        QStringList first;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                first = visibleWindows(display, pid);
                return !first.isEmpty();
            },
            30000))
            << run.output().toStdString();
        ASSERT_TRUE(run.waitForOutput(QStringLiteral("Agent attached."))) << run.output().toStdString();

        // The welcome page started the engine: on GL only where it was asked
        // for (without the shared context, not made or made after the engine
        // looked, it would run without).
        ASSERT_TRUE(run.waitForOutput(QStringLiteral("GL Type:"))) << run.output().toStdString();
        QString output = run.output();
        EXPECT_EQ(output.contains(QLatin1String("GL Type: disabled")), path.software) << output.toStdString();
        for (const char *wrong : {"OpenGL context creation failed", "initialized from a plugin",
                                  "must be set before QCoreApplication is created"})
            EXPECT_FALSE(output.contains(QLatin1String(wrong))) << wrong << "\n" << output.toStdString();

        // The page is on the screen, in the window that showed first.
        QStringList windows;
        QImage pixels;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                windows = visibleWindows(display, pid);
                pixels = windows.size() == 1 ? windowPixels(display.display(), windows.first().toUInt()) : QImage();
                return showsTheWelcomePage(pixels);
            },
            30000))
            << windows.join(QLatin1Char(' ')).toStdString() << "\n" << run.output().toStdString();
        EXPECT_EQ(windows, first);

        // Without GL hardware no GL driver was loaded for any of it.
        QString driver;
        EXPECT_EQ(mapsAny(pid, {"libLLVM", "_dri.so", "libGLX_mesa"}, &driver), !path.software) << driver.toStdString();

        // The relaunched program showed its window before it loaded the web views.
        output = run.output();
        const qsizetype shown = output.indexOf(QLatin1String("main window shown before the link"));
        const qsizetype loaded = output.indexOf(QLatin1String("web views loaded"));
        EXPECT_GE(shown, 0) << output.toStdString();
        EXPECT_GT(loaded, shown) << output.toStdString();
        run.killAll();
    }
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

TEST(FrontEndProgram, StartsWithoutTheLibrariesOfOccasionalFeatures)
{
    // Everything the loader maps before main (ldd follows the libraries'
    // own needs): what only some features use is opened with them.
    QProcess ldd;
    ldd.start(QStringLiteral("ldd"), {ProgramRun::frontEndPath()});
    ASSERT_TRUE(ldd.waitForFinished(30000));
    const QString loaded = QString::fromUtf8(ldd.readAllStandardOutput());
    ASSERT_TRUE(loaded.contains(QLatin1String("libZerovanCore"))) << loaded.toStdString();
    for (const char *library : {"libsndfile", "libasound", "libsasl2", "libsecret", "libgio", "libsqlite3"})
        EXPECT_FALSE(loaded.contains(QLatin1String(library))) << library;
}

} // namespace

} // namespace graphics_program_test
