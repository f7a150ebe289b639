// FiSH on chats: which outgoing texts are encrypted ("+p " sends one in
// clear), the FiSH text of a chat's key against the oracle's known answers,
// received texts in their decodable and undecodable forms, a failed
// encryption that yields nothing to send, and the quiet topic request when
// encryption comes on.
#include "FakeAgent.h"
#include "FishVectors.h"
#include "LogCapture.h"
#include "agent/engine/chats/TQChannel.h"
#include "agent/engine/chats/ZVAdvancedSettings.h"
#include "agent/engine/fish/FiSHBlowfish.h"
#include "agent/engine/fish/ZVFishSeam.h"
#include "core/utilities/session/ZVCoreLibrary.h"
#include "core/utilities/text/RBEncodingExtensions.h"
#include "tests/agent/engine/channel_test_support.h"

#include <gtest/gtest.h>

namespace fish_chat_test {

namespace {

class FishChat : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ZVCoreLibrary::setRole(ZVProcessRole::Agent);
        connection = new ChatTestConnection();
        connection->setEncoding(RBStringEncoding::UTF8);
        chat = TQChannel::channelWithName(QStringLiteral("#fish"), QString(), connection);
        connection->addChannel(chat);
        if (!chat->advancedSettings())
            chat->setAdvancedSettings(ZVAdvancedSettings::advancedSettingsForObject(chat));
    }
    void TearDown() override { delete connection; }

    void setKey(const QString &key, bool enabled = true)
    {
        chat->advancedSettings()->setBlowfishKey(key);
        chat->advancedSettings()->setBlowfishEnabled(enabled);
    }

    FakeAgent agent;
    FakeAgentScope scope{&agent};
    ChatTestConnection *connection = nullptr;
    TQChannel *chat = nullptr;
};

} // namespace

TEST_F(FishChat, OutgoingTextsAreEncryptedUnlessMarkedPlain)
{
    struct Case
    {
        const char *key;
        bool enabled;
        const char *text;
        const char *sent;
        bool encrypt;
        bool unencrypted;
    } cases[] = {
        {"k3y", true, "+p hi", "hi", false, true},
        {"k3y", true, "hi", "hi", true, false},
        {"k3y", true, "+phi", "+phi", true, false},
        {"k3y", true, " +p hi", " +p hi", true, false},
        {"", true, "hi", "hi", true, false}, // on without a key: fails closed
        {"", true, "+p hi", "hi", false, true},
        {"k3y", false, "hi", "hi", false, false},
        {"", false, "+p hi", "hi", false, true},
    };
    for (const Case &c : cases) {
        setKey(QString::fromUtf8(c.key), c.enabled);
        QString text = QString::fromUtf8(c.text);
        bool unencrypted = !c.unencrypted;
        EXPECT_EQ(ZVFishSeam::shared()->shouldEncryptText(chat, text, &unencrypted), c.encrypt) << c.text;
        EXPECT_EQ(text, QString::fromUtf8(c.sent)) << c.text;
        EXPECT_EQ(unencrypted, c.unencrypted) << c.text;
        EXPECT_EQ(ZVFishSeam::shared()->shouldEncrypt(chat), c.enabled) << c.text;
    }
}

TEST_F(FishChat, EncryptsToTheOraclesCiphertextAndDecryptsBack)
{
    const QJsonArray vectors = fishtest::vectors().value("fish").toArray();
    ASSERT_FALSE(vectors.isEmpty());
    int checked = 0;
    for (const QJsonValue &value : vectors) {
        const QJsonObject v = value.toObject();
        const QByteArray plainBytes = QByteArray::fromHex(v.value("plain_hex").toString().toLatin1());
        const QString plain = QString::fromUtf8(plainBytes);
        // Texts that are not UTF-8 (and the empty one) are for the codec's own tests.
        if (plain.isEmpty() || plain.toUtf8() != plainBytes)
            continue;
        setKey(QString::fromUtf8(QByteArray::fromHex(v.value("key_hex").toString().toLatin1())));
        const QString cipher = v.value("cipher").toString();
        const QString sent = ZVFishSeam::shared()->encrypt(chat, plain);
        EXPECT_EQ(sent, QStringLiteral("+OK ") + cipher + QLatin1Char('\n')) << v.value("name").toString().toStdString();
        EXPECT_EQ(FiSHChannel::decrypt(chat, sent.chopped(1)), plain) << v.value("name").toString().toStdString();
        ++checked;
    }
    EXPECT_GE(checked, 3);
}

TEST_F(FishChat, ReceivedTextsDecryptOnlyInFiSHForm)
{
    setKey(QStringLiteral("zerovan test key"));
    const QString cipher = QStringLiteral("YO8nW/xzIsv0"); // "abcdefgh"
    struct Case
    {
        QString received;
        QString plain; // empty: not decrypted, shown as received
    } cases[] = {
        {"+OK " + cipher, "abcdefgh"},
        {"mcps " + cipher, "abcdefgh"},
        {"[10:00] +OK " + cipher, "[10:00] abcdefgh"},
        {"+OK " + cipher + "x", "abcdefgh"}, // a partial trailing block is dropped
        {"+OK " + cipher.left(11), ""},
        {"+OK " + cipher.left(11) + "!", ""},
        {"+OK* " + cipher, ""},
        {"abcdefgh", ""},
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ZVFishSeam::shared()->decrypt(chat, c.received), c.plain) << c.received.toStdString();

    // The byte layer's codes: the codec's "not decodable" is reported as 3.
    FiSHBlowfish *blowfish = FiSHBlowfish::sharedInstance();
    QByteArray out;
    EXPECT_EQ(blowfish->decodeData("+OK " + cipher.left(11).toLatin1(), &out, "zerovan test key"), 3);
    EXPECT_EQ(out, "+OK " + cipher.left(11).toLatin1());
    EXPECT_EQ(blowfish->decodeData("hello", &out, "zerovan test key"), 2);
    EXPECT_EQ(out, QByteArray("hello"));
    EXPECT_EQ(blowfish->decodeData("+OK " + cipher.toLatin1() + "x", &out, "zerovan test key"), 1);
    EXPECT_EQ(out, QByteArray("abcdefgh"));
}

TEST_F(FishChat, FailedEncryptionGivesNothingToSendAndKeepsTheKeySecret)
{
    const QString key = QStringLiteral("very-secret-fish-key");
    setKey(key);
    LogCapture log;
    // Not encodable in any encoding (an unpaired surrogate).
    const QString unencodable = QStringLiteral("hi ") + QChar(0xD800);
    const QString sent = ZVFishSeam::shared()->encrypt(chat, unencodable);
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_EQ(log.count(QStringLiteral("Message encryption failed. The message was not sent.")), 1);
    for (const QString &message : log.messages())
        EXPECT_FALSE(message.contains(key)) << message.toStdString();
    EXPECT_TRUE(connection->written.isEmpty());
    EXPECT_TRUE(connection->processed.isEmpty());

    // Without a key nothing comes back to send, and nothing decrypts.
    for (bool enabled : {true, false}) {
        setKey(QString(), enabled);
        EXPECT_TRUE(ZVFishSeam::shared()->encrypt(chat, QStringLiteral("hello")).isEmpty());
        EXPECT_TRUE(ZVFishSeam::shared()->decrypt(chat, QStringLiteral("+OK ") + QString(12, QLatin1Char('a'))).isEmpty());
    }
}

TEST_F(FishChat, TurningEncryptionOnInAJoinedChatAsksTheTopicQuietly)
{
    chat->setStatus(ZVStatusJoined);
    setKey(QStringLiteral("k3y"), false); // a key alone does not encrypt
    EXPECT_TRUE(connection->processed.isEmpty());
    chat->advancedSettings()->setBlowfishEnabled(true);
    EXPECT_EQ(connection->processed, QStringList{QStringLiteral("TOPIC #fish")});
    EXPECT_TRUE(chat->hideTopicReply());

    // While the quiet reply is still awaited, a key change asks nothing more.
    chat->advancedSettings()->setBlowfishKey(QStringLiteral("other"));
    EXPECT_EQ(connection->processed.size(), 1);

    // A new key once the reply came asks again; turning encryption off does not.
    chat->setHideTopicReply(false);
    chat->advancedSettings()->setBlowfishKey(QStringLiteral("third"));
    EXPECT_EQ(connection->processed.size(), 2);
    chat->setHideTopicReply(false);
    chat->advancedSettings()->setBlowfishEnabled(false);
    EXPECT_EQ(connection->processed.size(), 2);

    // A chat that is not joined asks nothing.
    TQChannel *parted = TQChannel::channelWithName(QStringLiteral("#away"), QString(), connection);
    connection->addChannel(parted);
    if (!parted->advancedSettings())
        parted->setAdvancedSettings(ZVAdvancedSettings::advancedSettingsForObject(parted));
    parted->advancedSettings()->setBlowfishKey(QStringLiteral("k3y"));
    parted->advancedSettings()->setBlowfishEnabled(true);
    EXPECT_EQ(connection->processed.size(), 2);

    // On without a key: a topic could only show as received.
    chat->setHideTopicReply(false);
    chat->advancedSettings()->setBlowfishKey(QString());
    chat->advancedSettings()->setBlowfishEnabled(true);
    EXPECT_EQ(connection->processed.size(), 2);
}

} // namespace fish_chat_test
