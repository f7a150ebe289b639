#pragma once
// One running instance per program and data folder. The first instance holds
// a lock file and listens on a local socket (this user only) in the runtime
// folder, both named by the program's identifier and a hash of the data
// folder. A later instance hands its URLs and the files it was given to
// open, or a request to show itself, to the first one and ends.

#include <QHash>
#include <QObject>
#include <QStringList>

class QLocalServer;
class QLocalSocket;
class QLockFile;

class HMInstanceGuard : public QObject
{
    Q_OBJECT
public:
    // At most this many URLs and paths of at most 2 KiB each travel in one hand-over.
    static constexpr int kMaxURLs = 16;
    static constexpr int kMaxURLBytes = 2048;

    explicit HMInstanceGuard(const QString &identifier, QObject *parent = nullptr);
    ~HMInstanceGuard() override;

    // Takes the lock (a stale one left by a killed instance is taken over)
    // and starts listening; false when another instance holds it.
    bool acquire();
    bool isAcquired() const { return m_server != nullptr; }

    // URLs of other schemes are dropped on both ends (lower-case names).
    void setAcceptedSchemes(const QStringList &schemes) { m_schemes = schemes; }
    QStringList acceptedSchemes() const { return m_schemes; }
    // The URLs of `arguments` that may be handed over, in order, at most kMaxURLs.
    QStringList acceptableURLs(const QStringList &arguments) const;

    // Files the program opens: their extensions (without the dot, compared
    // ignoring case). Relative paths are made absolute where they are given;
    // only absolute paths are handed over and accepted.
    void setAcceptedExtensions(const QStringList &extensions) { m_extensions = extensions; }
    QStringList acceptedExtensions() const { return m_extensions; }
    // The paths of `arguments` with an accepted extension, absolute, in order.
    QStringList acceptablePaths(const QStringList &arguments) const;

    // From a later instance: passes the acceptable URLs and paths of
    // `arguments` (at most kMaxURLs together), or a request to show itself
    // when none are left, to the running instance. True when it confirmed
    // within `msecs`.
    bool handOver(const QStringList &arguments, int msecs = 2000);

    // Whether an instance of the program `identifier` runs on this data folder.
    static bool isRunning(const QString &identifier);
    // Where the socket and the lock file of `identifier` live.
    static QString socketPath(const QString &identifier);
    static QString lockPath(const QString &identifier);

    // The running instance's side of one hand-over, apart from its socket
    // (what the socket reads goes through these): take() adds the next
    // bytes to the message so far; handle() acts on a complete message.
    enum class Intake { More, Complete, Refused /* too long */ };
    static Intake take(QByteArray &buffer, QByteArrayView bytes);
    void handle(const QByteArray &message);

Q_SIGNALS:
    // In the running instance, for what a later one handed over.
    void urlsReceived(const QStringList &urls);
    void pathsReceived(const QStringList &paths);
    void showRequested();

private:
    void serve(QLocalSocket *socket);

    QString m_identifier;
    QStringList m_schemes;
    QStringList m_extensions;
    QLockFile *m_lock = nullptr;
    QLocalServer *m_server = nullptr;
    QHash<QLocalSocket *, QByteArray> m_buffers;
};
