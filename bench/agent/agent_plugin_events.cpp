// Plug-in events on one core: a channel message's event dictionary is
// built, passed to three loaded plug-ins (the test plug-ins Hello, Echo and
// a second copy of Hello, loaded from a private Plug-ins folder through the
// plug-in controller) and read back into the line. Needs the test plug-ins
// (build/tests/plugins, built with the tests).
#include "bench/BenchSupport.h"

#include "agent/engine/lines/TQAgentLine.h"
#include "agent/services/control/ZVPluginController.h"
#include "core/model/chats/ZVAbstractChannel.h"
#include "core/model/chats/ZVAbstractConnection.h"
#include "core/model/mirroring/ZVAgentProtocol.h"
#include "core/model/mirroring/ZVCoreBridge.h"
#include "core/utilities/session/ZVCoreLibrary.h"
#include "core/utilities/storage/ZVStyleExtensions.h"

#include <QDir>
#include <QFile>

#include <cstdio>

namespace {

// Measures how many message lines per second get through the plug-in controller and back. The
// agent object set in ZVCoreBridge forwards notifications to the controller and names the one
// connection there is. main has to copy the plug-ins into the private folder before loadPlugins,
// and sets the agent before a line notifies. One line object serves the whole run, and the exit
// code depends on each pass having been rewritten, not on the speed.
class BenchAgent : public ZVAgentProtocol
{
public:
    ZVAbstractConnection *connection = nullptr;
    bool pluginsEnabled() const override { return true; }
    // info is passed on by reference, so what the controller changes in it reaches the caller.
    void notifyPluginsWithSelector(const QString &selector, QVariantMap &info) override
    {
        ZVPluginController::shared()->notifyPluginsWithSelector(selector, info);
    }
    QList<ZVAbstractConnection *> connections() const override { return {connection}; }
};

bool installPlugin(const QString &built, const QString &name)
{
    const QString folder = ZVStyleExtensions::pluginFolder() + QLatin1Char('/') + name + QStringLiteral(".zvr2Plugin");
    // QFile::copy does not overwrite, so an existing target makes this fail, as does a missing
    // source.
    return QDir().mkpath(folder) && QFile::copy(built, folder + QLatin1Char('/') + name + QStringLiteral(".so"));
}

} // namespace

int main(int argc, char **argv)
{
    ZVCoreLibrary::setRole(ZVProcessRole::Agent);
    QTemporaryDir home;
    // Comes before pluginFolder() is first asked for, so that the copies go into the temporary
    // home, which is removed when main returns.
    usePrivateFolders(home);
    QCoreApplication app(argc, argv);

    const QString built = QCoreApplication::applicationDirPath() + QStringLiteral("/../tests/plugins/");
    if (!installPlugin(built + QStringLiteral("Hello.so"), QStringLiteral("Hello")) ||
        !installPlugin(built + QStringLiteral("Echo.so"), QStringLiteral("Echo")) ||
        !installPlugin(built + QStringLiteral("Hello.so"), QStringLiteral("Shout"))) {
        std::fprintf(stderr, "the test plug-ins are missing under %s: build the tests first\n", qPrintable(built));
        return 2;
    }

    BenchAgent agent;
    ZVAbstractConnection connection;
    agent.connection = &connection;
    auto *chat = new ZVAbstractChannel();
    chat->setName(QStringLiteral("#zerovan"));
    chat->setIsChannel(true);
    chat->setConnection(&connection);
    connection.addChannel(chat);
    ZVCoreBridge::setAgent(&agent);
    ZVPluginController::shared()->loadPlugins();
    // With fewer plug-ins each pass would do less work and the rate would look too good.
    if (ZVPluginController::shared()->pluginInstances().size() != 3) {
        std::fprintf(stderr, "expected three plug-ins, loaded %lld\n",
                     static_cast<long long>(ZVPluginController::shared()->pluginInstances().size()));
        return 2;
    }

    TQAgentLine *line = TQAgentLine::kindEntry(QStringLiteral("IncomingMessage"))->make();
    const QString text = QStringLiteral("hello there, the quick brown fox jumps over the lazy dog");
    line->setEntry(QStringLiteral("msgRaw"), QStringLiteral(":nick!~user@host.example.net PRIVMSG #zerovan :") + text);
    line->setEntry(QStringLiteral("msgNickname"), QStringLiteral("nick!~user@host.example.net"));
    line->setEntry(QStringLiteral("msgChat"), QStringLiteral("#zerovan"));
    line->setConnection(&connection);
    line->setChannels({chat});

    const int total = 300000;
    int rewritten = 0;
    const double start = cpuSeconds();
    for (int i = 0; i < total; ++i) {
        // The text is put back on each pass because the plug-ins rewrite it. Otherwise the line
        // would still start with HELLO from the pass before, and the test below would hold even if
        // this call changed nothing.
        line->setEntry(QStringLiteral("msgDescription"), text);
        line->notifyPlugins();
        if (line->getDescription().startsWith(QLatin1String("HELLO")))
            ++rewritten;
    }
    const double seconds = cpuSeconds() - start;
    std::printf("plug-in events: %d lines through 3 plug-ins in %.3f s CPU = %.0f lines/s (target 100000)\n", total,
                seconds, total / seconds);
    delete line;
    // agent is a local object, so the bridge lets go of it before it is destroyed.
    ZVCoreBridge::setAgent(nullptr);
    return rewritten == total ? 0 : 1;
}
