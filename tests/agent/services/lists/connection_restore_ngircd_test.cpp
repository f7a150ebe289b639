// The connection list at start-up against a real ngircd: stored connections
// whose settings say autoJoin connect and join their auto-join channels on the
// server, the others stay disconnected; removing one renumbers the rest; the repeating
// save writes the connections and then the identities.
#include "support/NgircdFixture.h"
#include "support/RawIrcClient.h"
#include "tests/agent/services/helpers/ConnectionListFixture.h"

#include "agent/engine/chats/TQChannel.h"
#include "agent/engine/connection/TQConnection.h"
#include "agent/engine/threads/ZVThreadPoolServer.h"
#include "agent/services/lists/TQConnectionController.h"
#include "agent/services/lists/ZSIdentityController.h"
#include "agent/services/lists/ZVNetworkController.h"
#include "core/model/chats/ZVAbstractAdvancedSettings.h"
#include "core/model/chats/ZVAbstractChannel.h"
#include "core/model/directory/ZVAbstractNetwork.h"
#include "core/model/directory/ZVAbstractSelfIdentity.h"
#include "core/model/directory/ZVAbstractServer.h"
#include "core/utilities/session/ZVCoreLibrary.h"
#include "core/utilities/storage/RBCredentialStore.h"
#include "core/utilities/storage/ZVStyleExtensions.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace connection_restore_ngircd_test {

namespace {

class ConnectionRestore : public ConnectionListFixture
{
protected:
    // Runs once for the suite, so all its tests share one ngircd. A static function of this name
    // hides the one in the base class, so the base version has to be called explicitly. The result
    // of the start is kept for SetUp to check.
    static void SetUpTestSuite()
    {
        ConnectionListFixture::SetUpTestSuite();
        s_ngircd = new NgircdFixture();
        s_started = s_ngircd->start();
    }
    static void TearDownTestSuite()
    {
        delete s_ngircd;
        s_ngircd = nullptr;
    }
    void SetUp() override
    {
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs against a
        // server that did not start.
        ASSERT_TRUE(s_started) << s_ngircd->errorString().toStdString();
        ConnectionListFixture::SetUp();
    }

    // A connection to the test server with one auto-join channel and one
    // that is not joined automatically.
    TQConnection *makeConnection(const QString &nickname, bool autoJoin, quint64 index)
    {
        TQConnection *connection = newConnection(NgircdFixture::host(), s_ngircd->port(), autoJoin);
        connection->setNickname(nickname);
        connection->setIndex(index);
        // Without a delay the joins follow registration at once, which keeps the waits in the
        // tests short.
        connection->setJoinDelay(0);
        QList<ZVAbstractChannel *> chats;
        for (const char *name : {"#restored", "#later"}) {
            TQChannel *chat = TQChannel::channelWithName(QString::fromLatin1(name), QString(), connection);
            // setAutoJoin is called through this pointer, so a chat that comes without settings
            // gets its own first.
            if (!chat->advancedSettings())
                chat->setAdvancedSettings(new ZVAbstractAdvancedSettings());
            // The QByteArray makes this a comparison of text; comparing the two char pointers
            // would compare addresses.
            chat->advancedSettings()->setAutoJoin(QByteArray(name) == "#restored");
            chats.append(chat);
        }
        connection->setChannels(chats);
        return connection;
    }

    // Returns the first chat with exactly this name, or nullptr if there is none, so callers
    // assert the result before using it.
    ZVAbstractChannel *chatNamed(ZVAbstractConnection *connection, const QString &name)
    {
        for (ZVAbstractChannel *chat : connection->channels())
            if (chat->name() == name)
                return chat;
        return nullptr;
    }

    // Quits the connections that are not yet disconnected, waits up to 5 seconds until all of them
    // are, and only then empties the list, so that no connection is dropped while still talking to
    // the server. The wait reads the controller's list afresh on each poll.
    void quitAll(TQConnectionController &controller)
    {
        for (ZVAbstractConnection *connection : controller.connections())
            if (connection->status() != ZVStatusDisconnected)
                static_cast<TQConnection *>(connection)->quitWithMessage(QStringLiteral("bye"));
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                for (ZVAbstractConnection *connection : controller.connections())
                    if (connection->status() != ZVStatusDisconnected)
                        return false;
                return true;
            },
            5000));
        controller.setConnections({});
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    static inline NgircdFixture *s_ngircd = nullptr;
    static inline bool s_started = false;
};

} // namespace

TEST_F(ConnectionRestore, AutoJoinConnectionsConnectAndJoinThenRemovalRenumbers)
{
    {
        // The first controller exists only to write the file. The block ends its life before the
        // second one is created, so what the second one shows has been read from disk.
        TQConnectionController controller(nullptr, 3600000);
        controller.setIdentityController(identities.get());
        ASSERT_TRUE(QTest::qWaitFor([&] { return controller.hasRestored(); }, 5000));
        controller.setConnections({makeConnection(QStringLiteral("first"), true, 0),
                                   makeConnection(QStringLiteral("second"), false, 1),
                                   makeConnection(QStringLiteral("third"), true, 2)});
        ASSERT_TRUE(controller.save());
        // Emptied only after the save, so the file still holds all three connections, as the size
        // check on the second controller confirms.
        controller.setConnections({});
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // A second user in the channel sees the restored connections arrive.
    RawIrcClient watcher(QStringLiteral("watcher"));
    // The watcher has to be in the channel before the second controller starts, because the server
    // sends a JOIN only to users who are already there.
    ASSERT_TRUE(watcher.connectAndRegister(s_ngircd->port()));
    ASSERT_TRUE(watcher.join(QStringLiteral("#restored")));

    TQConnectionController controller(nullptr, 3600000);
    controller.setIdentityController(identities.get());
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.hasRestored(); }, 5000));
    ASSERT_EQ(controller.connections().size(), 3);
    ZVAbstractConnection *first = controller.connections().at(0);
    ZVAbstractConnection *second = controller.connections().at(1);
    ZVAbstractConnection *third = controller.connections().at(2);
    EXPECT_EQ(second->status(), ZVStatusDisconnected);
    // The first and third connections were stored with autoJoin on, so both must reach the server
    // without being told to connect.
    for (ZVAbstractConnection *on : {first, third}) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return on->status() == ZVStatusConnected; }, 15000)) << int(on->status());
        ZVAbstractChannel *restored = chatNamed(on, QStringLiteral("#restored"));
        ASSERT_TRUE(restored);
        ASSERT_TRUE(restored->advancedSettings());
        EXPECT_TRUE(restored->advancedSettings()->autoJoin());
        // The join is issued once registered; the other chat is left alone.
        EXPECT_TRUE(QTest::qWaitFor([&] { return restored->status() != ZVStatusParted; }, 10000));
        ZVAbstractChannel *later = chatNamed(on, QStringLiteral("#later"));
        ASSERT_TRUE(later);
        EXPECT_EQ(later->status(), ZVStatusParted);
    }
    // Checked again now that the other two have connected and joined, by which time a wrongly
    // started connection would have shown itself.
    EXPECT_EQ(second->status(), ZVStatusDisconnected);
    QStringList joined;
    // Collects one JOIN from each of the two restored connections and ignores the watcher's own.
    // On a timeout the assertion leaves the test, so the loop cannot run forever.
    while (joined.size() < 2) {
        const auto join = watcher.waitForLine(
            [](const RawIrcMessage &m) { return m.command == QLatin1String("JOIN") && m.nick() != QLatin1String("watcher"); },
            10000);
        ASSERT_TRUE(join) << watcher.recentLines().toStdString();
        joined.append(join->nick());
    }
    QStringList expected{first->nickname(), third->nickname()};
    // The two connections may join in either order, so both lists are sorted before they are
    // compared.
    joined.sort();
    expected.sort();
    EXPECT_EQ(joined, expected);

    // Removing the first renumbers the others from 0.
    static_cast<TQConnection *>(first)->quitWithMessage(QStringLiteral("bye"));
    // The connection is fully down before it is removed, so the step below tests only the
    // renumbering: index 1 becomes 0 and 2 becomes 1.
    EXPECT_TRUE(QTest::qWaitFor([&] { return first->status() == ZVStatusDisconnected; }, 5000));
    controller.removeConnection(first);
    ASSERT_EQ(controller.connections().size(), 2);
    EXPECT_EQ(controller.connections().at(0), second);
    EXPECT_EQ(second->index(), 0u);
    EXPECT_EQ(third->index(), 1u);
    quitAll(controller);
}

// The repeating save (a short interval here) writes the connection list and
// then the identity list.
TEST_F(ConnectionRestore, TimedSaveWritesConnectionsThenIdentities)
{
    // The save repeats every 50 ms, and the test never calls save itself.
    TQConnectionController controller(nullptr, 50);
    controller.setIdentityController(identities.get());
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.hasRestored(); }, 5000));
    controller.setConnections({makeConnection(QStringLiteral("saved"), false, 0)});
    // Both files are deleted so that finding them later shows that the timed save wrote them.
    QFile::remove(controller.filePath());
    QFile::remove(identities->filePath());

    QStringList order;
    // A bool passed to arg is written as 1 or 0. A successful identity save that finds a non-empty
    // connections' file therefore gives "identities 1 (connections file there: 1)", while the
    // reverse order would end in 0.
    QObject::connect(identities.get(), &ZSIdentityController::didSave, &controller, [&](bool ok) {
        order.append(QStringLiteral("identities %1 (connections file there: %2)")
                         .arg(ok)
                         .arg(QFileInfo(controller.filePath()).size() > 0));
    });
    QSignalSpy saved(&controller, &TQConnectionController::didSave);
    ASSERT_TRUE(saved.wait(5000));
    EXPECT_TRUE(saved.first().first().toBool());
    // The controller's own report has just arrived, and an identity save must already be recorded
    // by now. The first entry is the one that counts, since later rounds would find the file from
    // an earlier one.
    ASSERT_FALSE(order.isEmpty());
    EXPECT_EQ(order.first(), QStringLiteral("identities 1 (connections file there: 1)"));
    EXPECT_GT(QFileInfo(identities->filePath()).size(), 0);
    quitAll(controller);
}

} // namespace connection_restore_ngircd_test
