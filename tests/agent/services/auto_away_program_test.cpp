// ctest-labels: network
// Auto-away through the real agent program on ngircd, with its idle time
// from a private X server (Xvfb, input made with XTest) or from a stand-in
// desktop idle monitor on a private session bus, and the screen savers'
// ActiveChanged signals on that bus. The checks poll every 0.3 s while
// active, so a 3 s threshold ("idleTime" 0.05 minutes) is seen at once.

#include "LinkTestClient.h"

#include "core/link/SDConnectionRemoteProxy.h"
#include "core/link/SDMethodRegistry.h"
#include "core/model/chats/ZVAbstractConnection.h"
#include "core/utilities/storage/ZVStyleExtensions.h"
#include "tests/core/utilities/private_bus.h"
#include "tests/support/AgentProgram.h"
#include "tests/support/NgircdFixture.h"
#include "tests/support/RawIrcClient.h"
#include "tests/support/XvfbFixture.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDir>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

namespace {

const QString kAwayText = QStringLiteral("Be back Later");

struct IdleScene
{
    PrivateBus bus;
    XvfbFixture x;
    NgircdFixture server;
    RawIrcClient watcher{QStringLiteral("watcher")};
    AgentProgram agent;
    LinkTestClient front;
    QString nick;
    QString connectionID;
    std::unique_ptr<QDBusConnection> control;

    ~IdleScene()
    {
        if (control)
            QDBusConnection::disconnectFromBus(QStringLiteral("idle-control"));
    }

    // A call on the stand-in desktop's control object.
    bool desktop(const char *method, const QVariantList &args)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.zerovan.test.FakeDesktop"), QStringLiteral("/control"),
            QStringLiteral("org.zerovan.test.Control"), QString::fromLatin1(method));
        call.setArguments(args);
        return control->call(call).type() == QDBusMessage::ReplyMessage;
    }

    // The agent's away text as the watcher's WHOIS shows it; empty while it
    // is available; nullopt when WHOIS gives no answer.
    std::optional<QString> awayText()
    {
        watcher.sendLine(QStringLiteral("WHOIS ") + nick);
        QString away;
        const auto end = watcher.waitForLine(
            [&](const RawIrcMessage &m) {
                if (m.command == QLatin1String("301"))
                    away = m.trailing();
                return m.command == QLatin1String("318");
            },
            5000);
        return end ? std::optional<QString>(away) : std::nullopt;
    }

    bool becomes(const QString &away)
    {
        return QTest::qWaitFor([&] { return awayText() == away; }, 20000);
    }
};

// Starts the bus with the stand-in desktop (`desktopArgs`), the X server
// when `withX`, ngircd and the agent, which joins #idle; "idleTime" 3 s.
void startScene(IdleScene &s, const QStringList &desktopArgs, bool withX)
{
    QDir(ZVStyleExtensions::dataFolder()).removeRecursively();
    ASSERT_TRUE(s.bus.start()) << s.bus.error().toStdString();
    ASSERT_NE(s.bus.startHelper(QStringLiteral(ZV_FAKE_DESKTOP_BUS), desktopArgs), nullptr)
        << s.bus.error().toStdString();
    s.control = std::make_unique<QDBusConnection>(
        QDBusConnection::connectToBus(s.bus.address(), QStringLiteral("idle-control")));
    ASSERT_TRUE(s.control->isConnected());
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), s.bus.address());
    environment.insert(QStringLiteral("ZEROVAN_IDLE_INTERVALS"), QStringLiteral("300,200"));
    if (withX) {
        ASSERT_TRUE(s.x.start()) << s.x.errorString().toStdString();
        environment.insert(QStringLiteral("DISPLAY"), s.x.display());
        environment.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("x11"));
    } else {
        environment.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    }
    ASSERT_TRUE(s.server.start()) << s.server.errorString().toStdString();
    ASSERT_TRUE(s.watcher.connectAndRegister(s.server.port()));
    ASSERT_TRUE(s.watcher.join(QStringLiteral("#idle")));
    ASSERT_TRUE(s.agent.start(environment)) << qPrintable(s.agent.output());
    ASSERT_TRUE(s.front.connectToAgent(s.agent.port()));
    ASSERT_TRUE(s.front.registerAndWaitForHandshake(1));
    ASSERT_TRUE(s.front.waitForFinish());
    s.front.send("setDefault:forKey:", {QStringLiteral("0.05"), QStringLiteral("idleTime")});
    s.front.send("handleURL:", {QStringLiteral("irc://127.0.0.1:%1/%23idle").arg(s.server.port())});
    const auto joined =
        s.watcher.waitForLine(QRegularExpression(QStringLiteral("^:(?!watcher!)\\S+ JOIN :?#idle$")), 15000);
    ASSERT_TRUE(joined.has_value()) << s.watcher.recentLines().toStdString() << qPrintable(s.agent.output());
    s.nick = joined->nick();
}

// The status of the agent's connection to `host`, as a front end attaching now sees it.
int statusOfConnectionTo(AgentProgram &agent, const QString &host)
{
    LinkTestClient client;
    if (!client.connectToAgent(agent.port()) || !client.registerAndWaitForHandshake(1))
        return -1;
    for (const QVariant &value : client.link.snapshot.value(QStringLiteral("connections")).toList()) {
        const QVariantMap connection = value.toMap();
        const QVariantMap server = connection.value(QStringLiteral("serverDictionary")).toMap();
        if (server.value(QStringLiteral("address")).toString() == host)
            return connection.value(QStringLiteral("status")).toInt();
    }
    return -2;
}

// Input on the X server, as XTest makes it (defined at the end: Xlib's
// macros clash with the test framework's names).
bool fakeMotion(const QString &display);

} // namespace

TEST(AutoAway, TheXServersIdleTimeSendsTheUserAwayAndInputBringsThemBack)
{
    IdleScene s;
    ASSERT_NO_FATAL_FAILURE(startScene(s, {}, true));
    EXPECT_TRUE(s.agent.output().contains(QStringLiteral("Idle time from the X server"))) << qPrintable(s.agent.output());
    EXPECT_TRUE(s.becomes(kAwayText)) << qPrintable(s.agent.output());
    ASSERT_TRUE(fakeMotion(s.x.display()));
    EXPECT_TRUE(s.becomes(QString())) << qPrintable(s.agent.output());
    // The X server going away costs the idle time, not the agent.
    ASSERT_TRUE(s.x.stop());
    EXPECT_TRUE(s.agent.waitForOutput(QStringLiteral("Lost the X display"))) << qPrintable(s.agent.output());
    EXPECT_EQ(s.awayText(), QString());
    EXPECT_EQ(s.agent.terminate(), 0) << qPrintable(s.agent.output());
}

TEST(AutoAway, TheDesktopMonitorWinsAndBothScreenSaversSwitchAwayAndBack)
{
    IdleScene s;
    ASSERT_NO_FATAL_FAILURE(startScene(s, {QStringLiteral("--mutter")}, true));
    EXPECT_TRUE(s.agent.output().contains(QStringLiteral("Idle time from the desktop's idle monitor")))
        << qPrintable(s.agent.output());
    // The X server has seen no input at all; the monitor decides.
    ASSERT_TRUE(s.desktop("SetIdleTime", {qulonglong(600000)}));
    EXPECT_TRUE(s.becomes(kAwayText)) << qPrintable(s.agent.output());
    ASSERT_TRUE(s.desktop("SetIdleTime", {qulonglong(0)}));
    EXPECT_TRUE(s.becomes(QString())) << qPrintable(s.agent.output());

    for (const char *saver : {"org.freedesktop.ScreenSaver", "org.gnome.ScreenSaver"}) {
        SCOPED_TRACE(saver);
        ASSERT_TRUE(s.desktop("EmitActiveChanged", {QString::fromLatin1(saver), true}));
        EXPECT_TRUE(s.becomes(kAwayText)) << qPrintable(s.agent.output());
        ASSERT_TRUE(s.desktop("EmitActiveChanged", {QString::fromLatin1(saver), false}));
        EXPECT_TRUE(s.becomes(QString())) << qPrintable(s.agent.output());
    }
    EXPECT_EQ(s.agent.terminate(), 0) << qPrintable(s.agent.output());
}

// A disconnected connection stays so: switching one to away would connect it.
TEST(AutoAway, DisconnectedConnectionsAreLeftAlone)
{
    IdleScene s;
    ASSERT_NO_FATAL_FAILURE(startScene(s, {}, false));
    // A second connection, to "localhost", taken offline by the user.
    s.front.send("handleURL:", {QStringLiteral("irc://second@localhost:%1").arg(s.server.port())});
    ASSERT_TRUE(QTest::qWaitFor([&] { return statusOfConnectionTo(s.agent, QStringLiteral("localhost")) == 5; }, 15000))
        << qPrintable(s.agent.output());
    LinkTestClient look;
    ASSERT_TRUE(look.connectToAgent(s.agent.port()) && look.registerAndWaitForHandshake(1));
    QString secondID;
    for (const QVariant &value : look.link.snapshot.value(QStringLiteral("connections")).toList())
        if (value.toMap().value(QStringLiteral("serverDictionary")).toMap().value(QStringLiteral("address")).toString()
            == QLatin1String("localhost"))
            secondID = value.toMap().value(QStringLiteral("description")).toString();
    ASSERT_FALSE(secondID.isEmpty());
    const SDMethod *method = SDMethodRegistry::find(&ZVAbstractConnection::staticMetaObject, "quit");
    ASSERT_NE(method, nullptr);
    SDMethod routed = *method;
    routed.selector = QStringLiteral("toAgent_ZVConnectionUI_%1_quit").arg(secondID).toLatin1();
    look.connection()->proxyForRemoteObject()->call(routed, {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return statusOfConnectionTo(s.agent, QStringLiteral("localhost")) == 3; }, 15000))
        << qPrintable(s.agent.output());

    // The screen saver: the live connection goes away, the other stays offline.
    ASSERT_TRUE(s.desktop("EmitActiveChanged", {QStringLiteral("org.freedesktop.ScreenSaver"), true}));
    EXPECT_TRUE(s.becomes(kAwayText)) << qPrintable(s.agent.output());
    EXPECT_EQ(statusOfConnectionTo(s.agent, QStringLiteral("localhost")), 3);
    ASSERT_TRUE(s.desktop("EmitActiveChanged", {QStringLiteral("org.freedesktop.ScreenSaver"), false}));
    EXPECT_TRUE(s.becomes(QString())) << qPrintable(s.agent.output());
    EXPECT_EQ(statusOfConnectionTo(s.agent, QStringLiteral("localhost")), 3);
    EXPECT_EQ(s.agent.terminate(), 0) << qPrintable(s.agent.output());
}

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

bool fakeMotion(const QString &display)
{
    Display *x = XOpenDisplay(display.toLocal8Bit().constData());
    if (!x)
        return false;
    const bool sent = XTestFakeMotionEvent(x, -1, 40, 30, CurrentTime);
    XSync(x, False);
    XCloseDisplay(x);
    return sent;
}

} // namespace
