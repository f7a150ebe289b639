// ctest-labels: threads
// TLS on ngircd's TLS port with certificates made by the openssl CLI: a
// certificate from the trusted authority connects; a wrong-name one is
// refused with its fingerprint; a self-signed one, once pinned from that
// fingerprint, connects, and a new key after a restart is refused again (as
// is a valid certificate other than the pinned one); trust without a pin and
// trustInvalidCertificates pin the first certificate seen. The server's model
// object drives the policy, as the connection's does.
#include "FakeAgent.h"
#include "LogCapture.h"
#include "tests/agent/engine/SocketTestConnection.h"
#include "tests/support/NgircdFixture.h"
#include "tests/support/ProxyServerFixture.h"
#include "tests/support/TestCertificates.h"

#include "agent/engine/threads/ZVThreadPoolServer.h"
#include "core/model/directory/ZVAbstractNetwork.h" // before the server: its QPointer needs the class
#include "core/model/directory/ZVAbstractServer.h"
#include "core/utilities/session/ZVCoreLibrary.h"

#include <QFile>
#include <gtest/gtest.h>

#include <memory>

namespace socket_tls_test {

namespace {

const QString kServerPassword = QStringLiteral("Srv-s3cret-pass");

[[maybe_unused]] const bool kAgentRole = (ZVCoreLibrary::setRole(ZVProcessRole::Agent), true);

class SocketTls : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ZVThreadPoolServer::sharedInstance()->start(); }

    void SetUp() override
    {
        ASSERT_TRUE(certificates().isValid()) << certificates().errorString().toStdString();
        server = new ZVAbstractServer();
        server->setAddress(TestCertificates::hostAddress());
        server->setSecure(true);
        // PASS goes over TLS only; raw mode shows it masked.
        connection.setServerPassword(kServerPassword);
        connection.setDebug(true);
    }
    void TearDown() override
    {
        connection.shutdown();
        for (const QString &line : log.messages())
            EXPECT_FALSE(line.contains(kServerPassword)) << line.toStdString();
        for (const QString &line : connection.console)
            EXPECT_FALSE(line.contains(kServerPassword)) << line.toStdString();
        if (server)
            server->invalidate();
    }

    static const TestCertificates &certificates() { return TestCertificates::shared(); }

    // (Re)starts ngircd presenting this certificate and key.
    bool serve(const QString &certificatePath, const QString &keyPath)
    {
        if (!ircd) {
            NgircdOptions options;
            options.tls = true;
            options.password = kServerPassword;
            options.certificatePath = certificatePath;
            options.keyPath = keyPath;
            ircd = std::make_unique<NgircdFixture>(options);
            if (!ircd->start()) {
                ADD_FAILURE() << ircd->errorString().toStdString();
                return false;
            }
            return true;
        }
        ircd->stop();
        for (const auto &[from, name] : {std::pair{certificatePath, QStringLiteral("server.crt")},
                                         std::pair{keyPath, QStringLiteral("server.key")}}) {
            const QString to = ircd->folder() + QLatin1Char('/') + name;
            QFile::remove(to);
            if (!QFile::copy(from, to)
                || !QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther)) {
                ADD_FAILURE() << "cannot copy " << from.toStdString();
                return false;
            }
        }
        if (!ircd->start()) {
            ADD_FAILURE() << ircd->errorString().toStdString();
            return false;
        }
        return true;
    }
    bool serve(TestCertificates::Kind kind)
    {
        return serve(certificates().certificatePath(kind), certificates().keyPath(kind));
    }

    // Connects to the TLS port with the server's policy (and the test
    // authority among the trusted roots).
    bool connect(bool trustInvalidCertificates = false)
    {
        connection.clearRecords();
        connection.setup = ZVSocketSetup::forConnection(nullptr, server, trustInvalidCertificates);
        connection.setup.tls.extraCaCertificates = {certificates().caCertificate()};
        const bool registered = connection.connectAndRegister(server->address(), ircd->tlsPort());
        if (registered)
            connection.close();
        return registered;
    }

    // For failure messages: what the connection and the server saw.
    std::string diagnostics() const
    {
        return (connection.lastErrorText() + QStringLiteral("\nevents: ") + connection.events.join(QLatin1Char('|'))
                + QStringLiteral("\nconsole: ") + connection.console.join(QLatin1Char('|')) + QStringLiteral("\nngircd: ")
                + QString::fromLocal8Bit(ircd ? ircd->log().right(1500) : QByteArray()))
            .toStdString();
    }

    // What the connection does with a first-use pin (or a "1" to the prompt).
    void pin(const QByteArray &sha256)
    {
        server->setTrust(true);
        server->setTrustedCertificateSha256(ZVTlsPolicy::hex(sha256));
    }

    LogCapture log;
    FakeAgent agent;
    FakeAgentScope scope{&agent};
    SocketTestConnection connection;
    ZVAbstractServer *server = nullptr;
    std::unique_ptr<NgircdFixture> ircd;
    ExtraCertificates extra;
};

TEST_F(SocketTls, AuthorityCertificateConnectsAndWrongNameIsRefusedWithItsFingerprint)
{
    ASSERT_TRUE(serve(TestCertificates::RightName));
    ASSERT_TRUE(connect()) << diagnostics();
    EXPECT_TRUE(connection.failures().isEmpty());
    EXPECT_TRUE(connection.pins().isEmpty());
    EXPECT_TRUE(connection.console.contains(QStringLiteral("PASS ****")));

    ASSERT_TRUE(serve(TestCertificates::WrongName));
    const qsizetype writtenBefore = connection.writtenLines().size();
    EXPECT_FALSE(connect());
    ASSERT_EQ(connection.failures().size(), 1) << connection.lastErrorText().toStdString();
    const ZVTlsFailure failure = connection.failures().first();
    const QByteArray expected = ZVTlsPolicy::sha256(certificates().certificate(TestCertificates::WrongName));
    EXPECT_EQ(failure.sha256, expected);
    EXPECT_EQ(failure.serverAddress, QStringLiteral("127.0.0.1"));
    EXPECT_FALSE(failure.pinMismatch);
    EXPECT_FALSE(failure.errors.isEmpty());
    EXPECT_TRUE(failure.summary().contains(ZVTlsPolicy::formatted(expected))) << failure.summary().toStdString();
    EXPECT_EQ(connection.errors().last().code, RBSocketErrorCode::TLSFailed);
    EXPECT_EQ(connection.lastErrorText(), failure.summary());
    EXPECT_FALSE(connection.registered());
    // Registration never started, so nothing (a server password) was sent.
    EXPECT_EQ(connection.writtenLines().size(), writtenBefore)
        << connection.writtenLines().join(QLatin1Char('|')).toStdString();
}

TEST_F(SocketTls, PinnedSelfSignedCertificateConnectsUntilTheKeyChanges)
{
    const ExtraCertificates::Pair first = extra.selfSigned();
    const ExtraCertificates::Pair second = extra.selfSigned();
    ASSERT_TRUE(first.isValid() && second.isValid()) << extra.errorString().toStdString();
    const QByteArray firstSha = ZVTlsPolicy::sha256(QSslCertificate::fromPath(first.certificatePath).value(0));

    ASSERT_TRUE(serve(first.certificatePath, first.keyPath));
    EXPECT_FALSE(connect());
    ASSERT_EQ(connection.failures().size(), 1) << connection.lastErrorText().toStdString();
    EXPECT_EQ(connection.failures().first().sha256, firstSha);

    // The user answers 1: the fingerprint is pinned and the connection retried.
    pin(connection.failures().first().sha256);
    ASSERT_TRUE(connect()) << diagnostics();
    EXPECT_TRUE(connection.pins().isEmpty()); // already pinned

    // ngircd restarts with a new key: refused again, as a changed pin.
    ASSERT_TRUE(serve(second.certificatePath, second.keyPath));
    EXPECT_FALSE(connect());
    ASSERT_EQ(connection.failures().size(), 1);
    EXPECT_TRUE(connection.failures().first().pinMismatch);
    EXPECT_NE(connection.failures().first().sha256, firstSha);
    EXPECT_TRUE(connection.lastErrorText().contains(QStringLiteral("not the one trusted for it")));

    // Only the pinned leaf passes: a certificate that verifies is refused too.
    ASSERT_TRUE(serve(TestCertificates::RightName));
    EXPECT_FALSE(connect());
    ASSERT_EQ(connection.failures().size(), 1);
    EXPECT_TRUE(connection.failures().first().pinMismatch);
}

TEST_F(SocketTls, FirstUsePinning)
{
    const ExtraCertificates::Pair selfSigned = extra.selfSigned();
    ASSERT_TRUE(selfSigned.isValid()) << extra.errorString().toStdString();
    const QByteArray selfSha = ZVTlsPolicy::sha256(QSslCertificate::fromPath(selfSigned.certificatePath).value(0));
    ASSERT_TRUE(serve(selfSigned.certificatePath, selfSigned.keyPath));

    // `trust` without a pin takes the first certificate seen.
    server->setTrust(true);
    ASSERT_TRUE(connect()) << diagnostics();
    ASSERT_EQ(connection.pins().size(), 1);
    EXPECT_EQ(connection.pins().first(), selfSha);
    EXPECT_EQ(log.count(QStringLiteral("Pinned the certificate of 127.0.0.1: ") + ZVTlsPolicy::formatted(selfSha)), 1);

    // trustInvalidCertificates: a certificate that fails is pinned without
    // asking; one that verifies passes unpinned; never "check nothing".
    server->setTrust(false);
    ASSERT_TRUE(connect(true)) << diagnostics();
    EXPECT_EQ(connection.pins().value(0), selfSha);
    ASSERT_TRUE(serve(TestCertificates::RightName));
    ASSERT_TRUE(connect(true)) << diagnostics();
    EXPECT_TRUE(connection.pins().isEmpty());
    // Once pinned, trustInvalidCertificates does not let another leaf in.
    pin(selfSha);
    EXPECT_FALSE(connect(true));
    EXPECT_TRUE(connection.failures().value(0).pinMismatch);
}

} // namespace

} // namespace socket_tls_test
