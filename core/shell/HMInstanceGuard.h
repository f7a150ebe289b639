#pragma once
// One running instance per program and data folder. The first instance holds
// a lock file and listens on a local socket (this user only) in the runtime
// folder, both named by the program's identifier and a hash of the data
// folder. A later instance hands its URLs, or a request to show itself, to
// the first one and ends.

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
    // At most this many URLs of at most 2 KiB each travel in one hand-over.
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

    // From a later instance: passes the acceptable `urls`, or a request to
    // show itself when none are left, to the running instance. True when it
    // confirmed within `msecs`.
    bool handOver(const QStringList &urls, int msecs = 2000);

    // Whether an instance of the program `identifier` runs on this data folder.
    static bool isRunning(const QString &identifier);
    // Where the socket and the lock file of `identifier` live.
    static QString socketPath(const QString &identifier);
    static QString lockPath(const QString &identifier);

Q_SIGNALS:
    // In the running instance, for what a later one handed over.
    void urlsReceived(const QStringList &urls);
    void showRequested();

private:
    void serve(QLocalSocket *socket);

    QString m_identifier;
    QStringList m_schemes;
    QLockFile *m_lock = nullptr;
    QLocalServer *m_server = nullptr;
    QHash<QLocalSocket *, QByteArray> m_buffers;
};
