// A program built on HMApplication for the single-instance tests. Prints one
// line per event on stdout: "running", "show", "urls <url> ...", "updated
// <previous build>", "alert <message>". ZV_PROBE_UI_ELEMENT=1 makes it a
// program without windows (as the agent is).

#include "core/shell/HMApplication.h"
#include "core/shell/HMBundleInfo.h"
#include "core/shell/HMInstanceGuard.h"
#include "core/utilities/system/RBApplicationDelegate.h"
#include "support/ScriptedAlertPresenter.h"

#include <cstdio>

namespace {

// Flushed after each line: stdout is a pipe under the tests, and buffered lines would reach the
// reader late, or not at all if the probe is killed.
void say(const QString &line)
{
    std::fprintf(stdout, "%s\n", qPrintable(line));
    std::fflush(stdout);
}

class ProbeDelegate : public RBApplicationDelegate, public HMApplicationDelegate
{
public:
    void updateFromVersion(quint64 previous) override { say(QStringLiteral("updated %1").arg(previous)); }
};

} // namespace

int main(int argc, char **argv)
{
    // Qt picks its platform when the application object is built, so this must come before it.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QVariantMap info = HMBundleInfo::infoDictionary();
    if (qEnvironmentVariableIntValue("ZV_PROBE_UI_ELEMENT") == 1)
        info.insert(QStringLiteral("LSUIElement"), true);
    info.insert(QStringLiteral("HMFileExtensions"), QStringLiteral("zvr2Style scpt"));
    HMBundleInfo::setInfoDictionary(info);
    // Stands ready before the application, so that an alert raised during start-up becomes a line
    // of output instead of a window that waits for a click.
    ScriptedAlertPresenter alerts;
    alerts.onPresent = [](const RBAlert &alert) { say(QStringLiteral("alert ") + alert.messageText); };
    ProbeDelegate delegate;
    RBApplicationDelegate::setCurrent(&delegate);

    HMApplication app(argc, argv);
    // Returns before "running" is printed; the tests tell by that missing line that a second
    // instance never started its work.
    if (app.mustTerminate())
        return app.terminationCode();
    QObject::connect(app.instanceGuard(), &HMInstanceGuard::showRequested, [] { say(QStringLiteral("show")); });
    QObject::connect(app.instanceGuard(), &HMInstanceGuard::urlsReceived,
                     [](const QStringList &urls) { say(QStringLiteral("urls ") + urls.join(u' ')); });
    QObject::connect(app.instanceGuard(), &HMInstanceGuard::pathsReceived,
                     [](const QStringList &paths) { say(QStringLiteral("paths ") + paths.join(u' ')); });
    // Printed only after the signals are connected, so a test that waits for this line can start
    // the next probe without losing its request.
    say(QStringLiteral("running"));
    const int status = app.exec();
    RBApplicationDelegate::setCurrent(nullptr);
    return status;
}
