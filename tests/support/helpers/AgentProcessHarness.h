// The front-end side of the two-process tests: a helper program plays the
// agent, the test plays the front end over a real authenticated link on
// 127.0.0.1.
#pragma once

#include "core/link/SDConnection.h"
#include "core/link/ZVLinkDispatcher.h"
#include "core/model/mirroring/ZVAbstractIPC.h"
#include "core/utilities/system/RBApplicationDelegate.h"

#include <QHash>
#include <QProcess>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

class AgentTestFrontEnd : public RBApplicationDelegate, public SDSocketDelegate
{
public:
    SDConnection *connection = nullptr;
    bool authenticated = false;
    SDConnectionRemoteProxy *counterpart() override { return connection ? connection->proxyForRemoteObject() : nullptr; }
    QString clientID() override { return QStringLiteral("test-client"); }
    void onConnectionDidAuthenticate(SDConnection *) override { authenticated = true; }
};

// A front-end link object that counts what the agent sends, by name.
class CountingFrontLink : public ZVLinkDispatcher
{
    Q_OBJECT
public:
    SDDispatch linkDispatch(QByteArrayView selector) override;
    int count(const char *selector) const { return counts.value(QByteArray(selector)); }
    QHash<QByteArray, int> counts;
};

class AgentProcessTest : public ::testing::Test
{
protected:
    // Starts the helper program, reads the port it prints, connects with
    // `link` as the local object (the agent's speaks `serverProtocol`) and
    // waits until authenticated. Then writing is on and this front end is the
    // current delegate. Failures are fatal to the test.
    void startAgent(const QString &program, QObject *link, const QByteArray &serverProtocol);
    // Closes the link and waits for the helper, which ends by itself then (so
    // that a sanitizer build reports what it found); it is killed if it does
    // not. Its output must hold no sanitizer report.
    void stopAgent();

    // A call on the agent's link object, waiting for its answer.
    std::optional<QVariant> callAgent(const char *selector, const QVariantList &args = {});
    bool waitForAgentLog(const QString &text);

    // The front end's twin of an agent object from its wire dictionary.
    template<class T>
    T *twin(const QVariantMap &dictionary)
    {
        auto *object = qobject_cast<T *>(
            ZVAbstractIPC::createCounterpartWithUUID<T>(dictionary.value(QStringLiteral("description")).toString()));
        if (object)
            object->initWithDictionary(dictionary);
        return object;
    }

    QProcess m_agent;
    QString m_agentLog;
    AgentTestFrontEnd m_front;
    std::unique_ptr<SDConnection> m_connection;
};
