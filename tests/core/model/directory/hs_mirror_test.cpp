// ctest-labels: untrusted
// The highlights-and-stars list between two processes: a helper program
// plays the agent with a list that passes each change on to its twin, this
// test plays the front end with the plain shared list. They talk over a real
// authenticated link on 127.0.0.1.
#include "AgentProcessHarness.h"
#include "core/link/SDMethodRegistry.h"
#include "core/link/ZVLinkDispatcher.h"
#include "core/model/directory/ZVAbstractHSController.h"
#include "core/model/mirroring/ZVIPCProxy.h"
#include "core/utilities/session/ZVCoreLibrary.h"

#include <QTest>
#include <gtest/gtest.h>

#include <optional>

namespace {

class FrontLink : public ZVLinkDispatcher
{
    Q_OBJECT
public:
    SDDispatch linkDispatch(QByteArrayView selector) override
    {
        const QByteArray name(selector.data(), selector.size());
        ++counts[name.startsWith("toClient_") ? name.mid(name.lastIndexOf('_') + 1) : name];
        return ZVLinkDispatcher::linkDispatch(selector);
    }
    QHash<QByteArray, int> counts;
};

QVariantMap record(const char *id, const char *text)
{
    return {{QStringLiteral("msgID"), QString::fromLatin1(id)},
            {QStringLiteral("msgType"), QStringLiteral("msgMessage")},
            {QStringLiteral("msgDescription"), QString::fromUtf8(text)},
            {QStringLiteral("msgHighlighted"), true}};
}

} // namespace

class TwoProcessStars : public AgentProcessTest
{
protected:
    void SetUp() override
    {
        ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
        SDMethodRegistry::addSignature("HSServerProto", "lists", '@', "");
        SDMethodRegistry::addSignature("HSServerProto", "addStarsHere:", 'v', "@");
        SDMethodRegistry::addSignature("HSServerProto", "removeStarsHere:", 'v', "@");
        SDMethodRegistry::addSignature("HSServerProto", "sendAll", 'v', "");
        ASSERT_NO_FATAL_FAILURE(startAgent(QStringLiteral(ZV_HS_AGENT), &m_link, "HSServerProto"));
    }

    void TearDown() override
    {
        stopAgent();
    }

    // The agent's lists, after everything sent before has been handled there
    // and everything it sent back before answering has arrived here.
    QVariantMap agentLists()
    {
        std::optional<QVariant> result;
        m_connection->proxyForRemoteObject()->call("lists", {}, [&](const QVariant &v) { result = v; });
        (void)QTest::qWaitFor([&] { return result.has_value(); }, 10000);
        return result.value_or(QVariant()).toMap();
    }
    void tellAgent(const char *selector, const QVariantList &args = {})
    {
        m_connection->proxyForRemoteObject()->call(selector, args);
    }

    FrontLink m_link;
};

TEST_F(TwoProcessStars, BothListsStayEqual)
{
    ZVAbstractHSController list; // the front end's twin
    const QVariantMap a = record("La", "one"), b = record("Lb", "two"), c = record("Lc", "three");

    // Starred through the twin: the agent adds, then passes the same call back.
    list.counterpart()->call("addStars:", {QVariant(QVariantList{a, b})});
    list.counterpart()->call("removeStars:", {QVariant(QVariantList{a})});
    QVariantMap agent = agentLists();
    EXPECT_EQ(agent.value(QStringLiteral("stars")).toList(), (QVariantList{b}));
    EXPECT_EQ(list.stars(), (QVariantList{b}));

    // Changes the agent makes itself reach the front end the same way.
    tellAgent("addStarsHere:", {QVariant(QVariantList{c, a})});
    tellAgent("removeStarsHere:", {QVariant(QVariantList{c})});
    list.counterpart()->call("addHighlights:", {QVariant(QVariantList{c})});
    agent = agentLists();
    EXPECT_EQ(agent.value(QStringLiteral("stars")).toList(), (QVariantList{b, a}));
    EXPECT_EQ(list.stars(), (QVariantList{b, a}));
    EXPECT_EQ(agent.value(QStringLiteral("highlights")).toList(), (QVariantList{c}));
    EXPECT_EQ(list.highlights(), (QVariantList{c}));

    // Every change came as one call; no key change crossed either way.
    EXPECT_EQ(m_link.counts.value("addStars:"), 2);
    EXPECT_EQ(m_link.counts.value("removeStars:"), 2);
    EXPECT_EQ(m_link.counts.value("addHighlights:"), 1);
    for (auto it = m_link.counts.cbegin(); it != m_link.counts.cend(); ++it)
        EXPECT_FALSE(it.key().startsWith("agentDid")) << it.key().constData();
    const QVariantMap received = agent.value(QStringLiteral("counts")).toMap();
    for (auto it = received.cbegin(); it != received.cend(); ++it)
        EXPECT_FALSE(it.key().startsWith(QLatin1String("client:"))) << it.key().toStdString();

    // A front end that attaches late gets the whole lists.
    list.setStars({});
    list.setHighlights({});
    tellAgent("sendAll");
    agentLists();
    EXPECT_EQ(list.stars(), (QVariantList{b, a}));
    EXPECT_EQ(list.highlights(), (QVariantList{c}));
}

#include "hs_mirror_test.moc"
