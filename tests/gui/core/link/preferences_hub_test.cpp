// ctest-labels: network
// The preferences hub with stand-in observers and a FakeAgent: local keys
// reload their owner, agent keys are mirrored and forwarded once per change
// however many links came and went.

#include "FakeAgent.h"

#include "core/utilities/session/ZVCoreLibrary.h"
#include "core/utilities/storage/RBPreferencesController.h"
#include "core/utilities/storage/RBUserDefaults.h"
#include "gui/core/base/ZVPreferencesController.h"
#include "gui/core/controllers/ZCController.h"
#include "gui/core/link/ZVClientController.h"

#include <QTest>
#include <gtest/gtest.h>

namespace preferences_hub_test {

namespace {

class StandIn : public RBPreferencesObserver
{
public:
    QVariantMap defaults() const override
    {
        return {{QStringLiteral("standInColor"), QStringLiteral("blue")}, {QStringLiteral("standInSize"), 3}};
    }
    void loadPreferences(const QVariantMap &values) override { loads.append(values); }
    QList<QVariantMap> loads;
};

TEST(PreferencesHub, LocalKeysReloadTheirOwnerAndAgentKeysAreMirroredOnce)
{
    ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
    ZCController::shared();
    RBUserDefaults *defaults = RBUserDefaults::standardUserDefaults();
    // Set while no link existed: sent once the agent's value is known.
    defaults->setValue(QStringLiteral("quitString"), QStringLiteral("bye from here"));

    StandIn standIn;
    ZVPreferencesController *hub = ZVPreferencesController::shared();
    hub->setup({&standIn});
    ASSERT_EQ(standIn.loads.size(), 1);
    EXPECT_EQ(standIn.loads.first().value(QStringLiteral("standInColor")), QStringLiteral("blue"));

    FakeAgent agent;
    agent.snapshot.insert(QStringLiteral("defaults"),
                          QVariantMap{{QStringLiteral("awayString"), QStringLiteral("Away")},
                                      {QStringLiteral("quitString"), QStringLiteral("Zerovan")},
                                      {QStringLiteral("standInColor"), QStringLiteral("red")}});
    agent.snapshot.insert(QStringLiteral("values"), QVariantMap{{QStringLiteral("awayString"), QStringLiteral("Gone")}});
    ASSERT_TRUE(agent.listen());
    ZVClientController client;
    client.setAgentPort(agent.port());
    client.setLauncher([](const QString &) { return false; });
    client.start();
    ASSERT_TRUE(agent.waitForCall("setCanDetach:"));

    // The agent's value came in without a frame going back; the local value
    // changed while unlinked went out once; a local key stays local.
    EXPECT_EQ(defaults->value(QStringLiteral("awayString")), QStringLiteral("Gone"));
    ASSERT_EQ(agent.count("setDefault:forKey:"), 1);
    EXPECT_EQ(agent.last("setDefault:forKey:")->arguments,
              (QVariantList{QStringLiteral("bye from here"), QStringLiteral("quitString")}));
    EXPECT_EQ(defaults->value(QStringLiteral("standInColor")), QStringLiteral("blue"));

    // A local key: its owner reloads once, with all its keys; nothing is sent.
    defaults->setValue(QStringLiteral("standInSize"), 5);
    ASSERT_EQ(standIn.loads.size(), 2);
    EXPECT_EQ(standIn.loads.last().value(QStringLiteral("standInSize")).toInt(), 5);
    EXPECT_EQ(standIn.loads.last().size(), 2);

    // Two relinks later one change still makes one frame.
    for (int link = 2; link <= 3; ++link) {
        agent.dropLink();
        ASSERT_TRUE(agent.waitForCall("setCanDetach:", link));
    }
    defaults->setValue(QStringLiteral("awayString"), QStringLiteral("Out"));
    ASSERT_TRUE(agent.waitForCall("setDefault:forKey:", 2));
    QTest::qWait(300);
    EXPECT_EQ(agent.count("setDefault:forKey:"), 2);
    EXPECT_EQ(agent.last("setDefault:forKey:")->arguments,
              (QVariantList{QStringLiteral("Out"), QStringLiteral("awayString")}));
    EXPECT_EQ(standIn.loads.size(), 2);
}

} // namespace

} // namespace preferences_hub_test
