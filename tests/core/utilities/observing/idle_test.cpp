/*
 * Tests the idle manager, the D-Bus idle source and key path attributes. The manager tests supply
 * idle seconds through a pointer to a local variable, so a plain assignment changes what the next
 * check reads. The bus test starts a helper process on a private bus, sets milliseconds through
 * its control object and reads seconds back from the source. The attribute test resolves dotted
 * paths through QObject properties and a QVariantMap.
 */
#include "core/utilities/observing/HMAttribute.h"
#include "core/utilities/observing/RBNotificationCenter.h"
#include "core/utilities/session/HMIdleManager.h"

#include "tests/core/utilities/private_bus.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QTest>
#include <gtest/gtest.h>

namespace {

struct FakeIdleSource : RBIdleSource
{
    // Borrowed, not owned: the variable has to outlive the manager that holds this source, so the
    // tests declare it first.
    double *seconds;
    explicit FakeIdleSource(double *seconds) : seconds(seconds) {}
    double idleSeconds() override { return *seconds; }
};

struct IdleNotices
{
    // Declared before the tokens because members are initialised in order: the list must exist
    // before an observer can append to it. The callbacks capture this, so the object must stay
    // where it was built.
    QStringList names;
    std::unique_ptr<RBNotificationCenter::Token> start = observe(RBMachineDidStartIdlingNotification);
    std::unique_ptr<RBNotificationCenter::Token> stop = observe(RBMachineDidStopIdlingNotification);

    std::unique_ptr<RBNotificationCenter::Token> observe(const QString &name)
    {
        return RBNotificationCenter::defaultCenter().addObserver(
            name, [this](const RBNotification &note) { names << note.name; });
    }
};

TEST(IdleManager, SwitchesOnlyAboveTheThresholdAndChecksFasterWhileIdle)
{
    double idle = 0;
    // Has to exist before the manager, whose constructor already posts the stop notification
    // expected below.
    IdleNotices notices;
    HMIdleManager manager(std::make_unique<FakeIdleSource>(&idle));
    EXPECT_EQ(manager.idleThreshold(), 300);
    EXPECT_FALSE(manager.machineIdles());
    EXPECT_EQ(manager.checkInterval(), 30000);
    EXPECT_EQ(notices.names, QStringList{RBMachineDidStopIdlingNotification});
    notices.names.clear();

    struct Step
    {
        double idle;
        bool idles;
        int interval;
        const char *notice; // posted at this check, or null
    };
    // The rows depend on their order, as each starts from the state the previous one left: 302
    // posts nothing because 301 already switched to idle, and 4 posts a stop only because the
    // machine was idle.
    const Step steps[] = {
        {299, false, 30000, nullptr},
        {300, false, 30000, nullptr}, // strictly above
        {301, true, 1000, "RBMachineDidStartIdlingNotification"},
        {302, true, 1000, nullptr},
        {4, false, 30000, "RBMachineDidStopIdlingNotification"},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.idle);
        idle = step.idle;
        manager.idleCheck(); // what the timer runs
        EXPECT_EQ(manager.machineIdles(), step.idles);
        EXPECT_EQ(manager.checkInterval(), step.interval);
        EXPECT_EQ(notices.names, step.notice ? QStringList{QString::fromLatin1(step.notice)} : QStringList());
        notices.names.clear();
    }
}

TEST(IdleManager, TheOneSecondTimerNoticesTheUserIsBack)
{
    double idle = 301;
    HMIdleManager manager(std::make_unique<FakeIdleSource>(&idle));
    // Switches to the 1000 ms interval first. From the active state the next check would be 30000
    // ms away, past the 10000 ms wait below.
    manager.idleCheck();
    ASSERT_TRUE(manager.machineIdles());
    idle = 1;
    EXPECT_TRUE(QTest::qWaitFor([&] { return !manager.machineIdles(); }, 10000));
}

// The desktop monitors, served by a stand-in on a private bus.
TEST(IdleManager, ReadsTheDesktopIdleMonitorsInMilliseconds)
{
    PrivateBus bus;
    ASSERT_TRUE(bus.start()) << bus.error().toStdString();
    QDBusConnection connection = QDBusConnection::connectToBus(bus.address(), QStringLiteral("idle-test"));
    ASSERT_TRUE(connection.isConnected());
    // One source serves both rounds, so it must find a service that appears after it was built and
    // move to the other once the first is gone.
    RBDBusIdleSource source(connection);
    EXPECT_EQ(source.idleSeconds(), 0); // nothing serves it yet
    EXPECT_FALSE(source.isAvailable());

    for (const char *service : {"--screensaver", "--mutter"}) {
        SCOPED_TRACE(service);
        QProcess *helper = bus.startHelper(QStringLiteral(ZV_FAKE_DESKTOP_BUS), {QString::fromLatin1(service)});
        ASSERT_NE(helper, nullptr) << bus.error().toStdString();
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.zerovan.test.FakeDesktop"), QStringLiteral("/control"),
            QStringLiteral("org.zerovan.test.Control"), QStringLiteral("SetIdleTime"));
        // The type matters: Qt picks the slot by argument signature, and SetIdleTime takes a
        // qulonglong. 301500 ms must read back as 301.5 s.
        call << qulonglong(301500);
        ASSERT_TRUE(QDBusReply<void>(connection.call(call)).isValid());
        EXPECT_DOUBLE_EQ(source.idleSeconds(), 301.5);
        EXPECT_TRUE(source.isAvailable());
        PrivateBus::stop(helper);
        // Both helpers claim this same name, and one that cannot register it exits with an error,
        // so the next round waits until the bus has dropped it.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !connection.interface()->isServiceRegistered(QStringLiteral("org.zerovan.test.FakeDesktop")); },
            10000));
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("idle-test"));
}

class Host : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariant uptime MEMBER uptime)
    Q_PROPERTY(QVariant details MEMBER details)
    Q_PROPERTY(QObject *child MEMBER child)
public:
    QVariant uptime;
    QVariant details;
    QObject *child = nullptr;
};

TEST(Attribute, DescribesTheValueAtAKeyPath)
{
    Host inner;
    inner.uptime = 7;
    Host host;
    host.uptime = 42;
    host.details = QVariantMap{{QStringLiteral("cpu"), QStringLiteral("x86-64")}};
    host.child = &inner;

    struct Case
    {
        const char *keyPath;
        const char *value; // null: no attribute
    };
    // A path can step through a map or a child object, but not through a plain value: uptime holds
    // 42, so "uptime.deeper" gives nothing. The unit follows the value after a space, even for
    // text.
    const Case cases[] = {
        {"uptime", "42 s"},
        {"details.cpu", "x86-64 s"},
        {"child.uptime", "7 s"},
        {"details.missing", nullptr},
        {"nothing", nullptr},
        {"uptime.deeper", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.keyPath);
        const auto attribute =
            HMAttribute::attributeForKeyPath(QString::fromLatin1(c.keyPath), &host, QStringLiteral("Uptime"),
                                             QStringLiteral("s"));
        ASSERT_EQ(attribute.has_value(), c.value != nullptr);
        if (attribute) {
            EXPECT_EQ(attribute->key(), QStringLiteral("Uptime"));
            EXPECT_EQ(attribute->value(), QString::fromLatin1(c.value));
        }
    }
    // A property that exists but holds an invalid QVariant counts as no attribute, like an unknown
    // name.
    host.uptime = QVariant();
    EXPECT_FALSE(HMAttribute::attributeForKeyPath(QStringLiteral("uptime"), &host, QStringLiteral("Uptime"),
                                                  QStringLiteral("s")));
}

} // namespace

#include "idle_test.moc"
