// ctest-labels: network
// The test certificates behind ngircd's TLS port, checked by a plain
// QSslSocket that trusts only the test CA: the right-name certificate is
// accepted, the others are refused for their own reason.
#include "NgircdFixture.h"
#include "RawIrcClient.h"
#include "TestCertificates.h"

#include <QDateTime>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTest>
#include <gtest/gtest.h>

namespace test_certificates_test {

namespace {

// What one handshake led to. The errors are kept as a list because a single certificate can fail
// several checks at once.
struct TlsOutcome
{
    bool encrypted = false;
    QList<QSslError::SslError> errors;
    QString reason;
};

// The socket belongs to the caller, so the connection stays open after the return for reading the
// peer certificate and talking to the server.
TlsOutcome connectTls(quint16 port, const QString &peerName, const QSslCertificate &ca, QSslSocket &socket)
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setCaCertificates({ca}); // the test CA only, not the system's
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    // The configuration has to be in place before connecting, since the handshake uses what is set
    // when it starts.
    socket.setSslConfiguration(configuration);

    TlsOutcome outcome;
    // The handler only notes the errors and never tells the socket to ignore them, so with
    // VerifyPeer a bad certificate ends the connection.
    QObject::connect(&socket, &QSslSocket::sslErrors, [&outcome](const QList<QSslError> &errors) {
        for (const QSslError &error : errors)
            outcome.errors << error.error();
    });
    // The TCP connection goes to the fixture's host, while peerName is the name the certificate is
    // checked against. This lets a case ask for another name without any name lookup.
    socket.connectToHostEncrypted(NgircdFixture::host(), port, peerName);
    // Either end settles the wait: encryption is up, or the socket has dropped back to unconnected
    // after a refusal. Only when neither happens within five seconds is the reason "timed out".
    const bool settled = QTest::qWaitFor(
        [&socket] { return socket.isEncrypted() || socket.state() == QAbstractSocket::UnconnectedState; },
        5000);
    outcome.encrypted = socket.isEncrypted();
    outcome.reason = settled ? socket.errorString() : QStringLiteral("timed out");
    return outcome;
}

} // namespace

TEST(TestCertificates, FilesDescribeWhatTheirKindSays)
{
    const TestCertificates &certificates = TestCertificates::shared();
    ASSERT_TRUE(certificates.isValid()) << certificates.errorString().toStdString();

    const QSslCertificate ca = certificates.caCertificate();
    EXPECT_EQ(ca.subjectInfo(QSslCertificate::CommonName), QStringList{"Zerovan Test CA"});
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (TestCertificates::Kind kind : TestCertificates::allKinds) {
        SCOPED_TRACE(TestCertificates::kindName(kind).toStdString());
        const QSslCertificate certificate = certificates.certificate(kind);
        ASSERT_FALSE(certificate.isNull());
        // This and the next two checks compare a property with the kind, so they test both
        // directions: the named kind must have its one flaw and the other kinds must not. An
        // Expired certificate, for instance, must still come from the CA and carry the right host
        // name, leaving its date as the only reason for refusal.
        EXPECT_EQ(certificate.expiryDate() < now, kind == TestCertificates::Expired);
        EXPECT_EQ(certificate.issuerInfo(QSslCertificate::CommonName) ==
                      ca.subjectInfo(QSslCertificate::CommonName),
                  kind != TestCertificates::SelfSigned);
        const auto names = certificate.subjectAlternativeNames();
        EXPECT_EQ(names.values(QSsl::DnsEntry).contains(TestCertificates::hostName()),
                  kind != TestCertificates::WrongName);
    }
}

TEST(TestCertificates, QSslSocketAcceptsOnlyTheRightNameAgainstNgircd)
{
    const TestCertificates &certificates = TestCertificates::shared();
    ASSERT_TRUE(certificates.isValid()) << certificates.errorString().toStdString();

    struct Case
    {
        TestCertificates::Kind kind;
        QString peerName;
        QSslError::SslError refusal; // NoError: accepted
    };
    // The right-name certificate must be accepted by host name and by address alike, so it has to
    // cover both.
    const Case cases[] = {
        {TestCertificates::RightName, TestCertificates::hostName(), QSslError::NoError},
        {TestCertificates::RightName, TestCertificates::hostAddress(), QSslError::NoError},
        {TestCertificates::WrongName, TestCertificates::hostName(), QSslError::HostNameMismatch},
        {TestCertificates::Expired, TestCertificates::hostName(), QSslError::CertificateExpired},
        {TestCertificates::SelfSigned, TestCertificates::hostName(), QSslError::SelfSignedCertificate},
        // The right-name certificate offered for another name is refused too.
        {TestCertificates::RightName, TestCertificates::wrongHostName(), QSslError::HostNameMismatch},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((TestCertificates::kindName(c.kind) + " as " + c.peerName).toStdString());
        // The certificate and key go in through the options at construction, so each case starts
        // its own server. Both paths come from the same kind, as a key must belong to its
        // certificate.
        NgircdOptions options;
        options.tls = true;
        options.certificatePath = certificates.certificatePath(c.kind);
        options.keyPath = certificates.keyPath(c.kind);
        NgircdFixture server(options);
        ASSERT_TRUE(server.start()) << server.errorString().toStdString();

        QSslSocket socket;
        const TlsOutcome outcome =
            connectTls(server.tlsPort(), c.peerName, certificates.caCertificate(), socket);
        if (c.refusal == QSslError::NoError) {
            ASSERT_TRUE(outcome.encrypted) << outcome.reason.toStdString();
            EXPECT_TRUE(outcome.errors.isEmpty());
            // Shows that the server presented the very certificate configured for this case.
            EXPECT_EQ(socket.peerCertificate(), certificates.certificate(c.kind));
            // And it is the IRC server on the other end.
            socket.write("NICK tls\r\nUSER tls 0 * :TLS client\r\n");
            ASSERT_TRUE(QTest::qWaitFor([&socket] { return socket.canReadLine(); }, 5000));
            const QByteArray first = socket.readLine();
            EXPECT_TRUE(first.startsWith(":" + server.serverName().toUtf8() + " 001 tls "))
                << first.constData();
        } else {
            EXPECT_FALSE(outcome.encrypted);
            // The expected error must be among those reported; others may come with it. A
            // connection that failed for an unrelated reason, such as a timeout, does not pass.
            EXPECT_TRUE(outcome.errors.contains(c.refusal))
                << "reason: " << outcome.reason.toStdString() << ", errors: " << outcome.errors.size();
        }
        // Drops the connection at once, without waiting for unsent data, before the socket and
        // then the server are destroyed.
        socket.abort();
    }
}

} // namespace test_certificates_test
