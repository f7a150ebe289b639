/*
 * Plays the agent's end of the link inside the test process. An accepted connection dispatches
 * incoming selectors to FakeAgentLink, which finds a signature and funnels the call into record(),
 * where it is logged and may trigger a reply. The handshake runs from registerClient through the
 * snapshot to handshakeAnswered(), which releases the connection's queued calls. Outgoing calls
 * use the newest entry of m_connections, so listen() and an accepted link must come first.
 * WrongKeyAgent shares none of this: it parses frames by hand from plain TCP sockets and answers a
 * hello with a proof made from another key.
 */
#include "FakeAgent.h"
#include "gui/AimClient.h"

#include "core/link/SDConnectionRemoteProxy.h"
#include "core/link/SDFrame.h"
#include "core/link/SDLinkAuthenticator.h"
#include "core/link/ZVLinkDispatcher.h"
#include "core/link/ZVLinkProtocols.h"
#include "gui/core/link/ZVClientController.h"

#include <QCoreApplication>
#include <QTcpSocket>
#include <QTest>
#include <QtEndian>

// Methods are built on first use and then kept by selector. The returned pointer refers into
// m_methods, a std::map, so it stays valid when later selectors are added. A selector without a
// signature in any of the three lookups yields an empty dispatch and is not recorded.
SDDispatch FakeAgentLink::linkDispatch(QByteArrayView selector)
{
    const QByteArray name = selector.toByteArray();
    auto found = m_methods.find(name);
    if (found == m_methods.end()) {
        const SDMethod *signature = SDMethodRegistry::find(QByteArrayView(ZVLinkProtocols::ServerProtocol), selector);
        // Per-object selectors are not looked up by their full name alone; the routed lookup
        // supplies the method whose types they share.
        if (!signature && selector.startsWith("toAgent"))
            signature = ZVLinkDispatcher::routedDispatch(selector, QStringLiteral("toAgent")).method;
        if (!signature)
            signature = ZVLinkDispatcher::changeMessageSignature(selector);
        if (!signature)
            return {};
        SDMethod method = *signature;
        // The signature may have been found under another name, so the copy takes the selector
        // that was actually asked for.
        method.selector = name;
        FakeAgent *agent = m_agent;
        // The invoker reads `answers` at call time, so a test can change a result after the first
        // call. A selector with no entry returns an invalid QVariant.
        method.invoker = [agent, name](QObject *, const QVariantList &arguments) -> QVariant {
            agent->record(name, arguments);
            return agent->answers.value(QString::fromLatin1(name));
        };
        found = m_methods.emplace(name, std::move(method)).first;
    }
    return {this, &found->second};
}

FakeAgent::FakeAgent() : snapshot(defaultSnapshot()), m_link(this)
{
    // linkDispatch() looks selectors up in the method registry, so the protocols are registered
    // before any link exists.
    ZVLinkProtocols::registerProtocols();
}

FakeAgent::~FakeAgent()
{
    // The connections are members and outlive this body. Clearing their delegates first keeps them
    // from calling back into an agent that is being destroyed.
    for (auto &connection : m_connections)
        connection->setDelegate(nullptr);
    if (m_listener)
        m_listener->setDelegate(nullptr);
}

bool FakeAgent::listen()
{
    m_listener = std::make_unique<SDConnection>(this);
    return m_listener->listen(0);
}

quint16 FakeAgent::port() const
{
    // Gives 0 until listen() has created a listener with a socket.
    return m_listener && m_listener->socket() ? m_listener->socket()->localPort() : 0;
}

// Builds a small, self-consistent state: the objects refer to each other by their "description"
// strings, so renaming one means changing its references too. For example, the member's
// connectionUUID "conn-1" is the connection's description, and the server's networkUUID "net-1" is
// the network's.
QVariantMap FakeAgent::defaultSnapshot()
{
    const QString network = QStringLiteral("net-1");
    const QVariantMap server{{QStringLiteral("description"), QStringLiteral("srv-1")},
                             {QStringLiteral("address"), QStringLiteral("irc.example.org")},
                             {QStringLiteral("port"), 6667},
                             {QStringLiteral("networkUUID"), network}};
    const QVariantMap networkDictionary{{QStringLiteral("description"), network},
                                        {QStringLiteral("name"), QStringLiteral("Example")},
                                        {QStringLiteral("serverDictionaries"), QVariantList{server}},
                                        {QStringLiteral("authService"), 0},
                                        {QStringLiteral("isCustom"), false}};
    const QVariantMap identity{{QStringLiteral("description"), QStringLiteral("id-1")},
                               {QStringLiteral("username"), QStringLiteral("alice")},
                               {QStringLiteral("realname"), QStringLiteral("Alice")},
                               {QStringLiteral("isDefault"), true},
                               {QStringLiteral("candidateDictionaries"),
                                QVariantList{QVariantMap{{QStringLiteral("description"), QStringLiteral("cand-1")},
                                                         {QStringLiteral("nickname"), QStringLiteral("alice")}}}}};
    const QVariantMap member{{QStringLiteral("description"), QStringLiteral("person-1")},
                             {QStringLiteral("connectionUUID"), QStringLiteral("conn-1")},
                             {QStringLiteral("identityDictionary"),
                              QVariantMap{{QStringLiteral("description"), QStringLiteral("pid-1")},
                                          {QStringLiteral("nickname"), QStringLiteral("bob")}}}};
    const QVariantMap channel{{QStringLiteral("description"), QStringLiteral("chat-1")},
                              {QStringLiteral("name"), QStringLiteral("#zerovan")},
                              {QStringLiteral("isChannel"), true},
                              {QStringLiteral("status"), 2},
                              {QStringLiteral("importance"), 1},
                              {QStringLiteral("userDictionaries"), QVariantList{member}},
                              {QStringLiteral("linesDictionary"),
                               QVariantMap{{QStringLiteral("content"), QVariantList{}},
                                           {QStringLiteral("pastcontent"), QVariantList{}}}}};
    const QVariantMap console{{QStringLiteral("description"), QStringLiteral("console-1")},
                              {QStringLiteral("name"), QStringLiteral("Console")},
                              {QStringLiteral("isConsole"), true},
                              {QStringLiteral("importance"), 0}};
    // The server and identity maps are the same values listed under the network and the
    // identities, so both places agree.
    const QVariantMap connection{{QStringLiteral("description"), QStringLiteral("conn-1")},
                                 {QStringLiteral("nickname"), QStringLiteral("alice")},
                                 {QStringLiteral("status"), 5},
                                 {QStringLiteral("serverDictionary"), server},
                                 {QStringLiteral("currentIdentityDictionary"), identity},
                                 {QStringLiteral("consoleDictionary"), console},
                                 {QStringLiteral("channelDictionaries"), QVariantList{channel}}};
    return {{QStringLiteral("version"), ZVClientController::version()},
            {QStringLiteral("networks"), QVariantList{networkDictionary}},
            {QStringLiteral("identities"), QVariantList{identity}},
            {QStringLiteral("connections"), QVariantList{connection}},
            {QStringLiteral("buddies"), QVariantList{}},
            {QStringLiteral("filters"), QVariantList{}},
            {QStringLiteral("defaults"), QVariantMap{{QStringLiteral("awayString"), QStringLiteral("Away")}}},
            {QStringLiteral("values"), QVariantMap{}},
            {QStringLiteral("transfers"), QVariantList{}},
            {QStringLiteral("mnemonics"), QVariantList{QStringLiteral("JOIN"), QStringLiteral("PART")}}};
}

// Counts from the start of `calls`; nothing here resets the list between links.
int FakeAgent::count(QByteArrayView selector) const
{
    int n = 0;
    for (const Call &call : calls)
        n += call.selector == selector;
    return n;
}

std::optional<FakeAgent::Call> FakeAgent::last(QByteArrayView selector) const
{
    // Searches from the newest call backwards and returns a copy, which stays usable when more
    // calls are appended.
    for (auto it = calls.crbegin(); it != calls.crend(); ++it)
        if (it->selector == selector)
            return *it;
    return std::nullopt;
}

// Waits for a total, not for new calls: with n = 1, a call recorded earlier satisfies it at once.
// To wait for another one, pass the current count plus one. qWaitFor keeps processing events,
// which lets the link deliver calls meanwhile; false means the time ran out.
bool FakeAgent::waitForCall(QByteArrayView selector, int n, int ms) const
{
    return QTest::qWaitFor([&] { return count(selector) >= n; }, ms);
}

bool FakeAgent::waitForHandshake(int n, int ms) const
{
    return QTest::qWaitFor([&] { return handshakeAnswers.size() >= n; }, ms);
}

bool FakeAgent::isLinked() const
{
    // Looks at the newest connection only. Closed ones stay in the list, so a non-empty list alone
    // does not mean there is a link.
    return !m_connections.empty() && m_connections.back()->socket() && m_connections.back()->socket()->isConnected();
}

void FakeAgent::aim(ZVClientController &client) const
{
    // The port is read now, so listen() has to be called before this.
    aimClientAt(client, port());
}

void FakeAgent::record(const QByteArray &selector, const QVariantList &arguments)
{
    calls.append({selector, arguments});
    if (selector == "setDefault:forKey:") {
        // Kept, as the agent keeps it: the next snapshot carries it.
        QVariantMap values = snapshot.value(QStringLiteral("values")).toMap();
        // The value is the first argument and the key the second: arguments {5, "k"} store
        // values["k"] = 5. toMap() returned a copy, hence the insert back into the snapshot below.
        values.insert(arguments.value(1).toString(), arguments.value(0));
        snapshot.insert(QStringLiteral("values"), values);
    }
    if (selector != "registerClient")
        return;
    // The agent's answer: the snapshot, through the gate's exception.
    send("handshakeFromAgent:", {snapshot}, [this](const QVariant &answer) { handshakeAnswered(answer); });
}

void FakeAgent::handshakeAnswered(const QVariant &answer)
{
    // Every answer is logged, including refusals; one that does not convert to an integer is
    // logged as 0.
    handshakeAnswers.append(answer.toInt());
    if (answer.toInt() == 1 && !m_connections.empty()) {
        // Only an answer of 1 opens the queue. After any other answer this connection keeps
        // holding the agent's ordinary calls.
        m_connections.back()->stopQueueing();
        if (finishOnAccept)
            send("agentDidFinishSendingData");
    }
}

void FakeAgent::send(QByteArrayView selector, const QVariantList &arguments, std::function<void(const QVariant &)> onResult)
{
    // Without a connection the call is dropped and onResult never runs.
    if (m_connections.empty())
        return;
    SDConnectionRemoteProxy *proxy = m_connections.back()->proxyForRemoteObject();
    if (onResult)
        proxy->call(selector, arguments, [onResult](const QVariant &value) { onResult(value); });
    else
        proxy->call(selector, arguments);
}

void FakeAgent::push(QByteArrayView selector, const QVariantList &arguments)
{
    // A selector outside the change messages has no signature here and is silently ignored, so a
    // misspelt name sends nothing.
    const SDMethod *signature = ZVLinkDispatcher::changeMessageSignature(selector);
    if (!signature || m_connections.empty())
        return;
    m_connections.back()->proxyForRemoteObject()->call(*signature, arguments);
}

void FakeAgent::sendRouted(const QByteArray &name, const QByteArray &signatureOf, const QVariantList &arguments)
{
    const SDMethod *signature = ZVLinkDispatcher::routedDispatch(signatureOf, QStringLiteral("toClient")).method;
    if (!signature || m_connections.empty())
        return;
    // Works on a copy, so renaming the selector leaves the shared signature untouched. The
    // argument types come from signatureOf, while the frame carries `name`.
    SDMethod method = *signature;
    method.selector = name;
    m_connections.back()->proxyForRemoteObject()->call(method, arguments);
}

void FakeAgent::dropLink()
{
    // Closes the socket but keeps the SDConnection, which stays the last entry until another link
    // is accepted.
    if (!m_connections.empty() && m_connections.back()->socket())
        m_connections.back()->socket()->disconnect();
}

void FakeAgent::onSocketDidAcceptNewSocket(SDConnection *, std::unique_ptr<SDConnection> connection)
{
    // Counts accepted links and is never decreased, so a reconnect shows up as 2.
    ++m_links;
    connection->setDelegate(this);
    connection->setLocalObject(&m_link);
    connection->setProtocolForRemoteObject(ZVLinkProtocols::ClientProtocol);
    // Like the agent: its own calls wait until the handshake is answered.
    connection->startQueueing();
    // Stored last, fully set up, because back() is what every sending method uses from here on.
    m_connections.push_back(std::move(connection));
}

// Nothing is removed here; isLinked() asks the socket instead.
void FakeAgent::onSocketDidDisconnect(SDConnection *) {}

// ---- a peer with another key -------------------------------------------------------------------

WrongKeyAgent::WrongKeyAgent()
{
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        // One signal may stand for several waiting sockets, so the queue is drained until it
        // returns null.
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            // Holds bytes between reads for this one socket; both handlers share it, and the
            // disconnect handler frees it.
            auto *buffer = new QByteArray;
            connect(socket, &QTcpSocket::disconnected, this, [this, socket, buffer] {
                ++closed;
                delete buffer;
                // Deferred because the socket is still emitting the signal being handled.
                socket->deleteLater();
            });
            connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
                *buffer += socket->readAll();
                // A read can end inside a frame or carry several. A frame is an 8-byte big-endian
                // length and then the body: with length 12, 10 buffered bytes wait for more, while
                // 20 give one complete frame and leave the buffer empty. Checking for 8 bytes
                // first also keeps the subtraction below from going negative before its unsigned
                // cast.
                while (buffer->size() >= 8) {
                    const quint64 length = qFromBigEndian<quint64>(buffer->constData());
                    if (quint64(buffer->size() - 8) < length)
                        break;
                    const QByteArray body = buffer->mid(8, qsizetype(length));
                    buffer->remove(0, qsizetype(8 + length));
                    const std::optional<SDFrame::Call> hello = SDFrame::read(body, [](QByteArrayView selector) {
                        return SDLinkAuthenticator::signature(selector);
                    });
                    if (hello && hello->selector == SDLinkAuthenticator::HelloSelector) {
                        ++hellos;
                        const QByteArray key(SDLinkAuthenticator::KeyLength, 'w');
                        const QByteArray nonce(SDLinkAuthenticator::NonceLength, 'a');
                        // The proof covers the hello's first argument and this side's nonce, so it
                        // is well formed and differs from a real one only by the key.
                        const QByteArray proof =
                            SDLinkAuthenticator::agentProof(key, hello->arguments.value(0).toByteArray(), nonce);
                        socket->write(SDFrame::write(*SDLinkAuthenticator::signature(SDLinkAuthenticator::ChallengeSelector),
                                                     {}, {nonce, proof}));
                        // A hello is counted but not added to `selectors`.
                        continue;
                    }
                    // The body starts with its own 8-byte length, that of the selector: 14 is
                    // followed by "registerClient". A body shorter than 8 bytes gives n = 0 and
                    // appends an empty entry, so the frame still shows up in `selectors`.
                    const quint64 n = body.size() >= 8 ? qFromBigEndian<quint64>(body.constData()) : 0;
                    selectors.append(body.mid(8, qsizetype(n)));
                }
            });
        }
    });
}
