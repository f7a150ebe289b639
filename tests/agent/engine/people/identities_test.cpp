// The agent's own identities: nick choice with its refusal cap, the
// away-suffix hooks, nicknames the user typed, the services-login lines and
// the identity model operations, against a connection that records what it
// is asked to send.
#include "FakeAgent.h"

#include "agent/engine/people/ZVIdentity.h"
#include "agent/engine/people/ZVNickCandidate.h"
#include "agent/engine/people/ZVOnlineIdentity.h"
#include "agent/engine/people/ZVSelfIdentity.h"
#include "core/model/chats/ZVAbstractConnection.h"
#include "core/model/directory/ZVAbstractNetwork.h"
#include "core/model/directory/ZVAbstractServer.h"
#include "core/utilities/session/ZVCoreLibrary.h"
#include "core/utilities/storage/RBCredentialStore.h"
#include "core/utilities/storage/RBUserDefaults.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <memory>

namespace identities_test {

namespace {

// Records the lines and disconnects asked of it; a NICK line renames it, as
// the engine does while registering.
class RecordingConnection : public ZVAbstractConnection
{
public:
    QStringList lines;
    QList<qint32> reasons;
    void writeString(const QString &line) override
    {
        lines.append(line);
        // A nickname choice starts from the nickname in use, so this rename is what carries a run
        // of refusals from alpha to beta to login.
        if (line.startsWith(QLatin1StringView("NICK ")))
            setNickname(line.mid(5));
    }
    void disconnectWithReason(qint32 reason) override { reasons.append(reason); }
};

// Builds a network, a server, a recording connection and one self identity for each test, with the
// process role, the system account and the credential store replaced. TearDown puts all three
// back, because they are program-wide and the next test would inherit them.
class Identities : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ZVCoreLibrary::setRole(ZVProcessRole::Agent);
        ZVSelfIdentity::overrideSystemAccount(QStringLiteral("login"), QStringLiteral("Log In"));
        // Passwords set by a test go to a store in memory. setShared hands back the store it
        // replaces, which is held here until TearDown returns it.
        previousStore = RBCredentialStore::setShared(std::make_unique<RBMemoryCredentialStore>());
        network = new ZVAbstractNetwork();
        server = new ZVAbstractServer();
        server->setNetwork(network);
        connection = std::make_unique<RecordingConnection>();
        connection->setServer(server);
        identity = new ZVSelfIdentity(); // the connection takes it
        connection->setCurrentIdentity(identity);
    }
    void TearDown() override
    {
        connection.reset();
        server->invalidate();
        network->invalidate();
        // No event loop runs between tests, so objects waiting for deleteLater are deleted here by
        // hand, while the agent role and the memory store are still in place.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        RBCredentialStore::setShared(std::move(previousStore));
        ZVSelfIdentity::overrideSystemAccount(QString(), QString());
        ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
    }

    // Replaces the candidates: "nick" or "nick=password".
    void setCandidates(const QStringList &entries)
    {
        QList<ZVAbstractNickCandidate *> old = identity->candidates();
        identity->removeCandidates(old);
        for (const QString &entry : entries) {
            auto *candidate = new ZVNickCandidate();
            candidate->setNickname(entry.section(QLatin1Char('='), 0, 0));
            // An entry without '=' leaves the password unset rather than empty, a difference the
            // services login depends on. Everything after the first '=' is the password, so
            // "me=a=b" would give "a=b".
            if (entry.contains(QLatin1Char('=')))
                candidate->setNickserv(entry.section(QLatin1Char('='), 1));
            identity->addCandidate(candidate);
        }
    }

    QStringList candidateNicknames() const
    {
        QStringList out;
        for (ZVAbstractNickCandidate *candidate : identity->candidates())
            out.append(candidate->nickname());
        return out;
    }

    std::unique_ptr<RBCredentialStore> previousStore;
    ZVAbstractNetwork *network = nullptr;
    ZVAbstractServer *server = nullptr;
    std::unique_ptr<RecordingConnection> connection;
    ZVSelfIdentity *identity = nullptr;
};

TEST_F(Identities, NewSelfIdentityTakesTheAccountAndOneDefaultCandidate)
{
    EXPECT_EQ(identity->username(), QStringLiteral("login"));
    EXPECT_EQ(identity->realname(), QStringLiteral("Log In"));
    EXPECT_EQ(candidateNicknames(), QStringList{QStringLiteral("login")});
    EXPECT_TRUE(identity->candidates().first()->nickserv().isNull());
    EXPECT_FALSE(identity->identityUUID().isEmpty());
    EXPECT_NE(identity->identityUUID(), identity->description());

    ZVSelfIdentity other;
    EXPECT_NE(other.identityUUID(), identity->identityUUID());
    EXPECT_FALSE(identity->isEqual(&other));
    EXPECT_TRUE(identity->isEqual(identity));

    // newCandidate appends to the list and answers a map of the new candidate: its description
    // must be that of the last entry, and its nickname starts as the login name again.
    const QVariantMap added = identity->newCandidate();
    ASSERT_EQ(identity->candidates().size(), 2);
    EXPECT_EQ(added.value(QStringLiteral("description")).toString(), identity->candidates().last()->description());
    EXPECT_EQ(added.value(QStringLiteral("nickname")).toString(), QStringLiteral("login"));
}

// Each row sets the candidates and the nickname in use, asks for a choice and compares the
// nickname in the answer. Matching ignores case: with ALPHA in use the candidate alpha counts as
// the current one, so beta follows.
TEST_F(Identities, NickChoiceTable)
{
    struct Case
    {
        QStringList candidates;
        const char *current;
        bool force;
        const char *expected;
    };
    // Past the candidates the login name is varied: login gives login_, login_ gives login-, and
    // loginname, already nine characters, is cut to loginnam instead of growing. With alpha, beta,
    // Alpha, gamma and alpha in use, the match at index 2 wins over index 0, so the answer is
    // index 3, gamma; taking the first match would give beta.
    const Case cases[] = {
        {{"alpha", "beta"}, "", false, "alpha"},
        {{}, "", false, "login"},
        {{"alpha", "beta"}, "ALPHA", true, "beta"},
        {{"alpha", "beta"}, "beta", true, "login"},              // last candidate: the login name
        {{"alpha", "beta"}, "login", true, "login_"},            // begins with the login name
        {{"alpha", "beta"}, "login_", true, "login-"},
        {{"alpha", "beta"}, "loginname", true, "loginnam"},      // nine letters: one dropped
        {{"alpha", "beta", "Alpha", "gamma"}, "alpha", true, "gamma"}, // the last match counts
        {{"login"}, "Login", true, "login_"},                    // equal to the current one: its alternative
        {{"alpha", ""}, "alpha", true, "Zerovan"},                // a candidate without a nickname
        {{""}, "", false, "Zerovan"},
        {{"alpha"}, "zed", true, "login"},
    };
    for (const Case &c : cases) {
        setCandidates(c.candidates);
        connection->setNickname(QString::fromUtf8(c.current));
        const QVariantMap answer = identity->cycleNicksOnConnection(connection.get(), c.force);
        EXPECT_EQ(answer.value(QStringLiteral("nickname")).toString(), QString::fromUtf8(c.expected))
            << c.candidates.join(QLatin1Char(',')).toStdString() << " current " << c.current << " force "
            << c.force;
        EXPECT_EQ(answer.size(), 1);
    }
}

// The first call sends a nickname without any refusal, and each later call stands for one refusal
// by the server. With N as the give-up limit, one start and N - 1 refusals make N NICK lines, and
// refusal N disconnects instead of sending another.
TEST_F(Identities, RefusalsEndInRandomNicknamesAndThenInADisconnect)
{
    setCandidates({QStringLiteral("alpha"), QStringLiteral("beta")});
    identity->connectionNeedsNickWhileRegistering(connection.get());
    EXPECT_EQ(connection->lines, QStringList{QStringLiteral("NICK alpha")});
    for (int refusal = 1; refusal < ZVSelfIdentity::kGiveUpAfterRefusals; ++refusal)
        identity->connectionNeedsNewNickWhileRegistering(connection.get());
    ASSERT_EQ(connection->lines.size(), ZVSelfIdentity::kGiveUpAfterRefusals);
    EXPECT_EQ(connection->lines.mid(1, 3),
              (QStringList{QStringLiteral("NICK beta"), QStringLiteral("NICK login"), QStringLiteral("NICK login_")}));
    const QRegularExpression random(QStringLiteral("^NICK Zv[0-9]{7}$"));
    for (int i = 1; i < connection->lines.size(); ++i) {
        const bool isRandom = random.match(connection->lines.at(i)).hasMatch();
        EXPECT_EQ(isRandom, i >= ZVSelfIdentity::kRandomNickAfterRefusals) << i << ' '
                                                                             << connection->lines.at(i).toStdString();
    }
    EXPECT_TRUE(connection->reasons.isEmpty());

    identity->connectionNeedsNewNickWhileRegistering(connection.get());
    EXPECT_EQ(connection->reasons, QList<qint32>{ZVDisconnectRegistrationRefused});
    EXPECT_EQ(connection->lines.size(), ZVSelfIdentity::kGiveUpAfterRefusals);

    // A new registration starts counting again.
    identity->connectionNeedsNickWhileRegistering(connection.get());
    identity->connectionNeedsNewNickWhileRegistering(connection.get());
    // beta follows alpha in the list, so the restart went back to the first candidate instead of
    // going on from the last nickname tried, and the count is 1 again.
    EXPECT_EQ(connection->lines.last(), QStringLiteral("NICK beta"));
    EXPECT_EQ(identity->refusalsForConnection(connection.get()), 1);
}

// Going away appends the suffix unless the nickname already ends in it, whatever its case; coming
// back removes it. alpha|AWAY therefore sends nothing on going away and becomes alpha on return,
// and a nickname that is nothing but the suffix is kept.
TEST_F(Identities, AwaySuffixTable)
{
    struct Case
    {
        const char *nickname;
        bool away;
        const char *sent; // "" for nothing
    };
    const Case cases[] = {
        {"alpha", true, "NICK alpha|away"},
        {"alpha|AWAY", true, ""},
        {"alpha|AWAY", false, "NICK alpha"},
        {"alpha|away", false, "NICK alpha"},
        {"alpha", false, ""},
        {"|away", false, ""}, // nothing would be left
    };
    const QString suffix = QStringLiteral("|away");
    for (const Case &c : cases) {
        connection->lines.clear();
        connection->setNickname(QString::fromUtf8(c.nickname));
        if (c.away)
            identity->connectionDidChangeStatusToAway(connection.get(), suffix);
        else
            identity->connectionDidChangeStatusToAvailable(connection.get(), suffix);
        // *c.sent is the first character; for "" it is the terminating zero, so the row expects an
        // empty list and not a list with one empty line.
        const QStringList expected = *c.sent ? QStringList{QString::fromUtf8(c.sent)} : QStringList();
        EXPECT_EQ(connection->lines, expected) << c.nickname << " away " << c.away;
    }

    setCandidates({QStringLiteral("first"), QStringLiteral("second")});
    connection->lines.clear();
    identity->connectionDidChangeStatusToOffline(connection.get());
    EXPECT_EQ(connection->lines, QStringList{QStringLiteral("NICK first")});
    setCandidates({});
    connection->lines.clear();
    identity->connectionDidChangeStatusToOffline(connection.get());
    EXPECT_TRUE(connection->lines.isEmpty());
}

// The first word of the text is the nickname. One that matches a candidate without regard to case
// adds nothing, but its password goes to every match: alpha with pw sets it on both alpha and
// Alpha. An unknown nickname is appended, and an empty nickname or an empty password changes
// nothing here.
TEST_F(Identities, NoteUserLikesNickTable)
{
    struct Case
    {
        const char *text;
        const char *password; // nullptr: none
        QStringList expected; // "nick" or "nick=password"
    };
    const Case cases[] = {
        {"gamma second", nullptr, {"alpha", "Alpha", "gamma"}}, // the second word is no password
        {"ALPHA", nullptr, {"alpha", "Alpha"}},
        {"alpha", "pw", {"alpha=pw", "Alpha=pw"}},
        {"delta", "pw", {"alpha", "Alpha", "delta=pw"}},
        {"alpha", "", {"alpha", "Alpha"}},
        {"", "pw", {"alpha", "Alpha"}},
    };
    for (const Case &c : cases) {
        setCandidates({QStringLiteral("alpha"), QStringLiteral("Alpha")});
        // nullptr and "" differ: the first takes the call without a password, the second passes an
        // empty one, which must not count as a password.
        if (c.password)
            identity->noteUserLikesNick(QString::fromUtf8(c.text), QString::fromUtf8(c.password));
        else
            identity->noteUserLikesNick(QString::fromUtf8(c.text));
        QStringList got;
        for (ZVAbstractNickCandidate *candidate : identity->candidates()) {
            got.append(candidate->nickserv().isEmpty() ? candidate->nickname()
                                                       : candidate->nickname() + u'=' + candidate->nickserv());
            // A password given here is kept in the credential store as well.
            if (!candidate->nickserv().isEmpty()) {
                EXPECT_EQ(RBCredentialStore::shared()->secret(candidate->description(), QStringLiteral("nickserv")),
                          std::optional<QString>(candidate->nickserv()));
            }
        }
        EXPECT_EQ(got, c.expected) << c.text;
    }
}

// The row number is the network's auth service code, which selects the form of the login line.
// Codes 6 and 7 name the account acct, code 3 names the nickname in use as the connection spells
// it, ME, and the others that have a line send just the password. Codes 0 and 9 send nothing.
TEST_F(Identities, ServicesLoginLineTable)
{
    // Settings outlive a test, so a leftover address would replace the default ones expected in
    // the table below.
    RBUserDefaults::standardUserDefaults()->removeValue(ZVSelfIdentity::xServiceAddressKey());
    RBUserDefaults::standardUserDefaults()->removeValue(ZVSelfIdentity::qServiceAddressKey());
    identity->setUsername(QStringLiteral("acct"));
    // Two candidates with the nickname in use: the last with a password wins;
    // a third candidate of another nickname never counts.
    setCandidates({QStringLiteral("Me=first"), QStringLiteral("me=second"), QStringLiteral("me"),
                   QStringLiteral("other=nope")});
    // ME matches Me, me and me. The third of them has no password and is passed over, so "second"
    // is used, from the last one that has a password.
    connection->setNickname(QStringLiteral("ME"));
    connection->setStatus(ZVStatusConnected);
    const QString expected[] = {
        QString(),
        QStringLiteral("PRIVMSG NickServ :IDENTIFY second"),
        QStringLiteral("NickOP IDENTIFY second"),
        QStringLiteral("PRIVMSG SrvAuth :AUTH ME second"),
        QStringLiteral("AuthServ IDENTIFY second"),
        QStringLiteral("G IDENTIFY second"),
        QStringLiteral("PRIVMSG x@channels.undernet.org :LOGIN acct second"),
        QStringLiteral("PRIVMSG Q@CServe.quakenet.org :AUTH acct second"),
        QStringLiteral("NickServ IDENTIFY second"),
        QString(),
    };
    for (qint32 code = 0; code <= 9; ++code) {
        network->setAuthService(code);
        connection->lines.clear();
        identity->performNickservAuthOnConnection(connection.get());
        const QStringList want = expected[code].isEmpty() ? QStringList() : QStringList{expected[code]};
        EXPECT_EQ(connection->lines, want) << code;
    }

    // Only while connected.
    network->setAuthService(1);
    for (qint16 status : {ZVStatusDisconnected, ZVStatusBusy}) {
        connection->setStatus(status);
        connection->lines.clear();
        identity->performNickservAuthOnConnection(connection.get());
        EXPECT_TRUE(connection->lines.isEmpty()) << status;
    }
    connection->setStatus(ZVStatusConnected);

    // The service addresses are settings.
    RBUserDefaults::standardUserDefaults()->setValue(ZVSelfIdentity::qServiceAddressKey(),
                                                     QStringLiteral("Q@services.example"));
    network->setAuthService(7);
    EXPECT_EQ(identity->nickservAuthLineForConnection(connection.get()),
              QStringLiteral("PRIVMSG Q@services.example :AUTH acct second"));
    // The defaults are shared by the whole program, so the override is removed before another test
    // can read it.
    RBUserDefaults::standardUserDefaults()->removeValue(ZVSelfIdentity::qServiceAddressKey());

    // No password for the nickname in use: nothing.
    network->setAuthService(1);
    // other2 begins with the candidate nickname other, which has a password, and must still not
    // match it.
    connection->setNickname(QStringLiteral("other2"));
    EXPECT_TRUE(identity->nickservAuthLineForConnection(connection.get()).isEmpty());
}

TEST_F(Identities, CandidatePasswordComesFromTheCredentialStore)
{
    setCandidates({QStringLiteral("me")});
    auto *candidate = qobject_cast<ZVNickCandidate *>(identity->candidates().first());
    ASSERT_TRUE(candidate);
    // The candidate's own password is still unset, which makes the login line look in the store
    // under the candidate's description.
    RBCredentialStore::shared()->setSecret(candidate->description(), QStringLiteral("nickserv"),
                                           QStringLiteral("stored"));
    connection->setNickname(QStringLiteral("me"));
    connection->setStatus(ZVStatusConnected);
    network->setAuthService(8);
    EXPECT_EQ(identity->nickservAuthLineForConnection(connection.get()), QStringLiteral("NickServ IDENTIFY stored"));
    // A password cleared by the user means none, whatever the store holds.
    candidate->setNickserv(QStringLiteral(""));
    // QStringLiteral("") is empty but not null, so the candidate counts as having had its password
    // cleared and the stored secret is not used instead.
    EXPECT_TRUE(identity->nickservAuthLineForConnection(connection.get()).isEmpty());
}

TEST_F(Identities, IdentityWatchEndsWithNilify)
{
    ZVOnlineIdentity online;
    EXPECT_TRUE(online.isObserving());
    EXPECT_EQ(online.nickname(), QStringLiteral(""));
    // QString compares null and empty as equal, so the check above can't tell them apart; isNull
    // can.
    EXPECT_FALSE(online.nickname().isNull());
    online.setNickname(QStringLiteral("n"));
    online.setUsername(QStringLiteral("u"));
    online.setHostname(QStringLiteral("h"));
    EXPECT_TRUE(online.shouldPropagateValueChangesForKey(QStringLiteral("nickname")));
    online.nilify();
    EXPECT_FALSE(online.isObserving());
    EXPECT_TRUE(online.nickname().isNull());
    EXPECT_TRUE(online.username().isNull());
    EXPECT_TRUE(online.hostname().isEmpty());
    for (const QString &key : ZVIdentity::watchedKeys())
        EXPECT_FALSE(online.shouldPropagateValueChangesForKey(key)) << key.toStdString();

    // Privileges set quietly announce nothing.
    ZVOnlineIdentity quiet;
    QSignalSpy spy(&quiet, &ZVAbstractIdentity::privilegesChanged);
    // Privileges 3 and 1 together make the identity both channel operator and voice. The spy
    // confirms that the change was silent, and the later setPrivileges shows that the same signal
    // still works.
    quiet.quietlySetPrivileges({3, 1});
    EXPECT_EQ(spy.count(), 0);
    EXPECT_TRUE(quiet.isChannelOp());
    EXPECT_TRUE(quiet.isVoice());
    quiet.setPrivileges({});
    EXPECT_EQ(spy.count(), 1);
}

} // namespace

} // namespace identities_test
