// ctest-labels: untrusted
// FiSH in received lines, built through the line factory and pipeline:
// messages, notices and topics decrypted in chats with a key (and marked when
// they came in clear), key-exchange notices handed to the exchanger only when
// addressed to our nickname, and the key landing in the partner's query.
#include "FakeAgent.h"
#include "agent/engine/chats/AGConsole.h"
#include "agent/engine/chats/TQChannel.h"
#include "agent/engine/chats/TQQuery.h"
#include "agent/engine/fish/FiSHBlowfish.h"
#include "agent/engine/fish/dh1080.h"
#include "agent/engine/lines/TQAgentLine.h"
#include "agent/engine/lines/TQIncomingLines.h"
#include "agent/engine/lines/ZVCTCPController.h"
#include "core/model/chats/ZVAbstractAdvancedSettings.h"
#include "core/utilities/session/ZVCoreLibrary.h"
#include "tests/agent/engine/channel_test_support.h"

#include <QTest>
#include <gtest/gtest.h>

#include <list>

namespace {

// The key of #fish and of carol's query, and the default key of fishText(), so text made without
// naming a key decrypts in both.
const QString kKey = QStringLiteral("line test key");

// A line object as the agent's pipeline returns it for a chat's echo.
class EchoLine : public QObject
{
    Q_OBJECT
public:
    // Filled by the fixture's lineMaker; msgDescription holds the echoed text that takeEchoes()
    // reads back.
    QVariantMap dictionary;
    // Q_INVOKABLE lets a caller that holds just a QObject pointer call this by name through the
    // meta-object system.
    Q_INVOKABLE QVariantMap displayDictionary() const { return dictionary; }
};

// "+OK ciphertext" of `plain` under `key`, as a peer sends it.
QString fishText(const QString &plain, const QString &key = kKey)
{
    // The text is encrypted as UTF-8. The result is plain ASCII, and trimming it keeps stray white
    // space out of the lengths and cuts that the tests make.
    QByteArray out;
    EXPECT_TRUE(FiSHBlowfish::sharedInstance()->encodeData(plain.toUtf8(), &out, key));
    return QString::fromLatin1(out).trimmed();
}

// Gives each test one unconnected agent connection with three channels, #fish (key set), #plain
// (no encryption) and #lost (encryption on, key empty), and a query with carol under the same key
// as #fish. Tests feed events straight into the line pipeline and then look at the chats' stored
// content, the lines written to the server and the echoes.
class FishLines : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ZVCoreLibrary::setRole(ZVProcessRole::Agent);
        // Echoes reach the agent as lines of kind IncomingRaw. Only these get an object here; the
        // maker returns null for any other kind.
        agent.lineMaker = [this](const QString &kind, const QVariantList &data) -> QObject * {
            if (kind != QLatin1String("IncomingRaw"))
                return nullptr;
            EchoLine &line = echoLines.emplace_back();
            // Numbered by the list's size after the insertion, so the first is E1. The count
            // starts again at E1 once takeEchoes() has emptied the list.
            line.dictionary = {{"msgID", QStringLiteral("E%1").arg(echoLines.size())},
                               {"msgType", "msgRaw"},
                               {"msgDescription", data.value(0).toString()}};
            return &line;
        };
        connection = new ChatTestConnection();
        // The qualified name calls the base class's setter directly, without virtual dispatch.
        connection->ZVAbstractConnection::setNickname("me");
        connection->setConsole(AGConsole::consoleWithConnection(connection));
        TQChannel::registerChatClasses();
        fishChannel = addChannel("#fish", kKey);
        plainChannel = addChannel("#plain", QString());
        // Encryption on, the key lost: received lines fail closed.
        addChannel("#lost", QString())->advancedSettings()->setBlowfishEnabled(true);
        carol = TQQuery::queryWithName("carol", connection);
        connection->addChannel(carol);
        setKey(carol, kKey);
        // The controller is shared by the whole process, so start from its default preferences
        // whatever ran before.
        ctcp()->loadPreferences(ctcp()->defaults());
    }
    void TearDown() override
    {
        // Run the queued displays while the connection and its chats still exist; after the delete
        // they would have nothing to show their lines in.
        TQAgentLine::runPendingDisplays();
        // Undoes changes such as setShowNotices(false) in the key-exchange test.
        ctcp()->loadPreferences(ctcp()->defaults());
        delete connection;
    }
    static ZVCTCPController *ctcp() { return ZVCTCPController::shared(); }

    TQChannel *addChannel(const QString &name, const QString &key)
    {
        TQChannel *chat = TQChannel::channelWithName(name, QString(), connection);
        connection->addChannel(chat);
        // Fills the member list as a server's names reply would, with our own nickname as
        // operator.
        chat->handleNamesReply("@me alice bob");
        chat->validateNames();
        connection->written.clear(); // the channel's MODE request
        // The key goes on last, when the channel already has its members. The topic test builds on
        // this order: it expects that switching encryption on in such a channel has asked for the
        // topic.
        setKey(chat, key);
        return chat;
    }
    static void setKey(ZVAbstractChannel *chat, const QString &key)
    {
        // The key is stored before the switch, so whatever enabling sets off finds it in place. An
        // empty key switches encryption off, which is why SetUp turns it on again by hand for
        // #lost.
        chat->advancedSettings()->setBlowfishKey(key);
        chat->advancedSettings()->setBlowfishEnabled(!key.isEmpty());
    }
    // Gives the key in force, not merely the one stored: a null chat, missing settings or
    // encryption switched off all read as an empty string.
    static QString keyOf(ZVAbstractChannel *chat)
    {
        return chat && chat->advancedSettings() && chat->advancedSettings()->blowfishEnabled()
                   ? chat->advancedSettings()->blowfishKey()
                   : QString();
    }
    // Runs one event through the pipeline as if the server had sent it and returns the resulting
    // line. For messages and notices the data are text, sender, target and text again; topic
    // replies have no sender.
    TQAgentLine *event(const QString &kind, const QVariantList &data)
    {
        return TQAgentLine::processLineOfKind(kind, data, connection);
    }
    // The chat's newest stored line once it holds `lines` lines.
    QVariantMap lastShown(ZVAbstractChannel *chat, int lines)
    {
        // Queued displays run first, then the wait gives the content up to two seconds to grow. If
        // it does not, the test is marked as failed but goes on, with an empty map when the chat
        // holds nothing.
        TQAgentLine::runPendingDisplays();
        EXPECT_TRUE(QTest::qWaitFor([&] { return chat->content().size() >= lines; }, 2000));
        return chat->content().isEmpty() ? QVariantMap() : chat->content().last().toMap();
    }
    // The texts echoed in any chat since the last call.
    QStringList takeEchoes()
    {
        QStringList out;
        for (const EchoLine &line : echoLines)
            out.append(line.dictionary.value("msgDescription").toString());
        // Clearing destroys the EchoLine objects, so pointers that lineMaker handed out earlier
        // must not be used after this call.
        echoLines.clear();
        return out;
    }

    // Declared before scope, which takes its address. Members are destroyed in reverse order, so
    // the scope ends while the agent still exists.
    FakeAgent agent;
    FakeAgentScope scope{&agent};
    // A std::list, because lineMaker returns pointers to its elements and these have to stay valid
    // while more are added. A vector would move its elements when it grows, which a QObject does
    // not allow.
    std::list<EchoLine> echoLines;
    // Created in SetUp and deleted in TearDown. The chats below are added to it, and the fixture
    // never deletes them itself.
    ChatTestConnection *connection = nullptr;
    TQChannel *fishChannel = nullptr;
    TQChannel *plainChannel = nullptr;
    TQQuery *carol = nullptr;
};

} // namespace

// Runs a table of received lines through the pipeline and compares the newest line of the chat
// concerned with the expected text and mark.
TEST_F(FishLines, MessagesAndNoticesShowDecryptedAndClearOnesAreMarked)
{
    // Starts with the four characters "+OK ", so mid(4) in the table is the bare ciphertext. It
    // comes in blocks of 12 characters, and left(15) therefore keeps 11 of them, one too few for a
    // block: such text is shown as received.
    const QString cipher = fishText("hello all");
    const QString otherKey = fishText("hello all", "another key");
    struct Case
    {
        const char *what;
        const char *kind;
        QString sender;
        QString target; // the channel, or our nickname
        QString text;
        QString shown;
        // Expected msgUnencrypted: true where the chat has encryption on but the text was not
        // decrypted. In #plain even ciphertext is unmarked, as encryption is off there; in #lost
        // it is marked.
        bool unencrypted;
    } cases[] = {
        {"channel message", "IncomingMessage", "alice!a@h", "#fish", cipher, "hello all", false},
        {"older marker", "IncomingMessage", "alice!a@h", "#fish", "mcps " + cipher.mid(4), "hello all", false},
        {"leading tag", "IncomingMessage", "alice!a@h", "#fish", "[10:00] " + cipher, "[10:00] hello all", false},
        {"partial block dropped", "IncomingMessage", "alice!a@h", "#fish", cipher + "x", "hello all", false},
        {"action", "IncomingAction", "alice!a@h", "#fish", cipher, "hello all", false},
        {"clear text", "IncomingMessage", "alice!a@h", "#fish", "hello", "hello", true},
        {"11 characters", "IncomingMessage", "alice!a@h", "#fish", cipher.left(15), cipher.left(15), true},
        {"CBC form", "IncomingMessage", "alice!a@h", "#fish", "+OK *" + cipher.mid(4), "+OK *" + cipher.mid(4), true},
        {"no key", "IncomingMessage", "alice!a@h", "#plain", cipher, cipher, false},
        {"encryption on, key lost", "IncomingMessage", "alice!a@h", "#lost", cipher, cipher, true},
        {"encryption on, key lost, notice", "IncomingNotice", "alice!a@h", "#lost", cipher, cipher, true},
        {"private message", "IncomingMessage", "carol!c@h", "me", cipher, "hello all", false},
        {"private notice", "IncomingNotice", "carol!c@h", "me", cipher, "hello all", false},
        {"channel notice", "IncomingNotice", "alice!a@h", "#fish", cipher, "hello all", false},
        {"clear notice", "IncomingNotice", "carol!c@h", "me", "psst", "psst", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A line to our own nickname belongs in the query with its sender, and the table's private
        // rows all come from carol.
        ZVAbstractChannel *chat = c.target == QLatin1String("me") ? static_cast<ZVAbstractChannel *>(carol)
                                                                   : connection->channelWithName(c.target);
        // Rows share their chats and the content keeps growing, so each row counts from where the
        // last one left off.
        const int before = chat->content().size();
        event(QString::fromLatin1(c.kind), {c.text, c.sender, c.target, c.text});
        const QVariantMap shown = lastShown(chat, before + 1);
        // Exactly one more line: neither dropped nor shown twice.
        ASSERT_EQ(chat->content().size(), before + 1);
        EXPECT_EQ(shown.value("msgDescription").toString(), c.shown);
        EXPECT_EQ(shown.value("msgUnencrypted").toBool(), c.unencrypted);
    }
    // Under the wrong key the peer's text does not decrypt to the clear one.
    const int before = fishChannel->content().size();
    event("IncomingMessage", {otherKey, "alice!a@h", "#fish", otherKey});
    // Only inequality is checked, since what a wrong key yields is arbitrary bytes.
    EXPECT_NE(lastShown(fishChannel, before + 1).value("msgDescription").toString(), QStringLiteral("hello all"));
}

// The test plays the partner with a dhclass of its own. It sends an INIT, reads the agent's FINISH
// from the written lines and computes the secret separately, so equal keys show that both ends
// agree.
TEST_F(FishLines, APrivateKeyExchangeNoticeAgreesAKeyInANewQuery)
{
    ctcp()->setShowNotices(false); // processed whatever the notices setting
    dhclass ours;
    ASSERT_TRUE(ours.generate());
    std::string publicValue;
    ours.get_public_key(publicValue);
    const QString init = "DH1080_INIT " + QString::fromStdString(publicValue);
    // 12 characters of "DH1080_INIT " and 181 of public value.
    ASSERT_EQ(init.size(), 193);

    TQAgentLine *line = event("IncomingNotice", {init, "Dave!d@h", "me", init});
    ASSERT_NE(line, nullptr);
    auto *notice = qobject_cast<TQIncomingNotice *>(line);
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isKeyX());

    // One line and no more: the answer to the INIT.
    ASSERT_EQ(connection->written.size(), 1);
    const QString prefix = QStringLiteral("NOTICE Dave :DH1080_FINISH ");
    ASSERT_TRUE(connection->written.first().startsWith(prefix)) << connection->written.first().toStdString();
    std::string theirs = connection->written.first().mid(prefix.size()).toStdString();
    // Decodes in place; set_her_key() takes the raw bytes, and compute() needs them before it can
    // derive the secret.
    dh_base64decode(theirs);
    ASSERT_TRUE(ours.set_her_key(theirs));
    ASSERT_TRUE(ours.compute());
    std::string secret;
    ours.get_secret(secret);

    // Looked up as "dave" although the notice came from "Dave": nicknames match without regard to
    // case. SetUp made no such query, so the exchange has to have opened it.
    ZVAbstractChannel *query = connection->queryWithName("dave");
    ASSERT_NE(query, nullptr);
    EXPECT_EQ(keyOf(query), QString::fromStdString(secret));
    EXPECT_EQ(takeEchoes(), QStringList{"Key exchange completed."});
    TQAgentLine::runPendingDisplays();
    EXPECT_TRUE(query->content().size() == 1 && connection->console()->content().isEmpty()); // the notice is not shown

    // The partner's next message in that query reads in clear.
    const QString cipher = fishText("agreed", QString::fromStdString(secret));
    event("IncomingMessage", {cipher, "Dave!d@h", "me", cipher});
    // Two lines, because the "Key exchange completed." echo is already the first in this query.
    EXPECT_EQ(lastShown(query, 2).value("msgDescription").toString(), QStringLiteral("agreed"));
}

// Sends notices that look like an exchange but must not lead to one. In no row is an answer
// written or carol's key changed; the rows differ in whether the exchanger takes the notice and
// what it echoes.
TEST_F(FishLines, NoticesThatAreNoValidExchangeLeaveTheKeyAlone)
{
    dhclass ours;
    ASSERT_TRUE(ours.generate());
    std::string publicValue;
    ours.get_public_key(publicValue);
    const QString init = "DH1080_INIT " + QString::fromStdString(publicValue);
    // The number 1 as 135 big-endian bytes: 134 zeros, then 0x01. With y = 1 the shared secret
    // would be 1 whatever our private value, as any power of 1 is 1, so it must be turned down.
    std::string one = std::string(134, '\0') + '\x01';
    dh_base64encode(one);
    const QString yIsOne = "DH1080_INIT " + QString::fromStdString(one);

    struct Case
    {
        const char *what;
        QString target;
        QString text;
        bool keyExchange;      // taken by the exchanger (and hidden)
        // The full list in order, so an extra echo fails the row too.
        QStringList inQuery;   // echoed in carol's query
    } cases[] = {
        {"channel notice", "#fish", init, false, {}},
        {"notice to another nickname", "someone", init, false, {}},
        {"190 bytes", "me", init.left(190), false, {}},
        {"y = 1", "me", yIsOne, true, {"Received key exchange request.", "Malformed request."}},
        {"unrequested response", "me", "DH1080_FINISH " + init.mid(12), true,
         {"Received unrequested or too late key exchange response."}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Rows share one connection, so remove what earlier rows wrote and echoed before checking
        // this one.
        connection->written.clear();
        takeEchoes();
        // Shown as an ordinary notice: in the channel, or carol's query.
        ZVAbstractChannel *chat = c.target == QLatin1String("#fish") ? static_cast<ZVAbstractChannel *>(fishChannel)
                                                                     : static_cast<ZVAbstractChannel *>(carol);
        const int before = chat->content().size();
        auto *notice = qobject_cast<TQIncomingNotice *>(event("IncomingNotice", {c.text, "carol!c@h", c.target, c.text}));
        ASSERT_NE(notice, nullptr);
        EXPECT_EQ(notice->isKeyX(), c.keyExchange);
        EXPECT_TRUE(connection->written.isEmpty()) << connection->written.join('|').toStdString();
        EXPECT_EQ(keyOf(carol), kKey);
        EXPECT_EQ(takeEchoes(), c.inQuery);
        // A notice the exchanger took is hidden, so only the others are waited for, and they must
        // show their text unchanged.
        if (!c.keyExchange) {
            EXPECT_EQ(lastShown(chat, before + 1).value("msgDescription").toString(), c.text);
        }
    }
}

// Follows topics through a quiet reply, an announced reply and topic changes. Attribute 2 of the
// channel holds the topic in the form the user reads.
TEST_F(FishLines, TopicsDecryptAndAClearOneIsAnnounced)
{
    const QString cipher = fishText("the secret topic");

    // The key came on in a joined channel: its topic was asked for quietly.
    EXPECT_TRUE(connection->processed.contains("TOPIC #fish"));
    EXPECT_TRUE(fishChannel->hideTopicReply());
    event("IncomingTopicReply", {cipher, "#fish", cipher});
    EXPECT_EQ(fishChannel->valueForAttribute(2).toString(), QStringLiteral("the secret topic"));
    EXPECT_TRUE(takeEchoes().isEmpty());
    // The details reply ends the quiet request: the same topic reply, silent a moment ago, is now
    // announced in decrypted form.
    event("IncomingTopicDetailsReply", {"", "#fish", "alice", "1000"});
    event("IncomingTopicReply", {cipher, "#fish", cipher});
    EXPECT_EQ(takeEchoes(), QStringList{"Topic is \"the secret topic\""});

    const int before = fishChannel->content().size();
    // An encrypted change shows decrypted and brings no warning, unlike the clear one that
    // follows.
    event("IncomingTopicChange", {cipher, "alice!a@h", "#fish", cipher});
    EXPECT_EQ(fishChannel->valueForAttribute(2).toString(), QStringLiteral("the secret topic"));
    EXPECT_EQ(lastShown(fishChannel, before + 1).value("msgDescription").toString(), QStringLiteral("the secret topic"));
    EXPECT_TRUE(takeEchoes().isEmpty());

    event("IncomingTopicChange", {"in \x02the\x02 open", "alice!a@h", "#fish", "in \x02the\x02 open"});
    // The clear topic keeps its \x02 formatting characters here, as both text entries of the event
    // carry them.
    EXPECT_EQ(fishChannel->valueForAttribute(2).toString(), QStringLiteral("in \x02the\x02 open"));
    EXPECT_EQ(takeEchoes(), QStringList{"The topic for #fish was set in clear."});

    // Without a key a FiSH topic stays as received (formatting removed).
    event("IncomingTopicChange", {cipher, "alice!a@h", "#plain", "\x02" + cipher});
    EXPECT_EQ(plainChannel->valueForAttribute(2).toString(), cipher);
    EXPECT_TRUE(takeEchoes().isEmpty());
}

#include "fish_lines_test.moc"
