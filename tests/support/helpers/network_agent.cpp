// The agent side of the two-process network test. Runs in the agent role over
// ZerovanCoreAgent, listens on an ephemeral 127.0.0.1 port (printed as
// "PORT <n>" on stdout) and serves one front end with a network "Example"
// holding one server. It ends when that link closes or when the process that
// started it goes away.
#include "NetworkTestModel.h"

#include "AgentHelperMain.h"
#include "core/link/ZVLinkDispatcher.h"

namespace {

class AgentLink : public ZVLinkDispatcher
{
    Q_OBJECT
public:
    TestNetwork *network = nullptr;
    QVariantMap snapshot() const { return {{QStringLiteral("network"), network->dictionary()}}; }
};

} // namespace

SD_LINK_METHODS(AgentLink)
{
    SD_REGISTER(AgentLink, "snapshot", snapshot);
}

namespace {

struct Model : AgentHelperModel
{
    TestNetwork *network = new TestNetwork(); // kept alive by the directory
    AgentLink link;

    Model()
    {
        network->setName(QStringLiteral("Example"));
        auto *server = new TestServer();
        server->setAddress(QStringLiteral("irc.example"));
        server->setNetwork(network);
        network->addServer(server);
        link.network = network;
    }
    ZVLinkDispatcher *linkObject() override { return &link; }
};

} // namespace

int main(int argc, char **argv)
{
    return runAgentHelper(argc, argv, "NetworkClientProto", [] { return std::make_unique<Model>(); });
}

#include "network_agent.moc"
