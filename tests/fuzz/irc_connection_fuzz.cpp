// Raw bytes from an IRC server through a connection's whole read path: the
// real agent controller runs in the process, a connection of its own connects
// to a loopback server played here and registers, then the server sends the
// input (any bytes, any line lengths) and a PING. The connection must answer
// that PING (or close the link): whatever the lines did, it keeps reading.
//
// What is fuzzed is the connection: its reading, parsing and state (chats,
// members, modes, the server's features). The agent's handling of each line
// (its display, logs, alerts and the front ends' twins) is detached once the
// connection has registered: under the sanitizers it was most of each run
// and of the code a run reached, which held the target to a few dozen runs
// per second. irc_agent_lines_fuzz.cpp builds this target with the agent
// left attached, so that its handling of each line is fuzzed too.
//
// The registered connection serves the next input too, until an input ends
// it: connecting and registering anew for every input would be nearly all of
// the time. After each input what it built goes (its chats, the channel
// list), so that a run frees what it allocated: libFuzzer runs an input that
// left more allocations than frees again and then searches the whole heap
// for leaks, which costs far more than the run. The seeds are a few lines
// each, since libFuzzer's inputs grow from the longest seed.
//
// Input: one byte giving the size of the pieces the bytes arrive in (0: all
// at once), then the bytes. They are handed to the connection's socket as if
// they had arrived (RBStreamSocket::receive), without waiting for the
// loopback stream to carry them; the answer comes back on it. The registered
// connection's socket is moved to this thread, so that an input runs from
// the read to the answer without waiting for another thread to wake.

#include "FuzzSupport.h"

#include "agent/engine/connection/TQConnection.h"
#include "agent/engine/connection/ZVConnectionMaker.h"
#include "agent/engine/threads/ZVThreadHop.h"
#include "core/model/chats/ZVAbstractChannel.h"
#include "core/model/chats/ZVAbstractConnectionController.h"
#include "core/model/mirroring/ZVCoreBridge.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>

#include <cerrno>
#include <string>
#include <string_view>

#include <sys/socket.h>
#include <unistd.h>

namespace {

QTcpServer *g_server = nullptr;
quint64 g_round = 0;
QPointer<TQConnection> g_connection;
// The server's side of the registered link: a bare descriptor, read into a
// buffer kept from input to input (a socket object allocated a read buffer
// for every answer), and a notifier that wakes the event loop when the
// answer comes.
int g_serverFd = -1;
QSocketNotifier *g_serverNotifier = nullptr;
std::string g_answer;

void closeServerSide()
{
    delete g_serverNotifier;
    g_serverNotifier = nullptr;
    if (g_serverFd >= 0)
        ::close(g_serverFd);
    g_serverFd = -1;
}

// Reads what the connection wrote; false when it closed the link.
bool readServerSide()
{
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::recv(g_serverFd, chunk, sizeof chunk, 0);
        if (n > 0) {
            g_answer.append(chunk, size_t(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        g_serverNotifier->setEnabled(false);
        return false;
    }
}

// The server's side of one registration: the client's NICK and USER, then
// the welcome.
void acceptAndWelcome()
{
    if (!zvfuzz::waitFor([] { return g_server->hasPendingConnections(); }))
        zvfuzz::fail(QStringLiteral("the connection did not connect"));
    QTcpSocket *socket = g_server->nextPendingConnection();
    QByteArray received;
    const bool registered = zvfuzz::waitFor([&] {
        received += socket->readAll();
        return received.contains("USER ");
    });
    if (!registered)
        zvfuzz::fail(QStringLiteral("the connection did not register"));
    // The link lives on in a descriptor of its own; the socket object goes.
    g_serverFd = ::dup(int(socket->socketDescriptor()));
    delete socket;
    if (g_serverFd < 0)
        zvfuzz::fail(QStringLiteral("the server's side of the link could not be kept"));
    g_serverNotifier = new QSocketNotifier(g_serverFd, QSocketNotifier::Read);
    const QByteArray welcome =
        ":zv.fuzz 001 fuzzer :Welcome\r\n:zv.fuzz 005 fuzzer CHANTYPES=#& PREFIX=(ov)@+ :are supported\r\n";
    if (::send(g_serverFd, welcome.constData(), size_t(welcome.size()), MSG_NOSIGNAL) != welcome.size())
        zvfuzz::fail(QStringLiteral("the welcome could not be sent"));
}

// The connection and the server's side of its link, made and registered
// when the last one ended.
void ensureRegisteredConnection()
{
    if (g_connection && g_serverFd >= 0)
        return;
    if (g_connection) {
        QPointer<TQConnection> old = g_connection;
        ZVConnectionMaker::connectionController()->removeConnection(old);
        zvfuzz::waitFor([&] { return old.isNull(); }, 5000);
    }
    closeServerSide();
    while (g_server->hasPendingConnections())
        delete g_server->nextPendingConnection(); // a reconnection of an earlier one
    const ZVConnectionMaker::Result made =
        ZVConnectionMaker::sharedInstance()->newConnectionWithHostnamePort(QStringLiteral("127.0.0.1"),
                                                                          g_server->serverPort());
    g_connection = qobject_cast<TQConnection *>(made.connection);
    zvfuzz::check(g_connection, "a connection is made");
    g_connection->connect();
    acceptAndWelcome();
}

// The connection's socket, on this thread.
ZVSocket *socketHere()
{
    ZVSocket *socket = g_connection->socket();
    if (socket && socket->thread() != QThread::currentThread()) {
        QThread *here = QThread::currentThread();
        ZVThreadHop::invokeAndWait(socket, [socket, here] { socket->moveToThread(here); });
    }
    return socket;
}

// Takes away what the input built, back to the registered connection: the
// chats it opened (the console stays) and the channel list it filled.
void resetConnection()
{
    if (!g_connection)
        return;
    QList<ZVAbstractChannel *> chats;
    for (ZVAbstractChannel *chat : g_connection->channels())
        if (chat && !chat->isConsole())
            chats.append(chat);
    if (!chats.isEmpty())
        g_connection->removeChannelsInArray(chats);
    g_connection->resetList();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    zvfuzz::setUp(argc, argv);
    zvfuzz::startAgent();
    g_server = new QTcpServer;
    if (!g_server->listen(QHostAddress::LocalHost, 0))
        zvfuzz::fail(QStringLiteral("no loopback port for the server"));
    ensureRegisteredConnection();
#ifndef ZV_FUZZ_AGENT_LINES
    // From here on the connection's line events reach no agent (see above).
    ZVCoreBridge::setAgent(nullptr);
#endif
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    ensureRegisteredConnection();
    const QByteArray sentinel = "zv-sentinel-" + QByteArray::number(++g_round);
    const QByteArray bytes = zvfuzz::bytes(data + 1, size - 1) + "\r\nPING :" + sentinel + "\r\n";
    const qsizetype piece = data[0] ? data[0] : bytes.size();
    if (ZVSocket *socket = socketHere()) {
        for (qsizetype at = 0; at < bytes.size(); at += piece)
            socket->receive(bytes.sliced(at, std::min(piece, bytes.size() - at)));
    }
    g_answer.clear();
    const std::string_view awaited(sentinel.constData(), size_t(sentinel.size()));
    bool open = true;
    const bool answered = zvfuzz::waitForEvent([&] {
        open = readServerSide();
        return !open || g_answer.find(awaited) != std::string::npos;
    }, 30000);
    if (!open)
        closeServerSide();
    zvfuzz::check(answered, "the connection keeps reading after the input");
    resetConnection();
    return 0;
}
