/*
 * Plays the front-end side of the link. LinkTestClient opens the connection with its
 * LinkTestFrontLink as the local object, so the agent's calls land there, either in a registered
 * method or in the list of routed calls. The waiting methods run the event loop until a counter or
 * flag changes, the link drops or time runs out. connectToAgent has to succeed before anything is
 * sent, since the other calls use the connection it creates.
 */
#include "LinkTestClient.h"

#include "agent/services/control/ZVClientController.h"
#include "core/model/chats/ZVAbstractChannel.h"
#include "core/model/chats/ZVAbstractConnection.h"
#include "core/model/directory/ZVAbstractHSController.h"
#include "core/model/mirroring/ZVAbstractIPC.h"

#include <QProcessEnvironment>
#include <QTcpServer>
#include <QTest>

#include <csignal>

SD_LINK_METHODS(LinkTestFrontLink)
{
    SD_REGISTER(LinkTestFrontLink, "handshakeFromAgent:", handshakeFromAgent);
    SD_REGISTER(LinkTestFrontLink, "agentDidFinishSendingData", agentDidFinishSendingData);
    SD_REGISTER(LinkTestFrontLink, "promptSSLFailure:", promptSSLFailure);
    SD_REGISTER(LinkTestFrontLink, "setAvailablePlugins:", setAvailablePlugins);
    SD_REGISTER(LinkTestFrontLink, "setAvailablePluginPaths:", setAvailablePluginPaths);
    SD_REGISTER(LinkTestFrontLink, "setAvailableScripts:", setAvailableScripts);
    SD_REGISTER(LinkTestFrontLink, "promptDCCChat:", promptDCCChat);
    SD_REGISTER(LinkTestFrontLink, "makeViewVisibleAndOrderFront:", makeViewVisibleAndOrderFront);
}

QVariant LinkTestFrontLink::promptDCCChat(const QString &nickname)
{
    chatPrompts.append(nickname);
    return qint64(chatAnswer);
}

QVariant LinkTestFrontLink::promptSSLFailure(const QString &address)
{
    sslPrompts.append(address);
    return qint64(sslAnswer);
}

// Selectors without the toClient_ prefix go to the base class. A routed one must split into
// exactly four parts: "toClient_A_7_didAddLines:" gives class A, object 7 and selector
// didAddLines:, while a further underscore anywhere makes five parts and yields an empty dispatch.
SDDispatch LinkTestFrontLink::linkDispatch(QByteArrayView selector)
{
    if (!selector.startsWith("toClient_"))
        return ZVLinkDispatcher::linkDispatch(selector);
    const QList<QByteArray> parts = QByteArray(selector.data(), selector.size()).split('_');
    if (parts.size() != 4)
        return {};
    const QByteArray key(selector.data(), selector.size());
    auto found = m_routedMethods.find(key);
    if (found == m_routedMethods.end()) {
        // The argument types of the agent class's method, as registered for
        // its shared model base.
        const SDMethod *signature = SDMethodRegistry::find(QByteArrayView(parts[1]), parts[3]);
        // The class's own registration wins; the bases are tried in order only until one knows the
        // selector.
        for (const QMetaObject *meta : {&ZVAbstractChannel::staticMetaObject, &ZVAbstractConnection::staticMetaObject,
                                        &ZVAbstractHSController::staticMetaObject, &ZVAbstractIPC::staticMetaObject})
            if (!signature)
                signature = SDMethodRegistry::find(meta, parts[3]);
        if (!signature)
            return {};
        // The copy keeps the registered argument types, and only its invoker is replaced by one
        // that records the call.
        SDMethod method = *signature;
        const RoutedCall call{QString::fromLatin1(parts[1]), QString::fromLatin1(parts[2]),
                              QString::fromLatin1(parts[3]), {}};
        // The call is captured by value because the invoker stays in the map after this function
        // returns. The cast holds since the dispatch below names this object as the target.
        method.invoker = [call](QObject *target, const QVariantList &arguments) -> QVariant {
            RoutedCall recorded = call;
            recorded.arguments = arguments;
            static_cast<LinkTestFrontLink *>(target)->routed.append(recorded);
            return QVariant();
        };
        found = m_routedMethods.emplace(key, std::move(method)).first;
    }
    // The pointer stays good as more selectors are added, because std::map does not move its
    // elements.
    return {this, &found->second};
}

QVariant LinkTestFrontLink::handshakeFromAgent(const QVariant &value)
{
    // Only the latest snapshot is kept, and it is stored before the count that
    // registerAndWaitForHandshake watches goes up.
    snapshot = value.toMap();
    ++handshakes;
    return qint64(handshakeAnswer);
}

void LinkTestFrontLink::agentDidFinishSendingData()
{
    ++finished;
}

LinkTestClient::LinkTestClient()
{
    ZVClientController::registerProtocols();
}

LinkTestClient::~LinkTestClient()
{
    if (m_connection) {
        // The delegate is cleared first so that the disconnect does not call back into a client
        // being destroyed.
        m_connection->setDelegate(nullptr);
        if (RBStreamSocket *socket = m_connection->socket())
            socket->disconnect();
    }
}

// The authenticated and disconnected flags are never reset, so one client serves one link; linking
// again takes a new LinkTestClient.
bool LinkTestClient::connectToAgent(quint16 port)
{
    m_connection = std::make_unique<SDConnection>(this);
    m_connection->setLocalObject(&link);
    m_connection->setProtocolForRemoteObject(ZVClientController::ServerProtocol);
    QString error;
    if (!m_connection->connectToAgent(port, &error))
        return false;
    // A dropped link ends the wait early, so the flag is tested once more to tell success from
    // disconnection.
    if (!QTest::qWaitFor([this] { return m_authenticated || m_disconnected; }, 10000) || !m_authenticated)
        return false;
    m_connection->setAllowWriting(true);
    return true;
}

bool LinkTestClient::waitForDisconnect(int ms)
{
    return QTest::qWaitFor([this] { return m_disconnected; }, ms);
}

bool LinkTestClient::registerAndWaitForHandshake(int answer)
{
    link.handshakeAnswer = answer;
    // Comparing with the earlier count makes a repeated registration wait for its own handshake:
    // with 1 already seen, it needs 2.
    const int before = link.handshakes;
    send("registerClient");
    return QTest::qWaitFor([&] { return link.handshakes > before || m_disconnected; }, 10000) &&
           link.handshakes > before;
}

bool LinkTestClient::waitForFinish(int ms)
{
    // The count is cumulative, so once one finish has arrived later calls return true at once.
    return QTest::qWaitFor([this] { return link.finished > 0 || m_disconnected; }, ms) && link.finished > 0;
}

void LinkTestClient::send(const char *selector, const QVariantList &args)
{
    m_connection->proxyForRemoteObject()->call(selector, args);
}

std::optional<QVariant> LinkTestClient::call(const char *selector, const QVariantList &args, int ms)
{
    std::optional<QVariant> result;
    m_connection->proxyForRemoteObject()->call(selector, args, [&result](const QVariant &v) { result = v; });
    // A link lost before the answer also ends the wait, leaving result empty, so the caller gets
    // nullopt just as on a time-out.
    if (!QTest::qWaitFor([&] { return result.has_value() || m_disconnected; }, ms))
        return std::nullopt;
    return result;
}
