/*
 * Builds the small object graph that mask and ignore tests match against: a network, one server on
 * it, one connection to that server, and persons attached to that connection. A test calls
 * network() first, since person() finds its connection through the map that network() fills, and
 * entry() then makes a list entry bound to the same network. Persons and connections are owned by
 * unique_ptr, entries by a QObject parent, while networks and servers are held as bare pointers
 * and let go by invalidate() in TearDown().
 */
#pragma once
// Test fixture pieces shared by the pseudo-person and ignore-rule tests:
// networks with one server and one connection each, and persons on them.
#include "core/model/buddies/ZVAbstractPseudoPerson.h"
#include "core/model/chats/ZVAbstractConnection.h"
#include "core/model/chats/ZVAbstractPerson.h"
#include "core/model/directory/ZVAbstractIdentity.h"
#include "core/model/directory/ZVAbstractNetwork.h"
#include "core/model/directory/ZVAbstractServer.h"
#include "core/utilities/session/ZVCoreLibrary.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

// A filter as the agent's keeps it: its wire dictionary carries the flags.
class TestFilter : public ZVAbstractPseudoPerson
{
public:
    TestFilter() = default;
    QVariantMap dictionary() const override
    {
        QVariantMap d = ZVAbstractPseudoPerson::dictionary();
        // A flag with no value is left out rather than sent as false, so the receiver can tell
        // unset from refused.
        for (const QString &flag : FlagKeys) {
            const QVariant value = valueForKey(flag);
            if (value.isValid())
                d.insert(flag, value);
        }
        return d;
    }
};

class PersonWorld : public ::testing::Test
{
protected:
    void SetUp() override { ZVCoreLibrary::setRole(ZVProcessRole::Agent); }
    void TearDown() override
    {
        // Persons hold a bare pointer to their connection, so they go first.
        m_persons.clear();
        m_connections.clear();
        for (ZVAbstractServer *server : m_servers)
            server->invalidate(); // the directory lets it go
        for (ZVAbstractNetwork *network : m_networks)
            network->invalidate();
        // Runs pending deleteLater() calls now, while the role is still Agent.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
    }

    // A network with one server and a connection to it.
    ZVAbstractNetwork *network(const QString &name)
    {
        auto *net = new ZVAbstractNetwork();
        net->setName(name);
        auto *server = new ZVAbstractServer();
        server->setNetwork(net);
        auto connection = std::make_unique<ZVAbstractConnection>();
        connection->setServer(server);
        // The map only borrows the connection; the pointer is read before the move below empties
        // the local unique_ptr.
        m_serverConnections.insert(net, connection.get());
        m_connections.push_back(std::move(connection));
        m_servers.push_back(server);
        m_networks.push_back(net);
        return net;
    }

    // A person seen on the network's connection.
    ZVAbstractPerson *person(const QString &nickname, const QString &username, const QString &hostname,
                             ZVAbstractNetwork *net)
    {
        auto person = std::make_unique<ZVAbstractPerson>();
        auto *identity = new ZVAbstractIdentity();
        identity->setNickname(nickname);
        identity->setUsername(username);
        identity->setHostname(hostname);
        person->setIdentity(identity);
        // A network that did not come from network() is not in the map and gives a null
        // connection, just as passing no network does.
        person->setConnection(net ? m_serverConnections.value(net) : nullptr);
        m_persons.push_back(std::move(person));
        // The fixture keeps ownership. The pointer stays valid when the vector grows, because only
        // the unique_ptr moves.
        return m_persons.back().get();
    }

    // Without an owner the entry belongs to m_owner and lives until the fixture is destroyed,
    // after TearDown(), unless a test deletes it or a list takes it over.
    template<class T = ZVAbstractPseudoPerson>
    T *entry(const QString &content, ZVAbstractNetwork *net, QObject *owner = nullptr)
    {
        T *made = ZVAbstractPseudoPerson::pseudoPersonWithContent<T>(content, net);
        made->setParent(owner ? owner : &m_owner);
        return made;
    }

    QObject m_owner;
    std::vector<ZVAbstractNetwork *> m_networks;
    std::vector<ZVAbstractServer *> m_servers;
    std::vector<std::unique_ptr<ZVAbstractConnection>> m_connections;
    QHash<ZVAbstractNetwork *, ZVAbstractConnection *> m_serverConnections;
    std::vector<std::unique_ptr<ZVAbstractPerson>> m_persons;
};
