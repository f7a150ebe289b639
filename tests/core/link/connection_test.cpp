// Two links over 127.0.0.1 in one process: calls, results, the write gate,
// queueing, time-outs, and a read loop that survives what it cannot use.
#include "LinkTestUtil.h"

#include "core/link/SDConnection.h"

#include <QObject>
#include <QTcpSocket>

#include <sys/socket.h>
#include <gtest/gtest.h>

using namespace linktest;

namespace {

// The object behind the agent's end. Its methods cover the kinds of result a call can have: note
// and registerClient return nothing, echo returns an object that goes back in a reply, isReady
// returns a bool that sends none, and fail throws.
class AgentObject : public QObject
{
    Q_OBJECT
public:
    QVariantList notes;
    void note(const QVariant &value) { notes << value; }
    QVariant echo(const QVariant &value) { return value; }
    bool isReady(int32_t value)
    {
        notes << value;
        return true;
    }
    void fail() { throw std::runtime_error("failure inside a linked method"); }
    void registerClient() { notes << QStringLiteral("registerClient"); }
};

class FrontObject : public QObject
{
    Q_OBJECT
public:
    QVariantList notes;
    void note(const QVariant &value) { notes << value; }
    QVariant handshake(const QVariantMap &snapshot) { return snapshot.value("version"); }
};

// Only selectors listed here can be called from the other end; even a Qt slot such as deleteLater
// is refused. The string is what crosses the link, so it must match what callers send, whatever
// the C++ method is called.
SD_LINK_METHODS(AgentObject)
{
    SD_REGISTER(AgentObject, "note:", note);
    SD_REGISTER(AgentObject, "echo:", echo);
    SD_REGISTER(AgentObject, "isReady:", isReady);
    SD_REGISTER(AgentObject, "fail", fail);
    SD_REGISTER(AgentObject, "registerClient", registerClient);
}

SD_LINK_METHODS(FrontObject)
{
    SD_REGISTER(FrontObject, "note:", note);
    SD_REGISTER(FrontObject, "handshakeFromAgent:", handshake);
}

// Puts a listener and a front end into one process. SetUp listens and makes front without
// connecting it; a test then either calls open() for a full link or drops front and uses rawPeer()
// to send hand-made frames. The waits turn the event loop, which is what lets both ends move.
class LinkPair : public ::testing::Test
{
protected:
    Recorder listenerEvents;
    Recorder frontEvents;
    AgentObject agentObject;
    FrontObject frontObject;
    // After the recorders, so that listener and front are destroyed while their delegates still
    // exist.
    SDConnection listener{&listenerEvents};
    std::unique_ptr<SDConnection> front;
    quint16 port = 0;

    void SetUp() override
    {
        freshKey();
        listenerEvents.localObjectForAccepted = &agentObject;
        listenerEvents.protocolForAccepted = "FrontObject";
        QString error;
        // Port 0 lets the system choose a free port, which is read back below.
        ASSERT_TRUE(listener.listen(0, &error)) << error.toStdString();
        port = listener.socket()->localPort();
        makeFront();
    }
    // Replaces any earlier front end, which closes its link. The new one is not connected and its
    // write gate is still closed.
    void makeFront()
    {
        front = std::make_unique<SDConnection>(&frontEvents);
        front->setLocalObject(&frontObject);
        front->setProtocolForRemoteObject("AgentObject");
    }

    // Connects front and waits until both ends are authenticated, as they get there at different
    // moments. Only the agent's gate is opened; a test that calls from the front end opens that
    // gate itself.
    void open()
    {
        ASSERT_TRUE(front->connectToAgent(port));
        ASSERT_TRUE(QTest::qWaitFor([&] { return agent() && agent()->isAuthenticated() && front->isAuthenticated(); }));
        agent()->setAllowWriting(true); // replies pass the agent's gate
    }
    // The newest accepted link, null before the first. It changes when another peer connects, so
    // tests that need one link keep the pointer.
    SDConnection *agent() const { return listenerEvents.last(); }
    SDConnectionRemoteProxy *toAgent() { return front->proxyForRemoteObject(); }

    // An authenticated raw peer talking to a new accepted link.
    std::unique_ptr<RawPeer> rawPeer()
    {
        auto peer = std::make_unique<RawPeer>();
        // An older accepted link may already be authenticated; the count makes sure that last() is
        // the new one.
        const size_t before = listenerEvents.accepted.size();
        EXPECT_TRUE(peer->connectTo(port));
        EXPECT_TRUE(peer->authenticateAsFrontEnd(SDLinkAuthenticator::readKey().value_or(QByteArray())));
        EXPECT_TRUE(QTest::qWaitFor([&] {
            return listenerEvents.accepted.size() > before && listenerEvents.last()->isAuthenticated();
        }));
        return peer;
    }
    // Takes the argument codes from the caller and does not look them up, so a test can send a
    // call that does not fit its method, such as note: with @@.
    QByteArray frame(const char *selector, const char *codes, const QVariantList &args, QByteArrayView handler = {})
    {
        return SDFrame::write(selector, handler, codes, args);
    }
};

} // namespace

// Shows that the link keeps order and that a result finds its own handler. note: has no result, so
// call() returns null; echo: has one, so it returns a handler that stays pending until the reply
// comes.
TEST_F(LinkPair, CallsArriveInOrderAndObjectResultsReachTheirHandlers)
{
    open();
    front->setAllowWriting(true);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(toAgent()->call("note:", {i}), nullptr);
    QVariant result;
    auto handler = toAgent()->call("echo:", {QVariantMap{{"k", QVariantList{1, "x"}}}},
                                   [&](const QVariant &v) { result = v; });
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(front->pendingReturnHandlers(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.isValid(); }));
    EXPECT_EQ(result, (QVariantMap{{"k", QVariantList{qint64(1), "x"}}}));
    EXPECT_EQ(front->pendingReturnHandlers(), 0);
    // The echo was sent last, so its reply proves that the 200 notes came before it.
    ASSERT_EQ(agentObject.notes.size(), 200);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(agentObject.notes[i].toInt(), i);

    // A block set after the call (returnedValue) still receives the result;
    // the other direction works the same way.
    auto later = toAgent()->call("echo:", {QString("later")});
    QVariant late;
    later->returnedValue([&](const QVariant &v) { late = v; });
    QVariant version;
    agent()->proxyForRemoteObject()->call("handshakeFromAgent:", {QVariantMap{{"version", 3}}},
                                          [&](const QVariant &v) { version = v; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return late.isValid() && version.isValid(); }));
    EXPECT_EQ(late, QString("later"));
    EXPECT_EQ(version.toInt(), 3);
}

TEST_F(LinkPair, LargeCallsKeepOrderAndWhatTheCalleeKeptOutlivesTheirArguments)
{
    // Frames over a MiB answer before their arguments are freed, and free
    // them elsewhere: what the callee stored and the answer must stay whole.
    open();
    front->setAllowWriting(true);
    QVariantList rows;
    // The nicks alone come to at least 31 x 40000 = 1240000 characters, which takes the frame past
    // a MiB (1048576 bytes).
    for (int i = 0; i < 40000; ++i)
        rows << QVariantMap{{"nick", QStringLiteral("user%1 of the long-named channel").arg(i)}, {"n", i}};
    const QVariantMap big{{"rows", rows}, {"name", QStringLiteral("snapshot")}};
    std::vector<QVariant> results(3);
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(toAgent()->call("note:", {big}), nullptr);
        EXPECT_EQ(toAgent()->call("note:", {round}), nullptr);
        toAgent()->call("echo:", {big}, [&results, round](const QVariant &v) { results[round] = v; });
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return results[2].isValid(); }, 20000));
    ASSERT_EQ(agentObject.notes.size(), 6);
    for (int round = 0; round < 3; ++round) {
        // Each round left two notes: round 2 put its big map at index 4 and its number at 5.
        EXPECT_EQ(agentObject.notes[2 * round + 1].toInt(), round);
        const QVariantMap kept = agentObject.notes[2 * round].toMap();
        const QVariantMap echoed = results[round].toMap();
        ASSERT_EQ(kept.value("rows").toList().size(), 40000);
        ASSERT_EQ(echoed.value("rows").toList().size(), 40000);
        for (int i : {0, 17, 39999}) {
            EXPECT_EQ(kept.value("rows").toList()[i].toMap().value("nick"), QStringLiteral("user%1 of the long-named channel").arg(i));
            EXPECT_EQ(echoed.value("rows").toList()[i].toMap().value("n").toInt(), i);
        }
        EXPECT_EQ(echoed.value("name"), QStringLiteral("snapshot"));
    }
    // The link goes on with small calls after the large ones.
    QVariant after;
    toAgent()->call("echo:", {QString("after")}, [&](const QVariant &v) { after = v; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return after.isValid(); }));
    EXPECT_EQ(after, QString("after"));
}

// Uses a raw peer, because there the frames that cross can be counted; an SDConnection would take
// in a reply without showing it.
TEST_F(LinkPair, BoolResultAnswersAtOnceWithoutAReplyFrame)
{
    front.reset();
    auto peer = rawPeer();
    agent()->setAllowWriting(true);
    // The challenge is already in the list, so replies are counted from here.
    const qsizetype before = peer->bodies.size();
    // A BOOL method: called, and no reply crosses even with a handler id.
    peer->send(frame("isReady:", "i", {42}, "RH1"));
    // An object method: answered even without a handler id (the reply is then
    // dropped on arrival).
    peer->send(frame("echo:", "@", {QString("e")}));
    ASSERT_TRUE(peer->waitForBodies(before + 1));
    QTest::qWait(100);
    ASSERT_EQ(peer->bodies.size(), before + 1);
    // isReady stored an int; QVariant compares numbers by value, so it equals the qint64.
    EXPECT_EQ(agentObject.notes, QVariantList{qint64(42)});
    // A reply reads without a signature lookup. Its arguments are the result and the handler id,
    // which is empty here because the echo: call gave none.
    auto reply = SDFrame::read(peer->bodies.last(), {});
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->selector, SDFrame::ReplySelector);
    EXPECT_EQ(reply->arguments, (QVariantList{QString("e"), QString("")}));

    // The calling side of a BOOL method gets no handler.
    makeFront();
    open();
    front->setAllowWriting(true);
    EXPECT_EQ(toAgent()->call("isReady:", {1}), nullptr);
    EXPECT_EQ(front->pendingReturnHandlers(), 0);
}

// An id that matches no handler must neither take the pending result nor end the link; the real
// echo and a later call prove both.
TEST_F(LinkPair, UnknownReplyIdIsDroppedAndTheLinkGoesOn)
{
    open();
    front->setAllowWriting(true);
    QVariant result;
    toAgent()->call("echo:", {QString("real")}, [&](const QVariant &v) { result = v; });
    // A reply nobody waits for, straight from the agent side.
    agent()->sendDataToRemoteObject(SDFrame::writeReply(QString("stray"), "RH-unknown"));
    agent()->sendDataToRemoteObject(SDFrame::writeReply(QString("stray"), "RH-unknown"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.isValid(); }));
    EXPECT_EQ(result, QString("real"));
    agent()->proxyForRemoteObject()->call("note:", {QString("after")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !frontObject.notes.isEmpty(); }));
    EXPECT_EQ(frontObject.notes, QVariantList{QString("after")});
}

// Walks the gate through its states: closed drops calls, queueing holds them and writing lets them
// go. registerClient passes even a closed gate.
TEST_F(LinkPair, WriteGateHoldsCallsBackByState)
{
    open();
    // echo() runs twice, but the first call is dropped along with its handler, so exactly one
    // answer is due.
    int answered = 0;
    auto note = [&](const QString &text) { toAgent()->call("note:", {text}); };
    auto echo = [&] { toAgent()->call("echo:", {QString("x")}, [&](const QVariant &) { ++answered; }); };

    // Created: dropped, with its handler; registerClient always passes.
    note("created");
    echo();
    EXPECT_EQ(front->pendingReturnHandlers(), 0);
    toAgent()->call("registerClient");
    // stopQueueing without startQueueing changes nothing.
    front->stopQueueing();
    EXPECT_FALSE(front->allowWriting());
    note("still closed");
    // Queueing (twice queues once): held in order, written at stopQueueing.
    front->startQueueing();
    front->startQueueing();
    note("queued 1");
    echo();
    note("queued 2");
    // Two notes and one echo are held; unlike a dropped call, the held echo keeps its handler.
    EXPECT_EQ(front->queue().size(), 3);
    EXPECT_EQ(front->pendingReturnHandlers(), 1);
    QTest::qWait(50);
    EXPECT_EQ(agentObject.notes, QVariantList{QString("registerClient")});
    front->stopQueueing();
    EXPECT_TRUE(front->allowWriting());
    EXPECT_TRUE(front->queue().isEmpty());
    note("writing");
    // Closed to writing: dropped again.
    front->setAllowWriting(false);
    note("closed");
    toAgent()->call("registerClient");
    ASSERT_TRUE(QTest::qWaitFor([&] { return agentObject.notes.size() >= 5 && answered == 1; }));
    QTest::qWait(50);
    // Five notes: the two registerClient calls, the two queued and the one written while open.
    // created, still closed and closed are missing because the gate dropped them.
    EXPECT_EQ(agentObject.notes, (QVariantList{"registerClient", "queued 1", "queued 2", "writing", "registerClient"}));
    EXPECT_EQ(answered, 1);
}

TEST_F(LinkPair, FramesWrittenBeforeAuthenticationWaitForIt)
{
    // With the gate open from the start, only the missing authentication holds the frames back.
    front->setAllowWriting(true);
    ASSERT_TRUE(front->connectToAgent(port));
    toAgent()->call("note:", {QString("early")}); // before the TCP connect
    ASSERT_TRUE(QTest::qWaitFor([&] { return !frontEvents.connected.isEmpty(); }));
    toAgent()->call("note:", {QString("connected")}); // before the challenge arrives
    ASSERT_TRUE(QTest::qWaitFor([&] { return agentObject.notes.size() == 2; }));
    EXPECT_EQ(agentObject.notes, (QVariantList{"early", "connected"}));
    EXPECT_EQ(frontEvents.authenticated.size(), 1);
}

TEST_F(LinkPair, BodyTimeOutClosesWithBothCallbacks)
{
    // Set on the listener before the peer connects, so the accepted link takes it over.
    listener.setBodyTimeout(200);
    front.reset();
    auto peer = rawPeer();
    SDConnection *link = agent();
    QByteArray partial = frame("note:", "@", {QString("never finished")});
    // The header announces the whole body, so the link goes on waiting for the last 5 bytes.
    peer->send(partial.left(partial.size() - 5));
    ASSERT_TRUE(peer->waitForClose());
    ASSERT_TRUE(QTest::qWaitFor([&] { return listenerEvents.didDisconnect.contains(link); }));
    ASSERT_EQ(listenerEvents.willDisconnect.size(), 1);
    EXPECT_EQ(listenerEvents.willDisconnect[0].first, link);
    EXPECT_EQ(listenerEvents.willDisconnect[0].second.code, RBSocketErrorCode::ReadTimeout);
    EXPECT_TRUE(agentObject.notes.isEmpty());
}

// Sends seven frames that lead to no call or to a failing one, then a good one. As frames are
// handled in order, the good note proves that the loop got past all the others.
TEST_F(LinkPair, ReadLoopSurvivesFramesItCannotUse)
{
    front.reset();
    auto peer = rawPeer();
    // Started after the authentication, so it holds only what comes from here on.
    LogCapture log;
    // The length 0x10 = 16 fits the body, so framing stays in step; but the body opens with a
    // selector length of 2^64 - 1, which nothing can fill.
    QByteArray garbage = QByteArray::fromHex("0000000000000010") + QByteArray(16, '\xff');
    peer->send(QByteArray(8, '\0'));                                    // zero length: skipped
    peer->send(garbage);                                               // no call in it
    peer->send(frame("noSuchMethod:", "@", {1}));                      // not on the allowlist
    peer->send(frame("deleteLater", "", {}));                          // a Qt slot is not callable
    peer->send(frame("note:", "@@", {1, 2}));                          // count mismatch
    peer->send(frame("fail", "", {}));                                 // throws inside
    peer->send(frame("sd_hello:", "@", {QByteArray(32, 'x')}));        // authentication after success
    peer->send(frame("note:", "@", {QString("still here")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !agentObject.notes.isEmpty(); }));
    EXPECT_EQ(agentObject.notes, QVariantList{QString("still here")});
    EXPECT_TRUE(log.contains("does not respond to selector noSuchMethod:"));
    EXPECT_TRUE(log.contains("does not respond to selector deleteLater"));
    EXPECT_TRUE(log.contains("Wrong number of arguments"));
    EXPECT_TRUE(log.contains("failure inside a linked method"));
    EXPECT_EQ(peer->socket.state(), QAbstractSocket::ConnectedState);
}

TEST_F(LinkPair, OversizedBodyAfterAuthenticationClosesTheLink)
{
    front.reset();
    auto peer = rawPeer();
    QByteArray header(8, Qt::Uninitialized);
    // Only the header goes out, one byte over the limit, so the link has to close on the announced
    // length alone.
    qToBigEndian<quint64>(SDLinkAuthenticator::MaxBodyAfterSuccess + 1, header.data());
    peer->send(header);
    ASSERT_TRUE(peer->waitForClose());
    ASSERT_EQ(listenerEvents.willDisconnect.size(), 1);
    EXPECT_EQ(listenerEvents.willDisconnect[0].second.code, RBSocketErrorCode::ProtocolError);
}

// A peer that stops taking bytes: the link says it is behind on the write
// that passes its limit, holds no more than that write beyond it, and says it
// caught up once half of the limit is left; the peer then gets every frame.
TEST_F(LinkPair, APeerThatStopsReadingIsHeardPastTheBacklogLimitAndAgainAtHalfOfIt)
{
    front.reset();
    auto peer = rawPeer();
    SDConnection *link = agent();
    link->setAllowWriting(true);
    constexpr qint64 limit = qint64(1) << 20;
    link->setBacklogLimit(limit);
    const int small = 64 * 1024;
    ::setsockopt(int(peer->socket.socketDescriptor()), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    peer->socket.setReadBufferSize(small);
    // Without the hook nothing reads from the socket, so it fills up and stays full.
    QObject::disconnect(&peer->socket, &QTcpSocket::readyRead, nullptr, nullptr);
    const qsizetype bodiesBefore = peer->bodies.size();

    const QByteArray fill(16 * 1024, 'x');
    int sent = 0;
    qint64 largestFrame = 0;
    // Each pass lets the stream hand what it holds to the kernel, which takes
    // a few MiB before the link has to keep the rest.
    while (listenerEvents.backlog.isEmpty() && sent < 4000) {
        // The number in brackets marks each frame, so the order can be checked at the end.
        const QByteArray payload = "[" + QByteArray::number(sent++) + "]" + fill;
        const qint64 before = link->bytesToWrite();
        link->proxyForRemoteObject()->call("note:", {payload});
        // How much one call added; the largest such step is what the peak may exceed the limit by.
        largestFrame = std::max(largestFrame, link->bytesToWrite() - before);
        QCoreApplication::processEvents();
    }
    ASSERT_EQ(listenerEvents.backlog.size(), 1);
    EXPECT_EQ(listenerEvents.backlog[0].connection, link);
    EXPECT_TRUE(listenerEvents.backlog[0].behind);
    EXPECT_GT(listenerEvents.backlog[0].bytesToWrite, limit);
    // The report comes with the write that crosses the limit, so the peak is the limit plus one
    // frame at most.
    EXPECT_LE(link->peakBytesToWrite(), limit + largestFrame);
    EXPECT_TRUE(link->isBehind());

    peer->socket.setReadBufferSize(0);
    peer->hook();
    // Bytes already in the socket may bring no new readyRead, so the new hook is started by hand,
    // through the event loop.
    QMetaObject::invokeMethod(&peer->socket, "readyRead", Qt::QueuedConnection);
    ASSERT_TRUE(peer->waitForBodies(bodiesBefore + sent, 30000)) << peer->bodies.size() - bodiesBefore << " of " << sent;
    // Two reports in all: the link speaks when its state changes, not at each write.
    ASSERT_EQ(listenerEvents.backlog.size(), 2);
    EXPECT_FALSE(listenerEvents.backlog[1].behind);
    EXPECT_LE(listenerEvents.backlog[1].bytesToWrite, limit / 2);
    EXPECT_FALSE(link->isBehind());
    for (int i = 0; i < sent; ++i) {
        const QByteArray &body = peer->bodies.at(bodiesBefore + i);
        ASSERT_EQ(RawPeer::selectorOf(body), "note:");
        ASSERT_TRUE(body.contains("[" + QByteArray::number(i) + "]")) << "frame " << i << " out of order";
    }
}

// A peer that keeps the link queueing (it never lets the held calls go): what
// is held counts in the backlog, and once the write time-out passes with
// nothing taken the link closes, freeing the held calls.
TEST_F(LinkPair, APeerThatKeepsTheLinkQueueingIsHeardInTheBacklogAndClosed)
{
    listener.setWriteTimeout(300);
    front.reset();
    auto peer = rawPeer();
    SDConnection *link = agent();
    constexpr qint64 limit = 256 * 1024;
    link->setBacklogLimit(limit);
    LogCapture log;
    link->startQueueing();
    const QByteArray fill(16 * 1024, 'x');
    int sent = 0;
    while (listenerEvents.backlog.isEmpty() && sent < 100) {
        link->proxyForRemoteObject()->call("note:", {fill});
        ++sent;
    }
    ASSERT_EQ(listenerEvents.backlog.size(), 1);
    EXPECT_TRUE(listenerEvents.backlog[0].behind);
    EXPECT_GT(link->bytesHeld(), limit);
    // 262144 + 2 x 16384 = 294912: room for the one frame that crosses the limit, with its
    // framing.
    EXPECT_LT(link->bytesHeld(), limit + 2 * fill.size());
    EXPECT_EQ(link->bytesToWrite(), 0);

    ASSERT_TRUE(peer->waitForClose());
    ASSERT_TRUE(QTest::qWaitFor([&] { return listenerEvents.didDisconnect.contains(link); }));
    ASSERT_EQ(listenerEvents.willDisconnect.size(), 1);
    EXPECT_EQ(listenerEvents.willDisconnect[0].second.code, RBSocketErrorCode::WriteTimeout);
    EXPECT_TRUE(log.contains("the peer kept it queueing"));
    EXPECT_TRUE(link->queue().isEmpty());
    EXPECT_EQ(link->bytesHeld(), 0);
    EXPECT_FALSE(link->isBehind());
    for (const QByteArray &body : peer->bodies)
        EXPECT_NE(RawPeer::selectorOf(body), "note:");
}

TEST_F(LinkPair, DestroyedConnectionDropsItsHandlersUnanswered)
{
    open();
    front->setAllowWriting(true);
    bool called = false;
    toAgent()->call("echo:", {QString("x")}, [&](const QVariant &) { called = true; });
    front.reset(); // before the reply can arrive
    ASSERT_TRUE(QTest::qWaitFor([&] { return !listenerEvents.didDisconnect.isEmpty(); }));
    QTest::qWait(50);
    EXPECT_FALSE(called);
}

TEST_F(LinkPair, DelegateMayDeleteTheConnectionInsideItsCallbacks)
{
    struct Deleter : Recorder
    {
        std::unique_ptr<SDConnection> *owner = nullptr;
        void onSocketWillDisconnect(SDConnection *c, const RBSocketError &e) override
        {
            // The record comes first, since the reset destroys c.
            Recorder::onSocketWillDisconnect(c, e);
            owner->reset();
        }
    } deleter;
    deleter.owner = &front;
    front->setDelegate(&deleter);
    open();
    agent()->socket()->disconnect(); // the front end hears the peer close
    ASSERT_TRUE(QTest::qWaitFor([&] { return !front; }));
    QTest::qWait(50);
    EXPECT_EQ(deleter.willDisconnect.size(), 1);
}

// Whatever is not a port from 1 to 65535 falls back to 6139, so 70000 does, as does 0.
TEST(LinkPort, TakesTheEnvironmentWhenValid)
{
    const QByteArray saved = qgetenv("ZEROVAN_LINK_PORT");
    struct Case
    {
        const char *value;
        quint16 port;
    } cases[] = {{"", 6139}, {"7000", 7000}, {"0", 6139}, {"70000", 6139}, {"abc", 6139}};
    for (const Case &c : cases) {
        qputenv("ZEROVAN_LINK_PORT", c.value);
        EXPECT_EQ(SDConnection::linkPort(), c.port) << c.value;
    }
    qputenv("ZEROVAN_LINK_PORT", saved);
}



// The accepted link comes in a unique_ptr. A delegate that does not keep it lets it be destroyed,
// and the peer sees the socket close.
TEST(LinkListener, DelegateWithoutCallbacksClosesAcceptedLinks)
{
    freshKey();
    SDSocketDelegate nothing;
    SDConnection listener(&nothing);
    ASSERT_TRUE(listener.listen(0));
    RawPeer peer;
    ASSERT_TRUE(peer.connectTo(listener.socket()->localPort()));
    EXPECT_TRUE(peer.waitForClose());
}
#include "connection_test.moc"
