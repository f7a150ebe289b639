#pragma once
// The agent's end of one authenticated link with a front end. It answers
// registerClient with a snapshot of the agent's model and settings, completes
// or refuses the link by the front end's answer, runs the operations the
// front end may call, and (through ZVLinkDispatcher) routes per-object calls
// and applies the front end's edits of mirrored objects.

#include "core/link/SDConnection.h"
#include "core/link/ZVLinkDispatcher.h"

#include <QStringList>
#include <QVariant>

#include <memory>

class ZVClientController : public ZVLinkDispatcher, public SDSocketDelegate
{
    Q_OBJECT
public:
    // The protocols of the two link objects.
    static constexpr char ClientProtocol[] = "ClientProto";
    static constexpr char ServerProtocol[] = "ServerProto";
    // The answers of the front end to the handshake.
    enum HandshakeAnswer { Accepted = 1, CountsDiffer = 2, VersionDiffers = 3 };

    // The version string both programs carry.
    static QString version();
    // Registers the signatures of both protocols (idempotent).
    static void registerProtocols();

    explicit ZVClientController(std::unique_ptr<SDConnection> connection, QObject *parent = nullptr);
    ~ZVClientController() override;

    SDConnection *clientConnection() const { return m_connection.get(); }
    SDConnectionRemoteProxy *remoteClient() const { return m_connection ? m_connection->proxyForRemoteObject() : nullptr; }
    bool isAttached() const { return m_isAttached; }
    void setIsAttached(bool attached) { m_isAttached = attached; }
    bool isRegistered() const { return m_registered; }

    // The snapshot sent with handshakeFromAgent: (keys in their fixed order).
    static QList<QPair<QString, QVariant>> snapshot();

    // ServerProto operations.
    void registerClient();
    void unregisterClient();
    void clientDidActivate();
    void clientDidDeactivate();
    void setCanDetach(bool canDetach) { m_canDetach = canDetach; }
    bool canDetach() const { return m_canDetach; }
    void syncDisplayedChannels(const QStringList &identifiers);
    void syncSelectedChannel(const QString &identifier);
    void processOutgoingLine(const QString &line, const QString &connectionID);
    void setDefaultForKey(const QVariant &value, const QString &key);
    QVariant networkDictionaries();
    QVariant identityDictionaries();
    void saveNetworkData();
    void deleteNetworksWithIDs(const QStringList &identifiers);
    void removeSelfIdentity(const QString &identifier);
    void absorb();

signals:
    void disconnected(ZVClientController *controller);

private:
    void handshakeReturned(const QVariant &answer);
    void closeLink();

    // SDSocketDelegate
    void onConnectionDidAuthenticate(SDConnection *connection) override;
    void onSocketDidDisconnect(SDConnection *connection) override;

    std::unique_ptr<SDConnection> m_connection;
    bool m_isAttached = false;
    bool m_canDetach = true;
    bool m_registered = false;
};
