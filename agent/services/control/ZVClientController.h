#pragma once
// The agent's end of one authenticated link with a front end. It answers
// registerClient with a snapshot of the agent's model and settings, completes
// or refuses the link by the front end's answer, runs the operations the
// front end may call, and (through ZVLinkDispatcher) routes per-object calls
// and applies the front end's edits of mirrored objects.

#include "core/link/SDConnection.h"
#include "core/link/ZVLinkDispatcher.h"
#include "core/link/ZVLinkProtocols.h"

#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>

class ZVAbstractConnection;

// What an irc, ircs, zerovan or zerovans URL asks for. The nickname, the
// password and the target are single tokens (no CR, LF, NUL or blank), the
// channel also without a comma or BEL and never "0" (JOIN 0 would leave every
// channel); a URL holding anything else asks for nothing. Percent escapes
// decode as UTF-8.
struct ZVIrcURL
{
    enum Kind { Join, Query };
    Kind kind = Join;
    QString scheme; // lower case
    QString host;   // Join only
    quint16 port = 0;
    QString user;
    QString password;
    bool secure = false;
    QString target; // "" when only the server was named

    static std::optional<ZVIrcURL> parse(const QString &text);
    // "JOIN #name" / "QUERY name", or "" when there is no target.
    QString line() const;
};

class ZVClientController : public ZVLinkDispatcher, public SDSocketDelegate
{
    Q_OBJECT
public:
    // The protocols of the two link objects (core/link/ZVLinkProtocols.h).
    static constexpr const char *ClientProtocol = ZVLinkProtocols::ClientProtocol;
    static constexpr const char *ServerProtocol = ZVLinkProtocols::ServerProtocol;
    using HandshakeAnswer = ZVLinkProtocols::HandshakeAnswer;
    static constexpr HandshakeAnswer Accepted = ZVLinkProtocols::Accepted;
    static constexpr HandshakeAnswer CountsDiffer = ZVLinkProtocols::CountsDiffer;
    static constexpr HandshakeAnswer VersionDiffers = ZVLinkProtocols::VersionDiffers;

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
    // Built under ZVAbstractIPC::SnapshotScope: channel members are compact
    // records that the link writes exactly as their dictionaries, made only
    // when the snapshot is written (RBPlistDeferredList): write it at once,
    // before the model changes.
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
    // The front end's "save": the connection list (and with it the identities).
    void save();
    void deleteNetworksWithIDs(const QStringList &identifiers);
    void removeSelfIdentity(const QString &identifier);
    void absorb();
    void handleURL(const QString &url);
    // The termination notice over the link: "2" quits for an update.
    void terminateZerovanServer(const QString &object);
    QVariant createAndConnectNewConnectionWithNetworkID(const QString &networkID);
    QVariant newSelfIdentity();
    QVariant newNetwork();
    QVariant addNewNetwork();
    void removeConnection(const QString &connectionID);
    QVariant logsEnabled();
    QVariant richLogsEnabled();
    QVariant saveLogs();

    // Bytes the link may hold for a front end that has not taken them yet,
    // or has not yet let go (queued until it answers the handshake), beyond
    // its snapshot, before the front end is cut off. The servers never wait
    // for a front end; it gets the whole model afresh when it links again.
    static constexpr qint64 BacklogLimit = qint64(8) << 20;
    // Past the limit, a front end that still takes what it is sent keeps its
    // link (a big channel's members go out in one burst): it is cut off when
    // its backlog has not shrunk over one check, or at once past this much
    // beyond the limit.
    static constexpr int BacklogCheckMs = 2000;
    static constexpr qint64 BacklogBurst = qint64(56) << 20;

    // The URL handling, also without a link: the connection it used (or
    // made), or null when it did nothing.
    static ZVAbstractConnection *openURL(const QString &url);
    // The typed line of a URL waits this long after the connection is asked
    // to connect.
    static constexpr int URLLineDelayMs = 500;

signals:
    void disconnected(ZVClientController *controller);

private:
    void handshakeReturned(const QVariant &answer);
    void closeLink();
    void checkBacklog();
    void cutOff();

    // SDSocketDelegate
    void onConnectionDidAuthenticate(SDConnection *connection) override;
    void onConnectionBacklogDidChange(SDConnection *connection, bool behind) override;
    void onSocketDidDisconnect(SDConnection *connection) override;

    std::unique_ptr<SDConnection> m_connection;
    bool m_isAttached = false;
    bool m_canDetach = true;
    bool m_registered = false;
    qint64 m_heldAtCheck = 0;
    bool m_checkingBacklog = false;
    bool m_cutOff = false;
};
