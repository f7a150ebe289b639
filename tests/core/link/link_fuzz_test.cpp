// ctest-labels: untrusted
// Mutated valid frames through an authenticated link: nothing crashes, the
// read loop goes on, and a good call still gets through afterwards.
#include "LinkTestUtil.h"

#include "core/link/SDConnection.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

using namespace linktest;

namespace {

// Damages well-formed call and reply bodies at random and sends them over an authenticated socket
// to a listening SDConnection. Each damaged body gets a new, correct length header, so the stream
// stays in step and the damage reaches the decoder, not the framing. The methods of the target
// object count their calls, since some damaged frames may still decode to a valid call. One intact
// "note:" call at the end shows that the link still reads and dispatches.
class FuzzTarget : public QObject
{
    Q_OBJECT
public:
    int calls = 0;
    QVariantList last;
    void note(const QVariant &v)
    {
        ++calls;
        last = {v};
    }
    QString describe(const QString &name, const QVariantMap &info, const RBIndexSet &rows, int16_t s, bool c,
                     uint64_t q)
    {
        ++calls;
        return QStringLiteral("%1 %2 %3 %4 %5 %6").arg(name).arg(info.size()).arg(rows.count()).arg(s).arg(c).arg(q);
    }
    bool check(int32_t i, uint32_t u, const QStringList &names)
    {
        ++calls;
        return i > 0 && u > 0 && !names.isEmpty();
    }
};

SD_LINK_METHODS(FuzzTarget)
{
    SD_REGISTER(FuzzTarget, "note:", note);
    SD_REGISTER(FuzzTarget, "describe:info:rows:s:c:q:", describe);
    SD_REGISTER(FuzzTarget, "check:u:names:", check);
}

} // namespace

TEST(LinkFuzz, MutatedFramesNeverStopTheReadLoop)
{
    freshKey();
    Recorder events;
    FuzzTarget target;
    events.localObjectForAccepted = &target;
    SDConnection listener(&events);
    ASSERT_TRUE(listener.listen(0));
    RawPeer peer;
    ASSERT_TRUE(peer.connectTo(listener.socket()->localPort()));
    ASSERT_TRUE(peer.authenticateAsFrontEnd(SDLinkAuthenticator::readKey().value_or(QByteArray())));
    ASSERT_TRUE(QTest::qWaitFor([&] { return events.last() && events.last()->isAuthenticated(); }));
    SDConnection *link = events.last();
    link->setAllowWriting(true);

    // The last seed is a reply to an id that no call in this test used, so the branch for
    // unexpected replies is reached too.
    const QByteArray seeds[] = {
        SDFrame::write("describe:info:rows:s:c:q:", "RH1", "@@@scQ",
                       {QString("name"), QVariantMap{{"k", QVariantList{1, "two", QByteArray("3"), 4.5}}},
                        RBIndexSet{1, 2, 300}.toVariant(), -7, true, QVariant(quint64(UINT64_MAX))}),
        SDFrame::write("check:u:names:", "RH2", "iI@", {5, 6, QStringList{"a", "b"}}),
        SDFrame::write("note:", {}, "@", {QVariantMap{{"d", QDateTime::currentDateTimeUtc()}}}),
        SDFrame::writeReply(QString("value"), "RH-none"),
    };
    // A fixed seed gives the same random sequence on each run, so a failure can be repeated.
    QRandomGenerator rng(7);
    LogCapture log; // the dropped frames log; keep the output short
    for (int round = 0; round < 4000; ++round) {
        // Drops the 8-byte length header. It is rebuilt below from the damaged body's size; a
        // stale length would make the reader take bytes of the next frame.
        QByteArray body = seeds[rng.bounded(int(std::size(seeds)))].mid(8);
        switch (rng.bounded(4)) {
        case 0:
            for (int n = rng.bounded(1, 6); n > 0; --n)
                body[rng.bounded(body.size())] = char(rng.bounded(256));
            break;
        case 1:
            // The new size is at least 1 and below the old one, so something is cut off but the
            // body does not become empty.
            body.truncate(rng.bounded(1, body.size()));
            break;
        case 2: {
            // Keeps the eight bytes written below inside the body. With 100 bytes the highest
            // position is 91, and the write ends at byte 98.
            const qsizetype at = rng.bounded(std::max<qsizetype>(1, body.size() - 8));
            const quint64 values[] = {0, 2, 0xFEEDFACE, 0x7fffffffffffffffULL, UINT64_MAX};
            qToBigEndian<quint64>(values[rng.bounded(5)], body.data() + at);
            break;
        }
        default:
            // Inserts one to eight copies of a single byte, which shifts the fields behind it.
            body.insert(rng.bounded(body.size()), QByteArray(rng.bounded(1, 9), char(rng.bounded(256))));
            break;
        }
        QByteArray header(8, Qt::Uninitialized);
        qToBigEndian<quint64>(quint64(body.size()), header.data());
        peer.socket.write(header + body);
        if (round % 500 == 0)
            QTest::qWait(1); // let both sides drain
    }
    peer.socket.flush();
    // Damaged frames still under way can raise the count after this, so the wait below also
    // compares the argument.
    const int before = target.calls;
    peer.send(SDFrame::write("note:", {}, "@", {QString("still listening")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return target.calls > before && target.last == QVariantList{"still listening"}; },
                                20000));
    EXPECT_EQ(peer.socket.state(), QAbstractSocket::ConnectedState);
    EXPECT_TRUE(link->isAuthenticated());
}

#include "link_fuzz_test.moc"
