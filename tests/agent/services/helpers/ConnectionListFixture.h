/*
 * Gives each test its own directory and identity list, while the agent role and thread pool are
 * set up once for the suite. SetUp swaps the shared credential store for one in memory and keeps
 * the old one; TearDown dismantles the directory first and puts the old store back last. Tests
 * fill the directory, then call newConnection to get an engine connection on one of its servers.
 */
#pragma once
// A fresh stored-lists world for the connection-list tests: empty data
// folder, in-memory credential store, identity list, an empty network
// directory and the fake agent; and engine connections on its servers.
#include "FakeAgent.h"

#include "agent/engine/connection/TQConnection.h"
#include "agent/engine/threads/ZVThreadPoolServer.h"
#include "agent/services/lists/ZSIdentityController.h"
#include "agent/services/lists/ZVNetworkController.h"
#include "core/model/chats/ZVAbstractAdvancedSettings.h"
#include "core/model/directory/ZVAbstractNetwork.h"
#include "core/model/directory/ZVAbstractServer.h"
#include "core/utilities/session/ZVCoreLibrary.h"
#include "core/utilities/storage/RBCredentialStore.h"
#include "core/utilities/storage/ZVStyleExtensions.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <memory>

class ConnectionListFixture : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ZVCoreLibrary::setRole(ZVProcessRole::Agent);
        ZVThreadPoolServer::sharedInstance()->start();
    }
    void SetUp() override
    {
        ZVAbstractIPC::enableRegistration();
        // setShared hands back the store it replaces, which is kept for TearDown.
        m_previousStore = RBCredentialStore::setShared(std::make_unique<RBMemoryCredentialStore>());
        // The file name is a dummy: only its parent folder is wanted. Just plain files are removed
        // there; subfolders stay.
        QDir data(QFileInfo(ZVStyleExtensions::resourcePath(QStringLiteral("x"))).path());
        for (const QString &name : data.entryList(QDir::Files))
            data.remove(name);
        identities = std::make_unique<ZSIdentityController>();
        directory = new ZVNetworkController();
        directory->setNetworks({});
    }
    void TearDown() override
    {
        if (!directory)
            return;
        for (ZVAbstractNetwork *network : directory->networks()) {
            for (ZVAbstractServer *server : network->servers())
                server->invalidate();
            network->invalidate();
        }
        delete directory;
        identities.reset();
        // Runs the pending deleteLater() deletions now, while the in-memory store is still the
        // shared one, so nothing is left over for the next test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        RBCredentialStore::setShared(std::move(m_previousStore));
    }

    // A connection on the directory's server for host and port, with the
    // default identity and its autoJoin setting; no chats yet.
    TQConnection *newConnection(const QString &host, quint64 port, bool autoJoin)
    {
        auto *connection = new TQConnection();
        // The server goes in first because the network UUID is read back through it below.
        connection->setServer(directory->serverWithHostname(host, port));
        connection->setPreferredAddress(host);
        connection->setPreferredPort(port);
        connection->setPreferredNetworkUUID(connection->server()->networkUUID());
        if (!connection->advancedSettings())
            connection->setAdvancedSettings(new ZVAbstractAdvancedSettings());
        connection->advancedSettings()->setAutoJoin(autoJoin);
        connection->setCurrentIdentity(identities->defaultIdentity());
        connection->setNextIdentity(identities->defaultIdentity());
        return connection;
    }

    FakeAgent agent;
    // Declared after agent, so it is destroyed before the object it points to.
    FakeAgentScope scope{&agent};
    std::unique_ptr<ZSIdentityController> identities;
    ZVNetworkController *directory = nullptr;
    std::unique_ptr<RBCredentialStore> m_previousStore;
};
