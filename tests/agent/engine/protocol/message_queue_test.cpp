// ctest-labels: threads
// Cross-thread message queue: order, failures, proxies, rebinding, terminating mode.
#include "LogCapture.h"

#include "agent/engine/protocol/IRCException.h"
#include "agent/engine/threads/YAMessageQueue.h"
#include "core/link/RBStreamSocket.h"

#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace message_queue_test {

namespace {

class Recorder : public QObject
{
public:
    void add(int value) { values.append(value); }
    QList<int> values;
};

// A thread with an event loop that first runs `prelude` there.
class LoopThread : public QThread
{
public:
    explicit LoopThread(std::function<void()> prelude = {}) : m_prelude(std::move(prelude)) { start(); }
    ~LoopThread() override
    {
        quit();
        m_quitPosted.store(true);
        wait();
    }

protected:
    void run() override
    {
        if (m_prelude)
            m_prelude();
        exec();
        // The wake-up that ended the loop is written before the loop's
        // descriptors close (an order Qt keeps with locks a checker cannot see).
        while (!m_quitPosted.load())
            QThread::yieldCurrentThread();
    }

private:
    std::function<void()> m_prelude;
    std::atomic<bool> m_quitPosted{false};
};

TEST(YAMessageQueue, CallsFromASecondThreadRunInOrderOnTheBoundThread)
{
    YAMessageQueue queue;
    queue.deliverInCurrentThread();
    EXPECT_EQ(queue.boundThread(), QThread::currentThread());
    Recorder recorder;
    std::atomic<int> wrongThread{0};
    std::thread sender([&] {
        auto proxy = queue.proxyForTarget(&recorder);
        for (int i = 0; i < 300; ++i) {
            proxy->send(
                [&, i] {
                    if (QThread::currentThread() != recorder.thread())
                        ++wrongThread;
                    recorder.add(i);
                },
                "add:");
            if (i % 100 == 0)
                proxy->send(&Recorder::add, -1); // member form: arguments copied now
        }
    });
    sender.join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.values.size() == 303; }));
    QList<int> expected;
    for (int i = 0; i < 300; ++i) {
        expected << i;
        if (i % 100 == 0)
            expected << -1;
    }
    EXPECT_EQ(recorder.values, expected);
    EXPECT_EQ(wrongThread.load(), 0);
}

TEST(YAMessageQueue, AThrowingCallIsLoggedAndTheNextRuns)
{
    YAMessageQueue queue;
    queue.deliverInCurrentThread();
    LogCapture log;
    bool ran = false;
    queue.enqueue([] { throw IRCException(QStringLiteral("boom")); }, "explode:");
    queue.enqueue([] { throw 42; }, "throwNumber");
    queue.enqueue([&] { ran = true; }, "after");
    ASSERT_TRUE(QTest::qWaitFor([&] { return ran; }));
    EXPECT_TRUE(
        log.contains(QStringLiteral("YAMessageQueue caught \"IRCException: boom\" when invoking explode:")));
    EXPECT_TRUE(log.contains(QStringLiteral("when invoking throwNumber")));
}

TEST(YAMessageQueue, ProxiesAreCachedAndDoNotKeepTheirTargets)
{
    YAMessageQueue queue;
    queue.deliverInCurrentThread();
    EXPECT_EQ(queue.proxyForTarget(nullptr), nullptr);
    auto *target = new Recorder;
    auto proxy = queue.proxyForTarget(target);
    EXPECT_EQ(queue.proxyForTarget(target), proxy);
    EXPECT_EQ(proxy->target(), target);

    bool ran = false;
    proxy->send([&] { ran = true; });
    delete target; // before the call runs: the call is skipped
    EXPECT_EQ(proxy->target(), nullptr);
    bool later = false;
    queue.enqueue([&] { later = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return later; }));
    EXPECT_FALSE(ran);

    Recorder other;
    auto fresh = queue.proxyForTarget(&other);
    EXPECT_EQ(fresh->target(), &other);
}

TEST(YAMessageQueue, TerminatingModeRunsCallsAtOnce)
{
    YAMessageQueue queue;
    queue.deliverInCurrentThread();
    Recorder recorder;
    auto proxy = queue.proxyForTarget(&recorder);
    RBStreamSocket::setTerminating(true);
    std::atomic<bool> ran{false};
    std::thread sender([&] { proxy->send([&] { ran = true; }); });
    sender.join();
    const bool ranBeforeReturn = ran.load();
    proxy->send(&Recorder::add, 7);
    const QList<int> valuesBeforeReturn = recorder.values;
    RBStreamSocket::setTerminating(false);
    EXPECT_TRUE(ranBeforeReturn);
    EXPECT_EQ(valuesBeforeReturn, QList<int>({7}));
    EXPECT_EQ(queue.pendingCount(), 0u);
}

TEST(YAMessageQueue, RebindingMovesDeliveryAndKeepsWaitingCalls)
{
    YAMessageQueue queue; // unbound: calls wait
    std::atomic<QThread *> ranOn{nullptr};
    queue.enqueue([&] { ranOn = QThread::currentThread(); });
    QTest::qWait(20);
    EXPECT_EQ(ranOn.load(), nullptr);

    LoopThread worker([&] { queue.deliverInCurrentThread(); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return ranOn.load() != nullptr; }));
    EXPECT_EQ(ranOn.load(), &worker);

    queue.deliverInCurrentThread(); // back to this thread
    ranOn = nullptr;
    queue.enqueue([&] { ranOn = QThread::currentThread(); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return ranOn.load() != nullptr; }));
    EXPECT_EQ(ranOn.load(), QThread::currentThread());
}

TEST(YAMessageQueue, AThreadKeepsItsFirstDefaultQueue)
{
    YAMessageQueue first;
    YAMessageQueue second;
    std::atomic<YAMessageQueue *> defaultThere{nullptr};
    {
        LoopThread worker([&] {
            first.deliverInCurrentThread();
            second.deliverInCurrentThread();
            defaultThere = YAMessageQueue::defaultQueue();
        });
        ASSERT_TRUE(QTest::qWaitFor([&] { return defaultThere.load() != nullptr; }));
    }
    EXPECT_EQ(defaultThere.load(), &first);
}

} // namespace

} // namespace message_queue_test
