// ctest-labels: network untrusted
// FiSH between two agent connections on a real ngircd, with a raw client as
// the third user: a DH1080 exchange leaves both queries with one key; typed
// messages then travel as "+OK ..." (which the independent Python oracle
// decrypts) and show decrypted, "+p " sends one in clear; encrypted and clear
// topics; the time-out on an injected clock, a late response and notices
// that must change nothing. One server for the whole program.
#include "FakeAgent.h"
#include "support/PythonOracle.h"
#include "tests/support/NgircdFixture.h"
#include "tests/support/SharedNgircdTest.h"
#include "tests/support/RawIrcClient.h"

#include "agent/engine/chats/TQChannel.h"
#include "agent/engine/connection/TQConnection.h"
#include "agent/engine/fish/FiSHKeyExchanger.h"
#include "agent/engine/fish/dh1080.h"
#include "agent/engine/lines/TQAgentLine.h"
#include "agent/engine/lines/TQMatcher.h"
#include "agent/engine/threads/ZVEngineClock.h"
#include "agent/engine/threads/ZVThreadPoolServer.h"
#include "core/model/chats/ZVAbstractAdvancedSettings.h"
#include "core/model/chats/ZVAbstractChannel.h"
#include "core/model/directory/ZVAbstractNetwork.h"
#include "core/model/directory/ZVAbstractServer.h"
#include "core/utilities/session/ZVCoreLibrary.h"

#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace fish_ngircd_test {

namespace {

// FiSH done independently: pycryptodome's Blowfish and the FiSH alphabet.
// Standard input: "encrypt" or "decrypt", the key and the text, one a line.
const char *const kOracle = R"(
import struct, sys
from Cryptodome.Cipher import Blowfish
A = "./0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
mode, key, text = sys.stdin.buffer.read().decode("utf-8").split("\n", 2)
cipher = Blowfish.new(key.encode("utf-8"), Blowfish.MODE_ECB)
if mode == "encrypt":
    data = text.encode("utf-8")
    data += b"\0" * (-len(data) % 8)
    out = []
    for i in range(0, len(data), 8):
        left, right = struct.unpack(">II", cipher.encrypt(data[i:i + 8]))
        for word in (right, left):
            for _ in range(6):
                out.append(A[word & 63])
                word >>= 6
    sys.stdout.write("".join(out))
else:
    plain = b""
    for i in range(0, len(text) - len(text) % 12, 12):
        words = []
        for part in (text[i:i + 6], text[i + 6:i + 12]):
            word = 0
            for j, ch in enumerate(part):
                word |= A.index(ch) << (6 * j)
            words.append(word & 0xFFFFFFFF)
        plain += cipher.decrypt(struct.pack(">II", words[1], words[0]))
    sys.stdout.buffer.write(plain.rstrip(b"\0"))
)";

// Runs the Python script above and returns its output. The encrypted form comes without the "+OK "
// marker, so callers add it themselves, and they strip it before they ask for decryption.
QString oracle(const char *mode, const QString &key, const QString &text)
{
    // Mode and key each take one line, so a key must not hold a line break; the text comes last
    // and may. The three-argument arg() replaces all markers in one pass, so a "%1" inside the key
    // or text stays as it is.
    const auto result = PythonOracle::run(QString::fromLatin1(kOracle),
                                          QStringLiteral("%1\n%2\n%3").arg(QLatin1String(mode), key, text).toUtf8());
    // Only marks the test as failed. The output is still returned, so the caller's comparison runs
    // as well.
    EXPECT_TRUE(result.ok()) << result.describe().toStdString();
    return QString::fromUtf8(result.output);
}

// The key in force: empty for a null chat, for missing settings and while encryption is off, even
// if a key is stored.
QString keyOf(const ZVAbstractChannel *chat)
{
    const ZVAbstractAdvancedSettings *settings = chat ? chat->advancedSettings() : nullptr;
    return settings && settings->blowfishEnabled() ? settings->blowfishKey() : QString();
}

// Needs a chat that is not null. The key is stored before encryption is switched on, so there is
// no moment with encryption on and no key.
void setKey(ZVAbstractChannel *chat, const QString &key)
{
    chat->advancedSettings()->setBlowfishKey(key);
    chat->advancedSettings()->setBlowfishEnabled(true);
}

// Takes the bytes by value because dh_base64encode() rewrites its argument in place.
QString dhText(std::string bytes)
{
    dh_base64encode(bytes);
    return QString::fromStdString(bytes);
}

// Opens real agent connections to the ngircd that the tests share and records their echoes. As the
// server outlives a single test, each test uses nicknames and channels of its own, with its number
// at the end.
class FishOnNgircd : public SharedNgircdTest<FishOnNgircd>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(s_ngircd && s_ngircd->isRunning());
        ZVThreadPoolServer::sharedInstance()->start();
        TQChannel::registerChatClasses();
        agent.lineFactory = [this](const QString &kind, const QVariantList &data,
                                   ZVAbstractConnection *connection) -> QObject * {
            // Noted here and then passed on like any other line, so an echo can be checked both in
            // this list and in the chat that shows it.
            if (kind == QLatin1String("IncomingRaw"))
                echoes.append({connection, data.value(0).toString()});
            return TQAgentLine::processLineOfKind(kind, data, connection);
        };
        // The exchanger is shared by the process. With a manual clock its time-out comes only when
        // a test advances the time, however slow the network is.
        FiSHKeyExchanger::sharedInstance()->setClock(clock);
    }
    void TearDown() override
    {
        // Queued displays run while the chats they belong to still exist.
        TQAgentLine::runPendingDisplays();
        // Otherwise the shared exchanger would go on using this test's stopped clock.
        FiSHKeyExchanger::sharedInstance()->setClock(nullptr);
        // Connections go before the servers they were given.
        for (TQConnection *connection : connections)
            delete connection;
        // The list holds QPointers, which turn null when a server object has already been
        // destroyed; those are skipped.
        for (ZVAbstractServer *server : servers)
            if (server)
                server->invalidate();
    }

    // A registered agent connection under `nick`.
    TQConnection *open(const QString &nick)
    {
        auto *server = new ZVAbstractServer();
        servers.append(server);
        server->setAddress(NgircdFixture::host());
        server->setPort(s_ngircd->port());
        auto *connection = new TQConnection();
        // Listed before anything can fail, so TearDown deletes the connection even if it never
        // registers.
        connections.append(connection);
        connection->setServer(server);
        connection->generateConsole();
        connection->setNickname(nick);
        connection->setUsername(QStringLiteral("fish"));
        connection->setRealname(QStringLiteral("FiSH test"));
        connection->connect();
        // EXPECT and not ASSERT, as the function returns a value and ASSERT works only in void
        // functions. The caller therefore gets the connection even after a failed wait.
        EXPECT_TRUE(QTest::qWaitFor([&] { return connection->status() == ZVStatusConnected; }, 10000))
            << nick.toStdString() << " did not register";
        return connection;
    }
    // `connection` joins `name` and sees itself joined.
    ZVAbstractChannel *join(TQConnection *connection, const QString &name)
    {
        connection->joinChannel(name);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                // Looked up afresh in each poll, since the channel need not exist when the wait
                // starts.
                ZVAbstractChannel *chat = connection->channelWithName(name);
                return chat && chat->status() == ZVStatusJoined;
            },
            10000))
            << name.toStdString() << " not joined";
        // May be null when the join failed, so the tests check the result.
        return connection->channelWithName(name);
    }
    // Waits until the chat shows a line with that text; gives that line.
    QVariantMap waitForShown(ZVAbstractChannel *chat, const QString &text)
    {
        // Stays empty when the time runs out. The function itself reports no failure, so callers
        // have to check for an empty map. If several lines have the text, the last one is
        // returned.
        QVariantMap found;
        (void)QTest::qWaitFor(
            [&] {
                // Displays are queued, so without this the content would not grow during the wait.
                TQAgentLine::runPendingDisplays();
                for (const QVariant &line : chat->content())
                    if (line.toMap().value("msgDescription").toString() == text)
                        found = line.toMap();
                return !found.isEmpty();
            },
            10000);
        return found;
    }
    // The echoes of one connection, in the order they came, since the list was last cleared.
    QStringList echoesOn(ZVAbstractConnection *connection) const
    {
        QStringList out;
        for (const auto &[on, text] : echoes)
            if (on == connection)
                out.append(text);
        return out;
    }
    // Looks at all echoes recorded so far, so one with the same text from earlier satisfies it at
    // once.
    bool waitForEcho(ZVAbstractConnection *connection, const QString &text)
    {
        return QTest::qWaitFor([&] { return echoesOn(connection).contains(text); }, 10000);
    }

    AgentRole role;
    FakeAgent agent;
    FakeAgentScope scope{&agent};
    // Shared with the exchanger from SetUp until TearDown takes it back.
    std::shared_ptr<ZVManualEngineClock> clock = std::make_shared<ZVManualEngineClock>();
    // The connection pointers serve only for comparison and are not followed.
    QList<QPair<ZVAbstractConnection *, QString>> echoes;
    QList<QPointer<ZVAbstractServer>> servers;
    // Owned by the fixture, which deletes them in TearDown.
    QList<TQConnection *> connections;
};

} // namespace

// Agrees a key between two agents, then uses it for a private message, a channel message and a
// topic. A raw client without the key watches the wire, and the Python script checks the
// ciphertext, so an error shared by both agents would still be found.
TEST_F(FishOnNgircd, AgreedKeyCarriesMessagesAndTopicsThatOnlyTheKeyOpens)
{
    ASSERT_TRUE(PythonOracle::hasModule("Cryptodome.Cipher.Blowfish"))
        << "python3-pycryptodome is missing for " << PythonOracle::interpreter().toStdString();
    RawIrcClient observer(QStringLiteral("fishraw1"));
    ASSERT_TRUE(observer.connectAndRegister(s_ngircd->port()) && observer.join("#fishy1")) // the observer is operator
        << observer.recentLines().toStdString();
    TQConnection *a = open(QStringLiteral("fisha1"));
    TQConnection *b = open(QStringLiteral("fishb1"));
    auto *channelA = qobject_cast<TQChannel *>(join(a, QStringLiteral("#fishy1")));
    auto *channelB = qobject_cast<TQChannel *>(join(b, QStringLiteral("#fishy1")));
    ASSERT_TRUE(channelA && channelB);
    echoes.clear(); // the consoles' connect lines

    // A asks B for a key; B has no query with A yet.
    ZVAbstractChannel *queryA = a->addQueryWithName(QStringLiteral("fishb1"));
    ASSERT_NE(queryA, nullptr);
    FiSHKeyExchanger::sharedInstance()->requestTemporarySecretFor(QStringLiteral("fishb1"), a);
    // A has its key only after B's answer has arrived, so B's side below is checked without a wait
    // of its own.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !keyOf(queryA).isEmpty(); }, 10000))
        << echoesOn(a).join('|').toStdString();
    const QString key = keyOf(queryA);
    // 32 bytes in base64 without padding: 256 bits at 6 a character need 43 characters.
    EXPECT_EQ(key.size(), 43);
    ZVAbstractChannel *queryB = b->queryWithName(QStringLiteral("fisha1"));
    ASSERT_NE(queryB, nullptr);
    EXPECT_EQ(keyOf(queryB), key);
    // Only the side that asked reports a request; B, which had no query with A, gets the
    // completion alone.
    EXPECT_EQ(echoesOn(a), (QStringList{"Sending key exchange request.", "Key exchange completed."}));
    EXPECT_EQ(echoesOn(b), QStringList{"Key exchange completed."});
    EXPECT_FALSE(waitForShown(queryB, QStringLiteral("Key exchange completed.")).isEmpty()); // the echo reaches the chat
    // The key itself must not appear in any echo.
    for (const auto &[on, text] : echoes)
        EXPECT_FALSE(text.contains(key));

    // A private message typed under the agreed key.
    TQAgentLine *typed = TQMatcher::shared()->processOutgoingLine(QStringLiteral("MSG fishb1 hello over fish"), a);
    ASSERT_NE(typed, nullptr);
    EXPECT_FALSE(typed->unencrypted());
    const QVariantMap privateLine = waitForShown(queryB, QStringLiteral("hello over fish"));
    ASSERT_FALSE(privateLine.isEmpty());
    EXPECT_FALSE(privateLine.value("msgUnencrypted").toBool());

    // Both put the key on the channel: B reads A, the observer sees FiSH text only.
    setKey(channelA, key);
    setKey(channelB, key);
    TQMatcher::shared()->processOutgoingLine(QStringLiteral("MSG #fishy1 to the channel"), a);
    // The private message went to fishb1 alone, so the first PRIVMSG the observer sees from A is
    // the one to the channel.
    const auto seen = observer.waitForLine([](const RawIrcMessage &m) {
        return m.command == QLatin1String("PRIVMSG") && m.nick() == QLatin1String("fisha1");
    });
    ASSERT_TRUE(seen) << observer.recentLines().toStdString();
    ASSERT_TRUE(seen->trailing().startsWith(QLatin1String("+OK "))) << seen->line.toStdString();
    EXPECT_FALSE(seen->trailing().contains(QLatin1String("channel")));
    // mid(4) cuts off "+OK ", leaving just the ciphertext for the script.
    EXPECT_EQ(oracle("decrypt", key, seen->trailing().mid(4)), QStringLiteral("to the channel"));
    const QVariantMap channelLine = waitForShown(channelB, QStringLiteral("to the channel"));
    ASSERT_FALSE(channelLine.isEmpty());
    EXPECT_FALSE(channelLine.value("msgUnencrypted").toBool());

    // "+p " sends one message in clear, and both sides mark it so.
    typed = TQMatcher::shared()->processOutgoingLine(QStringLiteral("MSG #fishy1 +p hi"), a);
    ASSERT_NE(typed, nullptr);
    EXPECT_TRUE(typed->unencrypted());
    // The "+p " prefix is an instruction and no part of the text: neither the line shown to the
    // sender nor the message on the wire contains it.
    EXPECT_EQ(typed->getDescription(), QStringLiteral("hi"));
    // The same condition as for the encrypted message, so this relies on a wait moving past the
    // message it has already returned.
    const auto clear = observer.waitForLine([](const RawIrcMessage &m) {
        return m.command == QLatin1String("PRIVMSG") && m.nick() == QLatin1String("fisha1");
    });
    ASSERT_TRUE(clear) << observer.recentLines().toStdString();
    EXPECT_EQ(clear->trailing(), QStringLiteral("hi"));
    // A timed-out wait gives an empty map, which reads as false, so this also fails if the line
    // never arrives.
    EXPECT_TRUE(waitForShown(channelB, QStringLiteral("hi")).value("msgUnencrypted").toBool());

    // The observer sets an encrypted topic (made by the oracle), then a clear one.
    ASSERT_TRUE(observer.sendLine("TOPIC #fishy1 :+OK " + oracle("encrypt", key, QStringLiteral("a topic in FiSH"))));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return channelB->valueForAttribute(2).toString() == QLatin1String("a topic in FiSH"); }, 10000))
        << channelB->valueForAttribute(2).toString().toStdString();
    // Checked before the clear topic is sent, as from then on this echo is expected.
    EXPECT_FALSE(echoesOn(b).contains(QStringLiteral("The topic for #fishy1 was set in clear.")));
    ASSERT_TRUE(observer.sendLine(QStringLiteral("TOPIC #fishy1 :out in the open")));
    EXPECT_TRUE(waitForEcho(b, QStringLiteral("The topic for #fishy1 was set in clear.")));
    // The echo has arrived by now, so the topic is read without another wait.
    EXPECT_EQ(channelB->valueForAttribute(2).toString(), QStringLiteral("out in the open"));
}

// The raw peer first leaves A's request unanswered until it times out and answers too late. Then
// it sends B three notices of exchange text, none of which may replace the key B holds or draw an
// answer.
TEST_F(FishOnNgircd, TimeOutLateResponseAndNoticesThatChangeNothing)
{
    RawIrcClient peer(QStringLiteral("fishraw2"));
    ASSERT_TRUE(peer.connectAndRegister(s_ngircd->port()) && peer.join("#fishy2")) << peer.recentLines().toStdString();
    TQConnection *a = open(QStringLiteral("fisha2"));
    TQConnection *b = open(QStringLiteral("fishb2"));
    ZVAbstractChannel *channelB = join(b, QStringLiteral("#fishy2"));
    ASSERT_NE(channelB, nullptr);
    echoes.clear(); // the consoles' connect lines

    // A asks the raw peer, which never answers in time.
    ZVAbstractChannel *queryA = a->addQueryWithName(QStringLiteral("fishraw2"));
    FiSHKeyExchanger::sharedInstance()->requestTemporarySecretFor(QStringLiteral("fishraw2"), a);
    const auto init = peer.waitForLine([](const RawIrcMessage &m) {
        return m.command == QLatin1String("NOTICE") && m.trailing().startsWith(QLatin1String("DH1080_INIT "));
    });
    ASSERT_TRUE(init) << peer.recentLines().toStdString();
    EXPECT_EQ(init->trailing().size(), 193);
    // The public value alone, after the 12 characters of "DH1080_INIT ". The peer has no key pair
    // of its own and sends this well-formed value back in all that follows.
    const QString value = init->trailing().mid(12);
    clock->advance(9.9);
    // Still pending at 9.9 seconds. The next step brings the clock to 10.1, so the pair of checks
    // places the limit between the two.
    EXPECT_TRUE(FiSHKeyExchanger::sharedInstance()->hasPendingExchange(QStringLiteral("fishraw2"), a));
    clock->advance(0.2);
    // Read straight after advance(), without a wait: the time-out has to run within that call.
    EXPECT_EQ(echoesOn(a).last(), QStringLiteral("Timed out waiting for key-exchange reply."));
    // Well formed, but the request it answers has been given up, so it must be reported and set no
    // key.
    peer.sendLine("NOTICE fisha2 :DH1080_FINISH " + value);
    EXPECT_TRUE(waitForEcho(a, QStringLiteral("Received unrequested or too late key exchange response.")));
    EXPECT_TRUE(keyOf(queryA).isEmpty());

    // B holds a key with the peer; none of these notices may touch it or get an answer.
    ZVAbstractChannel *queryB = b->addQueryWithName(QStringLiteral("fishraw2"), QStringLiteral("kept key"));
    ASSERT_NE(queryB, nullptr);
    const QString initText = "DH1080_INIT " + value;
    // Three ways to be no valid request: sent to a channel, cut to 190 of 193 characters, and a
    // public value of 1. Only the last gets as far as the exchanger.
    peer.sendLine("NOTICE #fishy2 :" + initText);
    peer.sendLine("NOTICE fishb2 :" + initText.left(190));
    peer.sendLine("NOTICE fishb2 :DH1080_INIT " + dhText(std::string(134, '\0') + '\x01'));
    peer.sendLine(QStringLiteral("PRIVMSG fishb2 :all sent")); // arrives after the three
    // A server passes on one sender's lines in order, so once this text shows, the three notices
    // have been handled.
    ASSERT_FALSE(waitForShown(queryB, QStringLiteral("all sent")).isEmpty());

    EXPECT_EQ(keyOf(queryB), QStringLiteral("kept key"));
    // Both echoes come from the notice with the value 1; the other two leave no trace here.
    EXPECT_EQ(echoesOn(b), (QStringList{"Received key exchange request.", "Malformed request."}));
    EXPECT_FALSE(waitForShown(channelB, initText).isEmpty()); // an ordinary channel notice
    // The cut notice is treated as ordinary text and appears in the query with its sender.
    EXPECT_FALSE(waitForShown(queryB, initText.left(190)).isEmpty());
    // A FINISH reaching the peer would mean that B had answered one of the notices.
    for (const QString &line : peer.receivedLines())
        EXPECT_FALSE(line.contains(QLatin1String("DH1080_FINISH"))) << line.toStdString();
}

} // namespace fish_ngircd_test
