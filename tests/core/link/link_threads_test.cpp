// ctest-labels: threads
// Sockets and links that live on other threads' event loops, and the method
// registry used from several threads at once.
#include "LinkTestUtil.h"
#include "SocketTestUtil.h"

#include "core/link/SDConnection.h"

#include <QPointer>
#include <QThread>
#include <QtConcurrent>
#include <gtest/gtest.h>

#include <atomic>

namespace {

// Runs sockets and links on worker threads while the test thread drives its own event loop. State
// of an object on a worker is mostly read and changed through runOn, which executes there and
// blocks until done, so the tests need few locks. Objects are freed on their worker before it
// quits, or in one test by the deferred deletes at its end. The last test looks up methods on a
// pool thread while the test thread registers new ones.
class ThreadObject : public QObject
{
    Q_OBJECT
public:
    // Atomic because calls are counted on the agent's thread and read on the test's thread.
    std::atomic<int> calls{0};
    QThread *lastThread = nullptr;
    QVariant echo(const QVariant &value)
    {
        lastThread = QThread::currentThread();
        ++calls;
        return value;
    }
};

SD_LINK_METHODS(ThreadObject)
{
    SD_REGISTER(ThreadObject, "echo:", echo);
}

// Runs `fn` on `thread`'s event loop and waits for it.
template <class F>
void runOn(QThread *thread, F fn)
{
    // A queued call runs on the thread its receiver lives in, so this empty object carries fn
    // there. The blocking call lets fn capture the caller's locals by reference and lets the
    // object be destroyed on return. The thread must have a running event loop and must not be the
    // calling one, or the call would wait forever.
    QObject context;
    context.moveToThread(thread);
    QMetaObject::invokeMethod(&context, fn, Qt::BlockingQueuedConnection);
}

} // namespace

TEST(LinkThreads, SocketCallbacksRunOnTheThreadItWasMovedTo)
{
    QThread worker;
    worker.start();
    sockettest::PlainPeer peer;
    // Both are made on the heap so that they can be deleted on the worker, which uses them until
    // then.
    auto *events = new sockettest::Recorder;
    auto *socket = new RBStreamSocket(events);
    socket->moveToThread(&worker);
    runOn(&worker, [&] {
        // The read and the write are requested in the same pass, without waiting for the
        // connection.
        socket->connectToHost("127.0.0.1", peer.port(), 5000);
        socket->readDataToData("\n", -1, 1);
        socket->writeData("hello\n", -1, 2);
    });
    ASSERT_TRUE(peer.waitForClient());
    peer.send("line\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return peer.received == "hello\n"; }));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        // The recorder is filled on the worker, so its counts are read there as well. Reading them
        // from this thread would be a data race.
        bool done = false;
        runOn(&worker, [&] { done = events->count("read") == 1 && events->count("write") == 1; });
        return done;
    }));
    peer.socket->disconnectFromHost();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        bool done = false;
        runOn(&worker, [&] { done = events->count("did") == 1; });
        return done;
    }));
    // This must come before quit(), since runOn needs the running loop. The socket goes first
    // because it holds a pointer to the recorder.
    runOn(&worker, [&] {
        for (const sockettest::Event &e : events->events)
            EXPECT_EQ(e.thread, &worker) << e.kind.toStdString();
        delete socket;
        delete events;
    });
    worker.quit();
    worker.wait();
}

TEST(LinkThreads, LinksOnTwoThreadsTalk)
{
    linktest::freshKey();
    QThread agentThread;
    agentThread.start();
    ThreadObject agentObject;
    agentObject.moveToThread(&agentThread);
    linktest::Recorder *listenerEvents = nullptr;
    SDConnection *listener = nullptr;
    quint16 port = 0;
    // The listener is built inside the worker, so it belongs to that thread from the start. Port 0
    // asks the system for a free port, which is read back for the front end.
    runOn(&agentThread, [&] {
        listenerEvents = new linktest::Recorder;
        listenerEvents->localObjectForAccepted = &agentObject;
        listener = new SDConnection(listenerEvents);
        listener->listen(0);
        port = listener->socket()->localPort();
    });
    ASSERT_NE(port, 0);

    linktest::Recorder frontEvents;
    SDConnection front(&frontEvents);
    front.setProtocolForRemoteObject("ThreadObject");
    ASSERT_TRUE(front.connectToAgent(port));
    ASSERT_TRUE(QTest::qWaitFor([&] { return front.isAuthenticated(); }));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        bool ready = false;
        // The accepted link may not exist yet, so last() can be null. The block is repeated until
        // the link is authenticated, which means that writing may be allowed more than once.
        runOn(&agentThread, [&] {
            if (SDConnection *agent = listenerEvents->last()) {
                agent->setAllowWriting(true);
                ready = agent->isAuthenticated();
            }
        });
        return ready;
    }));
    front.setAllowWriting(true);
    // Adds 1 only if a reply carries the number of its own call. If call 4 received the value 3,
    // it would add 0, the sum would stay below 50 and the wait would time out. A plain int will
    // do, as the front link lives on this thread.
    int answers = 0;
    for (int i = 0; i < 50; ++i)
        front.proxyForRemoteObject()->call("echo:", {i}, [&, i](const QVariant &v) { answers += v.toInt() == i; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers == 50; }));
    EXPECT_EQ(agentObject.calls.load(), 50);
    EXPECT_EQ(agentObject.lastThread, &agentThread);

    // The listener goes before the recorder it points to. agentObject is a local of the test, so
    // it is handed back before its thread ends; moveToThread has to be called on the thread that
    // the object currently lives in.
    runOn(&agentThread, [&] {
        delete listener;
        delete listenerEvents; // also the accepted links
        agentObject.moveToThread(QCoreApplication::instance()->thread());
    });
    agentThread.quit();
    agentThread.wait();
}

// A socket freed by the last deferred deletes of its thread's end (as one
// handed back when the thread pool stops) frees its stream and timers with
// it, also a stream still holding writes: a deferred delete or a drain
// timer there would never run.
TEST(LinkThreads, SocketFreedAtItsThreadsEndLeavesNothingBehind)
{
    for (const bool connected : {false, true}) {
        SCOPED_TRACE(connected ? "connected, writes held" : "connecting");
        sockettest::PlainPeer peer;
        QThread worker;
        worker.start();
        auto *socket = new RBStreamSocket;
        socket->moveToThread(&worker);
        // A QPointer turns null when its object is destroyed, which later shows which children
        // were freed.
        QList<QPointer<QObject>> parts;
        runOn(&worker, [&] {
            // A stream and a connect timer.
            ASSERT_TRUE(socket->connectToHost("127.0.0.1", peer.port(), 5000));
            for (QObject *part : socket->children())
                parts.append(part);
        });
        // Without this, an empty list would let the loop over the parts pass while checking
        // nothing.
        ASSERT_GE(parts.size(), 2);
        if (connected) {
            ASSERT_TRUE(QTest::qWaitFor([&] {
                bool done = false;
                runOn(&worker, [&] { done = socket->isConnected(); });
                return done;
            }));
        }
        QPointer<RBStreamSocket> watch(socket);
        // finished is emitted on the worker after its loop has stopped, and the direct connection
        // runs the lambda right there. Qt still handles deferred deletes after this signal but no
        // other events, so deleteLater() works while timers and queued calls do not.
        QObject::connect(
            &worker, &QThread::finished, socket,
            [socket, connected] {
                // Held by the stream until a loop pass that does not come.
                if (connected)
                    socket->writeData(QByteArray(64 * 1024, 'x'), -1, 1);
                socket->deleteLater();
            },
            Qt::DirectConnection);
        worker.quit();
        worker.wait();
        // wait() has returned, so the worker's last deletes are done and the pointers can be
        // checked without a race.
        EXPECT_TRUE(watch.isNull());
        for (const QPointer<QObject> &part : parts)
            EXPECT_TRUE(part.isNull()) << part->metaObject()->className();
        if (connected) { // and the stream closed rather than left open
            EXPECT_TRUE(QTest::qWaitFor([&] {
                return peer.socket && peer.socket->state() == QAbstractSocket::UnconnectedState;
            }));
        }
    }
}

TEST(LinkThreads, RegistryServesLookupsWhileClassesRegister)
{
    std::atomic<int> found{0};
    // The lambda refers to the local counter, so the test must wait for it before returning.
    auto lookups = QtConcurrent::run([&] {
        for (int i = 0; i < 20000; ++i)
            found += SDMethodRegistry::find(&ThreadObject::staticMetaObject, "echo:") != nullptr;
    });
    // Each pass adds a new class name, so the registry grows during the lookups. Every lookup must
    // still succeed, which gives exactly 20000.
    for (int i = 0; i < 200; ++i)
        SDMethodRegistry::addSignature(QByteArray("ThreadProto") + QByteArray::number(i), "call:", 'v', "@");
    lookups.waitForFinished();
    EXPECT_EQ(found.load(), 20000);
    EXPECT_NE(SDMethodRegistry::find(QByteArrayView("ThreadProto199"), "call:"), nullptr);
}

#include "link_threads_test.moc"
