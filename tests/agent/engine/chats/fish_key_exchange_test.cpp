// ctest-labels: untrusted
// DH1080 key exchange between two exchangers on two connections passing
// each other's notices: both end with the same FiSH key in their query with
// the partner, the 10 s time-out (on a manual clock) and a late response,
// and notices that must change nothing (channel notices, wrong lengths,
// degenerate public values, unrequested responses).
#include "FakeAgent.h"
#include "agent/engine/chats/TQQuery.h"
#include "agent/engine/chats/ZVAdvancedSettings.h"
#include "agent/engine/chats/ZVChannelMaker.h"
#include "agent/engine/fish/FiSHBlowfish.h"
#include "agent/engine/fish/FiSHKeyExchanger.h"
#include "agent/engine/fish/dh1080.h"
#include "agent/engine/threads/ZVEngineClock.h"
#include "core/utilities/session/ZVCoreLibrary.h"
#include "tests/agent/engine/channel_test_support.h"

#include <gtest/gtest.h>

#include <list>

namespace {

// A line object as the agent's pipeline returns it for echo.
class EchoLine : public QObject
{
    Q_OBJECT
public:
    // Filled by the fixture's lineMaker with msgID and msgDescription; echoed() later reads the
    // msgDescription values back from the query's content.
    QVariantMap dictionary;
    // lineMaker hands the line out as a plain QObject, so this has to be reachable by name through
    // the meta-object, which is what Q_INVOKABLE provides.
    Q_INVOKABLE QVariantMap displayDictionary() const { return dictionary; }
};

// One end of the exchange. The exchanger is owned here, but the connection is a raw pointer that
// SetUp creates and TearDown deletes.
struct Side
{
    ChatTestConnection *connection = nullptr;
    std::unique_ptr<FiSHKeyExchanger> exchanger;
};

// Two sides share one fake agent and one manual clock. Nothing carries notices between the two
// connections: a test takes the text with lastNotice() from one side and passes it to
// processPrivateNotice() on the other. That lets it hold a notice back, alter it or deliver it
// after the time-out.
class FishKeyExchange : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ZVCoreLibrary::setRole(ZVProcessRole::Agent);
        // A notice can come from a nickname with no query yet, and the exchange then needs a way
        // to make one. BothSidesAgreeOnOneKey relies on this for Bob's side. The setting is
        // static, so TearDown has to clear it.
        ZVChannelMaker::setQueryClass([](const QString &nickname, ZVAbstractConnection *c) -> ZVAbstractChannel * {
            return TQQuery::queryWithName(nickname, c);
        });
        agent.lineMaker = [this](const QString &kind, const QVariantList &data) -> QObject * {
            // Lines of other kinds get no object, so the texts that echoed() compares come from
            // raw lines alone.
            if (kind != QLatin1String("IncomingRaw"))
                return nullptr;
            // A std::list keeps its elements in place as it grows, so the pointers returned for
            // earlier lines stay valid. The size is read after the insertion, so the ids start at
            // L1, and they run on across both sides.
            EchoLine &line = echoLines.emplace_back();
            line.dictionary = {{"msgID", QStringLiteral("L%1").arg(echoLines.size())},
                               {"msgDescription", data.value(0).toString()}};
            return &line;
        };
        for (auto [side, nick] : {std::pair{&alice, "alice"}, std::pair{&bob, "bob"}}) {
            side->connection = new ChatTestConnection();
            side->connection->setNickname(QString::fromLatin1(nick));
            side->exchanger = std::make_unique<FiSHKeyExchanger>();
            // With one clock for both sides, advance() moves time for both, and activeTimers()
            // counts the timers of both together.
            side->exchanger->setClock(clock);
        }
    }
    void TearDown() override
    {
        for (Side *side : {&alice, &bob}) {
            // The exchanger goes first, while the connection it has been working with still
            // exists.
            side->exchanger.reset();
            delete side->connection;
        }
        // The factory would otherwise stay set for whatever test runs next in this process.
        ZVChannelMaker::setQueryClass(nullptr);
    }

    // Makes the query and adds it to the side's connection, which is where keyOf() and echoed()
    // look it up by nickname.
    static TQQuery *openQuery(Side &side, const QString &nickname)
    {
        TQQuery *query = TQQuery::queryWithName(nickname, side.connection);
        side.connection->addChannel(query);
        return query;
    }
    // An empty result can mean no query, no settings or no key. A test that expects an empty key
    // therefore also checks the query itself where the difference matters.
    static QString keyOf(Side &side, const QString &nickname)
    {
        ZVAbstractChannel *query = side.connection->queryWithName(nickname);
        return query && query->advancedSettings() ? query->advancedSettings()->blowfishKey() : QString();
    }
    // Gives the shown texts in content order, and an empty list when there is no query with that
    // nickname.
    static QStringList echoed(Side &side, const QString &nickname)
    {
        QStringList out;
        if (ZVAbstractChannel *query = side.connection->queryWithName(nickname))
            for (const QVariant &line : query->content())
                out.append(line.toMap().value("msgDescription").toString());
        return out;
    }
    // The text of the last NOTICE the side wrote to `nickname`.
    static QString lastNotice(Side &side, const QString &nickname)
    {
        // Only the very last written line counts, and the nickname must match in case. If anything
        // else was written after the notice, the result is empty and the caller's check of the
        // marker fails.
        const QString prefix = QStringLiteral("NOTICE %1 :").arg(nickname);
        if (side.connection->written.isEmpty() || !side.connection->written.last().startsWith(prefix))
            return QString();
        return side.connection->written.last().mid(prefix.size());
    }

    // Members are destroyed in reverse order, so the scope, which holds the agent's address, goes
    // before the agent. The clock likewise outlasts both exchangers.
    FakeAgent agent;
    FakeAgentScope scope{&agent};
    std::list<EchoLine> echoLines;
    std::shared_ptr<ZVManualEngineClock> clock = std::make_shared<ZVManualEngineClock>();
    Side alice;
    Side bob;
};

// Takes its argument by value because dh_base64encode rewrites the string in place; the caller's
// bytes, such as the prime, stay as they were for the next use.
QString publicValueText(std::string bytes)
{
    dh_base64encode(bytes);
    return QString::fromStdString(bytes);
}

} // namespace

// Follows one full exchange: Alice's request is handed to Bob, his answer is handed back to her,
// and then the two stored keys are compared and used.
TEST_F(FishKeyExchange, BothSidesAgreeOnOneKey)
{
    openQuery(alice, QStringLiteral("bob"));
    alice.exchanger->requestTemporarySecretFor(QStringLiteral("bob"), alice.connection);
    const QString init = lastNotice(alice, QStringLiteral("bob"));
    ASSERT_TRUE(init.startsWith(QLatin1String("DH1080_INIT "))) << init.toStdString();
    // The marker with its space is 12 characters and the encoded public value 181, so 193 in all.
    // The answer's marker is two characters longer, which makes 195.
    EXPECT_EQ(init.size(), 12 + 181);
    // The request was made for "bob" and is looked up here as "BOB", so the pending entries must
    // ignore case. The single active timer below is the time-out of this request.
    EXPECT_TRUE(alice.exchanger->hasPendingExchange(QStringLiteral("BOB"), alice.connection));
    EXPECT_EQ(clock->activeTimers(), 1);

    // Bob has no query with alice yet: the exchange makes one.
    ASSERT_TRUE(bob.exchanger->processPrivateNotice(init, QStringLiteral("alice"), QStringLiteral("bob"), bob.connection));
    const QString finish = lastNotice(bob, QStringLiteral("alice"));
    ASSERT_TRUE(finish.startsWith(QLatin1String("DH1080_FINISH "))) << finish.toStdString();
    EXPECT_EQ(finish.size(), 14 + 181);
    ZVAbstractChannel *bobsQuery = bob.connection->queryWithName(QStringLiteral("alice"));
    ASSERT_NE(bobsQuery, nullptr);
    EXPECT_TRUE(bobsQuery->advancedSettings()->blowfishEnabled());
    EXPECT_EQ(keyOf(bob, QStringLiteral("alice")).size(), 43);

    // The response comes from "Bob": the pending entry is found in any case.
    ASSERT_TRUE(alice.exchanger->processPrivateNotice(finish, QStringLiteral("Bob"), QStringLiteral("Alice"),
                                                      alice.connection));
    // Completion has to remove the entry and stop its timer together. A timer left running would
    // report a time-out for an exchange that had succeeded.
    EXPECT_FALSE(alice.exchanger->hasPendingExchange(QStringLiteral("bob"), alice.connection));
    EXPECT_EQ(clock->activeTimers(), 0);
    EXPECT_EQ(keyOf(alice, QStringLiteral("bob")), keyOf(bob, QStringLiteral("alice")));
    EXPECT_TRUE(alice.connection->queryWithName(QStringLiteral("bob"))->advancedSettings()->blowfishEnabled());
    EXPECT_EQ(echoed(alice, QStringLiteral("bob")),
              (QStringList{"Sending key exchange request.", "Key exchange completed."}));
    EXPECT_EQ(echoed(bob, QStringLiteral("alice")), QStringList{"Key exchange completed."});

    // The agreed key carries messages both ways; the keys were never echoed or sent.
    const QString sent = FiSHChannel::encrypt(alice.connection->queryWithName(QStringLiteral("bob")), "hello bob");
    ASSERT_TRUE(sent.startsWith(QLatin1String("+OK ")));
    EXPECT_EQ(FiSHChannel::decrypt(bobsQuery, sent.chopped(1)), QStringLiteral("hello bob"));
    // An empty key could not slip through the checks below, because contains() is true for an
    // empty string and the first line tested would fail.
    const QString key = keyOf(alice, QStringLiteral("bob"));
    for (Side *side : {&alice, &bob}) {
        for (const QString &line : side->connection->written)
            EXPECT_FALSE(line.contains(key));
    }
    for (const EchoLine &line : echoLines)
        EXPECT_FALSE(line.dictionary.value("msgDescription").toString().contains(key));
}

// Bob answers at once, but his answer is kept in a variable while the clock moves past the limit.
// He has finished by then, and only Alice is left without a key.
TEST_F(FishKeyExchange, NoResponseWithinTenSecondsTimesOutAndALateOneIsRefused)
{
    openQuery(alice, QStringLiteral("bob"));
    openQuery(bob, QStringLiteral("alice"));
    alice.exchanger->requestTemporarySecretFor(QStringLiteral("bob"), alice.connection);
    const QString init = lastNotice(alice, QStringLiteral("bob"));
    ASSERT_TRUE(bob.exchanger->processPrivateNotice(init, "alice", "bob", bob.connection));
    const QString finish = lastNotice(bob, QStringLiteral("alice"));

    // The two steps straddle the limit: at 9.9 s the request still waits, and at 10.1 s it is gone
    // along with its timer.
    clock->advance(9.9);
    EXPECT_TRUE(alice.exchanger->hasPendingExchange(QStringLiteral("bob"), alice.connection));
    clock->advance(0.2);
    EXPECT_FALSE(alice.exchanger->hasPendingExchange(QStringLiteral("bob"), alice.connection));
    EXPECT_EQ(clock->activeTimers(), 0);
    EXPECT_EQ(echoed(alice, QStringLiteral("bob")).last(), QStringLiteral("Timed out waiting for key-exchange reply."));

    // A true result says that the notice was taken as a key-exchange message, not that it
    // succeeded. Here it is taken, reported as too late, and leaves the key empty and encryption
    // off.
    ASSERT_TRUE(alice.exchanger->processPrivateNotice(finish, "bob", "alice", alice.connection));
    EXPECT_EQ(echoed(alice, QStringLiteral("bob")).last(),
              QStringLiteral("Received unrequested or too late key exchange response."));
    EXPECT_TRUE(keyOf(alice, QStringLiteral("bob")).isEmpty());
    EXPECT_FALSE(alice.connection->queryWithName(QStringLiteral("bob"))->advancedSettings()->blowfishEnabled());

    // A new request to the same nickname (any case) replaces the pending one.
    alice.exchanger->requestTemporarySecretFor(QStringLiteral("bob"), alice.connection);
    alice.exchanger->requestTemporarySecretFor(QStringLiteral("Bob"), alice.connection);
    // Two entries, one for "bob" and one for "Bob", would show up here as two timers.
    EXPECT_EQ(clock->activeTimers(), 1);
}

// The altered notices go to Bob, whose query holds a key that has to survive them. Alice's request
// stays pending throughout, as the clock never moves, and is ended by the last step.
TEST_F(FishKeyExchange, NoticesThatAreNotAValidExchangeChangeNothing)
{
    // A genuine request from alice, cut and altered below.
    openQuery(alice, QStringLiteral("bob"));
    alice.exchanger->requestTemporarySecretFor(QStringLiteral("bob"), alice.connection);
    const QString init = lastNotice(alice, QStringLiteral("bob"));
    // The cuts below count from 193. The misplaced marker is 1 + 192 and the non-ASCII text 192 +
    // 1 characters, so both have the right length and are turned down for their own reason, not
    // for their size.
    ASSERT_EQ(init.size(), 193);

    std::string prime = fish_prime_b64;
    // Decoding also works in place: the text becomes the raw bytes of the prime, most significant
    // byte first.
    dh_base64decode(prime);
    ASSERT_EQ(prime.size(), 135u);
    std::string primeLessOne = prime;
    // As p is odd, its last byte is at least 1 and the subtraction never borrows from the byte
    // before it. A last byte of 0x07, for example, would become 0x06.
    primeLessOne.back() = char(primeLessOne.back() - 1); // p is odd

    const QStringList malformed = {"Received key exchange request.", "Malformed request."};
    // The refused public values give a predictable shared secret whatever the private exponent is:
    // 0 and p lead to 0, 1 leads to 1, and p - 1 leads to 1 or p - 1. Such a notice is still
    // handled, since its marker and length are right, but it ends in the malformed texts. The
    // unrequested response carries a good value in 14 + 181 characters, so a missing request is
    // all that is wrong with it.
    struct Case
    {
        const char *what;
        QString text;
        QString target;
        bool handled;     // taken as a key-exchange message
        QStringList shown; // the texts in bob's query then
    } cases[] = {
        {"channel notice", init, "#fish", false, {}},
        {"notice to someone else", init, "carol", false, {}},
        {"190 bytes", init.left(190), "bob", false, {}},
        {"196 bytes", "x" + init + "xx", "bob", false, {}},
        {"marker not at the start", " " + init.left(192), "bob", false, {}},
        {"not ASCII", init.left(192) + QChar(0xE9), "bob", false, {}},
        {"y = 1", "DH1080_INIT " + publicValueText(std::string(134, '\0') + '\x01'), "bob", true, malformed},
        {"y = 0", "DH1080_INIT " + publicValueText(std::string(135, '\0')), "bob", true, malformed},
        {"y = p - 1", "DH1080_INIT " + publicValueText(primeLessOne), "bob", true, malformed},
        {"y = p", "DH1080_INIT " + publicValueText(prime), "bob", true, malformed},
        {"not base64", init.left(100) + "*" + init.mid(101), "bob", true, malformed},
        {"unrequested response", "DH1080_FINISH " + init.mid(12), "bob", true,
         {"Received unrequested or too late key exchange response."}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Side &b = bob;
        b.connection->written.clear();
        // A new query for each case keeps the texts of one case out of the next; it is removed
        // again at the end of the loop.
        TQQuery *query = openQuery(b, QStringLiteral("alice"));
        query->setAdvancedSettings(ZVAdvancedSettings::advancedSettingsForObject(query));
        // Starting from a key that is set and enabled shows that a refused notice neither replaces
        // nor clears it. With an empty key, a wrongly cleared one would go unnoticed.
        query->advancedSettings()->setBlowfishKey(QStringLiteral("old-key"));
        query->advancedSettings()->setBlowfishEnabled(true);

        EXPECT_EQ(b.exchanger->processPrivateNotice(c.text, "alice", c.target, b.connection), c.handled);
        // Even a request that is recognised but malformed gets no answer on the connection.
        EXPECT_TRUE(b.connection->written.isEmpty()) << b.connection->written.join('|').toStdString();
        EXPECT_EQ(keyOf(b, QStringLiteral("alice")), QStringLiteral("old-key"));
        EXPECT_EQ(echoed(b, QStringLiteral("alice")).join('|'), c.shown.join('|'));
        b.connection->removeChannel(query);
    }

    // Alice's own exchange is still pending and unharmed: a malformed response
    // ends it without touching her key.
    ASSERT_TRUE(alice.exchanger->processPrivateNotice("DH1080_FINISH " + publicValueText(std::string(134, '\0') + '\x01'),
                                                      "bob", "alice", alice.connection));
    EXPECT_EQ(echoed(alice, QStringLiteral("bob")).last(), QStringLiteral("Malformed response."));
    // The malformed response uses up the pending entry, so a good response arriving afterwards
    // would count as unrequested.
    EXPECT_FALSE(alice.exchanger->hasPendingExchange(QStringLiteral("bob"), alice.connection));
    EXPECT_TRUE(keyOf(alice, QStringLiteral("bob")).isEmpty());
}

#include "fish_key_exchange_test.moc"
