/*
 * Answers HTTP requests on loopback through socket signals, so the event loop of its thread has to
 * run. listen() or listenTls() creates m_server and passes each ready socket to accept(), which
 * ties its data to serve(). serve() gathers the bytes per socket in m_buffers until one request is
 * whole, records it, then redirects, answers or leaves it hanging. An answered connection is
 * closed, so a client connects anew for its next request.
 */
#include "HttpResponder.h"

#include <QFile>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>

HttpResponder::HttpResponder() = default;
HttpResponder::~HttpResponder() { delete m_server; }

void HttpResponder::trustTestAuthority()
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // Adds to the default list, so the authorities already trusted stay so.
    configuration.addCaCertificate(TestCertificates::shared().caCertificate());
    QSslConfiguration::setDefaultConfiguration(configuration);
}

bool HttpResponder::listen(quint16 port)
{
    m_server = new QTcpServer;
    QObject::connect(m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server->nextPendingConnection()) {
            ++connections;
            accept(socket);
        }
    });
    return m_server->listen(QHostAddress::LocalHost, port);
}

bool HttpResponder::listenTls(TestCertificates::Kind kind)
{
    const TestCertificates &certificates = TestCertificates::shared();
    if (!certificates.isValid())
        return false;
    QFile keyFile(certificates.keyPath(kind));
    if (!keyFile.open(QIODevice::ReadOnly))
        return false;
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(certificates.certificate(kind));
    configuration.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Ec));
    // The server asks its clients for no certificate.
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    auto *server = new QSslServer;
    server->setSslConfiguration(configuration);
    m_server = server;
    m_tls = true;
    // Counted at the start, so a client that turns the certificate down still counts although its
    // socket never reaches accept().
    QObject::connect(server, &QSslServer::startedEncryptionHandshake, this, [this] { ++connections; });
    // A TLS server hands sockets over once their handshake is done.
    QObject::connect(server, &QTcpServer::pendingConnectionAvailable, this, [this] {
        while (QTcpSocket *socket = m_server->nextPendingConnection())
            accept(socket);
    });
    return m_server->listen(QHostAddress::LocalHost, 0);
}

quint16 HttpResponder::port() const { return m_server ? m_server->serverPort() : 0; }

QUrl HttpResponder::url(const QString &path) const
{
    return QUrl(QStringLiteral("%1://127.0.0.1:%2%3")
                    .arg(m_tls ? QStringLiteral("https") : QStringLiteral("http"))
                    .arg(port())
                    .arg(path));
}

void HttpResponder::accept(QTcpSocket *socket)
{
    // The socket comes as a child of the server; from here on it belongs to this object.
    socket->setParent(this);
    QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
    QObject::connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        m_buffers.remove(socket);
        socket->deleteLater();
    });
    // Bytes that came before readyRead was connected would not raise it again, so they are served
    // now.
    if (socket->bytesAvailable() > 0)
        serve(socket);
}

void HttpResponder::serve(QTcpSocket *socket)
{
    QByteArray &buffer = m_buffers[socket];
    buffer += socket->readAll();
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;
    Request request;
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    for (const QByteArray &line : lines.mid(1)) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
    }
    // Without the header the length is 0 and the body empty. With headerEnd 100 and a length of
    // 20, serving waits for 124 bytes.
    const qsizetype length = request.headers.value("content-length").toLongLong();
    if (buffer.size() < headerEnd + 4 + length)
        return;
    request.body = buffer.mid(headerEnd + 4, length);
    // Cleared so that later bytes on a hanging connection do not record the same request again.
    buffer.clear();
    targets << request.target;
    requests << request;
    // Runs before the lookups below, so the callback can still change the redirect or answer for
    // this very request.
    if (onRequest)
        onRequest(request);
    const qsizetype query = request.target.indexOf('?');
    const QByteArray path = query < 0 ? request.target : request.target.left(query);
    if (redirects.contains(path)) {
        socket->write("HTTP/1.1 302 Found\r\nLocation: " + redirects.value(path)
                      + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        socket->disconnectFromHost();
        return;
    }
    const Answer answer = answers.value(query < 0 ? request.target : request.target.left(query),
                                        Answer{404, "text/plain", "not here"});
    if (answer.hang)
        return;
    socket->write("HTTP/1.1 " + QByteArray::number(answer.status) + " X\r\nContent-Type: " + answer.type
                  + "\r\nContent-Length: " + QByteArray::number(answer.body.size())
                  + "\r\nConnection: close\r\n\r\n" + answer.body);
    // Closes only once the written bytes are sent.
    socket->disconnectFromHost();
}

quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}
