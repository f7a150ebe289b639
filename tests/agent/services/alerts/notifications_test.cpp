// ctest-labels: network
// Desktop notifications: the agent, in-process against ngircd, posts its
// alerts to a stand-in org.freedesktop.Notifications on a private bus (the
// session bus of this test), and a click on a notice shows its chat in the
// attached test front end, or leaves it for the front end to start with.

#include "LinkTestClient.h"

#include "agent/engine/connection/TQConnection.h"
#include "agent/engine/connection/ZVConnectionMaker.h"
#include "agent/engine/protocol/ZVReachability.h"
#include "agent/services/alerts/ZVDBusNotifier.h"
#include "agent/services/alerts/ZVNotifier.h"
#include "agent/services/alerts/ZVSleepMonitor.h"
#include "agent/services/control/ZSController.h"
#include "core/model/chats/ZVAbstractChannel.h"
#include "core/utilities/session/ZVCoreLibrary.h"
#include "core/utilities/storage/RBUserDefaults.h"
#include "core/utilities/storage/ZVStyleExtensions.h"
#include "core/utilities/text/ZVStringTables.h"
#include "tests/core/utilities/private_bus.h"
#include "tests/support/RawIrcClient.h"
#include "tests/support/SharedNgircdTest.h"

#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <gtest/gtest.h>

namespace notifications_test {

namespace {

// Remote servers can be made unreachable; the loopback server always is.
class InjectedReachability : public ZVReachability
{
public:
    // Read each time the agent asks, so a test can change it in the middle of a run. Changing it
    // announces nothing by itself; reportUsable() does that.
    bool remoteReachable = true;
    bool isNetworkUsable() const override { return remoteReachable; }
};

// Filled by the message handler for the whole suite. A test that counts lines clears it first.
QStringList g_logged;
QtMessageHandler g_previousHandler = nullptr;

// Keeps the notifier's own log lines and passes every message on to the handler that was there
// before, so normal test output is not lost.
void recordNotifierLog(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // A message can come without a category, so the pointer is tested before it is compared.
    if (context.category && QLatin1String(context.category) == QLatin1String("zerovan.agent.notifications"))
        g_logged.append(message);
    g_previousHandler(type, context, message);
}

class DesktopNotifications : public SharedNgircdTest<DesktopNotifications>
{
protected:
    static void SetUpTestSuite()
    {
        ZVCoreLibrary::setRole(ZVProcessRole::Agent);
        s_bus = new PrivateBus;
        ASSERT_TRUE(s_bus->start()) << s_bus->error().toStdString();
        // Before anything opens the session bus.
        qputenv("DBUS_SESSION_BUS_ADDRESS", s_bus->address().toUtf8());
        ASSERT_TRUE(startService({}));

        // The port is chosen and exported before the controller starts, and kept so that a front
        // end can attach to it later.
        s_port = AgentProgram::freePort();
        qputenv("ZEROVAN_LINK_PORT", QByteArray::number(s_port));
        // The shared sleep monitor and reachability are put in place before the agent starts, so
        // that it runs with these objects from the beginning.
        ZVSleepMonitor::setShared(new ZVSleepMonitor);
        s_reachability = new InjectedReachability;
        ZVReachability::setShared(s_reachability);
        RBUserDefaults::standardUserDefaults()->setValue(QStringLiteral("floodEnabled"), false);
        ZSController::shared()->start();
        // This class's static function hides the one of the base class, so the base's set-up,
        // which the tests need for their server, has to be called by name. The same holds for the
        // tear-down.
        SharedNgircdTest::SetUpTestSuite();
        g_previousHandler = qInstallMessageHandler(recordNotifierLog);
    }
    static void TearDownTestSuite()
    {
        // The previous handler goes back before the rest is taken down.
        qInstallMessageHandler(g_previousHandler);
        delete s_front;
        s_front = nullptr;
        SharedNgircdTest::TearDownTestSuite();
        s_service = nullptr;
        delete s_bus; // stops the stand-in and the daemon, and removes their folder
        s_bus = nullptr;
    }

    // The stand-in service, started afresh with `options`; waits until the
    // agent's bus connection has seen it take the name.
    static bool startService(const QStringList &options)
    {
        // The watcher exists before the helper is started; created afterwards, it could miss the
        // registration and the wait would run into its timeout.
        QDBusServiceWatcher watcher(QStringLiteral("org.freedesktop.Notifications"), QDBusConnection::sessionBus(),
                                    QDBusServiceWatcher::WatchForRegistration);
        bool registered = false;
        QObject::connect(&watcher, &QDBusServiceWatcher::serviceRegistered, [&] { registered = true; });
        s_service = s_bus->startHelper(QStringLiteral(ZV_FAKE_DESKTOP_BUS),
                                       QStringList{QStringLiteral("--notifications")} + options);
        return s_service && QTest::qWaitFor([&] { return registered; }, 10000);
    }
    static bool stopService()
    {
        // Watching starts before the stop for the same reason as in startService(). Returning only
        // once the name is gone means that a following start registers a free name.
        QDBusServiceWatcher watcher(QStringLiteral("org.freedesktop.Notifications"), QDBusConnection::sessionBus(),
                                    QDBusServiceWatcher::WatchForUnregistration);
        bool gone = false;
        QObject::connect(&watcher, &QDBusServiceWatcher::serviceUnregistered, [&] { gone = true; });
        PrivateBus::stop(s_service);
        s_service = nullptr;
        return QTest::qWaitFor([&] { return gone; }, 10000);
    }

    static QDBusMessage control(const QString &method, const QVariantList &arguments = {})
    {
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.zerovan.test.FakeDesktop"),
                                                           QStringLiteral("/control"),
                                                           QStringLiteral("org.zerovan.test.Control"), method);
        call.setArguments(arguments);
        return QDBusConnection::sessionBus().call(call, QDBus::Block, 10000);
    }
    static QList<QJsonObject> notices()
    {
        QList<QJsonObject> out;
        const QDBusReply<QStringList> reply = control(QStringLiteral("Notices"));
        for (const QString &record : reply.value())
            out.append(QJsonDocument::fromJson(record.toUtf8()).object());
        return out;
    }
    // Succeeds only on an exact count: the wait ends at `count` or more, and the comparison after
    // it turns a surplus notice into a failure. The event loop runs between the polls, which is
    // what lets the agent post at all.
    static bool waitForNotices(qsizetype count)
    {
        return QTest::qWaitFor([&] { return notices().size() >= count; }, 15000) && notices().size() == count;
    }
    static void click(const QJsonObject &notice, const QString &key = QStringLiteral("default"))
    {
        // D-Bus arguments take their type from the variant, so the number from JSON is made
        // unsigned to be sent as an unsigned id.
        control(QStringLiteral("EmitActionInvoked"), {uint(notice.value(QStringLiteral("id")).toInt()), key});
    }

    // Makes a connection to the loopback server, waits until it is registered and then takes
    // `nick`, so that a raw client can address it by a known name. Gives nullptr as soon as one of
    // the steps fails or times out.
    static TQConnection *onlineAs(const QString &nick)
    {
        const ZVConnectionMaker::Result made =
            ZVConnectionMaker::sharedInstance()->newConnectionWithHostnamePort(QStringLiteral("127.0.0.1"),
                                                                               s_ngircd->port());
        auto *c = qobject_cast<TQConnection *>(made.connection);
        if (!c)
            return nullptr;
        c->connect();
        if (!QTest::qWaitFor([&] { return c->status() == ZVStatusConnected && c->isRegistered(); }, 15000))
            return nullptr;
        c->changeNick(nick);
        return QTest::qWaitFor([&] { return c->nickname() == nick; }, 10000) ? c : nullptr;
    }
    // Null when the agent's desktop notifier is absent or of another kind, which the first test
    // checks before anything else uses it.
    static std::shared_ptr<ZVDBusNotifier> desktop()
    {
        return std::dynamic_pointer_cast<ZVDBusNotifier>(ZVNotifier::shared()->desktopNotifier());
    }

    static inline PrivateBus *s_bus = nullptr;
    static inline QProcess *s_service = nullptr;
    static inline InjectedReachability *s_reachability = nullptr;
    // Created in the middle of the first test and kept attached until the suite ends.
    static inline LinkTestClient *s_front = nullptr;
    static inline quint16 s_port = 0;
};

TEST_F(DesktopNotifications, PrivateMessagePostsAndAClickShowsTheQuery)
{
    ASSERT_NE(desktop(), nullptr) << "the agent posts through the notification service";
    TQConnection *c = onlineAs(QStringLiteral("noticeme"));
    ASSERT_NE(c, nullptr);
    RawIrcClient raw(QStringLiteral("sender"));
    ASSERT_TRUE(raw.connectAndRegister(s_ngircd->port()));
    // The text holds all three characters that markup would change: "<b>& bold" has to arrive as
    // "&lt;b&gt;&amp; bold".
    ASSERT_TRUE(raw.sendLine(QStringLiteral("PRIVMSG noticeme :<b>& bold")));

    ASSERT_TRUE(waitForNotices(1));
    const QJsonObject notice = notices().constFirst();
    EXPECT_EQ(notice.value(QStringLiteral("app")).toString(), QStringLiteral("Zerovan"));
    EXPECT_EQ(notice.value(QStringLiteral("summary")).toString(), ZVStringTables::alerts(QStringLiteral("ALERT2")));
    const QString body = notice.value(QStringLiteral("body")).toString();
    EXPECT_TRUE(body.contains(QStringLiteral("&lt;b&gt;&amp; bold"))) << body.toStdString();
    EXPECT_FALSE(body.contains(QStringLiteral("<b>"))) << body.toStdString();
    // The record joins the actions with commas; the part before the first comma is the key that a
    // plain click sends back.
    EXPECT_EQ(notice.value(QStringLiteral("actions")).toString().section(QLatin1Char(','), 0, 0),
              QStringLiteral("default"));
    EXPECT_EQ(notice.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("zerovan"));
    // The program's icon: its theme name once installed, else the icon file of its resources.
    const QString icon = notice.value(QStringLiteral("icon")).toString();
    EXPECT_TRUE(icon == QStringLiteral("zerovan")
                || (icon.endsWith(QStringLiteral("/icons/hicolor/48x48/apps/zerovan.png")) && QFile::exists(icon)))
        << icon.toStdString();
    // The test never opens this query; the incoming private message made it.
    ZVAbstractChannel *query = c->channelWithName(QStringLiteral("sender"));
    ASSERT_NE(query, nullptr);
    ASSERT_TRUE(query->isQuery());

    // No front end: the chat waits in "Misc.zvrData" for the front end to start with.
    QFile misc(ZVStyleExtensions::resourcePath(QStringLiteral("Misc.zvrData")));
    // A file left from earlier would end the wait below before the click had any effect.
    misc.remove();
    // The service lists a notice before the agent has read its number; a
    // person clicks later than that.
    ASSERT_TRUE(QTest::qWaitFor([] { return desktop()->shownCount() == 1; }, 10000));
    click(notice, QStringLiteral("other"));
    click(notice);
    ASSERT_TRUE(QTest::qWaitFor([&] { return misc.exists(); }, 10000));
    ASSERT_TRUE(misc.open(QIODevice::ReadOnly));
    EXPECT_EQ(misc.readAll(), query->description().toUtf8());
    misc.close();

    // Attached: the front end is asked to show the query.
    s_front = new LinkTestClient;
    ASSERT_TRUE(s_front->connectToAgent(s_port) && s_front->registerAndWaitForHandshake(1));
    // The front end finishing its handshake and the agent counting it as attached are two events.
    // A click between them could still go to the file.
    ASSERT_TRUE(QTest::qWaitFor([] { return ZSController::shared()->isAttached(); }, 10000));
    // The same notice is clicked again: a click does not make the agent forget it, only closing
    // does.
    click(notice);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !s_front->link.shownViews.isEmpty(); }, 10000));
    EXPECT_EQ(s_front->link.shownViews, QStringList{query->description()});

    // A closed notice is forgotten; a later one still works.
    control(QStringLiteral("EmitNotificationClosed"), {uint(notice.value(QStringLiteral("id")).toInt()), 2u});
    // The click on the closed notice must do nothing. Both signals come from the same sender and
    // so arrive in order, the closing first.
    click(notice);
    ASSERT_TRUE(QTest::qWaitFor([] { return desktop()->shownCount() == 0; }, 10000));
    ZVNotifier::shared()->notify(QStringLiteral("Again"), QStringLiteral("later"), query);
    ASSERT_TRUE(waitForNotices(2));
    ASSERT_TRUE(QTest::qWaitFor([] { return desktop()->shownCount() == 1; }, 10000));
    click(notices().constLast());
    ASSERT_TRUE(QTest::qWaitFor([&] { return s_front->link.shownViews.size() >= 2; }, 10000));
    // The wait above ends at two views, so this leaves time for a surplus one to show up. Two is
    // the exact total: one from the attached click and one from the later notice, none from the
    // closed one.
    QTest::qWait(100);
    EXPECT_EQ(s_front->link.shownViews, (QStringList{query->description(), query->description()}));
    // The agent lives on into the next tests, so the connection is ended here.
    c->disconnectWithReason(ZVDisconnectByUser);
}

TEST_F(DesktopNotifications, NetworkLossPostsItsAlert)
{
    // The service is still the one from the test before and keeps its list, so the new notice is
    // counted from what is already there.
    const qsizetype before = notices().size();
    // Set before connecting, so that the remote connection finds no usable network and stays busy
    // instead of going on.
    s_reachability->remoteReachable = false;
    // Names under .invalid are reserved and never resolve, so no real host can be reached.
    const ZVConnectionMaker::Result made = ZVConnectionMaker::sharedInstance()->newConnectionWithHostnamePort(
        QStringLiteral("irc.zerovan.invalid"), 6667);
    auto *remote = qobject_cast<TQConnection *>(made.connection);
    ASSERT_NE(remote, nullptr);
    remote->connect();
    ASSERT_EQ(remote->status(), ZVStatusBusy);
    s_reachability->reportUsable(false);
    ASSERT_TRUE(waitForNotices(before + 1));
    EXPECT_EQ(notices().constLast().value(QStringLiteral("summary")).toString(),
              ZVStringTables::alerts(QStringLiteral("ALERT8")));
    // The object is shared by the suite, so the network is made usable again for later tests.
    s_reachability->remoteReachable = true;
}

// A service without markup gets the text as it is; both parts are capped.
TEST_F(DesktopNotifications, PlainServiceGetsPlainCappedText)
{
    // The agent keeps running while the service is swapped. The plain body expected below
    // therefore also shows that it does not go on escaping for the service it knew before.
    ASSERT_TRUE(stopService());
    ASSERT_TRUE(startService({QStringLiteral("--plain")}));
    const QString title = QString(300, QLatin1Char('T'));
    const QString text = QStringLiteral("<b>&") + QString(1500, QLatin1Char('x'));
    ZVNotifier::shared()->notify(title, text, nullptr);
    // The restarted service begins with an empty list, so the count is absolute here.
    ASSERT_TRUE(waitForNotices(1));
    const QJsonObject notice = notices().constFirst();
    // The 300 characters of the title are cut to 200. The text has 4 + 1500 = 1504 characters and
    // is cut to 1000, which leaves "<b>&" and 996 times "x".
    EXPECT_EQ(notice.value(QStringLiteral("summary")).toString(), title.left(200));
    EXPECT_EQ(notice.value(QStringLiteral("body")).toString(), text.left(1000));

    // Quotes stay as they are; only the angle brackets and the ampersand are replaced.
    EXPECT_EQ(ZVDBusNotifier::escapeMarkup(QStringLiteral("a<b>&c\"'")), QStringLiteral("a&lt;b&gt;&amp;c\"'"));
    // The emoji takes two UTF-16 units, so the string is 4 long. A cap of 3 would fall between the
    // two halves, and the whole character is dropped, leaving 2 units; a cap of 4 keeps
    // everything.
    const QString pair = QStringLiteral("ab") + QString::fromUcs4(U"\U0001F600");
    EXPECT_EQ(ZVDBusNotifier::capped(pair, 3), QStringLiteral("ab"));
    EXPECT_EQ(ZVDBusNotifier::capped(pair, 4), pair);
}

// Runs last: no service. The alert is still echoed; one line is logged.
TEST_F(DesktopNotifications, WithoutAServiceNothingIsPostedAndOneLineIsLogged)
{
    ASSERT_TRUE(stopService());
    TQConnection *c = onlineAs(QStringLiteral("noservice"));
    ASSERT_NE(c, nullptr);
    ZVAbstractChannel *console = c->console();
    ASSERT_NE(console, nullptr);
    // Cleared once the connection is online, so that only lines caused by the two alerts are
    // counted.
    g_logged.clear();
    for (const QString &title : {QStringLiteral("First alert"), QStringLiteral("Second alert")}) {
        ZVNotifier::shared()->notifyWithTitleTarget(title, title + QStringLiteral(" text"), console);
        // Waiting until nothing is pending settles the first alert before the second is sent, so
        // the two failures happen one after the other.
        ASSERT_TRUE(QTest::qWaitFor([] { return desktop()->waitingCount() == 0; }, 10000));
        bool echoed = false;
        for (const QVariant &line : console->content())
            echoed = echoed || line.toMap().value(QStringLiteral("msgDescription")).toString() == title + " text";
        EXPECT_TRUE(echoed) << title.toStdString();
    }
    // Two alerts failed but one line is expected: the second failure must stay silent.
    EXPECT_EQ(g_logged.size(), 1) << g_logged.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(desktop()->shownCount(), 0);
    c->disconnectWithReason(ZVDisconnectByUser);
}

} // namespace

} // namespace notifications_test
