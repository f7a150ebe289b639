#pragma once
// Network and server classes used on both sides of the two-process network
// test: the agent's network makes servers in newServer and builds them from
// dictionaries; the front end's builds twins bound to the agent's
// identifiers. "describe" lets the test read the other side's state.

#include "core/model/directory/ZVAbstractNetwork.h"
#include "core/model/directory/ZVAbstractServer.h"

class TestServer : public ZVAbstractServer
{
    Q_OBJECT
public:
    Q_INVOKABLE TestServer() = default;
};

class TestNetwork : public ZVAbstractNetwork
{
    Q_OBJECT
public:
    Q_INVOKABLE TestNetwork() = default;

    std::optional<QList<ZVAbstractServer *>> replacementObjectsForServerDictionaries(const QVariantList &list) override;
    QVariantMap newServer() override;
    QVariantMap describe() const { return dictionary(); }
};

namespace NetworkTestProtocol {
// The agent's link object answers "snapshot": {"network": dictionary}.
void registerSignatures();
}
