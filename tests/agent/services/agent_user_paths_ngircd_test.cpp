// What a new user meets first, through the real agent program and the link:
// a new connection's own proxy settings and an edit of them, a query opened
// by a typed message that the front end is to select, the debug stress
// command, an overlong received line, a flood and the release of its memory
// with more lines after it, the old log folder moved in at
// start-up, and the one sleep inhibitor the agent holds.

#include "AttachedAgent.h"
#include "LinkTestClient.h"

#include "core/link/SDConnectionRemoteProxy.h"
#include "core/link/SDMethodRegistry.h"
#include "core/link/ZVLinkDispatcher.h"
#include "core/model/chats/ZVAbstractConnection.h"
#include "core/utilities/storage/ZVStyleExtensions.h"
#include "tests/core/utilities/private_bus.h"
#include "tests/support/NgircdFixture.h"
#include "tests/support/ProxyServerFixture.h"
#include "tests/support/RawIrcClient.h"
#include "tests/support/ScriptedIrcServer.h"

#include <QDBusMessage>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

namespace agent_user_paths_ngircd_test {

namespace {

// A front end attaching now: the agent's snapshot.
QVariantMap snapshotOf(AgentProgram &agent)
{
    LinkTestClient client;
    if (!client.connectToAgent(agent.port()) || !client.registerAndWaitForHandshake(1))
        return {};
    return client.link.snapshot;
}

QVariantMap connectionIn(const QVariantMap &snapshot, const QString &id)
{
    for (const QVariant &value : snapshot.value(QStringLiteral("connections")).toList())
        if (id.isEmpty() || value.toMap().value(QStringLiteral("description")).toString() == id)
            return value.toMap();
    return {};
}

QVariantMap chatIn(const QVariantMap &connection, const QString &name)
{
    for (const QVariant &value : connection.value(QStringLiteral("channelDictionaries")).toList())
        if (value.toMap().value(QStringLiteral("name")).toString() == name)
            return value.toMap();
    return {};
}

qsizetype membersIn(const QVariantMap &chat)
{
    return chat.value(QStringLiteral("userDictionaries")).toList().size();
}

qsizetype memberCount(AgentProgram &agent, const QString &connectionID, const QString &channel)
{
    return membersIn(chatIn(connectionIn(snapshotOf(agent), connectionID), channel));
}

TEST(AgentUserPaths, ProxyQuerySelectionAndStressThroughTheLink)
{
    AttachedAgentScene scene(QStringLiteral("watcher"));
    ASSERT_NO_FATAL_FAILURE(startAttachedAgent(scene, QStringLiteral("#stress")));
    NgircdFixture &server = scene.server;
    RawIrcClient &watcher = scene.raw;
    AgentProgram &agent = scene.agent;
    LinkTestClient &front = scene.front;
    front.send("handleURL:", {QStringLiteral("irc://127.0.0.1:%1/%23stress").arg(server.port())});
    const auto joined =
        watcher.waitForLine(QRegularExpression(QStringLiteral("^:(?!watcher!)\\S+ JOIN :?#stress$")), 10000);
    ASSERT_TRUE(joined.has_value()) << watcher.recentLines().toStdString() << qPrintable(agent.output());
    const QString nick = joined->nick();

    // The new connection has proxy settings of its own, off.
    const QVariantMap connection = connectionIn(snapshotOf(agent), QString());
    const QString connectionID = connection.value(QStringLiteral("description")).toString();
    ASSERT_FALSE(connectionID.isEmpty());
    QVariantMap proxy = connection.value(QStringLiteral("proxy")).toMap();
    ASSERT_FALSE(proxy.isEmpty()) << "a new connection's snapshot has no proxy";
    EXPECT_FALSE(proxy.value(QStringLiteral("description")).toString().isEmpty());
    EXPECT_FALSE(proxy.value(QStringLiteral("enabled")).toBool());
    const QString channelID = chatIn(connection, QStringLiteral("#stress")).value(QStringLiteral("description")).toString();
    ASSERT_FALSE(channelID.isEmpty());

    // "MSG watcher hi" opens the query, and the front end is to select it.
    front.send("processOutgoingLine:connection:", {QStringLiteral("MSG watcher hi"), connectionID});
    ASSERT_TRUE(watcher.waitForLine(QRegularExpression(QStringLiteral(" PRIVMSG watcher :hi$")), 10000))
        << watcher.recentLines().toStdString();
    const QVariantMap query = chatIn(connectionIn(snapshotOf(agent), connectionID), QStringLiteral("watcher"));
    ASSERT_FALSE(query.isEmpty()) << qPrintable(agent.output());
    EXPECT_TRUE(query.value(QStringLiteral("focusAfterAdd")).toBool());

    // "DEBUG STRESS" in the channel fills it with fake members; again, it stops.
    const qsizetype real = memberCount(agent, connectionID, QStringLiteral("#stress"));
    EXPECT_EQ(real, 2);
    front.send("syncSelectedChannel:", {channelID});
    front.send("processOutgoingLine:connection:", {QStringLiteral("DEBUG STRESS"), connectionID});
    ASSERT_TRUE(agent.waitForOutput(QStringLiteral("Starting the stress tester"))) << qPrintable(agent.output());
    EXPECT_TRUE(QTest::qWaitFor([&] { return memberCount(agent, connectionID, QStringLiteral("#stress")) >= real + 5; },
                                20000));
    front.send("processOutgoingLine:connection:", {QStringLiteral("DEBUG STRESS"), connectionID});
    ASSERT_TRUE(agent.waitForOutput(QStringLiteral("Stopping the stress tester"))) << qPrintable(agent.output());
    const qsizetype stopped = memberCount(agent, connectionID, QStringLiteral("#stress"));
    QTest::qWait(500); // five ticks of a running tester
    EXPECT_EQ(memberCount(agent, connectionID, QStringLiteral("#stress")), stopped);

    // The user turns the proxy on (SOCKS5 at microsocks) and reconnects.
    ProxyServerFixture socks(ProxyServerFixture::Microsocks);
    ASSERT_TRUE(socks.start()) << socks.errorString().toStdString();
    proxy.insert(QStringLiteral("enabled"), true);
    proxy.insert(QStringLiteral("proxyType"), 3u);
    proxy.insert(QStringLiteral("proxyAddress"), ProxyServerFixture::host());
    proxy.insert(QStringLiteral("proxyPort"), uint(socks.port()));
    const SDMethod *change = ZVLinkDispatcher::changeMessageSignature("client:didChangeValue:forKey:objectID:");
    ASSERT_NE(change, nullptr);
    front.connection()->proxyForRemoteObject()->call(
        *change, {QStringLiteral("test-client"), proxy, QStringLiteral("proxyDictionary"), connectionID});
    // What the connection's twin sends to its agent object.
    const auto callConnection = [&](const char *selector) {
        const SDMethod *method = SDMethodRegistry::find(&ZVAbstractConnection::staticMetaObject, selector);
        ASSERT_NE(method, nullptr) << selector;
        SDMethod routed = *method;
        routed.selector = QStringLiteral("toAgent_ZVConnectionUI_%1_%2").arg(connectionID, QLatin1String(selector)).toLatin1();
        front.connection()->proxyForRemoteObject()->call(routed, {});
    };
    callConnection("quit");
    ASSERT_TRUE(watcher.waitForLine(QRegularExpression(QStringLiteral("^:%1!\\S+ QUIT").arg(QRegularExpression::escape(nick))),
                                    10000))
        << watcher.recentLines().toStdString() << qPrintable(agent.output());
    EXPECT_FALSE(agent.output().contains(QStringLiteral("Abstract method: setProxyDictionary:")));
    callConnection("connect");
    const QRegularExpression serverPort(QStringLiteral("[.:]%1\\b").arg(server.port()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return QString::fromLocal8Bit(socks.log()).contains(serverPort); }, 15000))
        << socks.log().toStdString() << qPrintable(agent.output());
    // ngircd sees the agent register again (through the proxy).
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            watcher.sendLine(QStringLiteral("ISON ") + nick);
            return watcher
                .waitForLine(
                    [&](const RawIrcMessage &m) {
                        return m.command == QLatin1String("303") && m.trailing().split(QLatin1Char(' ')).contains(nick);
                    },
                    500)
                .has_value();
        },
        15000))
        << watcher.recentLines().toStdString() << qPrintable(agent.output());
    EXPECT_EQ(agent.terminate(), 0) << qPrintable(agent.output());
}

// The peak resident memory of a process in KiB, from /proc; -1 when unknown.
qint64 peakResidentKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

TEST(AgentUserPaths, AnOverlongReceivedLineIsDroppedAndTheConnectionGoesOn)
{
    QDir(ZVStyleExtensions::dataFolder()).removeRecursively();
    ScriptedIrcServer irc;
    ASSERT_TRUE(irc.listen());
    irc.ignore(QStringLiteral("^(?!PONG :x$)"))
        .send(QStringLiteral(":srv 001 zvlong :Welcome"))
        // Far past what the agent may hold: without the cap it would keep it
        // all (and a copy while growing its buffer).
        .sendRaw(":srv NOTICE zvlong :" + QByteArray(64 * 1024 * 1024, 'x'))
        .sendRaw("\r\nPING :x\r\n")
        .expect(QStringLiteral("PONG :x"));
    AgentProgram agent;
    ASSERT_TRUE(agent.start()) << qPrintable(agent.output());
    const qint64 before = peakResidentKiB(agent.process().processId());
    ASSERT_GT(before, 0);
    LinkTestClient front;
    ASSERT_TRUE(front.connectToAgent(agent.port()));
    ASSERT_TRUE(front.registerAndWaitForHandshake(1));
    front.send("handleURL:", {QStringLiteral("irc://zvlong@127.0.0.1:%1").arg(irc.port())});
    ASSERT_TRUE(irc.waitForFinished(15000)) << irc.report().toStdString() << qPrintable(agent.output());
    EXPECT_LT(peakResidentKiB(agent.process().processId()) - before, 24 * 1024) << "the line was held";
    EXPECT_EQ(agent.output().count(QStringLiteral("Dropping a received line longer than 65536 bytes")), 1)
        << qPrintable(agent.output());
    EXPECT_EQ(agent.terminate(), 0) << qPrintable(agent.output());
}

// Whether the process now runs off transparent huge pages, which the heap's
// release after a flood sets; nullopt when unknown.
std::optional<bool> hugePagesOff(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return std::nullopt;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("THP_enabled:"))
            return line.mid(12).trimmed() == "0";
    return std::nullopt;
}

// After a flood the agent gives its heap's free memory back; what it gives
// back must be nothing it still uses, and the heap must take up the space it
// gave back again: a second flood after the release comes through in full.
TEST(AgentUserPaths, AfterAFloodTheHeapIsReleasedAndTheNextFloodComesThrough)
{
    QDir(ZVStyleExtensions::dataFolder()).removeRecursively();
    const auto flood = [](const char *tag) {
        QStringList lines;
        for (int i = 0; i < 6000; ++i)
            lines.append(QStringLiteral(":peer%1!u@h PRIVMSG zvflood :%2 line %3 of the flood")
                             .arg(i % 500)
                             .arg(QLatin1String(tag))
                             .arg(i));
        return lines;
    };
    ScriptedIrcServer irc;
    ASSERT_TRUE(irc.listen());
    irc.ignore(QStringLiteral("^(?!PONG :first$)"))
        .send(QStringLiteral(":srv 001 zvflood :Welcome"))
        .send(flood("first"))
        .send(QStringLiteral("PING :first"))
        .expect(QStringLiteral("PONG :first"));
    AgentProgram agent;
    ASSERT_TRUE(agent.start()) << qPrintable(agent.output());
    const qint64 pid = agent.process().processId();
    LinkTestClient front;
    ASSERT_TRUE(front.connectToAgent(agent.port()));
    ASSERT_TRUE(front.registerAndWaitForHandshake(1));
    front.send("handleURL:", {QStringLiteral("irc://zvflood@127.0.0.1:%1").arg(irc.port())});
    ASSERT_TRUE(irc.waitForFinished(30000)) << irc.report().toStdString() << qPrintable(agent.output());
    if (!hugePagesOff(pid).has_value())
        GTEST_SKIP() << "no THP_enabled in /proc/<pid>/status to tell the release by";
    ASSERT_TRUE(QTest::qWaitFor([&] { return hugePagesOff(pid).value_or(false); }, 15000))
        << "no release after the flood";

    for (const QString &line : flood("second"))
        irc.sendNow(line);
    irc.sendNow(QStringLiteral("PING :second"));
    const auto answered = [&] { return irc.receivedLines().contains(QStringLiteral("PONG :second")); };
    EXPECT_TRUE(QTest::qWaitFor(answered, 30000)) << qPrintable(agent.output());
    const auto shown = [&] {
        return mirroredLineStrings(front.link).contains(QStringLiteral("second line 5999 of the flood"));
    };
    EXPECT_TRUE(QTest::qWaitFor(shown, 15000));
    EXPECT_EQ(agent.terminate(), 0) << qPrintable(agent.output());
}

TEST(AgentUserPaths, TheOldLogFolderMovesInOnceAtStartUp)
{
    QDir(ZVStyleExtensions::dataFolder()).removeRecursively();
    AgentProgram agent;
    const QString old = QDir(agent.home()).filePath(QStringLiteral("Documents/Zerovan 2 Logs"));
    const QString logs = QDir(ZVStyleExtensions::dataFolder()).filePath(QStringLiteral("Logs"));
    const auto layOut = [&](const char *name) {
        ASSERT_TRUE(QDir().mkpath(old));
        QFile file(QDir(old).filePath(QLatin1String(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[12:00] <bob> old line\n");
    };
    layOut("2025-3-4.txt");

    ASSERT_TRUE(agent.start()) << qPrintable(agent.output());
    EXPECT_TRUE(agent.output().contains(QStringLiteral("Did move logs"))) << qPrintable(agent.output());
    EXPECT_TRUE(QFileInfo(QDir(logs).filePath(QStringLiteral("2025-3-4.txt"))).isFile());
    EXPECT_FALSE(QFileInfo::exists(old));
    EXPECT_EQ(agent.terminate(), 0) << qPrintable(agent.output());

    // The second start finds "Logs" there and leaves an old folder alone.
    layOut("2025-3-5.txt");
    ASSERT_TRUE(agent.start()) << qPrintable(agent.output());
    EXPECT_TRUE(agent.output().contains(QStringLiteral("Don't need to move logs"))) << qPrintable(agent.output());
    EXPECT_TRUE(QFileInfo(QDir(old).filePath(QStringLiteral("2025-3-5.txt"))).isFile());
    EXPECT_FALSE(QFileInfo::exists(QDir(logs).filePath(QStringLiteral("2025-3-5.txt"))));
    EXPECT_TRUE(QFileInfo(QDir(logs).filePath(QStringLiteral("2025-3-4.txt"))).isFile());
    EXPECT_EQ(agent.terminate(), 0) << qPrintable(agent.output());
}

TEST(AgentUserPaths, OneSleepInhibitorIsSharedByBothSleepListeners)
{
    PrivateBus bus;
    ASSERT_TRUE(bus.start()) << bus.error().toStdString();
    ASSERT_NE(bus.startHelper(QStringLiteral(ZV_FAKE_DESKTOP_BUS), {QStringLiteral("--logind")}), nullptr)
        << bus.error().toStdString();
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), bus.address());
    AgentProgram agent;
    ASSERT_TRUE(agent.start(environment)) << qPrintable(agent.output());

    QDBusConnection control = QDBusConnection::connectToBus(bus.address(), QStringLiteral("sleep-control"));
    const auto call = [&](const char *method, const QVariantList &arguments = {}) {
        QDBusMessage message =
            QDBusMessage::createMethodCall(QStringLiteral("org.zerovan.test.FakeDesktop"), QStringLiteral("/control"),
                                           QStringLiteral("org.zerovan.test.Control"), QLatin1String(method));
        message.setArguments(arguments);
        return control.call(message);
    };
    const auto held = [&] {
        const QDBusReply<QStringList> reply = call("Inhibitors");
        return reply.isValid() ? reply.value() : QStringList{QStringLiteral("no answer: ") + reply.error().message()};
    };

    // Exactly one delay inhibitor, held by the agent.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !held().isEmpty(); }, 10000)) << qPrintable(agent.output());
    QTest::qWait(200); // a second taker would be there by now
    QStringList locks = held();
    ASSERT_EQ(locks.size(), 1) << locks.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(locks.first().startsWith(QStringLiteral("delay|Zerovan Agent|"))) << locks.first().toStdString();

    // Before sleep it is released, after the wake taken again: still one.
    call("EmitPrepareForSleep", {true});
    EXPECT_TRUE(QTest::qWaitFor([&] { return held().isEmpty(); }, 10000)) << held().join(QLatin1Char('\n')).toStdString();
    call("EmitPrepareForSleep", {false});
    EXPECT_TRUE(QTest::qWaitFor([&] { return !held().isEmpty(); }, 10000)) << qPrintable(agent.output());
    QTest::qWait(200);
    locks = held();
    EXPECT_EQ(locks.size(), 1) << locks.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(agent.terminate(), 0) << qPrintable(agent.output());
}

} // namespace

} // namespace agent_user_paths_ngircd_test
