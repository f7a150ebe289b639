// The auto-away rules over a settable idle time, with stand-in connections
// that record what they are switched to.

#include "agent/services/alerts/ZSIdleController.h"
#include "core/model/chats/ZVAbstractConnection.h"
#include "core/model/mirroring/ZVAgentProtocol.h"
#include "core/model/mirroring/ZVCoreBridge.h"
#include "core/utilities/session/HMIdleManager.h"
#include "core/utilities/session/ZVCoreLibrary.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace idle_rules_test {

namespace {

// All three fixture connections append to one shared log, so a test sees the order in which the
// controller switched them as well as who was switched. The overrides only record: the status
// given at construction stays as it was, even after a switch.
class SwitchedConnection : public ZVAbstractConnection
{
public:
    SwitchedConnection(QStringList *log, const QString &name, qint16 status) : m_log(log), m_name(name)
    {
        setStatus(status);
    }
    void switchToAway() override { m_log->append(m_name + QStringLiteral(" away")); }
    void switchToAvailable() override { m_log->append(m_name + QStringLiteral(" back")); }

private:
    // Not owned. It points at the fixture's log, which must outlive the connection.
    QStringList *m_log;
    QString m_name;
};

class Agent : public ZVAgentProtocol
{
public:
    QList<ZVAbstractConnection *> list;
    QList<ZVAbstractConnection *> connections() const override { return list; }
};

class SettableIdle : public RBIdleSource
{
public:
    // The controller owns this source, so the test keeps no handle on it. Reading through the
    // pointer lets a test change the idle time by assigning the fixture's variable between polls.
    explicit SettableIdle(double *seconds) : m_seconds(seconds) {}
    double idleSeconds() override { return *m_seconds; }

private:
    double *m_seconds;
};

class IdleRules : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ZVCoreLibrary::setRole(ZVProcessRole::Agent); }
    void SetUp() override
    {
        // Statuses 5 and 4 are expected to be switched and 3 is not, so each full switch logs two
        // entries, in list order.
        agent.list = {&connected, &away, &offline};
        ZVCoreBridge::setAgent(&agent);
    }
    // The bridge holds a plain pointer to a member of this fixture, which is destroyed right after
    // the test.
    void TearDown() override { ZVCoreBridge::setAgent(nullptr); }

    void load(const QVariant &idleTime, bool idleEnable = true, bool backEnable = true)
    {
        controller.loadPreferences({{QStringLiteral("idleEnable"), idleEnable},
                                    {QStringLiteral("backEnable"), backEnable},
                                    {QStringLiteral("idleTime"), idleTime}});
    }
    // Empties the log while returning it, so each expectation covers just the switches since the
    // previous call.
    QStringList take() { return std::exchange(log, {}); }

    // Declaration order matters here: the log and the idle time come before the objects that keep
    // pointers to them, and the controller comes last so that it is destroyed first.
    QStringList log;
    double idle = 0;
    Agent agent;
    SwitchedConnection connected{&log, QStringLiteral("connected"), 5};
    SwitchedConnection away{&log, QStringLiteral("busy"), 4};
    SwitchedConnection offline{&log, QStringLiteral("offline"), 3}; // disconnected: never touched
    ZSIdleController controller{std::make_unique<SettableIdle>(&idle), nullptr};
};

TEST_F(IdleRules, ThresholdInMinutesFromANumberOrAString)
{
    EXPECT_EQ(controller.defaults().value(QStringLiteral("idleTime")), QVariant(QStringLiteral("15")));
    // The preference is in minutes and idleTime() in seconds: "0.5" gives 0.5 * 60 = 30, and the
    // number 0.05 gives 3. The comparison has a tolerance because 0.05 has no exact binary form.
    const std::pair<QVariant, double> cases[] = {
        {QStringLiteral("15"), 900}, {QStringLiteral("0.5"), 30}, {2, 120}, {0.05, 3}};
    for (const auto &[value, seconds] : cases) {
        load(value);
        EXPECT_NEAR(controller.idleTime(), seconds, 1e-4) << value.toString().toStdString();
    }
}

// Starts active without switching anyone; away once past the threshold,
// back when the idle time drops; polled every 30 s, then every second.
TEST_F(IdleRules, PollsGoAwayPastTheThresholdAndComeBackOnInput)
{
    EXPECT_FALSE(controller.machineIdles());
    EXPECT_EQ(controller.checkInterval(), 30000);
    EXPECT_TRUE(take().isEmpty());
    load(QStringLiteral("0.5"));

    struct Poll
    {
        double idle;
        bool idles;
        QStringList switched;
    };
    const QStringList allAway = {QStringLiteral("connected away"), QStringLiteral("busy away")};
    const QStringList allBack = {QStringLiteral("connected back"), QStringLiteral("busy back")};
    // The rows run in sequence on one controller, so each depends on the state the row before
    // left. At 95 nothing is logged because the machine is already idle since 31; at 40 everyone
    // goes away again because the row before brought them back.
    const Poll polls[] = {
        {10, false, {}},
        {30, false, {}}, // not above it
        {31, true, allAway},
        {95, true, {}},
        {18446744073.7, false, allBack}, // "no input ever" counts as none: input came
        {40, true, allAway},
        {41, true, {}},
        {2, false, allBack},
    };
    for (const Poll &poll : polls) {
        idle = poll.idle;
        controller.idleCheck();
        EXPECT_EQ(controller.machineIdles(), poll.idles) << poll.idle;
        EXPECT_EQ(controller.checkInterval(), poll.idles ? 1000 : 30000) << poll.idle;
        EXPECT_EQ(take(), poll.switched) << poll.idle;
    }
}

TEST_F(IdleRules, TheScreenSaverAndTheTwoSwitches)
{
    load(QStringLiteral("15"));
    const QStringList allAway = {QStringLiteral("connected away"), QStringLiteral("busy away")};
    const QStringList allBack = {QStringLiteral("connected back"), QStringLiteral("busy back")};
    // Stopping while never idle still brings everyone back.
    controller.screenSaverDidStop();
    EXPECT_EQ(take(), allBack);
    controller.screenSaverDidStart();
    EXPECT_EQ(take(), allAway);
    // Again while idle: switched again (a connection ignores it when already away).
    controller.screenSaverDidStart();
    EXPECT_EQ(take(), allAway);
    controller.screenSaverDidStop();
    EXPECT_EQ(take(), allBack);

    // With both switches off the machine still idles (1 s polls), nobody moves.
    load(QStringLiteral("15"), false, false);
    // The idle time is still 0 here, so the screen saver alone makes the machine idle.
    controller.screenSaverDidStart();
    EXPECT_TRUE(controller.machineIdles());
    EXPECT_EQ(controller.checkInterval(), 1000);
    controller.screenSaverDidStop();
    EXPECT_FALSE(controller.machineIdles());
    EXPECT_TRUE(take().isEmpty());
}

TEST(IdleSource, NoSourceMeansNoIdleAway)
{
    ZSIdleController controller(nullptr, nullptr);
    EXPECT_FALSE(controller.hasIdleSource());
    // A threshold of 0 with both switches on is the easiest case for going away, so only the
    // missing source can keep the machine active.
    controller.loadPreferences({{QStringLiteral("idleEnable"), true},
                                {QStringLiteral("backEnable"), true},
                                {QStringLiteral("idleTime"), 0.0}});
    controller.idleCheck();
    EXPECT_FALSE(controller.machineIdles());
}

} // namespace

} // namespace idle_rules_test
