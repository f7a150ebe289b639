// A program with a taskbar switch, for the X11 tests: "hide" or "show" sets
// "HideFromDock" before start-up hands the switch to setDockItem. It prints
// "window <id>" once its window is on screen, then "HideFromDock 0|1" as
// stored after the switch was applied, and ends when stdin closes.
#include "core/shell/HMApplication.h"
#include "core/shell/RBDockItemButton.h"
#include "core/utilities/storage/RBUserDefaults.h"

#include <QSocketNotifier>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

int main(int argc, char **argv)
{
    HMApplication app(argc, argv);
    const bool hide = QCoreApplication::arguments().value(1) == QLatin1String("hide");
    RBUserDefaults *defaults = RBUserDefaults::standardUserDefaults();
    defaults->setValue(RBHideFromDockKey, hide);

    QWidget preferences; // holds the switch, never shown
    auto *button = new RBDockItemButton(&preferences);
    app.setDockItem(button);

    QWidget window;
    window.resize(200, 100);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 2;
    std::printf("window %llu\n", static_cast<unsigned long long>(window.winId()));
    std::printf("HideFromDock %d\n", defaults->boolValue(RBHideFromDockKey) ? 1 : 0);
    std::fflush(stdout);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[256];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
            app.quit();
    });
    return app.exec();
}
