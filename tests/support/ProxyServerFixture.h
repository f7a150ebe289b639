#pragma once
// Real proxies for tests, each on a free 127.0.0.1 port with its
// configuration and log in a temporary folder: microsocks (SOCKS5, with an
// optional login), Dante's danted (SOCKS4 and 4a, no login) and tinyproxy
// (HTTP CONNECT). Started with an argument vector, stopped by pid (SIGTERM,
// then SIGKILL) when the fixture goes away, killed with the test program
// (parent-death signal). As root they run as "nobody".
//
// Also: certificates made on demand with the openssl CLI for TLS tests
// (signed by TestCertificates' CA for given names, or self-signed with a
// fresh key each time).

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class QProcess;

class ProxyServerFixture
{
public:
    enum Kind { Microsocks, Dante, Tinyproxy };

    explicit ProxyServerFixture(Kind kind, QString username = QString(), QString password = QString());
    ~ProxyServerFixture();
    ProxyServerFixture(const ProxyServerFixture &) = delete;
    ProxyServerFixture &operator=(const ProxyServerFixture &) = delete;

    static QString program(Kind kind);
    // The program's full path; empty when it is not installed.
    static QString findProgram(Kind kind);

    bool start(int timeoutMs = 10000);
    void stop();

    static QString host() { return QStringLiteral("127.0.0.1"); }
    quint16 port() const { return m_port; }
    // What the proxy logged so far (its log file and its output).
    QByteArray log() const;
    QString errorString() const { return m_error; }

private:
    bool writeConfig();
    QStringList arguments() const;

    Kind m_kind;
    QString m_username;
    QString m_password;
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
    QString m_error;
};

// Certificates for TLS tests. Paths are in a folder that lives as long as
// the object; files are readable by every user (a server may run as nobody).
class ExtraCertificates
{
public:
    ExtraCertificates();
    bool isValid() const { return m_dir.isValid(); }
    QString errorString() const { return m_error; }

    struct Pair
    {
        QString certificatePath;
        QString keyPath;
        bool isValid() const { return !certificatePath.isEmpty(); }
    };
    // Signed by TestCertificates::shared()'s CA for `altNames` ("DNS:x,IP:y").
    Pair issue(const QString &commonName, const QString &altNames);
    // Self-signed for localhost and 127.0.0.1 with a new key.
    Pair selfSigned();

private:
    bool openssl(const QStringList &arguments);
    QTemporaryDir m_dir;
    int m_serial = 0;
    QString m_error;
};
