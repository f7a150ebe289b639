// The agent side of the two-process network test. Runs in the agent role over
// ZerovanCoreAgent, listens on an ephemeral 127.0.0.1 port (printed as
// "PORT <n>" on stdout) and serves one front end with a network "Example"
// holding one server. It ends when that link closes or when the process that
// started it goes away.
#include "NetworkTestModel.h"

#include "core/link/SDConnection.h"
#include "core/link/ZVLinkDispatcher.h"
#include "core/utilities/RBApplicationDelegate.h"
#include "core/utilities/ZVCoreLibrary.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace {

class AgentLink : public ZVLinkDispatcher
{
    Q_OBJECT
public:
    TestNetwork *network = nullptr;
    QVariantMap snapshot() const { return {{QStringLiteral("network"), network->dictionary()}}; }
};

class Agent : public RBApplicationDelegate, public SDSocketDelegate
{
public:
    AgentLink *link = nullptr;

    SDConnectionRemoteProxy *counterpart() override { return m_client ? m_client->proxyForRemoteObject() : nullptr; }

    void onSocketDidAcceptNewSocket(SDConnection *, std::unique_ptr<SDConnection> connection) override
    {
        if (m_client)
            return; // one front end at a time: the new link is closed
        m_client = std::move(connection);
        m_client->setDelegate(this);
        m_client->setLocalObject(link);
        m_client->setProtocolForRemoteObject("NetworkClientProto");
    }
    void onConnectionDidAuthenticate(SDConnection *connection) override { connection->setAllowWriting(true); }
    void onSocketDidDisconnect(SDConnection *connection) override
    {
        if (connection == m_client.get())
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    }

private:
    std::unique_ptr<SDConnection> m_client;
};

} // namespace

SD_LINK_METHODS(AgentLink)
{
    SD_REGISTER(AgentLink, "snapshot", snapshot);
}

int main(int argc, char **argv)
{
    ZVCoreLibrary::setRole(ZVProcessRole::Agent);
    QCoreApplication app(argc, argv);

    auto *network = new TestNetwork(); // kept alive by the directory
    network->setName(QStringLiteral("Example"));
    auto *server = new TestServer();
    server->setAddress(QStringLiteral("irc.example"));
    server->setNetwork(network);
    network->addServer(server);

    AgentLink link;
    link.network = network;
    Agent agent;
    agent.link = &link;
    RBApplicationDelegate::setCurrent(&agent);

    SDConnection listener(&agent);
    QString error;
    if (!listener.listen(0, &error)) {
        std::fprintf(stderr, "cannot listen: %s\n", qPrintable(error));
        return 2;
    }
    std::printf("PORT %u\n", unsigned(listener.socket()->localPort()));
    std::fflush(stdout);

    const pid_t parent = getppid();
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [parent] {
        if (getppid() != parent)
            QCoreApplication::quit();
    });
    watch.start(200);
    const int status = app.exec();
    RBApplicationDelegate::setCurrent(nullptr);
    return status;
}

#include "network_agent.moc"
