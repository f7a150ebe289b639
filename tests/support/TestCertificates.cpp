/*
 * Makes a throwaway test CA and one server certificate per kind by running the openssl command
 * line in a temporary folder. The constructor does all the work through generate(), which stops at
 * the first failure and leaves the reason in m_error. The path functions only compose file names,
 * so they answer even when generation failed. The certificate functions read those files again on
 * each call and give a null certificate when nothing can be loaded.
 */
#include "TestCertificates.h"

#include <QDir>
#include <QFile>
#include <QProcess>

// generate() reads back the kinds listed here, so a kind left out would go unchecked.
const QList<TestCertificates::Kind> TestCertificates::allKinds = {RightName, WrongName, Expired, SelfSigned};

// The name is also the file stem: WrongName gives wrong-name.key, .csr, .ext and .crt.
QString TestCertificates::kindName(Kind kind)
{
    switch (kind) {
    case RightName:
        return QStringLiteral("right-name");
    case WrongName:
        return QStringLiteral("wrong-name");
    case Expired:
        return QStringLiteral("expired");
    case SelfSigned:
        return QStringLiteral("self-signed");
    }
    return QString();
}

TestCertificates::TestCertificates() : m_dir(QDir::tempPath() + QStringLiteral("/zv-certs-XXXXXX"))
{
    if (!m_dir.isValid())
        m_error = QStringLiteral("cannot create a temporary folder: ") + m_dir.errorString();
    else
        generate();
}

// Built on the first call and then reused, so a program pays for the openssl runs once. C++ makes
// this initialisation safe when threads race to it.
const TestCertificates &TestCertificates::shared()
{
    static const TestCertificates certificates;
    return certificates;
}

QString TestCertificates::caCertificatePath() const
{
    return path(QStringLiteral("ca.crt"));
}

QSslCertificate TestCertificates::caCertificate() const
{
    // fromPath gives an empty list for a missing or unreadable file, so first() needs the check.
    const auto list = QSslCertificate::fromPath(caCertificatePath());
    return list.isEmpty() ? QSslCertificate() : list.first();
}

QString TestCertificates::certificatePath(Kind kind) const
{
    return path(kindName(kind) + QStringLiteral(".crt"));
}

QString TestCertificates::keyPath(Kind kind) const
{
    return path(kindName(kind) + QStringLiteral(".key"));
}

QString TestCertificates::dhParametersPath() const
{
    return path(QStringLiteral("dhparams.pem"));
}

QSslCertificate TestCertificates::certificate(Kind kind) const
{
    const auto list = QSslCertificate::fromPath(certificatePath(kind));
    return list.isEmpty() ? QSslCertificate() : list.first();
}

// Runs one command and blocks until it ends. Success needs a start within 10 seconds, an end
// within 30 and exit code 0; otherwise m_error is set.
bool TestCertificates::openssl(const QStringList &arguments)
{
    QProcess process;
    // openssl explains its failures on stderr; merging the channels lets readAll() below pick that
    // text up.
    process.setProcessChannelMode(QProcess::MergedChannels);
    // Our own configuration file is passed wherever one is read; keep the
    // system's (or the caller's) out of it.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("OPENSSL_CONF"));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral("openssl"), arguments);
    if (!process.waitForStarted(10000)) {
        m_error = QStringLiteral("cannot run openssl: ") + process.errorString();
        return false;
    }
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        m_error = QStringLiteral("openssl %1 failed: %2")
                      .arg(arguments.join(QLatin1Char(' ')), QString::fromLocal8Bit(process.readAll()));
        // Matters after a timeout, when the process still runs; the short wait lets it end before
        // QProcess is destroyed.
        process.kill();
        process.waitForFinished(1000);
        return false;
    }
    return true;
}

// The order is fixed: the configuration and CA files first, then the CA certificate, then the
// certificates it signs. The self-signed one and the DH parameters don't depend on the CA.
bool TestCertificates::generate()
{
    const QString dir = m_dir.path();
    const QString config = path(QStringLiteral("openssl.cnf"));
    // Both forms are listed so that a client may connect by name or by address and still find a
    // match.
    const QString rightNames = QStringLiteral("DNS:%1,IP:%2").arg(hostName(), hostAddress());
    const QString serverExtensions = QStringLiteral("basicConstraints = CA:FALSE\n"
                                                    "keyUsage = critical,digitalSignature,keyEncipherment\n"
                                                    "extendedKeyUsage = serverAuth\n"
                                                    "subjectKeyIdentifier = hash\n");
    // The three-argument arg() fills the markers in one pass, so a percent sign in the folder path
    // is not taken for a marker. The CN here is a placeholder, as the requests pass -subj.
    // unique_subject = no is needed because the right-name and expired certificates share a
    // subject, which the CA database would otherwise refuse. copy_extensions = none means the
    // names must come from the extension file, not the request.
    const QByteArray configText = QStringLiteral("[req]\n"
                                                 "distinguished_name = dn\n"
                                                 "prompt = no\n"
                                                 "[dn]\n"
                                                 "CN = unused\n"
                                                 "[ca]\n"
                                                 "default_ca = test_ca\n"
                                                 "[test_ca]\n"
                                                 "database = %1/index.txt\n"
                                                 "new_certs_dir = %1/issued\n"
                                                 "serial = %1/serial\n"
                                                 "default_md = sha256\n"
                                                 "policy = any_name\n"
                                                 "unique_subject = no\n"
                                                 "copy_extensions = none\n"
                                                 "[any_name]\n"
                                                 "commonName = supplied\n"
                                                 "[ca_ext]\n"
                                                 "basicConstraints = critical,CA:TRUE\n"
                                                 "keyUsage = critical,keyCertSign,cRLSign\n"
                                                 "subjectKeyIdentifier = hash\n"
                                                 "[self_signed_ext]\n"
                                                 "%2"
                                                 "subjectAltName = %3\n")
                                      .arg(dir, serverExtensions, rightNames)
                                      .toUtf8();

    auto writeFile = [this](const QString &name, const QByteArray &data) {
        QFile file(path(name));
        // A short write counts as a failure too, so openssl does not get a truncated file.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size()) {
            m_error = QStringLiteral("cannot write %1: %2").arg(file.fileName(), file.errorString());
            return false;
        }
        return true;
    };
    // openssl ca needs its database and serial file to exist beforehand. The serial is hexadecimal
    // and goes up with each certificate: 1000 for right-name, 1001 for wrong-name, 1002 for
    // expired.
    if (!writeFile(QStringLiteral("openssl.cnf"), configText) ||
        !writeFile(QStringLiteral("index.txt"), QByteArray()) ||
        !writeFile(QStringLiteral("serial"), QByteArrayLiteral("1000\n")))
        return false;
    // openssl ca puts a copy of each certificate it issues here and does not create the folder
    // itself.
    if (!QDir(dir).mkpath(QStringLiteral("issued"))) {
        m_error = QStringLiteral("cannot create a folder in ") + dir;
        return false;
    }

    // P-256 keys, made with each request: quick, unlike RSA ones.
    auto newKey = [](const QString &keyFile) -> QStringList {
        // -noenc leaves the key file without a passphrase, so neither openssl nor a server loading
        // it has to ask for one.
        return {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-noenc", "-keyout", keyFile};
    };
    const QStringList request = {"req", "-config", config};

    const QString caKey = path(QStringLiteral("ca.key"));
    // With -x509 the request command writes a self-signed certificate directly; ca_ext marks it as
    // one that may sign others.
    if (!openssl(request + newKey(caKey) +
                 QStringList{"-x509", "-subj", "/CN=Zerovan Test CA", "-days", "3650", "-extensions",
                             "ca_ext", "-out", caCertificatePath()}))
        return false;

    struct Signed
    {
        Kind kind;
        QString commonName;
        QString altNames;
        QStringList validity;
    };
    const QStringList valid = {"-days", "825"};
    // Each bad kind has a single defect. WrongName is in date and signed by the same CA; Expired
    // carries the right names but ended on 1 February 2020. A refusal can then be put down to that
    // one cause.
    const Signed signedByCa[] = {
        {RightName, hostName(), rightNames, valid},
        {WrongName, wrongHostName(), QStringLiteral("DNS:") + wrongHostName(), valid},
        {Expired, hostName(), rightNames, {"-startdate", "20200101000000Z", "-enddate", "20200201000000Z"}},
    };
    for (const Signed &item : signedByCa) {
        const QString name = kindName(item.kind);
        const QString requestFile = path(name + QStringLiteral(".csr"));
        const QString extensions = name + QStringLiteral(".ext");
        // arg() applies to the last literal alone, before the joining. The key identifier ties the
        // certificate to the CA's key, so this line is left out of the extensions shared with the
        // self-signed one.
        const QString extensionText = serverExtensions + QStringLiteral("authorityKeyIdentifier = keyid\n"
                                                                        "subjectAltName = %1\n")
                                                             .arg(item.altNames);
        // Three steps per certificate, each needing the one before: extension file, key with
        // request, signature. -batch stops openssl ca from asking for confirmation, and -notext
        // keeps the output to the PEM block.
        if (!writeFile(extensions, extensionText.toUtf8()) ||
            !openssl(request + newKey(keyPath(item.kind)) +
                     QStringList{"-subj", "/CN=" + item.commonName, "-out", requestFile}) ||
            !openssl(QStringList{"ca", "-config", config, "-batch", "-notext", "-in", requestFile, "-out",
                                 certificatePath(item.kind), "-cert", caCertificatePath(), "-keyfile", caKey,
                                 "-extfile", path(extensions)} +
                     item.validity))
            return false;
    }

    // Names and dates are good here, so only the missing trusted issuer sets this one apart. The
    // DH parameters use a named group, which avoids a slow search for primes.
    if (!openssl(request + newKey(keyPath(SelfSigned)) +
                 QStringList{"-x509", "-subj", "/CN=" + hostName(), "-days", "825", "-extensions",
                             "self_signed_ext", "-out", certificatePath(SelfSigned)}) ||
        !openssl({"genpkey", "-genparam", "-algorithm", "DH", "-pkeyopt", "group:ffdhe2048", "-out",
                  dhParametersPath()}))
        return false;

    // An exit code of 0 doesn't show that Qt can parse the result, so the certificates are loaded
    // once here. A problem then shows up as a generation error rather than later inside a TLS
    // test.
    if (caCertificate().isNull()) {
        m_error = QStringLiteral("the CA certificate cannot be read back");
        return false;
    }
    for (Kind kind : allKinds) {
        if (certificate(kind).isNull()) {
            m_error = QStringLiteral("the %1 certificate cannot be read back").arg(kindName(kind));
            return false;
        }
    }
    return true;
}
