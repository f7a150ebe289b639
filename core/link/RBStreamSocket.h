#pragma once
// Asynchronous TCP socket on its thread's event loop, shared by the process
// link, the IRC engine and DCC. Reads and writes queue up in the order they
// are asked for, each with a tag that comes back in the delegate's callback
// and a time-out (negative: none) that closes the socket with an error.
// Built on QSslSocket: a plain stream can carry a proxy handshake first and
// then start client encryption (startTLS, queued behind the reads and writes
// asked for before it), which verifies the peer by default.
//
// The socket belongs to the thread it lives on (moveToThread before it
// connects or listens); every call and every callback happens there. A
// delegate may delete the socket from inside any callback.
//
// Writes are handed to the stream a few MiB ahead of what it has sent, so a
// large block is not copied whole into the stream's own buffer.
//
// Process-wide terminating mode: work that the socket would defer to the next
// event-loop pass (the did-disconnect callback, handing out reads that are
// already buffered, flushing writes) runs at once.

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QSslError>
#include <QString>

#include <deque>
#include <list>
#include <memory>

class QSslSocket;
class QTimer;
class RBStreamSocket;
class RBStreamSocketServer;

enum class RBSocketErrorCode {
    None,            // closed by the peer, no error
    ConnectFailed,   // refused, unreachable, name not found
    ConnectTimeout,
    ReadTimeout,
    WriteTimeout,
    ReadMaxedOut,    // a delimiter read passed its maximum length
    TLSFailed,       // handshake or certificate check failed
    SocketError,     // any other error of the stream
    ProtocolError,   // the owner closed the stream for what it received
};

struct RBSocketError
{
    RBSocketErrorCode code = RBSocketErrorCode::None;
    QString message;
    bool isError() const { return code != RBSocketErrorCode::None; }
};

struct RBTLSSettings
{
    // The name the certificate must be valid for (the server's host name);
    // empty: the host given to connectToHost.
    QString peerName;
    // Added to the system's trusted roots (tests, private CAs).
    QList<QSslCertificate> extraCaCertificates;
    // A certificate the user accepted: its SHA-256 fingerprint. A peer whose
    // leaf certificate has it is accepted although the chain or name fail.
    QByteArray pinnedSha256;
};

class RBStreamSocketDelegate
{
public:
    virtual ~RBStreamSocketDelegate();
    // Just before the TCP connect starts; false cancels it.
    virtual bool onSocketWillConnect(RBStreamSocket *socket) { return true; }
    virtual void onSocketDidConnect(RBStreamSocket *socket, const QString &host, quint16 port) {}
    // A listening socket accepted `newSocket` (already connected, on the same
    // thread). Keep it (move it out) or it is closed when this returns; set its
    // delegate here, it then hears onSocketDidConnect.
    virtual void onSocketDidAcceptNewSocket(RBStreamSocket *listener, std::unique_ptr<RBStreamSocket> newSocket) {}
    // The data is the callee's own (move it on to keep it without a copy).
    virtual void onSocketDidRead(RBStreamSocket *socket, QByteArray data, qint64 tag) {}
    virtual void onSocketDidWrite(RBStreamSocket *socket, qint64 tag) {}
    virtual void onSocketDidSecure(RBStreamSocket *socket) {}
    // The socket closes for a reason other than disconnect() or deletion: an
    // error, or the peer closing (code None). The connection still exists.
    virtual void onSocketWillDisconnect(RBStreamSocket *socket, const RBSocketError &error) {}
    // After any close of a socket that was connecting or connected (also a
    // failed connect); deferred to the next event-loop pass unless terminating.
    virtual void onSocketDidDisconnect(RBStreamSocket *socket) {}
};

class RBStreamSocket : public QObject
{
    Q_OBJECT
public:
    explicit RBStreamSocket(RBStreamSocketDelegate *delegate = nullptr, QObject *parent = nullptr);
    ~RBStreamSocket() override;

    RBStreamSocketDelegate *delegate() const { return m_delegate; }
    void setDelegate(RBStreamSocketDelegate *delegate) { m_delegate = delegate; }

    // Listens on `address` and `port` (0: any free port). False and `error`
    // when that fails.
    bool acceptOnAddress(const QHostAddress &address, quint16 port, QString *error = nullptr);
    // Starts connecting; false (and `error`) when no attempt could be started.
    bool connectToHost(const QString &host, quint16 port, int timeoutMs = -1, QString *error = nullptr);

    // Exactly `length` bytes (read into one buffer of that size).
    void readDataToLength(qint64 length, int timeoutMs, qint64 tag);
    // Up to and including `delimiter`; more than `maxLength` bytes (when > 0)
    // without it closes the socket with ReadMaxedOut.
    void readDataToData(const QByteArray &delimiter, int timeoutMs, qint64 tag, qint64 maxLength = 0);
    // Whatever is there (at least one byte).
    void readData(int timeoutMs, qint64 tag);
    void writeData(const QByteArray &data, int timeoutMs, qint64 tag);
    // Bytes given to writeData that the stream has not reported sent yet:
    // what this side holds for a peer that reads slowly or not at all.
    qint64 bytesToWrite() const { return m_queuedBytes; }
    // Passes what the stream holds to the system now, as far as it takes it
    // without blocking, rather than on the next event-loop pass (for a
    // caller about to be busy). The delegate may hear onSocketDidWrite.
    void flush();

    // Starts client encryption once the reads and writes asked for earlier
    // are done.
    void startTLS(const RBTLSSettings &settings = RBTLSSettings());
    bool isSecure() const;
    QList<QSslCertificate> peerCertificateChain() const;
    QList<QSslError> tlsErrors() const { return m_tlsErrors; }

    // Closes at once; pending reads and writes are dropped.
    void disconnect();
    // Closes once the queued writes are done; reads are no longer handed out.
    void disconnectAfterWriting();
    // Closes at once as for an error: the delegate hears will and did disconnect.
    void disconnectWithError(const RBSocketError &error);

    bool isConnected() const;
    bool isListening() const;
    bool isDisconnected() const;
    QHostAddress connectedAddress() const;
    QString connectedHost() const;
    quint16 connectedPort() const;
    QHostAddress localAddress() const;
    quint16 localPort() const;
    // Bytes received but not yet handed to a read.
    QByteArray unreadData() const;
    // The connected stream's descriptor (-1 when none), for a caller that
    // takes a duplicate of it over.
    qintptr socketDescriptor() const;

    static void setTerminating(bool terminating);
    static bool isTerminating();

    // A peer played in this process (fuzz targets), without a stream or an
    // event-loop pass. openInProcess() opens a new socket as connected with no
    // stream under it; what it writes waits for takeWritten(), which reports
    // each write done as a peer taking it would. receive() hands bytes to the
    // pending reads as if they had arrived, on a socket with a stream too (on
    // its thread); disconnectWithError({}) is the peer closing.
    void openInProcess();
    void receive(const QByteArray &bytes);
    QByteArray takeWritten();

private:
    enum class ReadKind { Length, Delimiter, Any, TLS };
    struct PendingRead
    {
        explicit PendingRead(ReadKind k) : kind(k) {}
        ReadKind kind;
        qint64 length = 0;
        QByteArray delimiter;
        qint64 maxLength = 0;
        int timeoutMs = -1;
        qint64 tag = 0;
        QByteArray buffer; // Length reads: preallocated
        qint64 filled = 0;
        qsizetype scanned = 0; // Delimiter reads: bytes of m_buffer already searched
        bool started = false;
    };
    struct PendingWrite
    {
        QByteArray data; // empty once handed to the stream
        qint64 offset = 0; // bytes of data handed so far
        bool tls = false;
        int timeoutMs = -1;
        qint64 tag = 0;
        qint64 end = 0; // stream offset at which this write is done
        bool handed = false;
    };

    friend class RBStreamSocketServer;
    void adoptSocket(QSslSocket *socket);
    void wire(QSslSocket *socket);
    QSslSocket *ensureSocket();

    void scheduleReads();
    void processReads();
    bool completeRead(PendingRead &read);
    // The bytes the socket has ready (some are).
    QByteArray takeAvailable();
    void processWrites();
    void handWrites();
    void maybeStartTLS();
    void armReadTimer();
    void armWriteTimer();

    void onConnected();
    void onReadyRead();
    void onBytesWritten(qint64 bytes);
    void onEncrypted();
    void onSslErrors(const QList<QSslError> &errors);
    void onStreamError();
    void onStreamDisconnected();
    void onConnectTimeout();
    void onReadTimeout();
    void onWriteTimeout();

    void closeWithError(const RBSocketError &error, bool notifyWill);
    void finishClose();
    void postDidDisconnect();

    RBStreamSocketDelegate *m_delegate = nullptr;
    QSslSocket *m_socket = nullptr;
    RBStreamSocketServer *m_server = nullptr;
    QTimer *m_connectTimer = nullptr;
    QTimer *m_readTimer = nullptr;
    QTimer *m_writeTimer = nullptr;

    // A list, so that a read's storage goes when the read completes: a deque
    // gives a block back only once its last read is done, often while a later
    // read runs, and a connection that always has one read waiting then holds
    // and frees blocks out of step with its reads.
    std::list<PendingRead> m_reads;
    std::deque<PendingWrite> m_writes;
    QByteArray m_buffer; // received, not yet handed out
    size_t m_handedWrites = 0; // entries at the front of m_writes given to the stream
    qint64 m_handedBytes = 0;  // bytes given to the stream so far
    qint64 m_writtenBytes = 0; // bytes the stream reported written
    qint64 m_queuedBytes = 0;  // asked for, not yet reported written
    RBTLSSettings m_tls;
    QList<QSslError> m_tlsErrors;
    QString m_host;
    quint16 m_port = 0;

    bool m_connecting = false;
    bool m_connected = false;
    bool m_closing = false;      // disconnectAfterWriting asked
    bool m_closed = false;       // nothing more happens after close
    bool m_tlsStarted = false;
    bool m_readsScheduled = false;
    bool m_processingReads = false;
};
