#pragma once
// A throw-away certificate authority and server certificates for TLS tests,
// made with the openssl CLI into a temporary folder.

#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QTemporaryDir>

class TestCertificates
{
public:
    enum Kind {
        RightName,  // signed by the CA, names localhost and 127.0.0.1, valid now
        WrongName,  // signed by the CA, valid now, but only for wrong.zerovan.invalid
        Expired,    // signed by the CA, right names, validity ended in 2020
        SelfSigned, // right names and valid now, but signed by its own key
    };
    static const QList<Kind> allKinds;
    static QString kindName(Kind kind);

    // The names the right-name certificate is issued for.
    static QString hostName() { return QStringLiteral("localhost"); }
    static QString hostAddress() { return QStringLiteral("127.0.0.1"); }
    static QString wrongHostName() { return QStringLiteral("wrong.zerovan.invalid"); }

    // Makes everything at once; check isValid().
    TestCertificates();
    TestCertificates(const TestCertificates &) = delete;
    TestCertificates &operator=(const TestCertificates &) = delete;

    // One set per test program, made on first use (the keys take a moment).
    static const TestCertificates &shared();

    bool isValid() const { return m_error.isEmpty(); }
    QString errorString() const { return m_error; }
    QString folder() const { return m_dir.path(); }

    QString caCertificatePath() const;
    QSslCertificate caCertificate() const;
    QString certificatePath(Kind kind) const;
    QString keyPath(Kind kind) const;
    QSslCertificate certificate(Kind kind) const;
    // Fixed ffdhe2048 Diffie-Hellman parameters, so a TLS server need not
    // generate its own at each start (ngircd's GnuTLS build does otherwise).
    QString dhParametersPath() const;

private:
    bool generate();
    bool openssl(const QStringList &arguments);
    QString path(const QString &name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
    QString m_error;
};
