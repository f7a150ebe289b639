/*
 * Carries out DCC file transfers in two halves. The ZVTransfer classes live on the main thread:
 * they negotiate offers and resumes, open the file, keep status, speed and attributes, and move a
 * finished download. A DCCTransferWorker on the connection's thread owns the descriptor and the
 * socket and moves the bytes. startWorker() hands it a copy of the sizes and the open file, so the
 * start offset must be set before. The worker reports back by calls posted to the main thread
 * through DCCTransferLink, which outlives either side.
 */
#include "agent/services/dcc/ZVTransfer.h"

#include "agent/engine/people/ZVPerson.h"
#include "agent/engine/threads/ZVThreadHop.h"
#include "agent/services/dcc/DCCOffer.h"
#include "agent/services/dcc/DCCSupport.h"
#include "agent/services/dcc/DCCSupportPreferencesController.h"
#include "agent/services/dcc/ZVDCCFriendlyAddress.h"
#include "agent/services/dcc/ZVDirectClientConnection.h"
#include "core/model/chats/ZVAbstractChannel.h"
#include "core/model/chats/ZVAbstractConnection.h"
#include "core/utilities/storage/ZVStyleExtensions.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <cstring>
#include <csignal>
#include <ctime>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcTransfer, "zerovan.dcc.transfer")

namespace {

// When set, replaces the real clock behind ZVTransfer::now(), which times the speed samples and
// the attribute updates. The worker measures with coarseNow() and is not affected.
std::function<qint64()> s_clock;

qint64 realNow()
{
    static QElapsedTimer timer;
    static std::once_flag once;
    std::call_once(once, [] { timer.start(); });
    return timer.elapsed() + 1; // never 0: 0 means "no sample yet"
}

QString errnoText() { return QString::fromLocal8Bit(strerror(errno)); }

} // namespace

// What the worker and the model share: the model (main thread only) and the
// newest byte count, handed over without a queued call per chunk.
struct DCCTransferLink
{
    QPointer<ZVTransfer> model;
    std::atomic<quint64> progress{0};
    // True while a progress post is on its way to the main thread; it keeps at most one such post
    // queued.
    std::atomic<bool> progressPosted{false};
};

// The data side of one transfer, on the DCC thread of its connection: owns
// the connection and the open file. Once connected it takes the socket over
// and moves the bytes with non-blocking calls on its own: the sender hands
// the file to the socket chunk by chunk with sendfile (the data never passes
// through this process) and reads the acknowledgements in bulk, keeping the
// newest; the receiver reads large blocks, acknowledges every read and sends
// the acknowledgements of one pass in one write.
class DCCTransferWorker : public QObject, public ZVDirectClientConnectionDelegate
{
public:
    // A copy taken at startWorker(), so the worker never reads the model's fields from its own
    // thread. Only the start offset can change later, through setStartOffset() and only before the
    // connection is up.
    struct Params
    {
        bool upload = false;
        bool turbo = false;
        quint64 finalSize = 0;
        quint64 startOffset = 0;
        qint64 chunk = 8192;
    };

    DCCTransferWorker(std::shared_ptr<DCCTransferLink> link, const Params &params)
        : m_link(std::move(link)), m_p(params), m_position(params.startOffset), m_received(params.startOffset)
    {
        // Made before the move because it decides the thread: the worker joins the one its
        // connection lives on, and the delegate calls and the socket notifiers then need no locks.
        m_connection = new ZVDirectClientConnection(this, true);
        moveToThread(m_connection->thread());
    }
    ~DCCTransferWorker() override
    {
        closeSocket();
        closeFile();
    }

    ZVDirectClientConnection *connection() const { return m_connection; }
    // The worker owns the descriptor from here on and closes it in closeFile(). Set before the
    // connection is told to connect or listen.
    void setFile(int fd) { m_fd = fd; }

    // On the worker's thread.
    void setStartOffset(quint64 offset)
    {
        // Once connected, bytes may already have moved from the old offset, so a late change is
        // ignored.
        if (m_connected)
            return;
        m_p.startOffset = offset;
        m_position = offset;
        m_received = offset;
    }
    void shutdown()
    {
        // Set first, so that whatever the teardown sets off finds the transfer finished and
        // reports nothing to the model.
        m_finished = true;
        if (m_connection) {
            m_connection->destroy();
            m_connection = nullptr;
        }
        closeSocket();
        closeFile();
    }

    // Hears the size of each upload chunk once its last byte is handed to the socket. Shared by
    // the workers and called on their thread.
    static inline std::function<void(qint64)> chunkObserver;

private:
    // Bytes one read takes (the receiver's blocks, the sender's acknowledgements).
    static constexpr qint64 BufferSize = qint64(128) << 10;
    // Reads, or bytes handed to the socket, per event-loop pass: other
    // sockets of the thread get their turn in between.
    static constexpr int ReadsPerPass = 16;
    // Checked before each chunk, so a pass can go over it by less than one chunk. A receiving pass
    // takes at most 16 reads of 128 KiB, which is 2 MiB.
    static constexpr qint64 BytesPerPass = qint64(8) << 20;
    static constexpr qint64 ProgressMs = 50;

    // The posted call holds the link and not the worker, so it stays valid after the worker is
    // gone. The model pointer is looked at on the main thread only, where the model is also
    // deleted, and a call for a deleted model is dropped.
    void report(std::function<void(ZVTransfer *)> call)
    {
        ZVThreadHop::post(QCoreApplication::instance(), [link = m_link, call = std::move(call)] {
            if (ZVTransfer *model = link->model.data())
                call(model);
        });
    }
    // The newest count reaches the model at most every ProgressMs: waking
    // the main thread per chunk would cost more than moving the chunk.
    void reportProgress(quint64 value)
    {
        m_link->progress.store(value);
        if (m_progressTimer && m_progressTimer->isActive())
            return; // the coming post takes it
        // A count that comes too early waits for the rest of the interval: 20 ms after the last
        // post the timer starts for 30 ms. Later counts only replace the stored value, so the last
        // one of a burst is still shown.
        const qint64 since = coarseNow() - m_lastProgressPost;
        if (since < ProgressMs) {
            if (!m_progressTimer) {
                m_progressTimer = new QTimer(this);
                m_progressTimer->setSingleShot(true);
                connect(m_progressTimer, &QTimer::timeout, this, [this] { postProgress(); });
            }
            m_progressTimer->start(int(ProgressMs - since));
            return;
        }
        postProgress();
    }
    void postProgress()
    {
        m_lastProgressPost = coarseNow();
        if (m_link->progressPosted.exchange(true))
            return; // the model reads the newest count when it gets the last post
        ZVThreadHop::post(QCoreApplication::instance(), [link = m_link] {
            // Cleared before the count is read. The other way round, a count stored between the
            // read and the clearing would find the flag set, post nothing and stay unseen.
            link->progressPosted.store(false);
            if (ZVTransfer *model = link->model.data())
                model->workerProgress(link->progress.load());
        });
    }
    // The first outcome wins; later calls do nothing. The socket stays open, so a download can
    // still send its last acknowledgements.
    void finish(int status, const QString &message = QString())
    {
        if (m_finished)
            return;
        m_finished = true;
        // Closed before the report goes out, because the model may start to move the file as soon
        // as it hears of the end.
        closeFile();
        // An upload ends on the peer's count once a whole acknowledgement was read, and on the
        // bytes handed to the socket before that.
        const quint64 count = m_p.upload ? (m_readAck ? m_acked : m_written) : m_received;
        m_link->progress.store(count);
        if (m_progressTimer)
            m_progressTimer->stop();
        report([status, message, count](ZVTransfer *t) {
            t->workerProgress(count);
            t->workerFinished(status, message);
        });
    }
    // Finishes and closes the data connection at once.
    void end(int status, const QString &message = QString())
    {
        finish(status, message);
        closeSocket();
    }
    void closeFile()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    void closeSocket()
    {
        // Qt timers and notifiers may only be touched from their own thread, while the destructor
        // may run on another one. The notifiers go off before the descriptor is closed, as its
        // number can be given to another file right away.
        if (thread() == QThread::currentThread()) {
            for (QSocketNotifier *n : {m_readNotifier, m_writeNotifier})
                if (n)
                    n->setEnabled(false);
            if (m_idleTimer)
                m_idleTimer->stop();
        }
        if (m_sock >= 0) {
            ::close(m_sock);
            m_sock = -1;
        }
    }
    // The peer closed, the connection failed (`error`, empty for a plain
    // close or reset) or went idle.
    void closed(const QString &error)
    {
        // The outcome was reported already; a peer that closes while the last acknowledgements go
        // out does not turn a finished download into a failed one.
        if (m_finished) {
            closeSocket();
            return;
        }
        // A turbo receiver closes without a last acknowledgement.
        // Every byte was handed to the socket before the peer closed.
        if (m_p.upload && m_doneSending && m_position == m_p.finalSize) {
            m_written = m_position;
            m_acked = m_written;
            end(ZVTransfer::Done);
            return;
        }
        end(ZVTransfer::Failed, error.isEmpty() ? QStringLiteral("The connection closed early") : error);
    }
    // After a failed socket call: empty for the peer going away.
    static QString socketError()
    {
        // Reads errno, so nothing may come between the failed socket call and this one.
        return errno == ECONNRESET || errno == EPIPE || errno == ENOTCONN ? QString() : errnoText();
    }

    // Milliseconds from the coarse monotonic clock, which is cheap enough to read for each chunk
    // and does not jump when the system time is set. For example, 12 s and 345678901 ns give
    // 12345.
    static qint64 coarseNow()
    {
        timespec t {};
        ::clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
        return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
    }
    void touch() { m_lastActivity = coarseNow(); }
    void checkIdle()
    {
        // touch() only notes the time and leaves the timer alone, which keeps it cheap. When the
        // timer fires early it is set for the rest: with a limit of 60000 ms and activity 45000 ms
        // ago it starts again for 15000 ms.
        const qint64 quiet = coarseNow() - m_lastActivity;
        if (quiet < m_idleMs) {
            m_idleTimer->start(int(m_idleMs - quiet));
            return;
        }
        closed(QStringLiteral("The connection was idle too long"));
    }

    // Connected: takes the socket over from the connection.
    void startData(ZVDirectClientConnection *c)
    {
        // Bytes the connection had read before the socket changed hands. They are the start of the
        // stream and must be used before anything read here, or the file and the acknowledgement
        // words would be out of step.
        QByteArray unread;
        m_sock = c->takeSocket(&unread);
        if (m_sock < 0) {
            finish(ZVTransfer::Failed, QStringLiteral("The connection closed early"));
            return;
        }
        m_buffer.reset(new char[size_t(BufferSize)]);
        m_readNotifier = new QSocketNotifier(qintptr(m_sock), QSocketNotifier::Read, this);
        m_writeNotifier = new QSocketNotifier(qintptr(m_sock), QSocketNotifier::Write, this);
        // Off until a write would block: a socket is writable most of the time, and the notifier
        // would otherwise fire without pause.
        m_writeNotifier->setEnabled(false);
        connect(m_readNotifier, &QSocketNotifier::activated, this, [this] { readSocket(); });
        connect(m_writeNotifier, &QSocketNotifier::activated, this, [this] { m_p.upload ? pump() : flushAcks(); });
        m_idleMs = ZVDirectClientConnection::timeouts().idleMs;
        touch();
        // A limit of 0 or less means that a silent peer is never cut off here.
        if (m_idleMs > 0) {
            m_idleTimer = new QTimer(this);
            m_idleTimer->setSingleShot(true);
            connect(m_idleTimer, &QTimer::timeout, this, [this] { checkIdle(); });
            m_idleTimer->start(m_idleMs);
        }
        if (m_p.upload) {
            m_written = m_p.startOffset;
            // These first acknowledgements can already end the transfer, for instance by counting
            // too much, so m_finished is tested before anything is sent.
            takeAcks(unread.constData(), unread.size());
            if (!m_finished)
                pump();
            return;
        }
        if (m_received >= m_p.finalSize) {
            // Nothing (more) to receive: a 0-byte file completes now.
            finish(ZVTransfer::Done);
            closeAfterAcks();
            return;
        }
        // False means that store() has ended the transfer and dealt with the socket; nothing may
        // be done with either after that.
        if (!unread.isEmpty() && !store(unread.constData(), unread.size()))
            return;
        flushAcks();
    }

    // Reads what the socket holds, in large blocks and a pass at most: the
    // sender's acknowledgements, or the receiver's data (whose
    // acknowledgements then go out together).
    void readSocket()
    {
        // The read notifier stays on, so data left in the socket after the last round brings the
        // next pass.
        for (int round = 0; round < ReadsPerPass && !m_finished; ++round) {
            const ssize_t n = ::read(m_sock, m_buffer.get(), size_t(BufferSize));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                break;
            // 0 is the peer's orderly close, which closed() takes with an empty error like a
            // reset.
            if (n <= 0) {
                closed(n < 0 ? socketError() : QString());
                return;
            }
            touch();
            if (m_p.upload)
                takeAcks(m_buffer.get(), n);
            else if (!store(m_buffer.get(), n))
                return;
            // A block that was not filled means the socket is most likely empty, which saves a
            // read that would only return EAGAIN.
            if (n < BufferSize)
                break;
        }
        if (!m_p.upload && !m_finished)
            flushAcks();
    }

    // --- upload ----------------------------------------------------------------------------
    void pump()
    {
        // Sends until the file is through, the socket is full, the pass has had its share or
        // something fails. In the second and third case the write notifier calls again, and
        // m_position and m_chunkLeft tell where to go on.
        qint64 handed = 0;
        while (!m_finished && m_position < m_p.finalSize) {
            if (handed >= BytesPerPass) {
                m_writeNotifier->setEnabled(true); // on the next pass
                return;
            }
            // A new chunk starts only when the last one is wholly handed over, however many calls
            // that took. With 20000 bytes left and chunks of 8192 the sizes are 8192, 8192 and
            // 3616.
            if (m_chunkLeft == 0) {
                m_chunkSize = qint64(std::min<quint64>(m_p.finalSize - m_position, quint64(m_p.chunk)));
                m_chunkLeft = m_chunkSize;
            }
            // A copy of the position: sendfile() moves this variable and not the descriptor's own
            // offset, and m_position advances by the bytes really taken.
            off_t at = off_t(m_position);
            const ssize_t n = sendFile(m_sock, m_fd, &at, size_t(m_chunkLeft));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK) {
                    m_writeNotifier->setEnabled(true);
                    return;
                }
                // These three mean that the peer is gone, which can still be a good end in
                // closed(). Other errors are taken as trouble with the file.
                if (errno == ECONNRESET || errno == EPIPE || errno == ENOTCONN)
                    closed(QString());
                else
                    end(ZVTransfer::Failed, QStringLiteral("The file cannot be read (%1)").arg(errnoText()));
                return;
            }
            // The loop is left with m_position short of the size. Neither takeAcks() nor closed()
            // then sees a complete upload, so the transfer fails when the peer closes or goes
            // idle.
            if (n == 0)
                break; // the file shrank: the peer never gets it all
            touch();
            handed += n;
            m_position += quint64(n);
            m_written = m_position;
            m_chunkLeft -= n;
            if (m_chunkLeft == 0 && chunkObserver)
                chunkObserver(m_chunkSize);
            // Until the first acknowledgement the bytes handed over are the best count there is;
            // from then on takeAcks() reports what the peer confirms.
            if (!m_readAck)
                reportProgress(m_written);
        }
        if (m_finished)
            return;
        m_doneSending = true;
        m_writeNotifier->setEnabled(false);
        // An empty file is done here, as m_acked starts at 0. After bytes were sent, the end comes
        // from takeAcks() or closed().
        if (m_acked == m_p.finalSize)
            end(ZVTransfer::Done);
    }
    // sendfile() cannot be told not to raise SIGPIPE: it is blocked on this
    // thread, and one raised by a call is taken back.
    static ssize_t sendFile(int socket, int file, off_t *offset, size_t count)
    {
        // The signal mask belongs to the thread, so one call per thread is enough.
        static thread_local bool blocked = false;
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        if (!blocked) {
            pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
            blocked = true;
        }
        const ssize_t n = ::sendfile(socket, file, offset, count);
        if (n < 0 && errno == EPIPE) {
            // A zero timeout takes the pending SIGPIPE without waiting. errno is set again
            // afterwards because pump() decides by it and sigtimedwait() may change it.
            const timespec zero {};
            sigtimedwait(&pipe, nullptr, &zero);
            errno = EPIPE;
        }
        return n;
    }
    // Acknowledgements arrive in bulk; only the newest counts, and one
    // smaller than the count changes nothing.
    void takeAcks(const char *data, qint64 size)
    {
        // An acknowledgement is 4 bytes, high byte first, and may be split between reads;
        // m_ackWord and m_ackBytes carry the part over. The bytes 00 00 20 in one read and 00 in
        // the next make 0x2000, which is 8192.
        quint64 newest = m_acked;
        bool whole = false;
        for (qint64 i = 0; i < size; ++i) {
            m_ackWord = (m_ackWord << 8) | uchar(data[i]);
            if (++m_ackBytes == 4) {
                newest = std::max(newest, unwrap(m_ackWord));
                m_ackWord = 0;
                m_ackBytes = 0;
                whole = true;
            }
        }
        // Only part of a word arrived: no count has changed yet, and m_readAck must not be set for
        // it.
        if (!whole)
            return;
        m_readAck = true;
        if (newest > m_position) {
            // More than was handed to the socket: the peer miscounts. Its
            // count is not ours to show (it could pass the file's size).
            end(ZVTransfer::Failed, QStringLiteral("The peer acknowledged %1 bytes, more than the %2 sent")
                                        .arg(newest)
                                        .arg(m_position));
            return;
        }
        if (newest > m_acked) {
            m_acked = newest;
            reportProgress(m_acked);
        }
        if (m_doneSending && m_acked == m_p.finalSize)
            end(ZVTransfer::Done);
    }
    // The 64-bit count an acknowledgement (the count modulo 2^32) stands for.
    quint64 unwrap(quint32 ack) const
    {
        // Takes the upper half from m_position and steps back 2^32 if that lands ahead of it. At
        // position 4294971392 (0x100001000) the word 0x800 gives 4294969344, while 0xFFFFF000
        // lands too high and becomes 4294963200. This holds while the peer is less than 4 GiB
        // behind.
        quint64 candidate = (m_position & ~quint64(0xFFFFFFFFu)) | ack;
        // Below 2^32 there is nothing to step back from; a count that is too high stays so, and
        // takeAcks() refuses it.
        if (candidate > m_position && candidate >= (quint64(1) << 32))
            candidate -= quint64(1) << 32;
        return candidate;
    }

    // --- download --------------------------------------------------------------------------
    // Appends received bytes to the file, never past the offered size, and
    // queues their acknowledgement. False when the transfer has ended.
    bool store(const char *p, qint64 size)
    {
        // With a size of 10000, 8192 received and a block of 4096, only 1808 bytes are written and
        // the rest is counted as too much. startData() lets no data in once the size is reached,
        // so the subtraction cannot go below 0.
        const qint64 keep = qint64(std::min<quint64>(m_p.finalSize - m_received, quint64(size)));
        // write() may take only part of the block, so it is repeated until all kept bytes are in
        // the file.
        for (qint64 left = keep; left > 0;) {
            const ssize_t n = ::write(m_fd, p, size_t(left));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                end(ZVTransfer::Failed, QStringLiteral("The file cannot be written (%1)").arg(errnoText()));
                return false;
            }
            p += n;
            left -= n;
        }
        m_received += quint64(keep);
        reportProgress(m_received);
        if (keep < size) {
            end(ZVTransfer::Failed, QStringLiteral("The peer sent more than the offered %1 bytes").arg(m_p.finalSize));
            return false;
        }
        if (!m_p.turbo) {
            // The total received and not the size of this block, cut to 32 bits and sent high byte
            // first. After 4294967301 bytes the word is 5, sent as 00 00 00 05. A resumed transfer
            // counts from the start of the file.
            const quint32 v = quint32(m_received & 0xFFFFFFFFu);
            const char ack[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
            m_acks.insert(m_acks.end(), ack, ack + 4);
        }
        // Returns false on success too: the file is closed by now and the caller must stop.
        // finish() comes first, so trouble with the last acknowledgements cannot change the
        // outcome.
        if (m_received == m_p.finalSize) {
            finish(ZVTransfer::Done);
            closeAfterAcks();
            return false;
        }
        return true;
    }
    // Sends the queued acknowledgements in one write (the rest when the
    // socket can take it).
    void flushAcks()
    {
        while (m_ackSent < m_acks.size()) {
            // m_ackSent keeps the place after a partial write; sending a part of a word twice
            // would shift the words that follow for the sender.
            const ssize_t n = ::send(m_sock, m_acks.data() + m_ackSent, m_acks.size() - m_ackSent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            // The queue stays as it is, and the write notifier calls this method again when there
            // is room.
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                m_writeNotifier->setEnabled(true);
                return;
            }
            if (n < 0) {
                closed(socketError());
                return;
            }
            touch();
            m_ackSent += size_t(n);
        }
        m_acks.clear();
        m_ackSent = 0;
        m_writeNotifier->setEnabled(false);
        // Set only by closeAfterAcks(): the queue is empty now, so nothing is lost by closing.
        if (m_closing)
            closeSocket();
    }
    // Done: the last acknowledgements go out, then the socket closes.
    void closeAfterAcks()
    {
        // Set before the flush, which closes the socket itself once the queue is empty, at once or
        // on a later call. Reading stops since more data is not wanted; a peer that never takes
        // the rest is cut off by the idle timer if there is a limit.
        m_closing = true;
        m_readNotifier->setEnabled(false);
        flushAcks();
    }

    // --- events ----------------------------------------------------------------------------
    void directClientConnectionAcceptingConnections(ZVDirectClientConnection *, const QHostAddress &host,
                                                    quint16 port) override
    {
        report([host, port](ZVTransfer *t) { t->workerListening(host, port); });
    }
    void directClientConnectionCannotListen(ZVDirectClientConnection *) override
    {
        finish(ZVTransfer::Failed, QStringLiteral("No free port to listen on"));
    }
    void directClientConnectionDidConnect(ZVDirectClientConnection *c, const QString &host, quint16 port) override
    {
        qCInfo(lcTransfer).noquote() << QStringLiteral("[DCC %1] didConnectToHost %2 on port %3")
                                            .arg(m_p.upload ? QStringLiteral("Upload") : QStringLiteral("Download"), host)
                                            .arg(port);
        // Set and reported before startData(), which can already finish the transfer: the model is
        // told to be running before it hears of the end.
        m_connected = true;
        report([](ZVTransfer *t) { t->workerConnected(); });
        startData(c);
    }
    void directClientConnectionWillDisconnectWithError(ZVDirectClientConnection *, const RBSocketError &error) override
    {
        // Kept for the disconnect call below, which is the one that ends the transfer and gives
        // this text as the reason.
        if (error.isError())
            m_error = error.message;
    }
    // Before the data connection is up (a failed connect, an expired listener).
    void directClientConnectionDidDisconnect(ZVDirectClientConnection *) override
    {
        if (!m_finished)
            finish(ZVTransfer::Failed, m_error.isEmpty() ? QStringLiteral("The connection closed early") : m_error);
    }

    std::shared_ptr<DCCTransferLink> m_link;
    Params m_p;
    ZVDirectClientConnection *m_connection = nullptr;
    int m_fd = -1;
    // -1 until startData() takes the socket over, and again after closeSocket().
    int m_sock = -1;
    QSocketNotifier *m_readNotifier = nullptr;
    QSocketNotifier *m_writeNotifier = nullptr;
    QTimer *m_idleTimer = nullptr;
    QTimer *m_progressTimer = nullptr;
    qint64 m_lastProgressPost = 0;
    int m_idleMs = 0;
    qint64 m_lastActivity = 0;
    std::unique_ptr<char[]> m_buffer;
    bool m_connected = false;
    bool m_finished = false;
    bool m_closing = false;
    QString m_error;
    // Upload: the next file position to send, bytes handed to the socket,
    // the peer's count, the chunk being sent.
    quint64 m_position = 0;
    quint64 m_written = 0;
    quint64 m_acked = 0;
    bool m_readAck = false;
    quint32 m_ackWord = 0; // a partial acknowledgement
    int m_ackBytes = 0;
    bool m_doneSending = false;
    qint64 m_chunkSize = 0;
    qint64 m_chunkLeft = 0;
    // Download: bytes in the file, counted from its start; acknowledgements
    // not yet sent.
    quint64 m_received = 0;
    std::vector<char> m_acks;
    // How many bytes at the front of m_acks are already sent; both start over when the queue has
    // gone out.
    size_t m_ackSent = 0;
};

// ---- ZVTransfer -------------------------------------------------------------------------

ZVTransfer::ZVTransfer(ZVPerson *person, QObject *parent) : ZVAbstractTransfer(parent), m_user(person)
{
    // Makes the person a child of the transfer, which then deletes it along with itself.
    if (m_user)
        m_user->setParent(this);
    m_link = std::make_shared<DCCTransferLink>();
    m_link->model = this;
}

ZVTransfer::~ZVTransfer() { stopWorker(); }

// The upper bound is exclusive, so the ID lies between 1 and 0x7FFFFFFE and is never 0.
quint64 ZVTransfer::nextPassiveID() { return quint64(QRandomGenerator::system()->bounded(1, 0x7FFFFFFF)); }

void ZVTransfer::setClock(std::function<qint64()> clock) { s_clock = std::move(clock); }

qint64 ZVTransfer::now() { return s_clock ? s_clock() : realNow(); }

ZVAbstractConnection *ZVTransfer::ircConnection() const { return m_user ? m_user->connection() : nullptr; }

void ZVTransfer::setStatus(int status)
{
    if (m_status == status)
        return;
    m_status = status;
    recalculateAttributes(true);
}

void ZVTransfer::setFinalSize(quint64 size)
{
    if (m_finalSize == size)
        return;
    m_finalSize = size;
    recalculateAttributes();
}

void ZVTransfer::setTransfered(quint64 transfered)
{
    if (m_transfered == transfered)
        return;
    m_transfered = transfered;
    sampleSpeed(transfered);
}

// Measures speed between two samples. A new sample is taken after more than 1% of the size or more
// than 1500 ms: with a size of 1000000, going from 100000 to 160000 bytes in 500 ms gives 60000 /
// 0.5 = 120000 bytes per second. The first call only sets the marks, so a resume position is not
// taken for speed.
void ZVTransfer::sampleSpeed(quint64 t)
{
    const qint64 nowMs = now();
    const double delta = double(t) - double(m_lastUpdate);
    // Before the first sample (timeTag 0) every change samples.
    if (delta > double(m_finalSize) / 100.0 || m_timeTag == 0 || nowMs - m_timeTag > 1500) {
        // Needs an earlier sample and time passed since, which also keeps the division away from
        // 0.
        if (m_timeTag > 0 && nowMs > m_timeTag)
            m_speed = delta / (double(nowMs - m_timeTag) / 1000.0);
        if (m_timeTag > 0)
            m_timeTag = nowMs;
        m_lastUpdate = t;
    }
    if (m_timeTag == 0)
        m_timeTag = nowMs;
    recalculateAttributes();
}

QVariantMap ZVTransfer::attributes() const
{
    if (!m_cachedAttributes.isEmpty())
        return m_cachedAttributes;
    return ZVAbstractTransfer::attributes();
}

// Limits updates to one per 250 ms, while a status change goes out at once. A change 100 ms after
// the last update starts the timer for 150 ms; it is not started anew by later changes, so a
// steady stream of them cannot hold the update back.
void ZVTransfer::recalculateAttributes(bool statusChanged)
{
    const qint64 nowMs = now();
    if (!statusChanged && m_lastAttributesMs >= 0 && nowMs - m_lastAttributesMs < 250) {
        if (!m_attributesTimer) {
            m_attributesTimer = new QTimer(this);
            m_attributesTimer->setSingleShot(true);
            connect(m_attributesTimer, &QTimer::timeout, this, [this] { flushAttributes(); });
        }
        if (!m_attributesTimer->isActive())
            m_attributesTimer->start(int(250 - (nowMs - m_lastAttributesMs)));
        return;
    }
    flushAttributes();
}

void ZVTransfer::flushAttributes()
{
    // This update includes whatever the timer was waiting to show.
    if (m_attributesTimer)
        m_attributesTimer->stop();
    m_lastAttributesMs = now();
    QVariantMap a;
    a.insert(PathKey, path());
    a.insert(UploadKey, isUpload());
    a.insert(DownloadKey, isDownload());
    a.insert(StatusKey, QVariant::fromValue(qint16(m_status)));
    a.insert(FinalSizeKey, QVariant::fromValue(quint64(m_finalSize)));
    a.insert(TransferredSizeKey, QVariant::fromValue(quint64(m_transfered)));
    a.insert(SpeedKey, m_speed);
    a.insert(PersonKey, m_user ? m_user->dictionary() : QVariantMap());
    // Subclasses add their own entries before the map is cached and published, so attributes() and
    // the published state agree.
    addAttributes(a);
    m_cachedAttributes = a;
    setAttributes(a);
}

void ZVTransfer::remove()
{
    if (ZVAbstractConnection *c = ircConnection())
        c->removeTransfer(this);
}

QString ZVTransfer::wireName(const QString &name) const
{
    return m_fileNameQuoted ? QStringLiteral("\"%1\"").arg(name) : name;
}

void ZVTransfer::fail(const QString &message)
{
    // Stored before the status changes, so that whoever reacts to Failed can already read the
    // reason.
    m_lastError = message;
    const QString peer = m_user ? m_user->nickname() : QString();
    const QString name = QFileInfo(path()).fileName();
    qCWarning(lcTransfer).noquote() << "Error" << message;
    if (ZVAbstractConnection *c = ircConnection())
        if (ZVAbstractChannel *console = c->console())
            console->echo(QStringLiteral("DCC transfer of %1 with %2 failed: %3").arg(name, peer, message));
    setStatus(Failed);
}

QHostAddress ZVTransfer::bindAddress() const
{
    return m_bindAddress.isNull() ? DCCSupport::localAddressOf(ircConnection()) : m_bindAddress;
}

// Takes over `fd`, which the worker closes. Size and start offset are copied now and must be
// final, apart from a resume passed on by resumeAt(). Callers make sure that there is no worker
// yet, and tell the returned connection to connect or listen.
ZVDirectClientConnection *ZVTransfer::startWorker(bool upload, bool turbo, int fd)
{
    DCCTransferWorker::Params p;
    p.upload = upload;
    p.turbo = turbo;
    p.finalSize = m_finalSize;
    p.startOffset = m_startOffset;
    // Eight times the configured block size; a block size of 1024 gives chunks of 8192 bytes.
    p.chunk = qint64(8 * DCCSupportPreferencesController::shared()->blockSize());
    m_worker = new DCCTransferWorker(m_link, p);
    m_worker->setFile(fd);
    return m_worker->connection();
}

void ZVTransfer::setChunkObserver(std::function<void(qint64)> observer)
{
    DCCTransferWorker::chunkObserver = std::move(observer);
}

namespace {

// Hears the size of each block that copyAcross() has written, on the thread that does the copying.
std::function<void(qint64)> s_moveObserver;

} // namespace

void ZVTransfer::setMoveObserver(std::function<void(qint64)> observer) { s_moveObserver = std::move(observer); }

// Cleared before the worker is disposed of, so worker() is already null for anything that runs
// meanwhile, and a second call has no worker to dispose of.
void ZVTransfer::stopWorker() { ZVDisposeWorker(std::exchange(m_worker, nullptr)); }

void ZVTransfer::workerListening(const QHostAddress &address, quint16 port)
{
    if (m_status != Waiting)
        return;
    // Stored before the offer is made, since sendListeningOffer() puts port() into its text.
    m_port = port;
    qCInfo(lcTransfer).noquote() << QStringLiteral("[DCC %1] acceptingConnectionsToHost %2 on port %3")
                                        .arg(isUpload() ? QStringLiteral("Upload") : QStringLiteral("Download"),
                                             address.toString())
                                        .arg(port);
    // The address may be known only later, so the status is tested again: a transfer cancelled in
    // the meantime must not send an offer.
    ZVDCCFriendlyAddress(address, this, [this](const QString &offered) {
        if (m_status == Waiting)
            sendListeningOffer(offered);
    });
}

void ZVTransfer::workerConnected()
{
    // The report was posted from another thread and can arrive after a cancel, which it must not
    // undo.
    if (m_status != Waiting)
        return;
    m_startDate = QDateTime::currentDateTimeUtc();
    setStatus(Running);
}

void ZVTransfer::workerProgress(quint64 transfered)
{
    if (m_status == Cancelled)
        return;
    setTransfered(transfered);
}

// Takes the worker's outcome once. A failure is final at once, but Done waits until willComplete()
// has put the file in its place. Each path but the download's move reaches the final status before
// returning.
void ZVTransfer::workerFinished(int status, const QString &message)
{
    // m_completing covers the time in which the file is moved and the status is still Running; a
    // second outcome is ignored then, as it is after a final status.
    if (m_completing || m_status == Cancelled || m_status == Done || m_status == Failed)
        return;
    if (status == Failed) {
        fail(message);
    } else if (status == Done) {
        // A whole file is no longer a partial one to resume.
        if (isDownload() && !path().isEmpty())
            ::lremovexattr(QFile::encodeName(path()).constData(), ZVIRCDownloadFileTransfer::OfferMarkAttribute);
        // Set before the call because willComplete() may run the callback before it returns, and
        // the callback clears it.
        m_completing = true;
        const QPointer<ZVTransfer> self(this);
        willComplete([self] {
            if (!self)
                return;
            self->m_completing = false;
            // Cancelled while the file moved: it stays cancelled.
            if (self->m_status == Cancelled || self->m_status == Done || self->m_status == Failed)
                return;
            // Only now, so the path shown together with Done is the one where the file ended up.
            self->setStatus(Done);
            self->flushAttributes();
        });
        return;
    } else {
        setStatus(status);
    }
    flushAttributes();
}

// ---- uploads and downloads ------------------------------------------------------------------

void ZVUploadFileTransfer::setSource(const QString &path) { m_source = QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

void ZVDownloadFileTransfer::setDestination(const QString &path) { m_destination = path; }

// Takes over `person`: it is deleted when the file cannot be offered, and otherwise belongs to the
// new transfer. Returns null if there is no connection or no readable regular file.
ZVIRCUploadFileTransfer *ZVIRCUploadFileTransfer::transferWithSourceFile(const QString &path, ZVPerson *person,
                                                                         bool passively)
{
    ZVAbstractConnection *connection = person ? person->connection() : nullptr;
    const QFileInfo info(path);
    if (!connection || !info.isFile() || !info.isReadable()) {
        if (connection && connection->console())
            connection->console()->echo(QStringLiteral("DCC send: %1 is not a readable file.").arg(path));
        delete person;
        return nullptr;
    }
    auto *t = new ZVIRCUploadFileTransfer(person);
    t->setSource(path);
    t->setPassive(passively);
    t->setFinalSize(quint64(info.size()));
    // A name with a space goes in quotes on the wire, as the parts of the message are separated by
    // spaces.
    t->setFileNameQuoted(info.fileName().contains(QLatin1Char(' ')));
    connection->addTransfer(t);
    // A passive upload only sends its offer, with port 0 and an ID. It has no worker and no open
    // file until setupAndStart() is called; the other kind opens the file and listens now, and
    // sends its offer from workerListening().
    if (passively) {
        t->setPassiveID(nextPassiveID());
        person->sendSubcodeRequest(QStringLiteral("DCC"),
                                   QStringLiteral("SEND %1 16843009 0 %2 %3T")
                                       .arg(t->wireName(info.fileName()))
                                       .arg(t->finalSize())
                                       .arg(t->passiveID()));
    } else {
        t->setupAndStart();
    }
    return t;
}

void ZVIRCUploadFileTransfer::setupAndStart()
{
    if (worker() || status() != Waiting)
        return;
    const int fd = ::open(QFile::encodeName(source()).constData(), O_RDONLY | O_CLOEXEC);
    // The checks run on the open descriptor, so the file that was checked is the one that is sent,
    // even if the path comes to mean another file.
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const QString why = fd < 0 ? errnoText() : QStringLiteral("not a file");
        if (fd >= 0)
            ::close(fd);
        fail(QStringLiteral("%1 cannot be read (%2)").arg(source(), why));
        return;
    }
    ZVDirectClientConnection *c = startWorker(true, false, fd);
    DCCSupportPreferencesController *s = DCCSupportPreferencesController::shared();
    // In a passive transfer the roles are swapped: the sender connects to the address the receiver
    // gave, and otherwise it listens within the configured ports.
    if (passive())
        c->connectToHost(host(), port());
    else
        c->acceptConnectionOnFirstPortInRange(bindAddress(), s->portMin(), s->portMax());
}

void ZVIRCUploadFileTransfer::sendListeningOffer(const QString &address)
{
    if (ZVPerson *p = user())
        p->sendSubcodeRequest(QStringLiteral("DCC"), QStringLiteral("SEND %1 %2 %3 %4 T")
                                                         .arg(wireName(QFileInfo(source()).fileName()), address)
                                                         .arg(port())
                                                         .arg(finalSize()));
}

// Accepts a position up to and including the full size while nothing has started. Without a worker
// yet, startWorker() picks the offset up later.
bool ZVIRCUploadFileTransfer::resumeAt(quint64 position)
{
    if (status() != Waiting || position > finalSize())
        return false;
    setStartOffset(position);
    setTransfered(position);
    // The worker's positions belong to its thread, so the change is posted there instead of made
    // here.
    if (DCCTransferWorker *w = worker())
        ZVThreadHop::post(w, [w, position] { w->setStartOffset(position); });
    return true;
}

void ZVIRCUploadFileTransfer::cancel()
{
    stopWorker();
    setStatus(Cancelled);
    remove();
}

int ZVIRCDownloadFileTransfer::openDownloadFolder(QString *error)
{
    return openFolder(DCCSupportPreferencesController::shared()->downloadPath(), error);
}

// Returns an open descriptor of the folder, which the caller closes, or -1 with a reason in
// `error`. Callers reach files relative to that descriptor, so they stay in the checked folder
// even if its path is changed meanwhile.
int ZVIRCDownloadFileTransfer::openFolder(const QString &path, QString *error)
{
    const QString folder = QDir::cleanPath(path);
    const QString data = QDir::cleanPath(ZVStyleExtensions::dataFolder());
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    const QString canonicalData = QFileInfo(data).canonicalFilePath();
    // The slash keeps a mere common beginning from matching: /a/database is not inside /a/data,
    // while /a/data/x and /a/data itself are.
    auto inside = [](const QString &path, const QString &root) {
        return !path.isEmpty() && !root.isEmpty()
            && (path == root || path.startsWith(root + QLatin1Char('/')));
    };
    // Compared twice: the cleaned path works for a folder that does not exist yet, and the
    // canonical one sees through symbolic links. Both come before mkpath(), so nothing is created
    // inside the data folder.
    if (inside(folder, data) || inside(canonical, canonicalData)) {
        *error = QStringLiteral("The download folder %1 is inside the data folder").arg(folder);
        return -1;
    }
    if (!QFileInfo::exists(folder))
        QDir().mkpath(folder);
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        *error = QStringLiteral("The download folder %1 cannot be opened (%2)").arg(folder, errnoText());
        return -1;
    }
    if (::faccessat(fd, ".", W_OK, 0) != 0) {
        ::close(fd);
        *error = QStringLiteral("The download folder %1 is not writable").arg(folder);
        return -1;
    }
    return fd;
}

void ZVIRCDownloadFileTransfer::acceptByResumingIfPossible(bool resume)
{
    acceptWithChoice(resume ? ResumeExistingFile : KeepExistingFile);
}

// Identifies an offer by peer, name and size, one per line, such as bob, file.zip and 5000. A
// partial file that carries the same mark is resumed without a question; a change in any of the
// three makes it a stranger.
QByteArray ZVIRCDownloadFileTransfer::offerMark() const
{
    const QString peer = user() ? user()->nickname().toLower() : QString();
    return QStringLiteral("%1\n%2\n%3").arg(peer, originalFileName()).arg(finalSize()).toUtf8();
}

void ZVIRCDownloadFileTransfer::markFile(int fd) const
{
    // Without extended attributes a cut download is asked about, not resumed silently.
    const QByteArray mark = offerMark();
    ::fsetxattr(fd, OfferMarkAttribute, mark.constData(), size_t(mark.size()), 0);
}

// Decides what happens to a file that already has the offered name. A free name starts the
// download; a smaller file with this offer's mark is resumed; any other existing file leads to a
// question in the attributes, and the answer comes as another call with a definite choice. Nothing
// is written to the file here.
void ZVIRCDownloadFileTransfer::acceptWithChoice(int choice)
{
    // A set m_resumePosition means that a resume request is out and the peer's answer is awaited.
    if (worker() || status() != Waiting || m_resumePosition)
        return;
    const std::optional<QString> name = DCCOffer::safeFileName(originalFileName());
    QString error;
    const int dir = name ? openDownloadFolder(&error) : -1;
    if (dir < 0) {
        start(false); // fails with the reason
        return;
    }
    const QByteArray file = QFile::encodeName(*name);
    m_replaceFinished = choice == ReplaceExistingFile;
    struct stat st {};
    // Does not follow links, so a symbolic link counts as a taken name even when its target is
    // missing.
    if (::fstatat(dir, file.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        ::close(dir);
        // The name taken where the finished file will move to: the same
        // question (replace it, or keep both), before anything is written.
        const QString finished = separateFinishedFolder();
        struct stat there {};
        // Asked only when no choice was made yet. With a choice, moveFinishedFile() settles the
        // name at the end, by replacing or by numbering.
        if (choice == AskAboutExistingFile && !finished.isEmpty()
            && ::fstatat(AT_FDCWD, QFile::encodeName(QDir(finished).filePath(*name)).constData(), &there,
                         AT_SYMLINK_NOFOLLOW) == 0) {
            m_existingSize = quint64(there.st_size);
            m_existingFolder = finished;
            // Goes up with each question, so that one asked again can be told from the one before
            // it.
            ++m_existingRequest;
            recalculateAttributes(true);
            return;
        }
        start(false);
        return;
    }
    const bool regular = S_ISREG(st.st_mode);
    // Only a file with at least one byte and fewer than offered has something to resume; an empty
    // or full-size one has not.
    const bool smaller = regular && st.st_size > 0 && quint64(st.st_size) < finalSize();
    if (choice == AskAboutExistingFile) {
        bool ours = false;
        if (smaller) {
            // Non-blocking and without following links, because the name may have come to mean a
            // pipe or a link since the check above.
            const int fd = ::openat(dir, file.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                const QByteArray expected = offerMark();
                // One byte more than expected, so that a longer mark cannot pass for a match: it
                // fills the extra byte or makes the call fail, and n differs either way.
                QByteArray found(expected.size() + 1, Qt::Uninitialized);
                const ssize_t n = ::fgetxattr(fd, OfferMarkAttribute, found.data(), size_t(found.size()));
                ours = n == ssize_t(expected.size()) && found.left(n) == expected;
                ::close(fd);
            }
        }
        if (!ours) {
            ::close(dir);
            m_existingSize = quint64(st.st_size);
            m_existingFolder.clear();
            ++m_existingRequest;
            recalculateAttributes(true);
            return;
        }
        choice = ResumeExistingFile;
    }
    ::close(dir);
    m_existingSize.reset();
    m_existingFolder.clear();
    // A resume that is not possible, for instance because the file is as large as the offer, falls
    // through to start(false), which keeps the file and takes a numbered name.
    if (choice == ResumeExistingFile && smaller) {
        // No worker starts yet. The peer has to confirm this very position, and acceptedResumeAt()
        // goes on from there.
        m_resumePosition = quint64(st.st_size);
        recalculateAttributes(true);
        sendResume(*m_resumePosition);
        return;
    }
    start(choice == ReplaceExistingFile && regular);
}

void ZVIRCDownloadFileTransfer::sendResume(quint64 position)
{
    const QString wire = wireName(originalFileName());
    // A passive transfer has no port of the sender's to name it by, so 0 stands there and the ID
    // follows; otherwise the offered port identifies it.
    const QString args = passive() ? QStringLiteral("RESUME %1 0 %2 %3").arg(wire).arg(position).arg(passiveID())
                                   : QStringLiteral("RESUME %1 %2 %3").arg(wire).arg(port()).arg(position);
    if (ZVPerson *p = user())
        p->sendSubcodeRequest(QStringLiteral("DCC"), args);
}

void ZVIRCDownloadFileTransfer::addAttributes(QVariantMap &attributes) const
{
    // The question disappears from the attributes as soon as the transfer leaves Waiting, even if
    // the size is still stored.
    if (m_existingSize && status() == Waiting) {
        QVariantMap existing{{ExistingSizeKey, QVariant::fromValue(*m_existingSize)},
                             {ExistingRequestKey, m_existingRequest}};
        if (!m_existingFolder.isEmpty())
            existing.insert(ExistingFolderKey, m_existingFolder);
        attributes.insert(ExistingFileKey, existing);
    }
}

// False means that the answer does not fit the request that was sent, and nothing is changed. True
// means that it was handled, which includes a transfer that failed here.
bool ZVIRCDownloadFileTransfer::acceptedResumeAt(quint64 position)
{
    if (!m_resumePosition || *m_resumePosition != position || worker() || status() != Waiting)
        return false;
    const std::optional<QString> name = DCCOffer::safeFileName(originalFileName());
    QString error;
    const int dir = name ? openDownloadFolder(&error) : -1;
    if (dir < 0) {
        fail(error.isEmpty() ? QStringLiteral("The offered name cannot be used") : error);
        return true;
    }
    const int fd = ::openat(dir, QFile::encodeName(*name).constData(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    ::close(dir);
    struct stat st {};
    // The file may have changed since the request was sent, so it is checked again through the
    // descriptor. At position 5000 a file of 6000 bytes is cut to 5000 and one of 4000 is refused.
    // The seek is needed because store() writes at the descriptor's own offset.
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || quint64(st.st_size) < position
        || ::ftruncate(fd, off_t(position)) != 0 || ::lseek(fd, off_t(position), SEEK_SET) < 0) {
        if (fd >= 0)
            ::close(fd);
        fail(QStringLiteral("%1 cannot be resumed").arg(*name));
        return true;
    }
    markFile(fd);
    setDestination(QDir(DCCSupportPreferencesController::shared()->downloadPath()).absoluteFilePath(*name));
    // Before startWithFile(), which copies the offset into the worker; its counts and
    // acknowledgements then begin at this position.
    setStartOffset(position);
    setTransfered(position);
    startWithFile(fd);
    return true;
}

// Creates the file for a download from the beginning and starts the worker. With `replace` an
// existing regular file is emptied and used; if that does not work, a new name is taken as in the
// normal case.
void ZVIRCDownloadFileTransfer::start(bool replace)
{
    if (worker() || status() != Waiting)
        return;
    m_existingSize.reset();
    m_existingFolder.clear();
    const std::optional<QString> name = DCCOffer::safeFileName(originalFileName());
    if (!name) {
        fail(QStringLiteral("The offered name cannot be used"));
        return;
    }
    QString error;
    const int dir = openDownloadFolder(&error);
    if (dir < 0) {
        fail(error);
        return;
    }
    int fd = -1;
    QString chosen = *name;
    if (replace) {
        // Only a regular file is emptied, never one reached through a link.
        fd = ::openat(dir, QFile::encodeName(chosen).constData(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        struct stat st {};
        // Tested on the open descriptor before it is emptied. On failure fd is -1 again and the
        // loop below looks for a name.
        if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::ftruncate(fd, 0) != 0)) {
            ::close(fd);
            fd = -1;
        }
    }
    // O_EXCL makes testing and creating one step, so a file that appears in between is never
    // overwritten. The first round tries the offered name, the next ones number 1, 2 and so on. An
    // error other than a taken name ends the search, since another name would not help.
    for (int n = 1; fd < 0 && n <= 1000; ++n) {
        fd = ::openat(dir, QFile::encodeName(chosen).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      0666);
        if (fd >= 0 || errno != EEXIST)
            break;
        chosen = DCCOffer::numberedFileName(*name, n);
    }
    // Taken before the close, which may change errno.
    const QString why = errnoText();
    ::close(dir);
    if (fd < 0) {
        fail(QStringLiteral("%1 cannot be created (%2)").arg(chosen, why));
        return;
    }
    markFile(fd);
    setDestination(QDir(DCCSupportPreferencesController::shared()->downloadPath()).absoluteFilePath(chosen));
    setStartOffset(0);
    recalculateAttributes();
    startWithFile(fd);
}

namespace {

QString errnoText(int error) { return QString::fromLocal8Bit(strerror(error)); }

// Puts `fromName` (in `fromDir`) in `toDir` as `toName`, never over a file
// there; 0 or the errno.
int placeWithoutReplacing(int fromDir, const QByteArray &fromName, int toDir, const QByteArray &toName)
{
    if (::renameat2(fromDir, fromName.constData(), toDir, toName.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    // Other errors go back to moveFinishedFile(), which acts on EEXIST with another name and on
    // EXDEV with a copy.
    if (errno != EINVAL)
        return errno;
    // A file system without that flag: a hard link refuses a taken name just as well.
    if (::linkat(fromDir, fromName.constData(), toDir, toName.constData(), 0) != 0)
        return errno;
    ::unlinkat(fromDir, fromName.constData(), 0);
    return 0;
}

// Copies `from` (in `fromDir`) into a new hidden file of `toDir`, for a move
// across file systems: its name, or empty (and `error`) leaving nothing
// behind.
QByteArray copyAcross(int fromDir, const QByteArray &from, int toDir, const QString &name, QString *error)
{
    const int in = ::openat(fromDir, from.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) {
        *error = QStringLiteral("%1 cannot be read (%2)").arg(name, errnoText());
        return {};
    }
    QByteArray temp;
    int out = -1;
    for (int n = 0; out < 0 && n < 100; ++n) {
        // The first try is ".name.part", then ".name.part1", ".name.part2" and so on; an existing
        // one is never opened, as it may belong to another move.
        temp = QFile::encodeName(QStringLiteral(".%1.part%2").arg(name, n ? QString::number(n) : QString()));
        out = ::openat(toDir, temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (out < 0 && errno != EEXIST)
            break;
    }
    if (out < 0) {
        *error = QStringLiteral("%1 cannot be copied there (%2)").arg(name, errnoText());
        ::close(in);
        return {};
    }
    bool ok = true;
    int failure = 0;
    constexpr size_t Block = 256 * 1024;
    std::unique_ptr<char[]> buffer(new char[Block]);
    for (;;) {
        const ssize_t n = ::read(in, buffer.get(), Block);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            failure = n < 0 ? errno : 0;
            break;
        }
        for (ssize_t done = 0; ok && done < n;) {
            const ssize_t w = ::write(out, buffer.get() + done, size_t(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            // A write that takes nothing without an error counts as a full disk. `failure` is read
            // only when `ok` is false, so the value it gets on a good write does not matter.
            ok = w > 0;
            failure = w < 0 ? errno : ENOSPC;
            done += std::max<ssize_t>(w, 0);
        }
        if (!ok)
            break;
        if (s_moveObserver)
            s_moveObserver(qint64(n));
    }
    ::close(in);
    // Some file systems report a failed write only at the close, so that counts as well; an
    // earlier error keeps its own reason.
    if (::close(out) != 0 && ok) {
        ok = false;
        failure = errno;
    }
    if (!ok) {
        ::unlinkat(toDir, temp.constData(), 0);
        *error = QStringLiteral("%1 cannot be copied there (%2)").arg(name, errnoText(failure));
        return {};
    }
    return temp;
}

// What one move came to: `chosen` holds the final name only when `moved` is true, and `error` the
// reason when it is not.
struct FinishedMove
{
    bool moved = false;
    QString chosen;
    QString error;
};

// Moves `name` from `fromDir` to `toDir` (both closed here): under its own
// name, over a regular file of that name when `replace`, else under the
// first free "name (n).ext". A move across file systems copies first.
FinishedMove moveFinishedFile(int fromDir, int toDir, const QString &name, bool replace)
{
    FinishedMove result;
    const QByteArray original = QFile::encodeName(name);
    int sourceDir = fromDir;
    QByteArray source = original;
    QByteArray copy; // in toDir, once the move crossed file systems
    QString chosen = name;
    bool replacing = replace;
    // The limit leaves room for the own name, for trying it again after a copy, and for about a
    // thousand numbers. Numbers are put on the original name each time, so they do not pile up in
    // it.
    for (int next = 1, attempts = 0; attempts < 1002; ++attempts) {
        const QByteArray toName = QFile::encodeName(chosen);
        int error = 0;
        if (replacing) {
            struct stat st {};
            const bool taken = ::fstatat(toDir, toName.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
            // Only a regular file is replaced; anything else keeps its name.
            if (!taken || S_ISREG(st.st_mode))
                error = ::renameat(sourceDir, source.constData(), toDir, toName.constData()) == 0 ? 0 : errno;
            else
                error = EEXIST;
        } else {
            error = placeWithoutReplacing(sourceDir, source, toDir, toName);
        }
        if (error == 0) {
            result.moved = true;
            result.chosen = chosen;
            break;
        }
        // The folders are on different file systems. The copy is made once, and from then on it is
        // the source; its rename within `toDir` lets the whole file appear under its final name in
        // one step.
        if (error == EXDEV && copy.isEmpty()) {
            copy = copyAcross(fromDir, original, toDir, name, &result.error);
            if (copy.isEmpty())
                break;
            sourceDir = toDir;
            source = copy;
            continue; // the same name again, now within one file system
        }
        if (error == EEXIST) {
            // Replacing was allowed for the original name only; a numbered one must be free.
            replacing = false;
            chosen = DCCOffer::numberedFileName(name, next++);
            continue;
        }
        result.error = QStringLiteral("%1 cannot be moved there (%2)").arg(chosen, errnoText(error));
        break;
    }
    // The original goes only after the copy has its final name. When the move fails the copy goes
    // instead, so the finished file exists in one place either way.
    if (result.moved && !copy.isEmpty())
        ::unlinkat(fromDir, original.constData(), 0);
    else if (!result.moved && !copy.isEmpty())
        ::unlinkat(toDir, copy.constData(), 0);
    if (!result.moved && result.error.isEmpty())
        result.error = QStringLiteral("no free name for %1").arg(name);
    ::close(fromDir);
    ::close(toDir);
    return result;
}

} // namespace

// Where finished downloads move to, or empty when that is the download folder itself, also by way
// of a symbolic link. A folder that does not exist has no canonical path and is compared by its
// cleaned path alone.
QString ZVIRCDownloadFileTransfer::separateFinishedFolder()
{
    DCCSupportPreferencesController *settings = DCCSupportPreferencesController::shared();
    const QString finished = QDir::cleanPath(settings->completePath());
    const QString downloads = QDir::cleanPath(settings->downloadPath());
    const QString canonical = QFileInfo(finished).canonicalFilePath();
    if (finished == downloads || (!canonical.isEmpty() && canonical == QFileInfo(downloads).canonicalFilePath()))
        return {};
    return finished;
}

// Moves a finished download to the folder for complete files and then calls `completed`, also when
// the move fails, since the data is whole. The call comes at once when there is nothing to move or
// a folder cannot be opened, and otherwise from the main thread after the copy or rename. It is
// left out if the transfer was deleted meanwhile.
void ZVIRCDownloadFileTransfer::willComplete(std::function<void()> completed)
{
    const QString current = destination();
    if (current.isEmpty()) {
        completed();
        return;
    }
    const QFileInfo info(current);
    const QString target = DCCSupportPreferencesController::shared()->completePath();
    if (QFileInfo(target).canonicalFilePath() == QFileInfo(info.absolutePath()).canonicalFilePath()
        && !QFileInfo(target).canonicalFilePath().isEmpty()) {
        completed();
        return;
    }
    QString error;
    const int to = openFolder(target, &error);
    const int from = to >= 0 ? ::open(QFile::encodeName(info.absolutePath()).constData(),
                                      O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                             : -1;
    // The move can outlast the transfer, so `report` tests this pointer before it touches the
    // object.
    const QPointer<ZVIRCDownloadFileTransfer> self(this);
    const QString name = info.fileName();
    const QString folder = info.absolutePath();
    // The file is whole where it was written: say so, and leave it there.
    auto report = [self, name, folder, target, completed](const FinishedMove &move) {
        if (!self)
            return;
        if (move.moved) {
            self->setDestination(QDir(target).absoluteFilePath(move.chosen));
        } else {
            qCWarning(lcTransfer).noquote() << "Finished download not moved to" << target << ":" << move.error;
            if (ZVAbstractConnection *c = self->ircConnection())
                if (ZVAbstractChannel *console = c->console())
                    console->echo(QStringLiteral("DCC transfer of %1 finished; it stays in %2 (%3)")
                                      .arg(name, folder, move.error));
        }
        completed();
    };
    if (from < 0) {
        if (to >= 0)
            ::close(to);
        FinishedMove failed;
        failed.error = to < 0 ? error : QStringLiteral("%1 cannot be opened (%2)").arg(folder, errnoText());
        report(failed);
        return;
    }
    // Renaming is quick, but a copy across file systems takes as long as the
    // file is large: neither runs on the main thread.
    const bool replace = m_replaceFinished;
    // Takes the values it needs by copy and does not touch the transfer. Both descriptors pass to
    // moveFinishedFile(), which closes them; the result goes back to the main thread, where
    // `report` may use the model.
    QThreadPool::globalInstance()->start([from, to, name, replace, report] {
        FinishedMove move = moveFinishedFile(from, to, name, replace);
        ZVThreadHop::post(QCoreApplication::instance(), [report, move = std::move(move)] { report(move); });
    });
}

void ZVIRCDownloadFileTransfer::startWithFile(int fd)
{
    ZVDirectClientConnection *c = startWorker(false, m_turbo, fd);
    DCCSupportPreferencesController *s = DCCSupportPreferencesController::shared();
    // The opposite of the upload: a passive download listens and sends its address from
    // workerListening(), while a normal one connects to the sender.
    if (passive())
        c->acceptConnectionOnFirstPortInRange(bindAddress(), s->portMin(), s->portMax());
    else
        c->connectToHost(host(), port());
}

void ZVIRCDownloadFileTransfer::sendListeningOffer(const QString &address)
{
    if (ZVPerson *p = user())
        p->sendSubcodeRequest(QStringLiteral("DCC"), QStringLiteral("SEND %1 %2 %3 %4 %5")
                                                         .arg(wireName(originalFileName()), address)
                                                         .arg(port())
                                                         .arg(finalSize())
                                                         .arg(passiveID()));
}

void ZVIRCDownloadFileTransfer::reject()
{
    if (status() != Waiting)
        return;
    QString address = QStringLiteral("16843009");
    // The host text is put in the form offers use; if it does not parse as an address, the default
    // above stays.
    if (!passive()) {
        QHostAddress a;
        if (a.setAddress(host()))
            address = ZVDCCFriendly::offerForm(a);
    }
    const QString wire = wireName(originalFileName());
    const QString args = passive() ? QStringLiteral("REJECT SEND %1 16843009 0 %2 %3T").arg(wire).arg(finalSize()).arg(passiveID())
                                   : QStringLiteral("REJECT SEND %1 %2 %3 %4 T").arg(wire, address).arg(port()).arg(finalSize());
    if (ZVPerson *p = user())
        p->sendSubcodeReply(QStringLiteral("DCC"), args);
    // Comes after the reply, because cancel() also takes the transfer off the connection.
    cancel();
}

void ZVIRCDownloadFileTransfer::cancel()
{
    // The worker stops first, so it moves no more data once the status says Cancelled. The partial
    // file and its mark are not removed here, which lets a later offer of the same file resume it.
    stopWorker();
    setStatus(Cancelled);
    remove();
}
