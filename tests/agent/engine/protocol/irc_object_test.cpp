// ctest-labels: threads
// The connection base on the model: host fields answered from the server,
// the identity and the model's keys, the hooks reaching the console and the
// selected chat, and registration over a real socket.
#include "FakeAgent.h"
#include "tests/support/ScriptedIrcServer.h"

#include "agent/engine/protocol/IRCObject.h"
#include "core/utilities/text/ZVStringTables.h"
#include "agent/engine/threads/ZVThreadPoolServer.h"
#include "core/model/chats/ZVAbstractChannel.h"
#include "core/model/directory/ZVAbstractNetwork.h"
#include "core/model/directory/ZVAbstractSelfIdentity.h"
#include "core/model/directory/ZVAbstractServer.h"
#include "core/utilities/text/RBEncodingExtensions.h"
#include "core/utilities/session/ZVCoreLibrary.h"

#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

namespace irc_object_test {

namespace {

class EchoChannel : public ZVAbstractChannel
{
public:
    QStringList echoes;
    void echo(const QString &text) override { echoes.append(text); }
};

class SelectingAgent : public FakeAgent
{
public:
    ZVAbstractChannel *selected = nullptr;
    ZVAbstractChannel *selectedChannel() const override { return selected; }
};

// The model objects below are made in the agent's role.
class IRCObjectModel : public ::testing::Test
{
protected:
    void TearDown() override
    {
        delete connection;
        if (server)
            server->invalidate();
        delete identity.data();
    }

    AgentRole role;
    SelectingAgent agent;
    FakeAgentScope scope{&agent};
    IRCObject *connection = new IRCObject();
    QPointer<ZVAbstractServer> server = new ZVAbstractServer();
    // The connection takes ownership of the identity it is given.
    QPointer<ZVAbstractSelfIdentity> identity = new ZVAbstractSelfIdentity();
};

TEST_F(IRCObjectModel, HostFieldsComeFromTheModel)
{
    // Encoding: UTF-8 at creation; a change of the model key (as the front
    // end makes it) reaches the copy the socket thread reads.
    EXPECT_EQ(connection->encoding(), quint64(RBStringEncoding::UTF8));
    EXPECT_EQ(connection->ZVAbstractConnection::encoding(), quint64(RBStringEncoding::UTF8));
    connection->setProperty("encoding", QVariant::fromValue(quint64(5)));
    EXPECT_EQ(connection->encoding(), 5u);
    connection->setEncoding(RBStringEncoding::UTF8);
    EXPECT_EQ(connection->ZVAbstractConnection::encoding(), quint64(RBStringEncoding::UTF8));

    // Nickname: the model's key; "" and "*" are ignored, also from a reply.
    connection->setNickname(QStringLiteral("me"));
    connection->setNickname(QStringLiteral("*"));
    connection->setNickname(QString());
    EXPECT_EQ(connection->ZVAbstractConnection::nickname(), QStringLiteral("me"));
    connection->postProcessReadData(":srv 001 * :Welcome\r\n:srv 001 newme :Welcome\r\n");
    EXPECT_EQ(connection->ZVAbstractConnection::nickname(), QStringLiteral("newme"));
    EXPECT_TRUE(connection->isRegistered());

    // Password from the server; user and real name from the current identity.
    EXPECT_EQ(connection->serverPassword(), QString());
    server->setPassword(QStringLiteral("pw"));
    connection->setServer(server);
    EXPECT_EQ(connection->serverPassword(), QStringLiteral("pw"));
    connection->setUsername(QStringLiteral("plain"));
    EXPECT_EQ(connection->username(), QStringLiteral("plain"));
    identity->setUsername(QStringLiteral("u"));
    identity->setRealname(QStringLiteral("Real Name"));
    connection->setNextIdentity(identity);
    connection->assignCurrentIdentity();
    EXPECT_EQ(connection->currentIdentity(), identity);
    EXPECT_EQ(connection->nextIdentity(), identity);
    EXPECT_EQ(connection->username(), QStringLiteral("u"));
    EXPECT_EQ(connection->realname(), QStringLiteral("Real Name"));

    // TOPICLEN is kept (the model's network has no such key).
    connection->postProcessReadData(":srv 005 newme TOPICLEN=300 :are supported\r\n");
    EXPECT_EQ(connection->maxTopicLength(), 300);
}

TEST_F(IRCObjectModel, EchoesReachTheConsoleAndTheSelectedChat)
{
    auto *console = new EchoChannel();
    auto *selected = new EchoChannel();
    connection->setConsole(console);
    agent.selected = selected;
    connection->echoInConsole(QStringLiteral("hello"));
    connection->showInSelectedChannel(QStringLiteral("notice"));
    EXPECT_EQ(console->echoes, QStringList{QStringLiteral("hello")});
    EXPECT_EQ(selected->echoes, QStringList{QStringLiteral("notice")});
    agent.selected = nullptr;
    connection->showInSelectedChannel(QStringLiteral("nowhere")); // no selected chat: nothing
    delete selected;
}

TEST_F(IRCObjectModel, RegistersOnARealSocketAndClosesOnARefusal)
{
    ZVThreadPoolServer::sharedInstance()->start();
    ScriptedIrcServer irc;
    ASSERT_TRUE(irc.listen());
    server->setPassword(QStringLiteral("sesame"));
    connection->setServer(server);
    identity->setUsername(QStringLiteral("u"));
    identity->setRealname(QStringLiteral("r"));
    connection->setNickname(QStringLiteral("me"));
    connection->setNextIdentity(identity);

    QString error;
    ASSERT_TRUE(connection->openSocket(ScriptedIrcServer::host(), irc.port(), 5000, &error))
        << error.toStdString();
    ASSERT_TRUE(irc.waitForReceivedCount(3)) << irc.report().toStdString();
    QStringList lines;
    for (const auto &line : irc.received())
        lines.append(line.text);
    EXPECT_EQ(lines, (QStringList{QStringLiteral("PASS sesame"), QStringLiteral("NICK me"),
                                  QStringLiteral("USER u 0 0 :r")}));

    // A refused registration records reason 3 and closes the socket.
    irc.sendNow(QStringLiteral(":srv 461 * USER :Not enough parameters"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !connection->isConnected(); }, 5000));
    EXPECT_EQ(connection->disconnectReason(), 3);
    EXPECT_FALSE(connection->isRegistered());
}

TEST_F(IRCObjectModel, NilifyEndsTheProtocol)
{
    connection->setServer(server);
    connection->invalidate();
    EXPECT_EQ(connection->server(), nullptr);
    EXPECT_EQ(connection->callTarget(), nullptr);                // shut down: nothing more is queued
    connection->writeString(QStringLiteral("PRIVMSG x :after")); // ignored, no crash
}

} // namespace

} // namespace irc_object_test
