// ctest-labels: threads
// Socket thread pools: the least-loaded choice and the waiting for threads.
#include "agent/engine/threads/ZVThreadHop.h"
#include "agent/engine/threads/ZVThreadPoolServer.h"

#include <QTest>
#include <gtest/gtest.h>

#include <thread>

namespace thread_pools_test {

namespace {

// Checks which thread nextRunLoop() hands out, how loads() counts those choices, and what a pool
// answers before start and after stop. indexOf turns a thread into its place in runLoops(), or -1
// if it is not there, so the expected order can be written as numbers. The last test moves an
// object to a chosen thread and runs work on it through ZVThreadHop.
int indexOf(ZVSocketThreadPool &pool, QThread *thread)
{
    return int(pool.runLoops().indexOf(thread));
}

TEST(ZVThreadPools, SocketsGoToTheLeastLoadedThreadTiesToTheLowest)
{
    ZVSocketThreadPool pool(3, QStringLiteral("test pool"));
    EXPECT_TRUE(pool.runLoops().isEmpty()); // nothing runs before start
    pool.start();
    QList<int> order;
    for (int i = 0; i < 4; ++i)
        order << indexOf(pool, pool.nextRunLoop());
    // The loads go 1,0,0 then 1,1,0 then 1,1,1; the fourth choice is a tie, so thread 0 takes it
    // and the result is 2,1,1.
    EXPECT_EQ(order, QList<int>({0, 1, 2, 0}));
    EXPECT_EQ(pool.loads(), QList<quint32>({2, 1, 1}));
    EXPECT_EQ(indexOf(pool, pool.nextRunLoop()), 1);
    EXPECT_EQ(indexOf(pool, pool.nextRunLoop()), 2);
    EXPECT_EQ(pool.loads(), QList<quint32>({2, 2, 2}));
    for (QThread *thread : pool.runLoops()) {
        EXPECT_TRUE(thread->isRunning());
        EXPECT_NE(thread, QThread::currentThread());
    }
}

TEST(ZVThreadPools, TheSharedPoolsHaveThreeAndTwoThreads)
{
    ZVThreadPoolServer *irc = ZVThreadPoolServer::sharedInstance();
    ZVDCCThreadPoolServer *dcc = ZVDCCThreadPoolServer::sharedInstance();
    EXPECT_EQ(irc, ZVThreadPoolServer::sharedInstance());
    irc->start();
    dcc->start();
    ASSERT_NE(irc->nextRunLoop(), nullptr);
    ASSERT_NE(dcc->nextRunLoop(), nullptr);
    // The shared pools may carry loads from other tests in the process, so sizes and membership
    // are compared, not counts.
    EXPECT_EQ(irc->runLoops().size(), 3);
    EXPECT_EQ(dcc->runLoops().size(), 2);
    for (QThread *thread : dcc->runLoops())
        EXPECT_FALSE(irc->runLoops().contains(thread));
}

TEST(ZVThreadPools, AChoiceWaitsUntilEveryThreadRegistered)
{
    // Asked from several threads at once before anything started: each call
    // sees the whole pool and the counts stay exact.
    ZVSocketThreadPool pool(3, QStringLiteral("test pool"));
    std::vector<std::thread> askers;
    // Each asker appends to its own list, and the lists are read only after join, so they need no
    // lock.
    QList<QThread *> chosen[6];
    for (int i = 0; i < 6; ++i)
        askers.emplace_back([&pool, &chosen, i] {
            for (int k = 0; k < 50; ++k)
                chosen[i] << pool.nextRunLoop();
        });
    for (std::thread &asker : askers)
        asker.join();
    EXPECT_EQ(pool.runLoops().size(), 3);
    // Six askers with 50 calls each make 300 choices, 100 for each of three threads; a lost or
    // doubled count would show here.
    EXPECT_EQ(pool.loads(), QList<quint32>({100, 100, 100}));
    for (const auto &list : chosen) {
        for (QThread *thread : list)
            ASSERT_TRUE(pool.runLoops().contains(thread));
    }
    pool.stop();
    // A stopped pool answers null at once instead of waiting for threads.
    EXPECT_EQ(pool.nextRunLoop(), nullptr);
}

TEST(ZVThreadPools, ObjectsMovedToAPoolThreadRunThere)
{
    ZVSocketThreadPool pool(2, QStringLiteral("test pool"));
    // There is no start() here: the first choice brings the threads up.
    QThread *thread = pool.nextRunLoop();
    QObject object;
    object.moveToThread(thread);
    std::atomic<QThread *> ranOn{nullptr};
    ZVThreadHop::post(&object, [&] { ranOn = QThread::currentThread(); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return ranOn.load() != nullptr; }));
    EXPECT_EQ(ranOn.load(), thread);
    // Qt lets an object be moved only from the thread it lives in, so the detaching runs there.
    // Waiting for it keeps the local object from being destroyed while the pool thread still uses
    // it.
    ZVThreadHop::invokeAndWait(&object, [&] { object.moveToThread(nullptr); });
}

} // namespace

} // namespace thread_pools_test
