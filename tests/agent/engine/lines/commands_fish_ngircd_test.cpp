// ctest-labels: threads
// Typed messages in a chat with FiSH on, against a real ngircd with a raw
// second client in the channel and Python's Blowfish (pycryptodome) as the
// independent decrypter: messages arrive as "+OK ..." and decrypt to what was
// typed, "+p " sends clear text, a failed encryption sends nothing and says
// so, a long message arrives as several relayed lines within 512 bytes that
// each decrypt on their own, and the key itself never reaches a chat line.
#include "FakeAgent.h"
#include "tests/support/NgircdFixture.h"
#include "tests/support/SharedNgircdTest.h"
#include "tests/support/PythonOracle.h"
#include "tests/support/RawIrcClient.h"
#include "tests/agent/engine/fish/FishOracleDecrypt.h"

#include "agent/engine/chats/ZSDisplayScheduler.h"
#include "agent/engine/connection/TQConnection.h"
#include "agent/engine/fish/FiSHBlowfish.h"
#include "agent/engine/fish/ZVFishSeam.h"
#include "agent/engine/lines/TQMatcher.h"
#include "agent/engine/lines/TQOutgoingToolLines.h"
#include "agent/engine/threads/ZVDelayedCalls.h"
#include "agent/engine/threads/ZVThreadPoolServer.h"
#include "core/model/chats/ZVAbstractAdvancedSettings.h"
#include "core/model/chats/ZVAbstractChannel.h"
#include "core/model/directory/ZVAbstractNetwork.h"
#include "core/model/directory/ZVAbstractServer.h"
#include "core/utilities/session/ZVCoreLibrary.h"

#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

namespace commands_fish_ngircd_test {

namespace {

// A chat that records what it is told to show and the lines it gets.
class WatchedChat : public ZVAbstractChannel, public ZSDisplayTarget
{
public:
    QStringList echoes;
    QVariantList shown;
    void echo(const QString &text) override { echoes.append(text); }
    void addLines(const QVariantList &lines) override { shown += lines; }
};

// The engine's FiSH, except that encrypting fails (the test hook).
class FailingSeam : public FiSHSeam
{
public:
    QString encrypt(const ZVAbstractChannel *, const QString &) override { return QString(); }
};

class FishOnNgircd : public SharedNgircdTest<FishOnNgircd>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(PythonOracle::hasModule("Cryptodome.Cipher.Blowfish"))
            << "python3-pycryptodome is missing for " << PythonOracle::interpreter().toStdString();
        ZVThreadPoolServer::sharedInstance()->start();
        ZVDelayedCalls::setManualClock(true);
        // Lines leave at once: the test is about what they hold.
        agent.setFloodSettings(ZVFloodSettings{false, 512, 10});
        server->setAddress(NgircdFixture::host());
        server->setPort(s_ngircd->port());
        connection->setServer(server);
        connection->setConsole(console);
        connection->setNickname(QStringLiteral("fishuser"));
        connection->setUsername(QStringLiteral("fish"));
        connection->setRealname(QStringLiteral("Fish User"));
        chat->setName(QStringLiteral("#fish"));
        chat->setIsChannel(true);
        chat->setConnection(connection);
        chat->setAdvancedSettings(new ZVAbstractAdvancedSettings());
        connection->addChannel(chat);
        agent.selected = chat;
        agent.connectionList = {connection};

        connection->connect();
        ASSERT_TRUE(QTest::qWaitFor([&] { return connection->status() == ZVStatusConnected; }, 10000))
            << console->echoes.join(QLatin1Char('\n')).toStdString();
        ASSERT_TRUE(watcher.connectAndRegister(s_ngircd->port()));
        ASSERT_TRUE(watcher.join(QStringLiteral("#fish")));
        connection->writeString(QStringLiteral("JOIN #fish"));
        ASSERT_TRUE(watcher.waitForLine([](const RawIrcMessage &m) {
            return m.command == QLatin1String("JOIN") && m.nick() == QLatin1String("fishuser");
        }));
        type(QStringLiteral("BLOWFISH SET ") + key());
    }

    void TearDown() override
    {
        ZVFishSeam::setShared(nullptr);
        TQAgentLine::runPendingDisplays();
        delete connection;
        server->invalidate();
        ZVDelayedCalls::setManualClock(false);
    }

    static QString key() { return QStringLiteral("fish tank key"); }

    TQAgentLine *type(const QString &line) { return TQMatcher::shared()->processOutgoingLine(line, connection); }

    // The next PRIVMSG from us to #fish that the watcher receives.
    std::optional<RawIrcMessage> nextMessage()
    {
        return watcher.waitForLine([](const RawIrcMessage &m) {
            return m.command == QLatin1String("PRIVMSG") && m.nick() == QLatin1String("fishuser");
        });
    }

    // Every text shown in the chat: its own echoes and the lines it got.
    QString everythingShown()
    {
        TQAgentLine::runPendingDisplays();
        QTest::qWait(50);
        QStringList all = chat->echoes + console->echoes;
        for (const QVariant &line : chat->shown + console->shown)
            all.append(QString::fromUtf8(QJsonDocument::fromVariant(line).toJson()));
        return all.join(QLatin1Char('\n'));
    }

    AgentRole role;
    FakeAgent agent;
    FakeAgentScope scope{&agent};
    QPointer<ZVAbstractServer> server = new ZVAbstractServer();
    QPointer<WatchedChat> console = new WatchedChat();
    QPointer<WatchedChat> chat = new WatchedChat();
    TQConnection *connection = new TQConnection();
    RawIrcClient watcher{QStringLiteral("fishwatch")};
};

TEST_F(FishOnNgircd, MessagesArriveEncryptedAndPlainOnRequest)
{
    type(QStringLiteral("MSG #fish hello, fish: ünïcode ok"));
    const auto encrypted = nextMessage();
    ASSERT_TRUE(encrypted) << watcher.recentLines().toStdString();
    ASSERT_TRUE(encrypted->trailing().startsWith("+OK ")) << encrypted->line.toStdString();
    const PythonOracle::Result result = decryptWithOracle(key(), {encrypted->trailing()});
    ASSERT_TRUE(result.ok()) << result.describe().toStdString();
    EXPECT_EQ(decoded(result), QStringList{"hello, fish: ünïcode ok"});

    type(QStringLiteral("MSG #fish +p in the clear"));
    const auto clear = nextMessage();
    ASSERT_TRUE(clear) << watcher.recentLines().toStdString();
    EXPECT_EQ(clear->trailing(), "in the clear");
}

TEST_F(FishOnNgircd, FailedEncryptionSendsNothingAndSaysSo)
{
    FailingSeam failing;
    ZVFishSeam::setShared(&failing);
    type(QStringLiteral("MSG #fish must stay secret"));
    ZVFishSeam::setShared(nullptr);
    // Whatever was sent before this marker would arrive before it.
    connection->writeString(QStringLiteral("PRIVMSG #fish :marker"));
    const auto next = nextMessage();
    ASSERT_TRUE(next) << watcher.recentLines().toStdString();
    EXPECT_EQ(next->trailing(), "marker");
    EXPECT_TRUE(chat->echoes.contains("Message encryption failed. The message was not sent."))
        << chat->echoes.join('\n').toStdString();
    EXPECT_FALSE(watcher.receivedLines().join('\n').contains("must stay secret"));
}

TEST_F(FishOnNgircd, LongMessageArrivesAsLinesThatEachDecrypt)
{
    // 1,000 bytes with two-byte characters where a byte cut would split one.
    QString text;
    while (text.toUtf8().size() < 998)
        text += (text.size() % 7 == 3) ? QStringLiteral("é") : QString(QLatin1Char('a' + text.size() % 26));
    while (text.toUtf8().size() < 1000)
        text += QLatin1Char('z');
    ASSERT_EQ(text.toUtf8().size(), 1000);
    type(QStringLiteral("MSG #fish ") + text);

    QStringList pieces;
    QString joined;
    while (joined.size() < text.size()) {
        const auto line = nextMessage();
        ASSERT_TRUE(line) << "after " << pieces.size() << " lines: " << watcher.recentLines().toStdString();
        EXPECT_LE(line->line.toUtf8().size() + 2, 512) << line->line.toStdString();
        pieces.append(line->trailing());
        const PythonOracle::Result result = decryptWithOracle(key(), {line->trailing()});
        ASSERT_TRUE(result.ok()) << result.describe().toStdString();
        joined += decoded(result).value(0);
    }
    EXPECT_GE(pieces.size(), 3);
    EXPECT_EQ(joined, text);
}

TEST_F(FishOnNgircd, TheKeyIsShownOnlyAsAFingerprint)
{
    type(QStringLiteral("BLOWFISH GET"));
    const QString fingerprint = TQOutgoingTools::keyFingerprint(key());
    EXPECT_TRUE(chat->echoes.contains("Blowfish key set to " + fingerprint)) << chat->echoes.join('\n').toStdString();
    EXPECT_TRUE(chat->echoes.contains("Blowfish key for #fish: " + fingerprint))
        << chat->echoes.join('\n').toStdString();
    type(QStringLiteral("MSG #fish checking"));
    ASSERT_TRUE(nextMessage());
    const QString shown = everythingShown();
    EXPECT_FALSE(shown.contains(key())) << shown.toStdString();
    EXPECT_FALSE(shown.contains("tank")) << shown.toStdString();
}

} // namespace

} // namespace commands_fish_ngircd_test
