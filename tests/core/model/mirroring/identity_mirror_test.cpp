// ctest-labels: untrusted
// test-program: own (its model classes register the link signatures of this test alone)
// Identities between two processes: a helper program plays the agent (over
// ZerovanCoreAgent, in the agent role) with an identity list of two self
// identities; this test plays the front end over a real authenticated link on
// 127.0.0.1.
#include "IdentityModel.h"

#include "AgentProcessHarness.h"
#include "core/model/mirroring/ZVIPCProxy.h"
#include "core/utilities/session/ZVCoreLibrary.h"

#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

#include <optional>

namespace identity_mirror_test {

namespace {

constexpr const char *AgentChange = "agentDidChangeValue:forKey:objectID:";
constexpr const char *ClientChange = "client:didChangeValue:forKey:objectID:";
constexpr const char *ClientRemoval = "client:didRemoveValuesAtIndexes:forKey:objectID:";
const QString Password = QStringLiteral("s3cret-pw");

QVariantMap findByKey(const QVariantList &list, const char *key, const QString &value)
{
    for (const QVariant &item : list) {
        if (item.toMap().value(QString::fromLatin1(key)).toString() == value)
            return item.toMap();
    }
    return {};
}

} // namespace

class TwoProcessIdentities : public AgentProcessTest
{
protected:
    void SetUp() override
    {
        ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
        IdentityProtocol::registerSignatures();
        ASSERT_NO_FATAL_FAILURE(startAgent(QStringLiteral(ZV_IDENTITY_AGENT), &m_link, "IdentityServerProto"));

        const std::optional<QVariant> snapshot = callAgent("snapshot");
        ASSERT_TRUE(snapshot.has_value());
        m_snapshot = snapshot->toMap().value(QStringLiteral("identities")).toList();
        // The snapshot is applied with writing off, as the front end does.
        m_connection->setAllowWriting(false);
        list = std::make_unique<TestIdentityList>();
        list->setIdentityDictionaries(m_snapshot);
        m_connection->setAllowWriting(true);
        ASSERT_EQ(list->identities().size(), 2);
        me = qobject_cast<TestSelfIdentity *>(list->identities().at(0));
        ASSERT_TRUE(me);
    }

    void TearDown() override
    {
        // What the twins still send is written before the link closes.
        if (m_front.authenticated)
            sync();
        list.reset();
        QCoreApplication::sendPostedEvents();
        stopAgent();
        // No password in the agent's log, whatever happened.
        EXPECT_FALSE(m_agentLog.contains(Password));
        EXPECT_FALSE(m_agentLog.contains(QStringLiteral("new-pw")));
    }

    // One round trip: everything sent before has been handled by the agent,
    // and everything it sent back before answering has arrived.
    QVariantMap sync() { return callAgent("received").value_or(QVariant()).toMap(); }
    int agentReceived(const char *selector)
    {
        return sync().value(QStringLiteral("counts")).toMap().value(QString::fromLatin1(selector)).toInt();
    }
    // The agent's identity list now.
    QVariantList agentIdentities()
    {
        return callAgent("state").value_or(QVariant()).toMap().value(QStringLiteral("identities")).toList();
    }
    QVariantList agentCandidatesOf(const QString &username)
    {
        return findByKey(agentIdentities(), "username", username).value(QStringLiteral("candidateDictionaries")).toList();
    }

    CountingFrontLink m_link;
    QVariantList m_snapshot;
    std::unique_ptr<TestIdentityList> list;
    TestSelfIdentity *me = nullptr;
};

TEST_F(TwoProcessIdentities, SnapshotBuildsTwinsWithPasswordsAndNoNickname)
{
    for (const QVariant &identity : m_snapshot)
        EXPECT_FALSE(identity.toMap().contains(QStringLiteral("nickname")));
    EXPECT_EQ(me->username(), QStringLiteral("me"));
    EXPECT_EQ(me->description(), m_snapshot.at(0).toMap().value(QStringLiteral("description")).toString());
    EXPECT_EQ(me->avatarData(), ZVAbstractSelfIdentity::defaultAvatarData());
    ASSERT_EQ(me->candidates().size(), 2);
    EXPECT_EQ(me->candidates().at(0)->nickname(), QStringLiteral("alice"));
    EXPECT_EQ(me->candidates().at(0)->nickserv(), Password); // the editor shows it
    EXPECT_TRUE(me->candidates().at(1)->nickserv().isNull());

    // A new candidate: the agent appends it, its insertion arrives before the
    // dictionary that the return handler receives.
    std::optional<QVariant> made;
    me->counterpart()->call("newCandidate", {}, [&](const QVariant &v) { made = v; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return made.has_value(); }, 10000));
    ASSERT_EQ(me->candidates().size(), 3);
    EXPECT_EQ(me->candidates().at(2)->description(), made->toMap().value(QStringLiteral("description")).toString());
    EXPECT_EQ(me->candidates().at(2)->nickname(), QStringLiteral("guest2"));
}

TEST_F(TwoProcessIdentities, CandidateEditFromEitherSideEndsAfterOneEcho)
{
    ZVAbstractNickCandidate *alice = me->candidates().at(0);
    const int clientBefore = agentReceived(ClientChange);
    const int agentBefore = m_link.count(AgentChange);

    // From the front end (no directing: candidates send from both sides).
    EXPECT_FALSE(me->enableInterProcessKVO());
    alice->setNickname(QStringLiteral("alice2"));
    sync();
    sync(); // a second echo would have arrived by now
    EXPECT_EQ(agentReceived(ClientChange) - clientBefore, 1);
    EXPECT_EQ(m_link.count(AgentChange) - agentBefore, 1);
    QVariantList candidates = agentCandidatesOf(QStringLiteral("me"));
    EXPECT_EQ(candidates.at(0).toMap().value(QStringLiteral("nickname")).toString(), QStringLiteral("alice2"));

    // A password edit crosses the same way.
    alice->setNickserv(QStringLiteral("new-pw"));
    sync();
    sync();
    EXPECT_EQ(agentReceived(ClientChange) - clientBefore, 2);
    EXPECT_EQ(m_link.count(AgentChange) - agentBefore, 2);
    candidates = agentCandidatesOf(QStringLiteral("me"));
    EXPECT_EQ(candidates.at(0).toMap().value(QStringLiteral("nickserv")).toString(), QStringLiteral("new-pw"));

    // From the agent: the change arrives and echoes back once.
    me->counterpart()->call("renameCandidate:to:", {1, QStringLiteral("bobby")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return me->candidates().at(1)->nickname() == QStringLiteral("bobby"); }, 10000));
    sync();
    sync();
    EXPECT_EQ(m_link.count(AgentChange) - agentBefore, 3);
    EXPECT_EQ(agentReceived(ClientChange) - clientBefore, 3);
}

TEST_F(TwoProcessIdentities, RemovingAnIdentityUnderDirectingReachesTheAgent)
{
    QPointer<ZVAbstractSelfIdentity> work = list->identities().at(1);
    ASSERT_EQ(work->username(), QStringLiteral("work"));

    list->startDirectingKVOCommunication();
    list->removeIdentity(work);
    list->stopDirectingKVOCommunication();
    EXPECT_EQ(agentReceived(ClientRemoval), 1);
    const QVariantList remaining = agentIdentities();
    ASSERT_EQ(remaining.size(), 1);
    EXPECT_EQ(remaining.at(0).toMap().value(QStringLiteral("username")).toString(), QStringLiteral("me"));
    ASSERT_EQ(list->identities().size(), 1);
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(work);

    // Without directing, a removal stays here.
    list->removeIdentity(me);
    EXPECT_TRUE(list->identities().isEmpty());
    EXPECT_EQ(agentReceived(ClientRemoval), 1);
    EXPECT_EQ(agentIdentities().size(), 1);
}

} // namespace identity_mirror_test
