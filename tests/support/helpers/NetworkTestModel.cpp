/*
 * Builds a network's servers according to the role of the process: the agent creates them from
 * their dictionaries, while the front end makes twins bound to the identifiers in them. Adding a
 * new server follows the same split, with the front end leaving it to the base class.
 */
#include "NetworkTestModel.h"

#include "core/link/SDMethodRegistry.h"
#include "core/model/mirroring/ZVIPCProxy.h"

SD_LINK_METHODS(TestNetwork)
{
    SD_REGISTER(TestNetwork, "describe", describe);
}

std::optional<QList<ZVAbstractServer *>> TestNetwork::replacementObjectsForServerDictionaries(const QVariantList &list)
{
    QList<ZVAbstractServer *> out;
    for (const QVariant &value : list) {
        const QVariantMap dictionary = value.toMap();
        const QString identifier = dictionary.value(QStringLiteral("description")).toString();
        ZVAbstractServer *server = nullptr;
        if (ZVIPCProxy::isAgent()) {
            server = ZVAbstractIPC::createWithDictionary<TestServer>(dictionary);
        } else {
            // Unlike the agent's branch, one bad entry gives up the whole list, including the
            // servers already collected.
            if (identifier.isEmpty())
                return std::nullopt;
            server = qobject_cast<ZVAbstractServer *>(ZVAbstractIPC::createCounterpartWithUUID<TestServer>(identifier));
            if (!server)
                return std::nullopt;
            server->initWithDictionary(dictionary);
        }
        out.append(server);
    }
    return out;
}

QVariantMap TestNetwork::newServer()
{
    if (!ZVIPCProxy::isAgent())
        return ZVAbstractNetwork::newServer();
    auto *server = new TestServer();
    // The server knows its network before the network lists it.
    server->setNetwork(this);
    addServer(server);
    return server->dictionary();
}

namespace NetworkTestProtocol {
void registerSignatures()
{
    SDMethodRegistry::addSignature("NetworkServerProto", "snapshot", '@', "");
}
} // namespace NetworkTestProtocol
