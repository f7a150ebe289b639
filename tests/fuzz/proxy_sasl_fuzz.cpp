// What a proxy or a SASL server answers: the proxy handshakes (HTTP CONNECT,
// SOCKS4/4a, SOCKS5 with a login) take any reply, each read no larger than
// they asked for, end in a few steps as done or as a failure whose text never
// holds the password; a SASL client exchange (the mechanisms the server
// lists, then its challenges) answers each step and never hands out the
// password in the clear but with PLAIN.
//
// Input: one byte picks the handshake (0-5) or SASL (6, 7); the rest is the
// server's side, cut into replies as the client asks for them (SASL: lines).

#include "FuzzSupport.h"

#include "agent/engine/protocol/ZVProxyHandshake.h"
#include "core/link/SaslConn.h"

#include <algorithm>

namespace {

const QString kPassword = QStringLiteral("s3cret-pw-never-shown");

void fuzzProxy(int choice, QByteArray server)
{
    ZVProxyEndpoint proxy;
    const ZVProxyKind kinds[] = {ZVProxyKind::HTTP, ZVProxyKind::SOCKS4, ZVProxyKind::SOCKS5};
    proxy.kind = kinds[choice % 3];
    proxy.host = QStringLiteral("proxy.example");
    proxy.port = 1080;
    if (choice >= 3) {
        proxy.username = QStringLiteral("user");
        proxy.password = kPassword;
    }
    const QString target = choice == 4 ? QStringLiteral("::1") : QStringLiteral("irc.example.org");
    ZVProxyHandshake handshake(proxy, target, 6697);
    ZVProxyHandshake::Step step = handshake.start();
    for (int steps = 0; step.status == ZVProxyHandshake::Status::Continue; ++steps) {
        zvfuzz::check(steps < 16, "a handshake ends in a few steps");
        const ZVProxyHandshake::Read read = handshake.need();
        QByteArray piece;
        if (read.length > 0) {
            if (server.size() < read.length)
                return; // the proxy closed before answering in full
            piece = server.left(read.length);
        } else {
            zvfuzz::check(!read.delimiter.isEmpty() && read.maxLength > 0, "a read has a length or an end");
            const qsizetype end = server.indexOf(read.delimiter);
            if (end < 0 || end + read.delimiter.size() > read.maxLength)
                return; // the client would give up on a head that long
            piece = server.left(end + read.delimiter.size());
        }
        server.remove(0, piece.size());
        step = handshake.feed(piece);
    }
    if (step.status == ZVProxyHandshake::Status::Failed) {
        zvfuzz::check(!step.error.isEmpty(), "a failure says why");
        zvfuzz::check(!step.error.contains(kPassword), "a failure text never holds the password");
    } else {
        zvfuzz::check(handshake.isDone(), "done is done");
    }
}

void fuzzSasl(int choice, const QByteArray &server)
{
    static bool ready = [] {
        return bool(SaslConn::create(QStringLiteral("irc"), QStringLiteral("irc.example.org"),
                                     QStringLiteral("127.0.0.1;40000"), QStringLiteral("127.0.0.1;6667"), 0));
    }();
    if (!ready)
        return;
    std::unique_ptr<SaslConn> client =
        SaslConn::create(QStringLiteral("irc"), QStringLiteral("irc.example.org"), QStringLiteral("127.0.0.1;40000"),
                         QStringLiteral("127.0.0.1;6667"), choice == 7 ? SaslConn::FlagSuccessData : 0);
    if (!client)
        return;
    client->setAuthName(QStringLiteral("alice"));
    client->setUser(QStringLiteral("alice"));
    client->setPassword(kPassword);
    QList<QByteArray> lines = server.split('\n');
    const QString mechanisms = QString::fromUtf8(lines.takeFirst());
    QByteArray out;
    SaslConn::Result result = client->startWithMechanisms(mechanisms, &out);
    const QByteArray secret = kPassword.toUtf8();
    for (int steps = 0;; ++steps) {
        // PLAIN and LOGIN send it as it is by design (inside TLS); no other may.
        const QString mechanism = client->mechanism();
        if (mechanism.compare(QLatin1String("PLAIN"), Qt::CaseInsensitive) != 0
            && mechanism.compare(QLatin1String("LOGIN"), Qt::CaseInsensitive) != 0)
            zvfuzz::check(!out.contains(secret), "only PLAIN and LOGIN send the password as it is");
        if (result != SaslConn::Continue || lines.isEmpty() || steps > 32)
            break;
        result = client->continueWithServerData(lines.takeFirst(), &out);
    }
    if (result == SaslConn::Failed)
        zvfuzz::check(client->lastError().has_value(), "a failure has an error");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    zvfuzz::setUp(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const int choice = data[0] % 8;
    const QByteArray server = zvfuzz::bytes(data + 1, size - 1);
    if (choice < 6)
        fuzzProxy(choice, server);
    else
        fuzzSasl(choice, server);
    return 0;
}
