#pragma once
// The socket of an IRC connection: an RBStreamSocket placed on one of the IRC
// socket threads (ZVThreadPoolServer::nextRunLoop), whose delegate is the
// connection. Its one operation of its own, writeData(), may be called from
// any thread: it shows the line in the connection's console while raw mode is
// on (secrets masked), then hands the bytes to the socket's thread, where they
// are written without a time-out and with tag 0.

#include "core/link/RBStreamSocket.h"

#include <QByteArray>
#include <QString>

class ZVSocketDelegate : public RBStreamSocketDelegate
{
public:
    // Raw mode: lines sent and received are shown in the console.
    virtual bool debug() const = 0;
    // The connection's text encoding (a platform string-encoding number).
    virtual quint32 encoding() const = 0;
    // Shows a raw line in the connection's console (called on the writing
    // thread, the main thread in practice).
    virtual void echo(const QString &text) = 0;
};

class ZVSocket : public RBStreamSocket
{
    Q_OBJECT
public:
    explicit ZVSocket(ZVSocketDelegate *delegate, QObject *parent = nullptr);
    ~ZVSocket() override;

    ZVSocketDelegate *socketDelegate() const { return m_socketDelegate; }

    // Echoes (raw mode) and writes `data`, a line with its CR LF. From any
    // thread. In the terminating mode a write from another thread waits up to
    // 2 s until the socket's thread has handed the bytes to the system, so a
    // last QUIT leaves before the program ends.
    void writeData(const QByteArray &data);
    using RBStreamSocket::writeData;

    // The text the raw echo shows for a line: the arguments of PASS, OPER and
    // AUTHENTICATE and of the services-login lines (IDENTIFY, REGISTER, LOGIN
    // and AUTH, sent to a service as a message or as its own command) become
    // "****".
    static QString maskedForEcho(const QString &line);

private:
    ZVSocketDelegate *m_socketDelegate;
};
