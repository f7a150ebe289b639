/*
 * Carries out one attempt to link to the agent and turns the socket's callbacks into link state.
 * The constructor gives the owner the proxy to call, and lookupNow launches the agent and
 * connects. A connection publishes the shared agent and registers the client; a loss withdraws it
 * and leaves the next attempt to the owner.
 */
#include "gui/core/link/ZVAgentLookup.h"

#include "core/link/ZVLinkProtocols.h"
#include "gui/core/base/ZVStartupTrace.h"
#include "gui/core/base/ZVUIGlobals.h"
#include "gui/core/controllers/ZCNetworkDirectory.h"
#include "gui/core/link/ZVClientController.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcClient)

ZVAgentLookup::ZVAgentLookup(ZVClientController *owner)
    : m_owner(owner), m_connection(std::make_unique<SDConnection>(this))
{
    m_connection->setProtocolForRemoteObject(ZVLinkProtocols::ServerProtocol);
    m_connection->setLocalObject(owner);
    owner->setRemoteServer(m_connection->proxyForRemoteObject());
}

ZVAgentLookup::~ZVAgentLookup()
{
    // Detached first, so that closing the connection cannot call back into a lookup being
    // destroyed.
    m_connection->setDelegate(nullptr);
    // A replaced lookup is deleted after its successor has been set up, so the shared pointers are
    // cleared only if they still hold this lookup's proxy.
    if (ZVUIGlobals::sharedAgent() == m_connection->proxyForRemoteObject())
        ZVUIGlobals::setSharedAgent(nullptr);
    if (m_owner && m_owner->remoteServer() == m_connection->proxyForRemoteObject())
        m_owner->setRemoteServer(nullptr);
}

bool ZVAgentLookup::isCurrent() const { return m_owner && m_owner->agentLookup() == this; }

void ZVAgentLookup::setIsLinked(bool linked)
{
    if (m_isLinked == linked)
        return;
    m_isLinked = linked;
    lookupNow();
}

void ZVAgentLookup::setAllowLinking(bool allow)
{
    if (m_allowLinking == allow)
        return;
    m_allowLinking = allow;
    lookupNow();
}

void ZVAgentLookup::lookupNow()
{
    if (m_isLinked || !m_allowLinking || !m_owner)
        return;
    m_owner->launchAgentIfNeeded();
    tryConnectingToAgent();
}

void ZVAgentLookup::tryConnectingToAgent()
{
    if (m_isLinked || !m_allowLinking || !m_owner)
        return;
    qCInfo(lcClient).noquote() << QStringLiteral("Try connecting in 0x%1").arg(quintptr(this), 0, 16);
    QString error;
    if (!m_connection->connectToAgent(m_owner->agentPort(), &error)) {
        // No callback follows an attempt that did not start: retry later.
        qCInfo(lcClient).noquote() << "Not connected to agent." << error;
        m_owner->scheduleRenewal();
        return;
    }
    qCInfo(lcClient) << "Connected to agent socket.";
}

void ZVAgentLookup::onSocketDidConnect(SDConnection *, const QString &, quint16)
{
    if (!isCurrent())
        return;
    qCInfo(lcClient) << "onSocket:didConnectToHost:port:";
    ZVStartupTrace::mark("link connected");
    // Runs lookupNow as well, which returns at once because the flag is already true.
    setIsLinked(true);
    ZVUIGlobals::setSharedAgent(m_connection->proxyForRemoteObject());
    m_owner->registerClient();
}

void ZVAgentLookup::onSocketDidDisconnect(SDConnection *)
{
    if (!isCurrent())
        return;
    qCInfo(lcClient) << "onSocketDidDisconnect:";
    ZVUIGlobals::setSharedAgent(nullptr);
    // Linking is forbidden while the lookup still counts as linked. The other way round,
    // setIsLinked(false) would start a new attempt on this lookup instead of leaving it to the
    // owner's timer.
    setAllowLinking(false);
    setIsLinked(false);
    if (ZCNetworkDirectory *networks = ZVUIGlobals::networkDirectory())
        networks->prune();
    m_owner->linkDidDrop();
}
