#pragma once
// Which server certificates a TLS connection accepts. The chain and the host
// name are always verified; the user's trust never turns the checks off but
// pins one certificate (the SHA-256 of its leaf, DER encoded):
//
// - a trusted server with a pin (`trust` and `trustedCertificateSha256`)
//   accepts that leaf only,
//   whether or not it would verify; any other leaf is refused, so a changed
//   certificate takes the prompt path again;
// - a trusted server without a pin (`trust` set) accepts the first leaf it
//   sees and pins it;
// - `trustInvalidCertificates` pins, without asking, the first leaf that
//   fails verification; a leaf that verifies passes unpinned;
// - otherwise a leaf that fails verification is refused, and the refusal
//   carries its fingerprint so the user can be asked to trust it.

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QSslError>
#include <QString>
#include <QStringList>

class ZVAbstractServer;

struct ZVTlsPolicy
{
    enum class Verdict { Accept, AcceptAndPin, Refuse };

    bool secure = false;
    // The name the certificate must be issued for: the server's address
    // (not the proxy's).
    QString peerName;
    // Raw SHA-256 of the pinned leaf; empty: none.
    QByteArray pinnedSha256;
    bool pinFirstCertificate = false;
    bool pinInvalidCertificate = false;
    // Roots trusted beside the system's (tests, private authorities).
    QList<QSslCertificate> extraCaCertificates;

    // The policy for a connection to `server`.
    static ZVTlsPolicy forServer(const ZVAbstractServer *server, bool trustInvalidCertificates);

    // The decision for a peer whose leaf has `leafSha256` and whose chain and
    // name verified (`verified`) or not.
    Verdict decide(const QByteArray &leafSha256, bool verified) const;

    // Lower-case hex of a raw digest, and back (empty for anything that is
    // not 64 hex digits; colons and blanks are ignored).
    static QString hex(const QByteArray &sha256);
    static QByteArray fromHex(const QString &text);
    // "AB:CD:…", the way fingerprints are usually shown.
    static QString formatted(const QByteArray &sha256);
    static QByteArray sha256(const QSslCertificate &certificate);
};

// A TLS handshake the policy refused, as the connection reports it.
struct ZVTlsFailure
{
    QString serverAddress;
    // The leaf the server presented (null when it presented none).
    QSslCertificate certificate;
    QByteArray sha256;       // raw; empty without a certificate
    QStringList errors;      // the verification errors, as texts
    bool pinMismatch = false; // a pin was set and this leaf is another one

    QString sha256Hex() const { return ZVTlsPolicy::hex(sha256); }
    QString fingerprint() const { return ZVTlsPolicy::formatted(sha256); }
    // One line for the console: why, and the fingerprint.
    QString summary() const;
};
