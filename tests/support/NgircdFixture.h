#pragma once
// A real IRC server for tests: Debian's ngircd, configured in a temporary
// folder to listen on 127.0.0.1 only (free ports picked at the first start,
// kept across restarts), started as `ngircd -n -f CONF` and stopped by its pid
// when the fixture goes away, also when the test fails. Should the test
// program die, the kernel kills the server with it (parent-death signal).

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <memory>

class QProcess;

struct NgircdOptions
{
    struct Operator
    {
        QString name;
        QString password;
        QString mask; // empty: anyone knowing the password
    };
    struct Channel
    {
        QString name; // "#name"
        QString topic;
        QString modes; // for example "+tn"
    };

    QString serverName = QStringLiteral("irc.zerovan.test");
    QString networkName = QStringLiteral("ZerovanTest");
    QString motd = QStringLiteral("Zerovan test server");
    // Also listen with TLS; the certificate and key default to
    // TestCertificates::shared()'s right-name pair.
    bool tls = false;
    QString certificatePath;
    QString keyPath;
    QString password; // server password (PASS); empty: none
    QList<Operator> operators;
    QList<Channel> channels; // predefined (persistent) channels
    // Raw configuration lines appended at the end (later values win), for
    // example "[Limits]\nPingTimeout = 5\n".
    QString extraConfig;
};

class NgircdFixture
{
public:
    explicit NgircdFixture(NgircdOptions options = NgircdOptions());
    ~NgircdFixture(); // stops the server
    NgircdFixture(const NgircdFixture &) = delete;
    NgircdFixture &operator=(const NgircdFixture &) = delete;

    // Writes and checks the configuration (ngircd -t), starts the server and
    // waits until its ports accept connections. The first start picks free
    // ports (retrying should another program take one first); later starts
    // reuse them. False, with errorString(), on failure.
    bool start(int timeoutMs = 10000);
    // SIGTERM to the pid, SIGKILL when it does not end in time. True when the
    // server was running and has ended.
    bool stop(int timeoutMs = 3000);
    bool restart(int timeoutMs = 10000) { return stop() && start(timeoutMs); }
    bool isRunning() const;

    static QString host() { return QStringLiteral("127.0.0.1"); }
    quint16 port() const { return m_port; }
    quint16 tlsPort() const { return m_tlsPort; } // 0 without TLS
    qint64 pid() const;                           // 0 when not running
    const NgircdOptions &options() const { return m_options; }
    QString serverName() const { return m_options.serverName; }

    QString folder() const { return m_dir.path(); }
    QString configPath() const;
    QByteArray log() const; // everything the server printed, all runs
    QString errorString() const { return m_error; }

    static QString program() { return QStringLiteral("ngircd"); }

private:
    bool prepareFolder();
    bool pickPorts();
    bool writeConfig();
    bool checkConfig();
    bool launch(int timeoutMs, bool *portTaken);
    void setUpProcess(QProcess &process) const;
    QByteArray logSince(qint64 offset) const;

    NgircdOptions m_options;
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
    quint16 m_tlsPort = 0;
    bool m_prepared = false;
    QString m_error;
};
