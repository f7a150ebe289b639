/*
 * Runs one chat with a peer across two threads: the chat object keeps the state on the main
 * thread, while a worker on a socket thread drives the TCP connection. initiate() creates the
 * worker, which listens or connects; its events come back through report() as the calls
 * workerListening, workerConnected, workerLine and workerClosed. The status starts at Waiting, may
 * reach Connected, and ends at Disconnected or Error. Ending also starts the chat's removal from
 * the connection's list, at a time that depends on whether a query showed it.
 */
#include "agent/services/dcc/ZVDirectChatConnection.h"

#include "agent/engine/chats/TQQuery.h"
#include "agent/engine/chats/ZVChannelMaker.h"
#include "agent/engine/connection/TQConnection.h"
#include "agent/engine/people/ZVPerson.h"
#include "agent/engine/threads/ZVThreadHop.h"
#include "agent/services/dcc/DCCSupport.h"
#include "agent/services/dcc/DCCSupportPreferencesController.h"
#include "agent/services/dcc/ZVDCCFriendlyAddress.h"
#include "agent/services/dcc/ZVDirectClientConnection.h"
#include "agent/services/dcc/ZVTransfer.h"
#include "core/model/chats/ZVAbstractChannel.h"
#include "core/model/chats/ZVAbstractConnection.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QPointer>
#include <QThread>

Q_LOGGING_CATEGORY(lcChat, "zerovan.dcc.chat")

struct DCCChatLink
{
    QPointer<ZVDirectChatConnection> model;
};

class DCCChatWorker : public QObject, public ZVDirectClientConnectionDelegate
{
public:
    explicit DCCChatWorker(std::shared_ptr<DCCChatLink> link) : m_link(std::move(link))
    {
        // The connection picks its thread in its constructor and the worker then follows it there.
        // Both must share that thread, because the delegate calls use m_error and m_closed without
        // a lock. The false turns the idle time-out off, so a chat where nobody speaks stays open.
        m_connection = new ZVDirectClientConnection(this, false);
        moveToThread(m_connection->thread());
    }
    ZVDirectClientConnection *connection() const { return m_connection; }
    void shutdown()
    {
        m_closed = true;
        if (m_connection) {
            m_connection->destroy();
            m_connection = nullptr;
        }
    }

private:
    void report(std::function<void(ZVDirectChatConnection *)> call)
    {
        // Posting to the application object moves the call to the main thread. The lambda shares
        // ownership of the link, so the link outlives worker and chat; if the chat is gone by
        // then, the report is dropped.
        ZVThreadHop::post(QCoreApplication::instance(), [link = m_link, call = std::move(call)] {
            if (ZVDirectChatConnection *model = link->model.data())
                call(model);
        });
    }
    void directClientConnectionAcceptingConnections(ZVDirectClientConnection *, const QHostAddress &host,
                                                    quint16 port) override
    {
        report([host, port](ZVDirectChatConnection *c) { c->workerListening(host, port); });
    }
    void directClientConnectionCannotListen(ZVDirectClientConnection *) override
    {
        m_closed = true;
        report([](ZVDirectChatConnection *c) { c->workerClosed(true, QStringLiteral("No free port to listen on")); });
    }
    void directClientConnectionDidConnect(ZVDirectClientConnection *c, const QString &host, quint16 port) override
    {
        qCInfo(lcChat).noquote() << QStringLiteral("[DCC Chat] didConnectToHost %1 on port %2").arg(host).arg(port);
        report([host](ZVDirectChatConnection *chat) { chat->workerConnected(host); });
        // This first read starts a chain in which each line that arrives asks for the next. The
        // limit is 8192 + 2 = 8194 bytes, leaving room for CR and LF after a line of full length.
        c->readDataToData(QByteArrayLiteral("\n"), 0, ZVDirectChatConnection::MaxLineBytes + 2);
    }
    void directClientConnectionDidRead(ZVDirectClientConnection *c, QByteArray data, qint64) override
    {
        if (std::optional<ZVDirectChatConnection::PeerLine> line = ZVDirectChatConnection::lineFromPeer(std::move(data)))
            report([data = line->text, action = line->action](ZVDirectChatConnection *chat) {
                chat->workerLine(data, action);
            });
        // Asked for even when the line was dropped; otherwise one ignored CTCP would end all
        // further reading.
        c->readDataToData(QByteArrayLiteral("\n"), 0, ZVDirectChatConnection::MaxLineBytes + 2);
    }
    void directClientConnectionWillDisconnectWithError(ZVDirectClientConnection *, const RBSocketError &error) override
    {
        if (error.isError())
            m_error = error.code == RBSocketErrorCode::ReadMaxedOut ? QStringLiteral("The peer sent a line over 8 KiB")
                                                                     : error.message;
    }
    void directClientConnectionDidDisconnect(ZVDirectClientConnection *) override
    {
        if (m_closed)
            return;
        m_closed = true;
        report([error = m_error](ZVDirectChatConnection *chat) { chat->workerClosed(!error.isEmpty(), error); });
    }

    std::shared_ptr<DCCChatLink> m_link;
    ZVDirectClientConnection *m_connection = nullptr;
    QString m_error;
    bool m_closed = false;
};

// For example, "\1ACTION waves\1\r\n" loses its line end and both \1 marks, the space is found at
// index 6, and the result is the action "waves". "\1VERSION\1" gives null. The closing \1 may be
// missing. What is left with two bytes or fewer, such as "\1\1", skips the CTCP test and comes
// back as plain text.
std::optional<ZVDirectChatConnection::PeerLine> ZVDirectChatConnection::lineFromPeer(QByteArray data)
{
    if (data.endsWith('\n'))
        data.chop(1);
    data.replace('\r', QByteArray());
    data.replace('\0', QByteArray());
    if (data.startsWith('\001') && data.size() > 2) {
        QByteArray inner = data.mid(1);
        if (inner.endsWith('\001'))
            inner.chop(1);
        const qsizetype space = inner.indexOf(' ');
        const QByteArray word = space < 0 ? inner : inner.left(space);
        if (word.compare("ACTION", Qt::CaseInsensitive) != 0 || space < 0)
            return std::nullopt; // another CTCP, or ACTION without text
        return PeerLine{inner.mid(space + 1), true};
    }
    return PeerLine{data, false};
}

ZVDirectChatConnection::ZVDirectChatConnection(ZVPerson *person, QObject *parent)
    : QObject(parent), m_person(person), m_link(std::make_shared<DCCChatLink>())
{
    if (m_person)
        m_person->setParent(this);
    m_link->model = this;
}

ZVDirectChatConnection::~ZVDirectChatConnection() { stopWorker(); }

ZVAbstractConnection *ZVDirectChatConnection::ircConnection() const
{
    return m_person ? m_person->connection() : nullptr;
}

QString ZVDirectChatConnection::description() const { return m_person ? m_person->nickname() : QString(); }

// Returns null when the person has no connection. A passive chat sends port 0 with an ID and stays
// Waiting without a worker, until initiate() is called with host and port set. An active chat
// listens now, and its offer goes out only after workerListening has the port.
ZVDirectChatConnection *ZVDirectChatConnection::directChatConnectionWithUser(ZVPerson *person, bool passively)
{
    ZVAbstractConnection *connection = person ? person->connection() : nullptr;
    if (!connection)
        return nullptr;
    auto *chat = new ZVDirectChatConnection(person);
    chat->setInitiatedLocally(true);
    chat->setPassive(passively);
    // Kept in the connection's list either way, so that it is owned and found.
    if (auto *tq = dynamic_cast<TQConnection *>(connection))
        tq->addDirectChat(chat);
    chat->setParent(connection);
    if (passively) {
        chat->setPassiveID(ZVTransfer::nextPassiveID());
        person->sendSubcodeRequest(QStringLiteral("DCC"), QStringLiteral("CHAT chat 16843009 0 %1").arg(chat->passiveID()));
    } else {
        chat->initiate();
    }
    return chat;
}

void ZVDirectChatConnection::initiate()
{
    qCInfo(lcChat).noquote() << "Initiating DCC Chat... (already setup?" << (m_worker != nullptr) << ")";
    if (m_worker || m_status != Waiting)
        return;
    m_worker = new DCCChatWorker(m_link);
    ZVDirectClientConnection *c = m_worker->connection();
    // Who listens follows from who offered and how: our active offer (true, false) listens and our
    // passive one (true, true) connects; a peer's active offer (false, false) makes us connect and
    // its passive one (false, true) makes us listen.
    const bool listen = m_initiatedLocally != m_passive;
    DCCSupportPreferencesController *s = DCCSupportPreferencesController::shared();
    if (listen)
        c->acceptConnectionOnFirstPortInRange(DCCSupport::localAddressOf(ircConnection()), s->portMin(), s->portMax());
    else
        c->connectToHost(m_host, m_port);
}

void ZVDirectChatConnection::reject()
{
    if (m_person && m_status == Waiting)
        m_person->sendSubcodeReply(QStringLiteral("DCC"), QStringLiteral("REJECT CHAT chat"));
    disconnect();
}

// An Error status is kept, so that a failure is not turned into an ordinary end. The query is
// detached only while it still uses this chat, since another chat may have taken its place.
void ZVDirectChatConnection::disconnect()
{
    stopWorker();
    if (m_status != Error)
        setStatus(Disconnected);
    // The query no longer sends through a chat that is gone.
    ZVAbstractConnection *connection = ircConnection();
    if (connection && m_person)
        if (auto *q = dynamic_cast<TQQuery *>(connection->queryWithName(m_person->nickname())); q && q->dcc() == this)
            q->stopDirectConnection();
}

void ZVDirectChatConnection::sendMessage(const QString &text, bool asAction)
{
    if (m_status != Connected || !m_worker)
        return;
    // Line ends are taken out so that one message stays one line for the peer: "a\nb" goes out as
    // "ab\r\n".
    QByteArray bytes = text.toUtf8();
    bytes.replace('\r', QByteArray());
    bytes.replace('\n', QByteArray());
    bytes.replace('\0', QByteArray());
    QByteArray line = asAction ? QByteArrayLiteral("\001ACTION ") + bytes + QByteArrayLiteral("\001\r\n")
                               : bytes + QByteArrayLiteral("\r\n");
    m_worker->connection()->postWrite(line, 1);
}

void ZVDirectChatConnection::workerListening(const QHostAddress &address, quint16 port)
{
    if (m_status != Waiting)
        return;
    m_port = port;
    qCInfo(lcChat).noquote() << QStringLiteral("[DCC Chat] acceptingConnectionsToHost %1 on port %2").arg(address.toString()).arg(port);
    ZVDCCFriendlyAddress(address, this, [this](const QString &offered) {
        // The address may arrive after a delay, so the status is checked again: a chat that ended
        // meanwhile must not invite the peer to a port that is closed.
        if (m_status != Waiting || !m_person)
            return;
        // A passive chat listens only when the peer made the offer, so the ID goes back as the
        // last word for the peer to match.
        const QString args = m_passive ? QStringLiteral("CHAT chat %1 %2 %3").arg(offered).arg(m_port).arg(m_passiveID)
                                       : QStringLiteral("CHAT chat %1 %2").arg(offered).arg(m_port);
        m_person->sendSubcodeRequest(QStringLiteral("DCC"), args);
    });
}

void ZVDirectChatConnection::workerConnected(const QString &host)
{
    if (m_status != Waiting)
        return;
    m_connectedHost = host;
    setStatus(Connected);
    ZVAbstractConnection *connection = ircConnection();
    if (!connection || !m_person)
        return;
    ZVAbstractChannel *query = connection->queryWithName(m_person->nickname());
    if (!query)
        query = ZVChannelMaker::sharedInstance()->newQueryWithNicknameOnConnectionSelect(m_person->nickname(), connection, false);
    if (auto *q = dynamic_cast<TQQuery *>(query)) {
        q->startDirectConnection(this);
        m_shownIn = q;
    }
}

void ZVDirectChatConnection::workerLine(const QByteArray &line, bool action)
{
    if (m_status == Connected)
        DCCSupport::shared()->chatGotMessage(this, line, action);
}

// The worker goes first, then the status changes, then the query is told. A query attached to
// another chat is left alone.
void ZVDirectChatConnection::workerClosed(bool error, const QString &message)
{
    qCInfo(lcChat).noquote() << "[DCC Chat] didDisconnect" << message;
    stopWorker();
    if (error) {
        m_lastError = message;
        setStatus(Error);
        if (ZVAbstractConnection *c = ircConnection())
            if (c->console() && m_person)
                c->console()->echo(QStringLiteral("DCC chat with %1 failed: %2").arg(m_person->nickname(), message));
    } else {
        setStatus(Disconnected);
    }
    ZVAbstractConnection *connection = ircConnection();
    if (!connection || !m_person)
        return;
    if (auto *q = dynamic_cast<TQQuery *>(connection->queryWithName(m_person->nickname()))) {
        if (q->dcc() == this || !q->dcc()) {
            q->echo(QStringLiteral("%1 terminated the direct connection.").arg(q->name()));
            q->stopDirectConnection();
        }
    }
}

void ZVDirectChatConnection::setStatus(quint32 status)
{
    if (m_status == status)
        return;
    m_status = status;
    Q_EMIT statusChanged();
    if (status == Disconnected || status == Error)
        leaveWhenUnseen();
}

void ZVDirectChatConnection::leaveWhenUnseen()
{
    // Without it, every failed offer of a flood (auto-chat on) would stay.
    if (m_leaving)
        return;
    // The mark also tells ended chats from running ones: the loop below removes only chats that
    // carry it.
    m_leaving = true;
    QObject *query = m_shownIn.data();
    if (!query) {
        // Queued: the caller (a worker's report, the prompt's answer) still uses the chat.
        QMetaObject::invokeMethod(this, &ZVDirectChatConnection::leaveConnection, Qt::QueuedConnection);
        return;
    }
    // One ended chat per query is kept.
    if (auto *tq = dynamic_cast<TQConnection *>(ircConnection()))
        for (QObject *o : tq->directChats())
            if (auto *other = qobject_cast<ZVDirectChatConnection *>(o); other && other != this && other->m_leaving
                && other->m_shownIn == query)
                other->leaveConnection();
    connect(query, &QObject::destroyed, this, &ZVDirectChatConnection::leaveConnection);
}

// Can run from a signal or from another chat's loop, so the list entry goes at once but the object
// is freed later, from the event loop.
void ZVDirectChatConnection::leaveConnection()
{
    if (auto *tq = dynamic_cast<TQConnection *>(ircConnection()))
        tq->removeDirectChat(this);
    deleteLater();
}

// Clears m_worker before the worker shuts down on its own thread, so the main thread can't reach a
// connection that is being closed. Without a worker it does nothing, which lets disconnect(),
// workerClosed() and the destructor each call it.
void ZVDirectChatConnection::stopWorker() { ZVDisposeWorker(std::exchange(m_worker, nullptr)); }
