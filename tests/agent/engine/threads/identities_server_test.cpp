// ctest-labels: threads
// The self identity driving a real connection against a scripted server:
// the services login line of every authService code once registered (with
// the raw echo masking the password), and a server that refuses every
// nickname ending in a disconnect with reason 3.
#include "FakeAgent.h"
#include "tests/agent/engine/identities_connection.h"
#include "tests/support/ScriptedIrcServer.h"

#include "agent/engine/threads/ZVThreadPoolServer.h"
#include "core/model/directory/ZVAbstractNetwork.h"
#include "core/model/directory/ZVAbstractServer.h"
#include "core/utilities/session/ZVCoreLibrary.h"
#include "core/utilities/storage/RBCredentialStore.h"
#include "core/utilities/storage/RBUserDefaults.h"

#include <QCoreApplication>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace identities_server_test {

namespace {

// Plays the server's side of a registration from a script and checks what the identity sends in
// reply. A case first queues the expected lines and the answers on the server, then makes a
// connection, gives it nickname candidates and opens the socket; from there the script and the
// identity drive each other while the case waits. The network object carries the authService code,
// which the identity reaches through the connection's server, so it is set before connecting.
class IdentitiesOnAServer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ZVCoreLibrary::setRole(ZVProcessRole::Agent);
        ZVThreadPoolServer::sharedInstance()->start();
        // The shared credential store is swapped for one in memory during the case; the previous
        // one is kept here and moved back in TearDown.
        previousStore = RBCredentialStore::setShared(std::make_unique<RBMemoryCredentialStore>());
        // The logins expected for codes 6 and 7 contain service addresses, which values left in
        // the user defaults could change.
        RBUserDefaults::standardUserDefaults()->removeValue(ZVSelfIdentity::xServiceAddressKey());
        RBUserDefaults::standardUserDefaults()->removeValue(ZVSelfIdentity::qServiceAddressKey());
        network = new ZVAbstractNetwork();
        ircServer = new ZVAbstractServer();
        ircServer->setNetwork(network);
        ASSERT_TRUE(server.listen());
    }
    void TearDown() override
    {
        ircServer->invalidate();
        network->invalidate();
        // Carries out pending deleteLater deletions now, while the case's credential store and the
        // Agent role are still in place.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        RBCredentialStore::setShared(std::move(previousStore));
        ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
    }

    // The username set here appears in the USER line and in the logins of codes 6 and 7, while
    // code 3 uses the nickname instead.
    std::unique_ptr<IdentityConnection> newConnection()
    {
        auto connection = std::make_unique<IdentityConnection>();
        connection->setServer(ircServer);
        connection->self()->setUsername(QStringLiteral("acct"));
        return connection;
    }

    // An ASSERT cannot be used in a function that returns a value, so the failure text is recorded
    // here and the caller asserts on the result to stop the case.
    bool open(IdentityConnection &connection)
    {
        QString error;
        const bool opened = connection.openSocket(ScriptedIrcServer::host(), server.port(), 5000, &error);
        EXPECT_TRUE(opened) << error.toStdString();
        return opened;
    }

    std::unique_ptr<RBCredentialStore> previousStore;
    FakeAgent agent;
    // Declared after the agent it points to, so it is destroyed before it.
    FakeAgentScope scope{&agent};
    ScriptedIrcServer server;
    ZVAbstractNetwork *network = nullptr;
    ZVAbstractServer *ircServer = nullptr;
};

TEST_F(IdentitiesOnAServer, ServicesLoginOfEveryCodeOnceRegistered)
{
    // Indexed by authService code; nullptr, at 0 and 9, stands for a code that sends no login
    // line.
    const char *expected[] = {
        nullptr,
        "PRIVMSG NickServ :IDENTIFY s3cret",
        "NickOP IDENTIFY s3cret",
        "PRIVMSG SrvAuth :AUTH me s3cret",
        "AuthServ IDENTIFY s3cret",
        "G IDENTIFY s3cret",
        "PRIVMSG x@channels.undernet.org :LOGIN acct s3cret",
        "PRIVMSG Q@CServe.quakenet.org :AUTH acct s3cret",
        "NickServ IDENTIFY s3cret",
        nullptr,
    };
    for (qint32 code = 0; code <= 9; ++code) {
        network->setAuthService(code);
        // The server sends 001 only after USER, then a PING: the login line
        // (if any) leaves before the PONG.
        server.expect(QStringLiteral("NICK me"))
            .expectMatch(QStringLiteral("^USER acct 0 0 :"))
            .send(QStringLiteral(":srv 001 me :Welcome"))
            .send(QStringLiteral("PING :mark"));
        // For codes 0 and 9 the script goes straight from the PING to the PONG.
        if (expected[code])
            server.expect(QString::fromLatin1(expected[code]));
        server.expect(QStringLiteral("PONG :mark")).closeConnection();

        auto connection = newConnection();
        // Debug puts the sent lines into the console, where the masking is checked below.
        connection->setDebug(true);
        // The first candidate's password is empty, the second's counts, the
        // third has none: the last one with a password is taken.
        connection->useCandidates({QStringLiteral("me=other"), QStringLiteral("ME=s3cret"), QStringLiteral("Me"),
                                   QStringLiteral("you=nope")});
        ASSERT_TRUE(open(*connection));
        ASSERT_TRUE(server.waitForFinished()) << code << ' ' << server.report().toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !connection->isConnected(); }, 5000));
        QCoreApplication::processEvents();
        // Checked for all ten codes, so the password must not show in any console line, whether or
        // not a login was sent.
        for (const QString &line : connection->console)
            EXPECT_FALSE(line.contains(QStringLiteral("s3cret"))) << line.toStdString();
        if (expected[code]) {
            // The password's absence would also hold if the login were never echoed; exactly one
            // masked line shows that it was echoed, and once.
            EXPECT_TRUE(connection->console.filter(QStringLiteral("****")).size() == 1)
                << code << ' ' << connection->console.join(u'\n').toStdString();
        }
        // Each code gets a fresh connection, shut down before its pointer frees it at the end of
        // the pass, while the same server takes the next script.
        connection->shutdown();
    }
}

TEST_F(IdentitiesOnAServer, NoLoginBeforeRegistration)
{
    network->setAuthService(1);
    // The script ends after USER without sending 001, so the connection stays unregistered.
    server.expect(QStringLiteral("NICK me")).expectMatch(QStringLiteral("^USER "));
    auto connection = newConnection();
    connection->useCandidates({QStringLiteral("me=s3cret")});
    ASSERT_TRUE(open(*connection));
    ASSERT_TRUE(server.waitForFinished()) << server.report().toStdString();
    connection->self()->performNickservAuthOnConnection(connection.get()); // status 4, not 5
    connection->writeString(QStringLiteral("PRIVMSG #c :marker"));
    // NICK, USER and the marker make three lines. A login written by the direct call above would
    // have gone out ahead of the marker and taken the third place.
    ASSERT_TRUE(server.waitForReceivedCount(3)) << server.report().toStdString();
    EXPECT_EQ(server.receivedLines().last(), QStringLiteral("PRIVMSG #c :marker"));
    connection->shutdown();
}

TEST_F(IdentitiesOnAServer, AServerRefusingEveryNicknameEndsInReasonThree)
{
    // Keeps USER out of the script, which then consists of NICK lines and refusals alone.
    server.ignore(QStringLiteral("^USER "));
    server.expect(QStringLiteral("NICK alpha"));
    // Every NICK is refused: the candidates, the login name's variants, then
    // random "Zv" nicknames, until the identity gives up.
    for (int refusal = 1; refusal <= ZVSelfIdentity::kGiveUpAfterRefusals; ++refusal) {
        server.send(QStringLiteral(":srv 433 * x :Nickname already in use"));
        // The last refusal expects no further NICK. With a limit of N, the first NICK and the N -
        // 1 expected here make N, the number counted at the end.
        if (refusal < ZVSelfIdentity::kGiveUpAfterRefusals)
            server.expectMatch(QStringLiteral("^NICK "));
    }
    auto connection = newConnection();
    connection->useCandidates({QStringLiteral("alpha"), QStringLiteral("beta")});
    ASSERT_TRUE(open(*connection));
    ASSERT_TRUE(server.waitForFinished(10000)) << server.report().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !connection->reasons.isEmpty(); }, 5000));
    // The whole list is compared, so a second disconnect reason recorded by then would fail too.
    EXPECT_EQ(connection->reasons, QList<qint32>{ZVDisconnectRegistrationRefused});
    EXPECT_EQ(connection->disconnectReason(), ZVDisconnectRegistrationRefused);
    // Reporting the reason is not enough: the server must also see the socket close.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server.isClientConnected(); }, 5000));
    const QStringList nicks = server.receivedLines().filter(QRegularExpression(QStringLiteral("^NICK ")));
    EXPECT_EQ(nicks.size(), ZVSelfIdentity::kGiveUpAfterRefusals);
    EXPECT_EQ(nicks.mid(0, 2), (QStringList{QStringLiteral("NICK alpha"), QStringLiteral("NICK beta")}));
    EXPECT_TRUE(nicks.last().startsWith(QStringLiteral("NICK Zv")));
    connection->shutdown();
}

} // namespace

} // namespace identities_server_test
