#pragma once
// A stand-in agent for the front end's link tests: a real SDConnection
// listener on a free loopback port (the real authentication, with the test's
// link key) that answers registerClient with a snapshot, records every call
// the front end makes, sends calls and value pushes, and drops the link.

#include "core/link/RBIndexSet.h"
#include "core/link/SDConnection.h"
#include "core/link/SDLocalObject.h"

#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QVariantMap>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class FakeAgent;
class ZVClientController;

class FakeAgentLink : public QObject, public SDLocalObject
{
    Q_OBJECT
public:
    explicit FakeAgentLink(FakeAgent *agent) : m_agent(agent) {}
    SDDispatch linkDispatch(QByteArrayView selector) override;

private:
    FakeAgent *m_agent;
    std::map<QByteArray, SDMethod> m_methods;
};

class FakeAgent : public QObject, public SDSocketDelegate
{
    Q_OBJECT
public:
    struct Call
    {
        QByteArray selector;
        QVariantList arguments;
    };

    FakeAgent();
    ~FakeAgent() override;
    bool listen();
    quint16 port() const;

    // What registerClient is answered with (the front end's own version, one
    // network with a server, one identity, one connection with a console, a
    // channel with a member; no buddies, filters or transfers).
    QVariantMap snapshot;
    static QVariantMap defaultSnapshot();
    // Sends agentDidFinishSendingData after an answer of 1.
    bool finishOnAccept = true;
    // Results of the front end's calls that return an object, by selector.
    QVariantMap answers;

    // --- what arrived ------------------------------------------------------------------
    QList<Call> calls;
    QList<int> handshakeAnswers;
    int links() const { return m_links; }
    int count(QByteArrayView selector) const;
    std::optional<Call> last(QByteArrayView selector) const;
    bool waitForCall(QByteArrayView selector, int count = 1, int ms = 20000) const;
    bool waitForHandshake(int count = 1, int ms = 20000) const;
    bool isLinked() const;
    // Points `client` at this agent; it never launches one.
    void aim(ZVClientController &client) const;

    // --- sending -------------------------------------------------------------------------
    // A ClientProto call; a result arrives in `onResult`.
    void send(QByteArrayView selector, const QVariantList &arguments = {},
              std::function<void(const QVariant &)> onResult = {});
    // One of the four value pushes ("agentDid...").
    void push(QByteArrayView selector, const QVariantList &arguments);
    // A per-object call under any name, typed like the front end's twin
    // method `signatureOf` (for names that name no object).
    void sendRouted(const QByteArray &name, const QByteArray &signatureOf, const QVariantList &arguments);
    // Closes the current link.
    void dropLink();

    void record(const QByteArray &selector, const QVariantList &arguments);

private:
    void handshakeAnswered(const QVariant &answer);

    // SDSocketDelegate
    void onSocketDidAcceptNewSocket(SDConnection *listener, std::unique_ptr<SDConnection> connection) override;
    void onSocketDidDisconnect(SDConnection *connection) override;

    std::unique_ptr<SDConnection> m_listener;
    std::vector<std::unique_ptr<SDConnection>> m_connections;
    FakeAgentLink m_link;
    int m_links = 0;
};

// A listener that plays the agent's side of the authentication with a key
// of its own (not the test's) and records the selectors of every frame after
// the front end's hello.
class WrongKeyAgent : public QObject
{
    Q_OBJECT
public:
    bool listen() { return m_server.listen(QHostAddress::LocalHost, 0); }
    quint16 port() const { return m_server.serverPort(); }
    QList<QByteArray> selectors;
    int hellos = 0;
    int closed = 0;
    WrongKeyAgent();

private:
    QTcpServer m_server;
};
