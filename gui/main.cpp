// Zerovan: the windowed front end. It finds or starts Zerovan Agent, links to
// it and shows what the agent holds.

#include "core/utilities/RBTerminationSignals.h"
#include "core/utilities/ZVCoreLibrary.h"
#include "gui/core/ZCController.h"

#include <QApplication>

int main(int argc, char **argv)
{
    ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
    QApplication::setApplicationName(QStringLiteral("Zerovan"));
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    ZVCoreLibrary::initialize();
    // SIGTERM and SIGINT run the ordinary termination sequence.
    RBTerminationSignals::install([] { QCoreApplication::quit(); });

    ZCController::shared()->processAfterSplash();
    return app.exec();
}
