/*
 * Turns a server's settings into a certificate policy, judges a presented leaf against it and
 * words a refusal for the console. forServer() fills in either a pin or the two pin-on-sight
 * flags, and decide() reads them in a fixed order. The hex helpers carry a digest between its raw
 * form and text.
 */
#include "agent/engine/protocol/ZVTlsPolicy.h"

#include "core/model/directory/ZVAbstractNetwork.h" // before the server: its QPointer needs the class
#include "core/model/directory/ZVAbstractServer.h"

#include <QCryptographicHash>

ZVTlsPolicy ZVTlsPolicy::forServer(const ZVAbstractServer *server, bool trustInvalidCertificates)
{
    ZVTlsPolicy policy;
    if (!server)
        return policy;
    policy.secure = server->secure();
    policy.peerName = server->address();
    // A pin counts only while the server is trusted: clearing `trust` takes
    // the user's acceptance back.
    if (server->trust())
        policy.pinnedSha256 = fromHex(server->trustedCertificateSha256());
    if (policy.pinnedSha256.isEmpty()) {
        policy.pinFirstCertificate = server->trust();
        policy.pinInvalidCertificate = trustInvalidCertificates;
    }
    return policy;
}

ZVTlsPolicy::Verdict ZVTlsPolicy::decide(const QByteArray &leafSha256, bool verified) const
{
    // A pin settles the matter alone: `verified` is not consulted, and a missing leaf is refused
    // even when it is true.
    if (!pinnedSha256.isEmpty())
        return !leafSha256.isEmpty() && leafSha256 == pinnedSha256 ? Verdict::Accept : Verdict::Refuse;
    // Without a digest there is nothing to pin, so this case must come before those answering
    // AcceptAndPin.
    if (leafSha256.isEmpty())
        return verified ? Verdict::Accept : Verdict::Refuse;
    // Tested before `verified`, so the first leaf of a trusted server is pinned even when it
    // verifies.
    if (pinFirstCertificate)
        return Verdict::AcceptAndPin;
    if (verified)
        return Verdict::Accept;
    return pinInvalidCertificate ? Verdict::AcceptAndPin : Verdict::Refuse;
}

QString ZVTlsPolicy::hex(const QByteArray &sha256)
{
    return QString::fromLatin1(sha256.toHex());
}

QByteArray ZVTlsPolicy::fromHex(const QString &text)
{
    QString digits = text;
    digits.remove(QLatin1Char(':')).remove(QLatin1Char(' '));
    // Counted after the separators are gone: the 95 characters of formatted() text (64 digits, 31
    // colons) read back.
    if (digits.size() != 64)
        return QByteArray();
    for (QChar c : digits) {
        if (!c.isDigit() && !(c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f')))
            return QByteArray();
    }
    return QByteArray::fromHex(digits.toLatin1());
}

QString ZVTlsPolicy::formatted(const QByteArray &sha256)
{
    return QString::fromLatin1(sha256.toHex(':').toUpper());
}

QByteArray ZVTlsPolicy::sha256(const QSslCertificate &certificate)
{
    return certificate.isNull() ? QByteArray() : certificate.digest(QCryptographicHash::Sha256);
}

QString ZVTlsFailure::summary() const
{
    QString reason;
    // Tested first because a mismatching leaf may carry verification errors as well.
    if (pinMismatch)
        reason = QStringLiteral("The certificate of %1 is not the one trusted for it").arg(serverAddress);
    else if (!errors.isEmpty())
        reason = QStringLiteral("The certificate of %1 did not verify: %2").arg(serverAddress, errors.join(QStringLiteral("; ")));
    else
        reason = QStringLiteral("The TLS handshake with %1 failed").arg(serverAddress);
    if (sha256.isEmpty())
        return reason + QLatin1Char('.');
    return QStringLiteral("%1. SHA-256 fingerprint: %2").arg(reason, fingerprint());
}
