// Raw bytes from an IRC server through a connection's whole read path: the
// real agent controller runs in the process, a connection of its own connects
// to a loopback server played here and registers, then the server sends the
// input (any bytes, any line lengths) and a PING. The connection must answer
// that PING (or close the link): whatever the lines did, it keeps reading.
// The registered connection serves the next input too (its chats are closed
// in between), until an input ends it: connecting and registering anew for
// every input would be nearly all of the time.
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

#include <QCoreApplication>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

namespace {

QTcpServer *g_server = nullptr;
quint64 g_round = 0;
QPointer<TQConnection> g_connection;
QTcpSocket *g_serverSide = nullptr;

// The server's side of one registration: the client's NICK and USER, then
// the welcome.
QTcpSocket *acceptAndWelcome()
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
    socket->write(":zv.fuzz 001 fuzzer :Welcome\r\n:zv.fuzz 005 fuzzer CHANTYPES=#& PREFIX=(ov)@+ :are supported\r\n");
    return socket;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    zvfuzz::setUp(argc, argv);
    zvfuzz::startAgent();
    g_server = new QTcpServer;
    if (!g_server->listen(QHostAddress::LocalHost, 0))
        zvfuzz::fail(QStringLiteral("no loopback port for the server"));
    return 0;
}

// The connection and the server's side of its link, made and registered
// when the last one ended.
void ensureRegisteredConnection()
{
    if (g_connection && g_serverSide && g_serverSide->state() == QAbstractSocket::ConnectedState)
        return;
    if (g_connection) {
        QPointer<TQConnection> old = g_connection;
        ZVConnectionMaker::connectionController()->removeConnection(old);
        zvfuzz::waitFor([&] { return old.isNull(); }, 5000);
    }
    delete g_serverSide;
    g_serverSide = nullptr;
    while (g_server->hasPendingConnections())
        delete g_server->nextPendingConnection(); // a reconnection of an earlier one
    const ZVConnectionMaker::Result made =
        ZVConnectionMaker::sharedInstance()->newConnectionWithHostnamePort(QStringLiteral("127.0.0.1"),
                                                                          g_server->serverPort());
    g_connection = qobject_cast<TQConnection *>(made.connection);
    zvfuzz::check(g_connection, "a connection is made");
    g_connection->connect();
    g_serverSide = acceptAndWelcome();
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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    ensureRegisteredConnection();
    QTcpSocket *server = g_serverSide;
    const QByteArray sentinel = "zv-sentinel-" + QByteArray::number(++g_round);
    const QByteArray bytes = zvfuzz::bytes(data + 1, size - 1) + "\r\nPING :" + sentinel + "\r\n";
    const qsizetype piece = data[0] ? data[0] : bytes.size();
    if (ZVSocket *socket = socketHere()) {
        for (qsizetype at = 0; at < bytes.size(); at += piece)
            socket->receive(bytes.sliced(at, std::min(piece, bytes.size() - at)));
    }
    QByteArray answer;
    const bool answered = zvfuzz::waitForEvent([&] {
        if (server->bytesAvailable() > 0)
            answer += server->read(server->bytesAvailable());
        return answer.contains(sentinel) || server->state() != QAbstractSocket::ConnectedState;
    }, 30000);
    zvfuzz::check(answered, "the connection keeps reading after the input");
    // The chats the input opened go; the console stays.
    if (g_connection) {
        QList<ZVAbstractChannel *> chats;
        for (ZVAbstractChannel *chat : g_connection->channels())
            if (chat && !chat->isConsole())
                chats.append(chat);
        if (!chats.isEmpty())
            g_connection->removeChannelsInArray(chats);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
