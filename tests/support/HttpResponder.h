#pragma once
// A small HTTP/1.1 server on 127.0.0.1, plain or TLS (TestCertificates),
// answering by path and recording every request it reads in full.

#include "TestCertificates.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QUrl>
#include <functional>

class QTcpServer;
class QTcpSocket;

class HttpResponder : public QObject
{
public:
    struct Answer
    {
        int status = 200;
        QByteArray type;
        QByteArray body;
        bool hang = false; // never answers
    };
    struct Request
    {
        QByteArray method;
        QByteArray target; // as sent, query included
        QHash<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
    };

    HttpResponder();
    ~HttpResponder() override;

    // Makes the test authority trusted by every TLS client of the process.
    static void trustTestAuthority();

    // On `port`, or on any free one.
    bool listen(quint16 port = 0);
    // TLS with the shared test certificate of that kind.
    bool listenTls(TestCertificates::Kind kind = TestCertificates::RightName);
    quint16 port() const;
    // "http(s)://127.0.0.1:<port><path>".
    QUrl url(const QString &path) const;

    // By path (without query); anything else gets a 404.
    QHash<QByteArray, Answer> answers;
    // By path: answered "302 Found" with this Location, before `answers`.
    QHash<QByteArray, QByteArray> redirects;
    QList<QByteArray> targets;
    QList<Request> requests;
    // Called with each request before it is answered.
    std::function<void(const Request &)> onRequest;
    // Connections accepted (TLS: handshakes started), answered or not.
    int connections = 0;

private:
    void accept(QTcpSocket *socket);
    void serve(QTcpSocket *socket);

    QTcpServer *m_server = nullptr;
    bool m_tls = false;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};

// A loopback port nothing listens on.
quint16 closedPort();
