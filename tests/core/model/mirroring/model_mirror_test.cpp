// ctest-labels: untrusted
// test-program: own (its model classes register the link signatures of this test alone)
// Connections, chats and persons mirrored between two processes: a helper
// program plays the agent (ZerovanCoreAgent, agent role) with its connection
// list; this test plays the front end, builds its twins from the agent's
// snapshot through the model's hooks and follows the agent's changes over a
// real authenticated link on 127.0.0.1.
#include "AgentProcessHarness.h"
#include "ModelTwins.h"

#include "core/model/mirroring/ZVDirectory.h"
#include "core/model/mirroring/ZVIPCProxy.h"
#include "core/utilities/session/ZVCoreLibrary.h"

#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

class FrontLink : public ZVLinkDispatcher
{
    Q_OBJECT
public:
    SDDispatch linkDispatch(QByteArrayView selector) override
    {
        received.append(QString::fromLatin1(selector.data(), selector.size()));
        return ZVLinkDispatcher::linkDispatch(selector);
    }
    int countEndingWith(const QString &suffix) const
    {
        int n = 0;
        for (const QString &name : received)
            n += name.endsWith(suffix) ? 1 : 0;
        return n;
    }
    QStringList received;
};

QStringList nicknames(const QList<ZVAbstractPerson *> &persons)
{
    QStringList out;
    for (ZVAbstractPerson *person : persons)
        out.append(person->nickname());
    return out;
}

QStringList names(const QList<ZVAbstractChannel *> &channels)
{
    QStringList out;
    for (ZVAbstractChannel *channel : channels)
        out.append(channel->name());
    return out;
}

bool registered(const QString &id) { return ZVDirectory::sharedInstance()->objectWithID(id) != nullptr; }

} // namespace

class TwoProcessModel : public AgentProcessTest
{
protected:
    void SetUp() override
    {
        ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
        ModelProtocol::registerSignatures();
        ASSERT_NO_FATAL_FAILURE(startAgent(QStringLiteral(ZV_MODEL_AGENT), &m_link, "ModelServerProto"));

        const std::optional<QVariant> snapshot = callAgent("snapshot");
        ASSERT_TRUE(snapshot.has_value());
        // The snapshot is applied with writing off, as the front end does.
        m_connection->setAllowWriting(false);
        list = std::make_unique<FrontConnectionList>();
        list->setConnectionDictionaries(snapshot->toMap().value(QStringLiteral("connections")).toList());
        m_connection->setAllowWriting(true);
        ASSERT_EQ(list->connections().size(), 2);
        first = list->connections().at(0);
        ASSERT_EQ(first->channels().size(), 1);
        channel = first->channels().at(0);
    }

    void TearDown() override
    {
        list.reset();
        stopAgent();
        QCoreApplication::sendPostedEvents();
    }

    // An agent-side change; what the agent sent on the way has arrived when
    // its answer does.
    QVariant perform(const char *action) { return callAgent("perform:", {QString::fromLatin1(action)}).value_or(QVariant()); }
    QVariantMap agentState() { return perform("state").toMap(); }
    int agentReceivedEndingWith(const QString &suffix)
    {
        int n = 0;
        const QVariantMap counts = callAgent("received").value_or(QVariant()).toMap().value(QStringLiteral("counts")).toMap();
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            n += it.key().endsWith(suffix) ? it.value().toInt() : 0;
        return n;
    }

    FrontLink m_link;
    std::unique_ptr<FrontConnectionList> list;
    ZVAbstractConnection *first = nullptr;
    ZVAbstractChannel *channel = nullptr;
};

TEST_F(TwoProcessModel, TwinsFromTheSnapshotFollowJoinsPartsAndNewChats)
{
    // The twins are the front end's classes, built through the hooks.
    ASSERT_TRUE(qobject_cast<FrontConnection *>(first));
    ASSERT_TRUE(qobject_cast<FrontChannel *>(channel));
    EXPECT_EQ(first->nickname(), QStringLiteral("me"));
    EXPECT_EQ(first->status(), ZVStatusConnected);
    EXPECT_EQ(list->connections().at(1)->nickname(), QStringLiteral("other"));
    ASSERT_TRUE(first->console());
    EXPECT_TRUE(first->console()->isConsole());
    EXPECT_EQ(names(list->allChannels()), (QStringList{"#zerovan", "console"}));
    EXPECT_EQ(channel->name(), QStringLiteral("#zerovan"));
    EXPECT_EQ(nicknames(channel->users().toList()), (QStringList{"alice", "bob"}));
    ASSERT_TRUE(channel->personWithName(QStringLiteral("ALICE")));
    EXPECT_TRUE(qobject_cast<FrontPerson *>(channel->personWithName(QStringLiteral("alice"))));
    EXPECT_EQ(channel->personWithName(QStringLiteral("alice"))->connection(), first);
    // Live lines arrive as not embedded, history as it was.
    ASSERT_EQ(channel->content().size(), 2);
    EXPECT_EQ(channel->content().at(0).toMap().value(QStringLiteral("msgEmbedded")), QVariant(false));
    EXPECT_EQ(channel->history().at(0).toMap().value(QStringLiteral("msgEmbedded")), QVariant(true));

    // A join crosses as one inserted member dictionary.
    const QString carolId = perform("join").toString();
    ASSERT_EQ(nicknames(channel->users().toList()), (QStringList{"alice", "bob", "carol"}));
    ZVAbstractPerson *carol = channel->personWithName(QStringLiteral("carol"));
    ASSERT_TRUE(carol);
    EXPECT_EQ(carol->description(), carolId);
    EXPECT_EQ(carol->identity()->username(), QStringLiteral("carol"));
    EXPECT_EQ(carol->userhost(), QStringLiteral("carol@host.example"));
    EXPECT_EQ(m_link.countEndingWith(QStringLiteral("agentDidInsertValues:atIndexes:forKey:objectID:")), 1);

    // A part removes the member, and its twin leaves the directory.
    const QString bobId = perform("part").toString();
    ASSERT_FALSE(bobId.isEmpty());
    EXPECT_EQ(nicknames(channel->users().toList()), (QStringList{"alice", "carol"}));
    EXPECT_FALSE(registered(bobId));
    EXPECT_EQ(channel->personWithName(QStringLiteral("bob")), nullptr);

    // A new chat arrives with its member; closing it invalidates the twin.
    const QString newId = perform("newChat").toString();
    ASSERT_EQ(names(first->channels()), (QStringList{"#zerovan", "#new"}));
    ZVAbstractChannel *fresh = first->channels().at(1);
    EXPECT_EQ(fresh->description(), newId);
    EXPECT_TRUE(qobject_cast<FrontChannel *>(fresh));
    EXPECT_EQ(nicknames(fresh->users().toList()), QStringList{"dave"});
    EXPECT_EQ(fresh->connection(), first);
    EXPECT_EQ(perform("closeChat").toString(), newId);
    EXPECT_EQ(names(first->channels()), QStringList{"#zerovan"});
    EXPECT_FALSE(registered(newId));

    // A connection that leaves the agent's list leaves the front end's too.
    const QString droppedId = perform("dropConnection").toString();
    EXPECT_EQ(list->connections().size(), 1);
    EXPECT_FALSE(registered(droppedId));
    EXPECT_TRUE(registered(first->description()));
}

// A long member list crosses in slices (a setting of the first, an
// insertion of each next) and the twin ends with the whole list in order.
TEST_F(TwoProcessModel, ALongMemberListCrossesInSlicesInOrder)
{
    const int count = perform("bigList").toInt();
    ASSERT_GT(count, 2 * int(ZVIPCProxy::ListSlice));
    const QStringList twins = nicknames(channel->users().toList());
    ASSERT_EQ(twins.size(), count);
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(twins.at(i), QStringLiteral("m%1").arg(i));
    EXPECT_EQ(m_link.countEndingWith(QStringLiteral("agentDidInsertValues:atIndexes:forKey:objectID:")), 2);
    EXPECT_EQ(channel->personWithName(QStringLiteral("M4006")), channel->users().last());
}

TEST_F(TwoProcessModel, OnlyAnnouncedKeysCross)
{
    perform("settings");
    EXPECT_EQ(first->nickname(), QStringLiteral("me2"));
    EXPECT_EQ(first->status(), ZVStatusBusy);
    EXPECT_TRUE(first->preferredAddress().isEmpty());
    EXPECT_EQ(first->unreadLines(), 0u);
    // The source list's expansion is kept by the agent, so it crosses too.
    EXPECT_TRUE(first->expanded());
    EXPECT_EQ(channel->name(), QStringLiteral("#zerovan"));
    EXPECT_EQ(m_link.countEndingWith(QStringLiteral("agentDidChangeValue:forKey:objectID:")), 3);
}

TEST_F(TwoProcessModel, ResetLineCountCrossesOnceEachWay)
{
    perform("unread");
    channel->setUnreadLines(3);
    channel->setUnreadHighlights(1);
    const QString routed = QStringLiteral("_%1_resetLineCount").arg(channel->description());

    channel->resetLineCount();
    const QVariantMap state = agentState();
    EXPECT_EQ(state.value(QStringLiteral("unreadLines")).toULongLong(), 0u);
    EXPECT_EQ(state.value(QStringLiteral("unreadHighlights")).toULongLong(), 0u);
    EXPECT_EQ(agentReceivedEndingWith(routed), 1);
    EXPECT_EQ(m_link.countEndingWith(routed), 1);
    EXPECT_EQ(channel->unreadLines(), 0u);

    // With both counters at 0 the twin is not contacted.
    channel->resetLineCount();
    EXPECT_EQ(agentReceivedEndingWith(routed), 1);
    EXPECT_EQ(m_link.countEndingWith(routed), 1);
}

TEST_F(TwoProcessModel, StarsAskedOfTheAgentShowInBothLists)
{
    for (const char *id : {"L1", "L3", "L-none"})
        channel->counterpart()->call("addStarOccurenceWithUUID:", {QString::fromLatin1(id)});
    channel->counterpart()->call("removeStarOccurenceWithUUID:", {QStringLiteral("L1")});
    const QVariantList stars = agentState().value(QStringLiteral("stars")).toList();
    ASSERT_EQ(stars.size(), 1);
    EXPECT_EQ(stars.first().toMap().value(QStringLiteral("msgID")), QStringLiteral("L3"));
    EXPECT_EQ(stars.first().toMap().value(QStringLiteral("msgStarred")), QVariant(true));
    EXPECT_TRUE(RBValuesEqual(channel->starOccurences(), stars));
    EXPECT_EQ(m_link.countEndingWith(QStringLiteral("agentDidInsertValues:atIndexes:forKey:objectID:")), 2);
    EXPECT_EQ(m_link.countEndingWith(QStringLiteral("agentDidRemoveValuesAtIndexes:forKey:objectID:")), 1);
}


#include "model_mirror_test.moc"
