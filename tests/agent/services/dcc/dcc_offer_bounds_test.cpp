// ctest-labels: network threads untrusted
// What a flood of DCC file offers may cost, in-process with the agent's main
// controller and a connection to ngircd: waiting offers are bounded per
// sender and in all (the oldest dropped, one console line for a run of drops),
// and auto-receive starts only a few downloads at once per sender and in all,
// the rest waiting as offers. The peers are listening sockets of the test
// that accept and never send.

#include "agent/engine/connection/TQConnection.h"
#include "agent/engine/connection/ZVConnectionMaker.h"
#include "agent/engine/protocol/ZVReachability.h"
#include "agent/services/dcc/DCCSupport.h"
#include "agent/services/dcc/DCCSupportPreferencesController.h"
#include "agent/services/dcc/ZVDirectChatConnection.h"
#include "agent/services/control/ZSController.h"
#include "agent/services/alerts/ZVSleepMonitor.h"
#include "agent/services/dcc/ZVTransfer.h"
#include "core/model/chats/ZVAbstractChannel.h"
#include "core/utilities/storage/RBUserDefaults.h"
#include "core/utilities/session/ZVCoreLibrary.h"
#include "tests/support/AgentProgram.h"
#include "tests/support/SharedNgircdTest.h"

#include <QDir>
#include <QPointer>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace dcc_offer_bounds_test {

namespace {

class UsableNetwork : public ZVReachability
{
public:
    bool isNetworkUsable() const override { return true; }
};

DCCSupportPreferencesController *dcc() { return DCCSupportPreferencesController::shared(); }

} // namespace

class DCCOfferBounds : public SharedNgircdTest<DCCOfferBounds>
{
protected:
    static void SetUpTestSuite()
    {
        ZVCoreLibrary::setRole(ZVProcessRole::Agent);
        const quint16 link = AgentProgram::freePort();
        ASSERT_NE(link, 0);
        qputenv("ZEROVAN_LINK_PORT", QByteArray::number(link));
        qputenv("ZEROVAN_NATPMP_GATEWAY", "off");
        ZVSleepMonitor::setShared(new ZVSleepMonitor);
        ZVReachability::setShared(new UsableNetwork);
        RBUserDefaults::standardUserDefaults()->setValue(QStringLiteral("floodEnabled"), false);
        ZSController::shared()->start();
        SharedNgircdTest::SetUpTestSuite();
        s_dir = new QTemporaryDir;
        ASSERT_TRUE(QDir().mkpath(s_dir->filePath(QStringLiteral("down"))));
        RBUserDefaults::standardUserDefaults()->setValue(DCCSupportPreferencesController::CompletePathKey,
                                                         s_dir->filePath(QStringLiteral("down")));
        auto *c = qobject_cast<TQConnection *>(
            ZVConnectionMaker::sharedInstance()
                ->newConnectionWithHostnamePort(QStringLiteral("127.0.0.1"), s_ngircd->port())
                .connection);
        ASSERT_TRUE(c);
        c->connect();
        ASSERT_TRUE(QTest::qWaitFor([&] { return c->status() == ZVStatusConnected && c->isRegistered(); }, 15000));
        s_connection = c;
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
        SharedNgircdTest::TearDownTestSuite();
    }
    void SetUp() override
    {
        dcc()->setDccEnabled(true);
        dcc()->setPassiveMode(false);
        dcc()->setAutoReceive(false);
        dcc()->setAutoChat(false);
        ASSERT_TRUE(peer.listen(QHostAddress::LocalHost));
    }
    void TearDown() override
    {
        for (ZVAbstractTransfer *t : s_connection->transfers())
            if (auto *transfer = dynamic_cast<ZVTransfer *>(t))
                transfer->cancel();
        const QList<ZVAbstractTransfer *> all = s_connection->transfers();
        for (ZVAbstractTransfer *t : all)
            s_connection->removeTransfer(t);
        for (QObject *o : s_connection->directChats()) {
            s_connection->removeDirectChat(o);
            delete o;
        }
    }

    void offer(const QString &nick, const QString &name)
    {
        DCCSupport::shared()->requestReceived(QStringLiteral("SEND %1 2130706433 %2 100").arg(name).arg(peer.serverPort()),
                                              nick + QStringLiteral("!u@peer.host"), s_connection);
    }
    void offerChat(const QString &nick)
    {
        DCCSupport::shared()->requestReceived(QStringLiteral("CHAT chat 2130706433 %1").arg(peer.serverPort()),
                                              nick + QStringLiteral("!u@peer.host"), s_connection);
    }
    static QStringList waitingChatPeers()
    {
        QStringList out;
        for (QObject *o : s_connection->directChats())
            if (auto *c = qobject_cast<ZVDirectChatConnection *>(o); c && c->status() == ZVDirectChatConnection::Waiting)
                out.append(c->description());
        return out;
    }
    static QList<ZVIRCDownloadFileTransfer *> downloads()
    {
        QList<ZVIRCDownloadFileTransfer *> out;
        for (ZVAbstractTransfer *t : s_connection->transfers())
            if (auto *d = dynamic_cast<ZVIRCDownloadFileTransfer *>(t))
                out.append(d);
        return out;
    }
    static QStringList names(const QList<ZVIRCDownloadFileTransfer *> &list)
    {
        QStringList out;
        for (ZVIRCDownloadFileTransfer *d : list)
            out.append(d->originalFileName());
        return out;
    }
    static int consoleLinesWith(const QString &text)
    {
        int n = 0;
        for (const QVariant &line : s_connection->console()->content())
            n += line.toMap().value(QStringLiteral("msgDescription")).toString().contains(text);
        return n;
    }

    QTcpServer peer;
    static inline QTemporaryDir *s_dir = nullptr;
    static inline TQConnection *s_connection = nullptr;
};

TEST_F(DCCOfferBounds, WaitingOffersAreBoundedPerSenderAndInAllDroppingTheOldest)
{
    const QString dropped = QStringLiteral("Too many DCC file offers are waiting");
    const int before = consoleLinesWith(dropped);
    // One sender: its newest offers stay.
    for (int i = 0; i < DCCSupport::WaitingPerSender + 3; ++i)
        offer(QStringLiteral("flood"), QStringLiteral("f%1.bin").arg(i));
    QStringList expected;
    for (int i = 3; i < DCCSupport::WaitingPerSender + 3; ++i)
        expected.append(QStringLiteral("f%1.bin").arg(i));
    EXPECT_EQ(names(downloads()), expected);
    // One line for the run of drops, however long.
    EXPECT_TRUE(QTest::qWaitFor([&] { return consoleLinesWith(dropped) > before; }, 5000));
    EXPECT_EQ(consoleLinesWith(dropped), before + 1);
    const int afterFirstRun = consoleLinesWith(dropped);

    // Many senders: the list never passes the bound in all, and the oldest go first.
    const int senders = DCCSupport::WaitingInAll + 50;
    for (int i = 0; i < senders; ++i)
        offer(QStringLiteral("n%1").arg(i), QStringLiteral("g%1.bin").arg(i));
    const QList<ZVIRCDownloadFileTransfer *> left = downloads();
    EXPECT_EQ(left.size(), DCCSupport::WaitingInAll);
    EXPECT_EQ(left.last()->originalFileName(), QStringLiteral("g%1.bin").arg(senders - 1));
    EXPECT_EQ(left.first()->originalFileName(), QStringLiteral("g%1.bin").arg(senders - DCCSupport::WaitingInAll));
    EXPECT_TRUE(QTest::qWaitFor([&] { return consoleLinesWith(dropped) > afterFirstRun; }, 5000));
    EXPECT_EQ(consoleLinesWith(dropped), afterFirstRun + 1);
}

TEST_F(DCCOfferBounds, AutoReceiveStartsOnlyAFewDownloadsAtOnce)
{
    dcc()->setAutoReceive(true);
    // One sender offers more than it may have under way.
    for (int i = 0; i < DCCSupport::ActivePerSender + 3; ++i)
        offer(QStringLiteral("one"), QStringLiteral("a%1.bin").arg(i));
    auto started = [](const QList<ZVIRCDownloadFileTransfer *> &list) {
        int n = 0;
        for (ZVIRCDownloadFileTransfer *d : list)
            n += !d->destination().isEmpty();
        return n;
    };
    EXPECT_EQ(started(downloads()), DCCSupport::ActivePerSender);
    EXPECT_EQ(downloads().size(), DCCSupport::ActivePerSender + 3);
    // Many senders: no more than the bound in all, the rest wait as offers.
    for (int i = 0; i < DCCSupport::ActiveInAll * 2; ++i)
        offer(QStringLiteral("m%1").arg(i), QStringLiteral("b%1.bin").arg(i));
    EXPECT_EQ(started(downloads()), DCCSupport::ActiveInAll);
    int waiting = 0;
    for (ZVIRCDownloadFileTransfer *d : downloads())
        waiting += d->destination().isEmpty() && d->status() == ZVTransfer::Waiting;
    EXPECT_EQ(waiting, int(downloads().size()) - DCCSupport::ActiveInAll);
    // The peer sees no more connections than were started.
    int accepted = 0;
    QTest::qWait(200);
    while (QTcpSocket *s = peer.nextPendingConnection()) {
        ++accepted;
        s->deleteLater();
    }
    EXPECT_LE(accepted, DCCSupport::ActiveInAll);
}

TEST_F(DCCOfferBounds, WaitingChatOffersAreBoundedPerSenderAndInAllDroppingTheOldest)
{
    const QString dropped = QStringLiteral("Too many DCC chat offers are waiting");
    const int before = consoleLinesWith(dropped);
    // One sender: one offer waits, the others are refused.
    for (int i = 0; i < 3; ++i)
        offerChat(QStringLiteral("talker"));
    EXPECT_EQ(waitingChatPeers(), QStringList{QStringLiteral("talker")});

    // Many senders: the newest stay, the oldest (talker first) are dropped
    // and gone from the connection, with one console line for the run.
    const int senders = DCCSupport::ChatsWaitingInAll + 20;
    QStringList expected;
    for (int i = 0; i < senders; ++i) {
        offerChat(QStringLiteral("c%1").arg(i));
        if (i >= senders - DCCSupport::ChatsWaitingInAll)
            expected.append(QStringLiteral("c%1").arg(i));
    }
    EXPECT_EQ(waitingChatPeers(), expected);
    EXPECT_EQ(s_connection->directChats().size(), DCCSupport::ChatsWaitingInAll);
    EXPECT_TRUE(QTest::qWaitFor([&] { return consoleLinesWith(dropped) > before; }, 5000));
    EXPECT_EQ(consoleLinesWith(dropped), before + 1);

    // A dropped sender may offer again; the bound still holds.
    offerChat(QStringLiteral("talker"));
    EXPECT_EQ(waitingChatPeers().size(), DCCSupport::ChatsWaitingInAll);
    EXPECT_EQ(waitingChatPeers().last(), QStringLiteral("talker"));
}

TEST_F(DCCOfferBounds, EndedChatsLeaveTheConnectionOnceNoQueryShowsThem)
{
    dcc()->setAutoChat(true);
    // Offers from many nicknames naming a port where nobody listens: each
    // connection fails, and none of them stays in the connection's list.
    quint16 closed = 0;
    {
        QTcpServer gone;
        ASSERT_TRUE(gone.listen(QHostAddress::LocalHost));
        closed = gone.serverPort();
    }
    QList<QPointer<QObject>> failed;
    for (int i = 0; i < DCCSupport::ChatsWaitingInAll + 10; ++i) {
        DCCSupport::shared()->requestReceived(QStringLiteral("CHAT chat 2130706433 %1").arg(closed),
                                              QStringLiteral("gone%1!u@peer.host").arg(i), s_connection);
        for (QObject *o : s_connection->directChats())
            if (!failed.contains(o))
                failed.append(o);
    }
    EXPECT_EQ(failed.size(), DCCSupport::ChatsWaitingInAll + 10);
    EXPECT_TRUE(QTest::qWaitFor([&] { return s_connection->directChats().isEmpty(); }, 15000))
        << s_connection->directChats().size() << " chats left";
    EXPECT_TRUE(QTest::qWaitFor([&] { return std::all_of(failed.cbegin(), failed.cend(), [](const QPointer<QObject> &c) { return c.isNull(); }); }, 5000));

    // A chat that reached its query stays while the query shows it (with the
    // line saying it ended), then leaves when the query closes.
    offerChat(QStringLiteral("shown"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return peer.hasPendingConnections(); }, 10000));
    ASSERT_EQ(s_connection->directChats().size(), 1);
    QPointer<ZVDirectChatConnection> chat = qobject_cast<ZVDirectChatConnection *>(s_connection->directChats().first());
    ASSERT_TRUE(chat);
    ASSERT_TRUE(QTest::qWaitFor([&] { return chat && chat->status() == ZVDirectChatConnection::Connected; }, 10000));
    ZVAbstractChannel *query = s_connection->queryWithName(QStringLiteral("shown"));
    ASSERT_TRUE(query);
    delete peer.nextPendingConnection();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (const QVariant &line : query->content())
            if (line.toMap().value(QStringLiteral("msgDescription")).toString().contains(QStringLiteral("terminated the direct connection")))
                return true;
        return false;
    }, 10000));
    QTest::qWait(50);
    ASSERT_TRUE(chat);
    EXPECT_EQ(chat->status(), ZVDirectChatConnection::Disconnected);
    EXPECT_EQ(s_connection->directChats(), QList<QObject *>{chat.data()});
    s_connection->removeChannel(query);
    EXPECT_TRUE(QTest::qWaitFor([&] { return chat.isNull() && s_connection->directChats().isEmpty(); }, 10000));
}

} // namespace dcc_offer_bounds_test
