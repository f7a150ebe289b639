#pragma once
// One DCC CHAT with one peer: lines over a direct TCP connection, attached
// to the query with the peer. The object lives on the main thread; a small
// worker on a DCC socket thread owns the connection, splits what arrives
// into lines (CR and NUL dropped; a line over 8 KiB ends the chat with an
// error) and hands them to the main thread.

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

class ZVPerson;
class ZVAbstractConnection;
class DCCChatWorker;
struct DCCChatLink;

class ZVDirectChatConnection : public QObject
{
    Q_OBJECT
public:
    // Four-character codes, as 32-bit numbers.
    static constexpr quint32 Waiting = 0x64635761;      // dcWa
    static constexpr quint32 Connected = 0x6463436F;    // dcCo
    static constexpr quint32 Disconnected = 0x64634473; // dcDs
    static constexpr quint32 Error = 0x64634572;        // dcEr
    // The longest line a peer may send (without CR LF).
    static constexpr qint64 MaxLineBytes = 8192;

    explicit ZVDirectChatConnection(ZVPerson *person, QObject *parent = nullptr);
    ~ZVDirectChatConnection() override;

    // A chat we offer; added to the person's connection. Passive: the offer
    // goes out now; active: we listen first.
    static ZVDirectChatConnection *directChatConnectionWithUser(ZVPerson *person, bool passively);

    ZVPerson *person() const { return m_person; }
    ZVAbstractConnection *ircConnection() const;
    quint32 status() const { return m_status; }
    bool initiatedLocally() const { return m_initiatedLocally; }
    void setInitiatedLocally(bool v) { m_initiatedLocally = v; }
    bool passive() const { return m_passive; }
    void setPassive(bool v) { m_passive = v; }
    quint64 passiveID() const { return m_passiveID; }
    void setPassiveID(quint64 id) { m_passiveID = id; }
    QString host() const { return m_host; }
    void setHost(const QString &host) { m_host = host; }
    quint16 port() const { return m_port; }
    void setPort(quint16 port) { m_port = port; }
    QString connectedHost() const { return m_connectedHost; }
    QString lastError() const { return m_lastError; }

    // Listens or connects (once).
    void initiate();
    // Declines an offer: "REJECT CHAT chat", then disconnect.
    void reject();
    // Ends the chat (also invoked by name from the query).
    Q_INVOKABLE void disconnect();
    // One line to the peer, as UTF-8; nothing unless connected.
    void sendMessage(const QString &text, bool asAction);

    // A line as the peer sent it (up to its LF) made what the chat shows:
    // without CR, LF and NUL; "\1ACTION text\1" is the action "text"; any
    // other CTCP, or an ACTION without text, is dropped (null).
    struct PeerLine
    {
        QByteArray text;
        bool action = false;
    };
    static std::optional<PeerLine> lineFromPeer(QByteArray data);

    // The worker's reports (main thread).
    void workerListening(const QHostAddress &address, quint16 port);
    void workerConnected(const QString &host);
    void workerLine(const QByteArray &line, bool action);
    void workerClosed(bool error, const QString &message);

    QString description() const;

Q_SIGNALS:
    void statusChanged();

private:
    void setStatus(quint32 status);
    void stopWorker();
    // An ended chat leaves its connection's list (and goes): at once when it
    // never reached a query; else when that query closes, the query keeping
    // its lines meanwhile, or when a later chat with the same query ends.
    void leaveWhenUnseen();
    void leaveConnection();

    ZVPerson *m_person;
    quint32 m_status = Waiting;
    bool m_initiatedLocally = false;
    bool m_passive = false;
    quint64 m_passiveID = 0;
    QString m_host;
    quint16 m_port = 0;
    QString m_connectedHost;
    QString m_lastError;
    DCCChatWorker *m_worker = nullptr;
    QPointer<QObject> m_shownIn; // the query it was attached to
    bool m_leaving = false;
    std::shared_ptr<DCCChatLink> m_link;
};
