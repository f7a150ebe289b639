// ctest-labels: untrusted
// test-program: own (its model classes register the link signatures of this test alone)
// Mirroring between two processes: a helper program plays the agent (over
// ZerovanCoreAgent, in the agent role), this test plays the front end. They
// talk over a real authenticated link on 127.0.0.1.
#include "MirrorModel.h"

#include "AgentProcessHarness.h"
#include "core/model/mirroring/ZVDirectory.h"
#include "core/model/mirroring/ZVIPCProxy.h"
#include "core/utilities/session/ZVCoreLibrary.h"

#include <QTest>
#include <gtest/gtest.h>

#include <optional>

namespace mirror_test {

namespace {

constexpr const char *AgentChange = "agentDidChangeValue:forKey:objectID:";
constexpr const char *ClientChange = "client:didChangeValue:forKey:objectID:";

} // namespace

class TwoProcessMirroring : public AgentProcessTest
{
protected:
    void SetUp() override
    {
        ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
        MirrorProtocol::registerSignatures();
        ASSERT_NO_FATAL_FAILURE(startAgent(QStringLiteral(ZV_MIRROR_AGENT), &m_link, "MirrorServerProto"));

        const std::optional<QVariant> snapshot = callAgent("snapshot");
        ASSERT_TRUE(snapshot.has_value());
        // The snapshot is applied with writing off, as the front end does.
        m_connection->setAllowWriting(false);
        thing = twin<MirrorThing>(snapshot->toMap().value(QStringLiteral("thing")).toMap());
        settings = twin<MirrorSettings>(snapshot->toMap().value(QStringLiteral("settings")).toMap());
        m_connection->setAllowWriting(true);
    }

    void TearDown() override
    {
        delete thing;
        delete settings;
        stopAgent();
    }

    // A call on an object's twin in the agent, waiting for its answer.
    std::optional<QVariant> callTwin(ZVAbstractIPC *object, const char *selector, const QVariantList &args = {})
    {
        std::optional<QVariant> result;
        object->counterpart()->call(selector, args, [&](const QVariant &v) { result = v; });
        (void)QTest::qWaitFor([&] { return result.has_value(); }, 10000);
        return result;
    }
    // One round trip: everything sent before has been handled by the agent,
    // and everything it sent back before answering has arrived. Gives what
    // the agent has received so far.
    QVariantMap sync() { return callAgent("received").value_or(QVariant()).toMap(); }
    int agentReceived(const char *selector) { return sync().value(QStringLiteral("counts")).toMap().value(QString::fromLatin1(selector)).toInt(); }
    // Sends a raw call with the signature the name implies.
    void sendRaw(const QByteArray &selector, const QByteArray &codes, const QVariantList &args)
    {
        SDMethod method;
        method.selector = selector;
        method.argumentCodes = codes;
        m_connection->proxyForRemoteObject()->call(method, args);
    }

    CountingFrontLink m_link;
    MirrorThing *thing = nullptr;
    MirrorSettings *settings = nullptr;
};

TEST_F(TwoProcessMirroring, ChangesMirrorFromTheAgent)
{
    ASSERT_TRUE(thing && settings);
    EXPECT_EQ(thing->name(), QStringLiteral("agent"));
    EXPECT_FALSE(thing->enableInterProcessKVO());

    thing->counterpart()->call("bump");
    EXPECT_TRUE(QTest::qWaitFor([&] { return thing->count() == 1; }, 10000));
    thing->counterpart()->call("setNameFromTwin:", {QStringLiteral("renamed")});
    EXPECT_TRUE(QTest::qWaitFor([&] { return thing->name() == QStringLiteral("renamed"); }, 10000));
    // A call whose result is narrower than an object answers 0 at once.
    EXPECT_EQ(thing->counterpart()->call("toggle"), nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return thing->flag(); }, 10000));

    // List changes cross as insertions, removals and replacements.
    const QVariantList abc{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    thing->counterpart()->call("appendItems:", QVariantList{QVariant(abc)});
    thing->counterpart()->call("removeItemsAt:", {QVariant::fromValue(RBIndexSet{0, 2})});
    thing->counterpart()->call("replaceItemsAt:with:",
                               {QVariant::fromValue(RBIndexSet{0}), QVariant(QVariantList{QStringLiteral("B")})});
    sync();
    EXPECT_EQ(thing->items(), QVariantList{QStringLiteral("B")});
    EXPECT_EQ(m_link.count("agentDidInsertValues:atIndexes:forKey:objectID:"), 1);
    EXPECT_EQ(m_link.count("agentDidRemoveValuesAtIndexes:forKey:objectID:"), 1);
    EXPECT_EQ(m_link.count("agentDidReplaceValuesAtIndexes:withValues:forKey:objectID:"), 1);

    // Object lists cross as dictionaries; an insertion converts only the
    // inserted element.
    thing->counterpart()->call("fillEntries:size:", {40, 100});
    const int before = callTwin(thing, "statistics")->toMap().value(QStringLiteral("conversions")).toInt();
    thing->counterpart()->call("insertEntryAt:text:", {1, QStringLiteral("middle")});
    const int after = callTwin(thing, "statistics")->toMap().value(QStringLiteral("conversions")).toInt();
    EXPECT_EQ(after - before, 1);
    ASSERT_EQ(thing->entries().size(), 41);
    EXPECT_EQ(thing->entries().at(1)->text(), QStringLiteral("middle"));
    EXPECT_EQ(thing->entries().at(2)->text(), QString(100, QLatin1Char('b')));
    // A removal crosses although the removed objects could not.
    thing->counterpart()->call("removeEntriesAt:", {QVariant::fromValue(RBIndexSet{0, 1})});
    sync();
    ASSERT_EQ(thing->entries().size(), 39);
    EXPECT_EQ(thing->entries().at(0)->text(), QString(100, QLatin1Char('b')));
}

TEST_F(TwoProcessMirroring, RoutedCallsArriveUnderTheirNameAndAnswer)
{
    ASSERT_TRUE(thing);
    const std::optional<QVariant> described = callTwin(thing, "describe");
    ASSERT_TRUE(described.has_value());
    EXPECT_EQ(described->toMap().value(QStringLiteral("description")).toString(), thing->description());
    EXPECT_EQ(described->toMap().value(QStringLiteral("name")).toString(), QStringLiteral("agent"));

    thing->counterpart()->call("bump");
    const QStringList routed = sync().value(QStringLiteral("routed")).toStringList();
    EXPECT_TRUE(routed.contains(QStringLiteral("toAgent_MirrorThing_%1_bump").arg(thing->description()))) << routed.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(routed.contains(QStringLiteral("toAgent_MirrorThing_%1_describe").arg(thing->description())));
}

TEST_F(TwoProcessMirroring, EditorHandsTheDirectionOverAndBack)
{
    ASSERT_TRUE(thing);
    thing->startDirectingKVOCommunication();
    thing->startDirectingKVOCommunication(); // already directing: nothing more is sent
    thing->setName(QStringLiteral("edited"));
    EXPECT_EQ(agentReceived(ClientChange), 1);
    EXPECT_EQ(callTwin(thing, "describe")->toMap().value(QStringLiteral("name")).toString(), QStringLiteral("edited"));
    EXPECT_EQ(m_link.count(AgentChange), 0); // the agent applied it without echo

    // While the front end directs, the agent's own changes stay there.
    thing->counterpart()->call("setNameFromTwin:", {QStringLiteral("agent-side")});
    sync();
    EXPECT_EQ(thing->name(), QStringLiteral("edited"));
    EXPECT_EQ(m_link.count(AgentChange), 0);

    thing->stopDirectingKVOCommunication();
    thing->stopDirectingKVOCommunication();
    thing->setName(QStringLiteral("local only"));
    thing->counterpart()->call("setNameFromTwin:", {QStringLiteral("back")});
    EXPECT_TRUE(QTest::qWaitFor([&] { return thing->name() == QStringLiteral("back"); }, 10000));
    const QVariantMap received = sync();
    EXPECT_EQ(received.value(QStringLiteral("counts")).toMap().value(QString::fromLatin1(ClientChange)).toInt(), 1);
    const QStringList routed = received.value(QStringLiteral("routed")).toStringList();
    EXPECT_EQ(routed.filter(QStringLiteral("_setEnableInterProcessKVO:")).size(), 2);
}

TEST_F(TwoProcessMirroring, AlwaysBidirectionalKeyEndsAfterOneEcho)
{
    ASSERT_TRUE(settings);
    EXPECT_TRUE(settings->enableInterProcessKVO());
    settings->setCount(5);
    sync();
    sync(); // a second echo would have arrived by now
    EXPECT_EQ(agentReceived(ClientChange), 1);
    EXPECT_EQ(m_link.count(AgentChange), 1);
    EXPECT_EQ(callTwin(settings, "describe")->toMap().value(QStringLiteral("count")).toInt(), 5);

    // From the other side: the agent's change comes over and echoes once back.
    settings->counterpart()->call("setNameFromTwin:", {QStringLiteral("both ways")});
    EXPECT_TRUE(QTest::qWaitFor([&] { return settings->name() == QStringLiteral("both ways"); }, 10000));
    sync();
    sync();
    EXPECT_EQ(agentReceived(ClientChange), 2);
    EXPECT_EQ(m_link.count(AgentChange), 2);
}

TEST_F(TwoProcessMirroring, MalformedMessagesChangeNothing)
{
    ASSERT_TRUE(thing);
    const QString id = thing->description();
    sendRaw(ClientChange, "@@@@", {QStringLiteral("c"), QStringLiteral("x"), QStringLiteral("name"), QStringLiteral("unknown-id")});
    sendRaw(ClientChange, "@@@@", {QStringLiteral("c"), QStringLiteral("x"), QStringLiteral("name.length"), id});
    sendRaw(ClientChange, "@@@@", {QStringLiteral("c"), 7, QStringLiteral("count"), QStringLiteral("a_b_c")});
    sendRaw(QStringLiteral("toAgent_MirrorThing_%1").arg(id).toLatin1(), "", {}); // three parts
    sendRaw(QStringLiteral("toAgent_MirrorThing_%1_bump_x").arg(id).toLatin1(), "", {});
    sendRaw(QStringLiteral("toAgent_MirrorThing_%1_bump").arg(QStringLiteral("nobody")).toLatin1(), "", {});
    sendRaw(QStringLiteral("toAgent_MirrorThing_%1_setName:").arg(id).toLatin1(), "@", {QStringLiteral("x")});
    sendRaw(ClientChange, "@@", {QStringLiteral("too"), QStringLiteral("few")});

    const QVariantMap described = callTwin(thing, "describe").value_or(QVariant()).toMap();
    EXPECT_EQ(described.value(QStringLiteral("name")).toString(), QStringLiteral("agent"));
    EXPECT_EQ(described.value(QStringLiteral("count")).toInt(), 0);
    EXPECT_TRUE(waitForAgentLog(QStringLiteral("Ignored client:didChangeValue of key \"name.length\"")))
        << m_agentLog.toStdString();
    EXPECT_EQ(m_link.count(AgentChange), 0);
}

TEST_F(TwoProcessMirroring, UnwireableValuesAndRepresentationStayHome)
{
    ASSERT_TRUE(thing);
    thing->counterpart()->call("makePayloadUnwireable");
    thing->counterpart()->call("setRepresentationFromTwin:", {QStringLiteral("private")});
    sync();
    EXPECT_TRUE(waitForAgentLog(QStringLiteral("*** Ignored remote KVO because class QObject* is unsupported (key payload in MirrorThing)")))
        << m_agentLog.toStdString();
    EXPECT_EQ(m_link.count(AgentChange), 0);
    EXPECT_FALSE(thing->payload().isValid());
    EXPECT_TRUE(thing->representation().isEmpty());
}

} // namespace mirror_test
