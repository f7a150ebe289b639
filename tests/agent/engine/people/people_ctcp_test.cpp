// ctest-labels: threads
// A person's CTCP requests and replies on a real connection against a
// scripted server: the three argument forms byte for byte, a byte argument
// in a foreign encoding passing a full flood queue unchanged, and one
// holding a line break refused.
#include "FakeAgent.h"
#include "ManualIrcClock.h"
#include "tests/agent/engine/identities_connection.h"
#include "tests/support/ScriptedIrcServer.h"

#include "agent/engine/people/ZVPerson.h"
#include "agent/engine/threads/ZVThreadPoolServer.h"
#include "core/utilities/session/ZVCoreLibrary.h"

#include <QCoreApplication>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace people_ctcp_test {

namespace {

class PersonCTCP : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ZVCoreLibrary::setRole(ZVProcessRole::Agent);
        ZVThreadPoolServer::sharedInstance()->start();
        ASSERT_TRUE(server.listen());
        server.ignore(QStringLiteral(".*"));
        connection = std::make_unique<IdentityConnection>();
        connection->useCandidates({QStringLiteral("me")});
        QString error;
        ASSERT_TRUE(connection->openSocket(ScriptedIrcServer::host(), server.port(), 5000, &error))
            << error.toStdString();
        ASSERT_TRUE(server.waitForReceivedCount(2)) << server.report().toStdString();
        person = ZVAbstractPerson::personWithNicknameOnConnection<ZVPerson>(QStringLiteral("bob"), connection.get());
    }
    void TearDown() override
    {
        delete person;
        connection->shutdown();
        connection.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
    }

    // The raw bytes of the lines received after the registration.
    QList<QByteArray> received() const
    {
        QList<QByteArray> out;
        const auto lines = server.received();
        for (qsizetype i = 2; i < lines.size(); ++i)
            out.append(lines.at(i).raw);
        return out;
    }

    FakeAgent agent;
    FakeAgentScope scope{&agent};
    ScriptedIrcServer server;
    std::unique_ptr<IdentityConnection> connection;
    ZVPerson *person = nullptr;
};

TEST_F(PersonCTCP, RequestsAndRepliesInTheThreeArgumentForms)
{
    struct Case
    {
        bool reply;
        const char *command;
        QVariant arguments;
        QByteArray line;
    };
    const Case cases[] = {
        {false, "PING", QStringLiteral("123"), "PRIVMSG bob :\001PING 123\001"},
        {false, "PING", QStringLiteral(""), "PRIVMSG bob :\001PING\001"},
        {false, "VERSION", QVariant(), "PRIVMSG bob :\001VERSION\001"},
        {false, "VERSION", QVariant(42), "PRIVMSG bob :\001VERSION\001"},
        {false, "DCC", QByteArray("SEND f.txt 1 2 3"), "PRIVMSG bob :\001DCC SEND f.txt 1 2 3\001"},
        {false, "DCC", QByteArray(), "PRIVMSG bob :\001DCC\001"},
        {true, "PING", QStringLiteral("123"), "NOTICE bob :\001PING 123\001"},
        {true, "TIME", QVariant(), "NOTICE bob :\001TIME\001"},
        {true, "VERSION", QByteArray("Zerovan \xc3\xa9"), "NOTICE bob :\001VERSION Zerovan \xc3\xa9\001"},
        {true, "CLIENTINFO", QStringLiteral("caf\u00e9"), "NOTICE bob :\001CLIENTINFO caf\xc3\xa9\001"},
    };
    QList<QByteArray> expected;
    for (const Case &c : cases) {
        if (c.reply)
            person->sendSubcodeReply(QString::fromLatin1(c.command), c.arguments);
        else
            person->sendSubcodeRequest(QString::fromLatin1(c.command), c.arguments);
        expected.append(c.line);
        // One at a time: the raw and the queued writers keep their own order.
        ASSERT_TRUE(server.waitForReceivedCount(2 + int(expected.size()))) << server.report().toStdString();
    }
    EXPECT_EQ(received(), expected);
}

TEST_F(PersonCTCP, ByteArgumentPassesAFullFloodQueueUnchanged)
{
    auto clock = std::make_shared<ManualIrcClock>();
    connection->setClock(clock);
    // Fill the budget and hold lines back (the clock never moves).
    for (int i = 0; i < 12; ++i)
        connection->writeString(QStringLiteral("PRIVMSG #c :%1 %2").arg(i).arg(QString(60, QLatin1Char('x'))));
    ASSERT_TRUE(QTest::qWaitFor([&] { return connection->messageQueue().pendingCount() == 0; }, 5000));
    const int held = int(connection->outBuffer().size());
    ASSERT_GT(held, 0);
    // Every line flood control let through has arrived.
    const int before = 2 + 12 - held;
    ASSERT_TRUE(server.waitForReceivedCount(before)) << server.report().toStdString();

    const QByteArray latin1Name("\xe9t\xe9 \xff.txt"); // not UTF-8
    person->sendSubcodeRequest(QStringLiteral("DCC"), QByteArray("SEND ") + latin1Name);
    ASSERT_TRUE(server.waitForReceivedCount(before + 1)) << server.report().toStdString();
    EXPECT_EQ(server.received().last().raw, QByteArray("PRIVMSG bob :\001DCC SEND ") + latin1Name + "\001");
    EXPECT_FALSE(connection->outBuffer().isEmpty()); // the queue still waits

    // A string argument waits behind the queue.
    person->sendSubcodeReply(QStringLiteral("PING"), QStringLiteral("1"));
    QCoreApplication::processEvents();
    ASSERT_TRUE(QTest::qWaitFor([&] { return connection->outBuffer().size() > 0; }, 1000));
    EXPECT_EQ(connection->outBuffer().last(), QStringLiteral("NOTICE bob :\001PING 1\001"));
}

TEST_F(PersonCTCP, ByteArgumentWithALineBreakIsRefused)
{
    person->sendSubcodeRequest(QStringLiteral("DCC"), QByteArray("SEND a\r\nQUIT :x"));
    person->sendSubcodeRequest(QStringLiteral("DCC"), QByteArray("SEND a\0b", 8));
    person->sendSubcodeRequest(QStringLiteral("PING"), QStringLiteral("after"));
    // Refused at once: the marker after them is the first line to arrive.
    ASSERT_TRUE(server.waitForReceivedCount(3)) << server.report().toStdString();
    EXPECT_EQ(received(), QList<QByteArray>{QByteArray("PRIVMSG bob :\001PING after\001")});
}

} // namespace

} // namespace people_ctcp_test
