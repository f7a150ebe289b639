// ctest-labels: network
// Nick choice against a real ngircd: a taken first candidate gives way to
// the next, and only invalid candidates end in a random "Zv" nickname once
// the refusal cap is reached.
#include "FakeAgent.h"
#include "tests/agent/engine/identities_connection.h"

#include "agent/engine/people/ZVNickCandidate.h"
#include "agent/engine/people/ZVSelfIdentity.h"
#include "agent/engine/threads/ZVThreadPoolServer.h"
#include "core/utilities/session/ZVCoreLibrary.h"
#include "tests/support/NgircdFixture.h"
#include "tests/support/RawIrcClient.h"

#include <QRegularExpression>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace nick_choice_ngircd_test {

namespace {

class NickChoiceOnNgircd : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        server = new NgircdFixture();
        ASSERT_TRUE(server->start()) << server->errorString().toStdString();
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(server && server->isRunning());
        ZVCoreLibrary::setRole(ZVProcessRole::Agent);
        ZVThreadPoolServer::sharedInstance()->start();
    }
    void TearDown() override
    {
        ZVSelfIdentity::overrideSystemAccount(QString(), QString());
        ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
    }

    // Registers a connection whose identity has these candidates; answers
    // the nickname the server accepted (empty when it never did).
    QString registerWith(IdentityConnection &connection, const QStringList &candidates)
    {
        connection.useCandidates(candidates);
        QString error;
        if (!connection.openSocket(NgircdFixture::host(), server->port(), 5000, &error)) {
            ADD_FAILURE() << error.toStdString();
            return QString();
        }
        if (!QTest::qWaitFor([&] { return connection.isRegistered(); }, 10000)) {
            ADD_FAILURE() << "not registered; console: " << connection.console.join(u'\n').toStdString();
            return QString();
        }
        return connection.nickname();
    }

    static NgircdFixture *server;
    FakeAgent agent;
    FakeAgentScope scope{&agent};
};

NgircdFixture *NickChoiceOnNgircd::server = nullptr;

TEST_F(NickChoiceOnNgircd, ATakenNicknameGivesWayToTheNextCandidate)
{
    RawIrcClient holder(QStringLiteral("alpha"));
    ASSERT_TRUE(holder.connectAndRegister(server->port()));
    IdentityConnection connection;
    EXPECT_EQ(registerWith(connection, {QStringLiteral("alpha"), QStringLiteral("beta")}), QStringLiteral("beta"));
    EXPECT_EQ(connection.self()->refusalsForConnection(&connection), 1);
    connection.shutdown();
}

TEST_F(NickChoiceOnNgircd, OnlyInvalidNicknamesEndInARandomOne)
{
    // Even the login name and its variants are invalid here (a leading digit).
    ZVSelfIdentity::overrideSystemAccount(QStringLiteral("9user"), QStringLiteral("Nine"));
    IdentityConnection connection;
    const QString nick = registerWith(connection, {QStringLiteral("1bad"), QStringLiteral("-bad")});
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Zv[0-9]{7}$")).match(nick).hasMatch()) << nick.toStdString();
    EXPECT_EQ(connection.self()->refusalsForConnection(&connection), ZVSelfIdentity::kRandomNickAfterRefusals);
    EXPECT_TRUE(connection.reasons.isEmpty());
    connection.shutdown();
}

} // namespace

} // namespace nick_choice_ngircd_test
