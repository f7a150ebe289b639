/*
 * Holds the connection settings of one server and converts them to and from the wire dictionary
 * and the archive. The port is worked out when it is read, from the stored number or the secure
 * flag, and comparison, dictionary and archive all use that effective value. The network is held
 * by a weak pointer and crosses the wire as an identifier, which is looked up in the shared
 * directory on arrival.
 */
#include "core/model/directory/ZVAbstractServer.h"

#include "core/model/directory/ZVAbstractNetwork.h"
#include "core/model/mirroring/ZVDirectory.h"
#include "core/utilities/text/RBExtensions.h"

namespace {

const QString kAddress = QStringLiteral("address");
const QString kServerPasswordKey = QStringLiteral("password");
const QString kPort = QStringLiteral("port");
const QString kSecure = QStringLiteral("secure");
const QString kTrust = QStringLiteral("trust");
const QString kTrustedCertificateSha256 = QStringLiteral("trustedCertificateSha256");
const QString kNetwork = QStringLiteral("network");
const QString kServerNetworkUUIDKey = QStringLiteral("networkUUID");

} // namespace

// Address and password start as "" and not null, since a null password equals nothing. Two new
// servers therefore compare equal.
ZVAbstractServer::ZVAbstractServer(QObject *parent)
    : ZVAbstractIPC(parent), m_address(QStringLiteral("")), m_password(QStringLiteral(""))
{
    setRetainedByDirectory();
}

ZVAbstractServer::~ZVAbstractServer() = default;

QString ZVAbstractServer::networkUUID() const { return m_network ? m_network->networkUUID() : QString(); }

// The lookup happens once, at this call: a network registered later is not picked up. An unknown
// identifier, or one of another kind of object, clears the network.
void ZVAbstractServer::setNetworkUUID(const QString &identifier)
{
    m_network = qobject_cast<ZVAbstractNetwork *>(ZVDirectory::sharedInstance()->objectWithID(identifier));
}

void ZVAbstractServer::setPassword(const QString &password)
{
    // "" and unset differ here (unset equals no password), which == hides.
    if (password == m_password && password.isNull() == m_password.isNull())
        return;
    m_password = password;
    Q_EMIT passwordChanged();
}

// A stored 0 follows the secure flag: 6697 while it is set, 6667 while it is not.
quint64 ZVAbstractServer::port() const
{
    if (m_port != 0)
        return m_port;
    return m_secure ? DefaultSecurePort : DefaultPort;
}

bool ZVAbstractServer::addressesEqual(const QString &a, const QString &b)
{
    // Null and "" count alike here, and an empty address never equals one with text.
    if (a.isEmpty() || b.isEmpty())
        return a.isEmpty() && b.isEmpty();
    return RBExtensions::isCaseInsensitiveEqualToString(a, b);
}

bool ZVAbstractServer::isEqual(const QObject *other) const
{
    if (!other)
        return false;
    // This must come before the password test, or a server with an unset password would not equal
    // itself.
    if (other == this)
        return true;
    if (!other->metaObject()->inherits(metaObject()))
        return false;
    const auto *server = static_cast<const ZVAbstractServer *>(other);
    if (m_password.isNull() || server->m_password.isNull() || m_password != server->m_password)
        return false;
    // Effective ports are compared, so a stored 0 equals a stored 6667 when neither server is
    // secure.
    return addressesEqual(m_address, server->m_address) && port() == server->port() && m_secure == server->m_secure;
}

QVariantMap ZVAbstractServer::dictionary() const
{
    QVariantMap d = ZVAbstractIPC::dictionary();
    d.insert(kPort, QVariant::fromValue<quint64>(port()));
    d.insert(kSecure, m_secure);
    d.insert(kTrust, m_trust);
    // An empty fingerprint is left out, whereas address and password are left out only when null,
    // so "" still crosses for them.
    if (!m_trustedCertificateSha256.isEmpty())
        d.insert(kTrustedCertificateSha256, m_trustedCertificateSha256);
    if (!m_address.isNull())
        d.insert(kAddress, m_address);
    if (!m_password.isNull())
        d.insert(kServerPasswordKey, m_password);
    if (m_network)
        d.insert(kServerNetworkUUIDKey, networkUUID());
    return d;
}

QString ZVAbstractServer::replacementKeyForWiring(const QString &key) const
{
    if (key == kNetwork)
        return kServerNetworkUUIDKey;
    return ZVAbstractIPC::replacementKeyForWiring(key);
}

void ZVAbstractServer::encodeWithCoder(RBCoder &coder) const
{
    ZVAbstractIPC::encodeWithCoder(coder);
    coder.encodeValue(m_address, kAddress);
    coder.encodeValue(m_password, kServerPasswordKey); // a secret: goes to the sink
    // Writes the effective port: a stored 0 with the secure flag set is read back as a stored
    // 6697.
    coder.encodeValue(QVariant::fromValue<quint64>(port()), kPort);
    coder.encodeObject(m_network.data(), kNetwork);
    coder.encodeValue(m_secure, kSecure);
    coder.encodeValue(m_trust, kTrust);
    if (!m_trustedCertificateSha256.isEmpty())
        coder.encodeValue(m_trustedCertificateSha256, kTrustedCertificateSha256);
}

void ZVAbstractServer::initWithCoder(RBCoder &coder)
{
    ZVAbstractIPC::initWithCoder(coder);
    setAddress(coder.decodeString(kAddress));
    // With the password in the credential store the key is absent from
    // current files: no stored secret reads as the empty password.
    const QString password = coder.decodeSecret(kServerPasswordKey);
    setPassword(password.isNull() ? QStringLiteral("") : password);
    // A value that is no number gives 0, which makes port() fall back to the default.
    setPort(coder.decodeValue(kPort).toULongLong());
    // Without the key the current network stays.
    if (coder.containsValue(kNetwork))
        setNetwork(coder.decodeObjectOfClass<ZVAbstractNetwork>(kNetwork));
    setSecure(coder.decodeBool(kSecure));
    setTrust(coder.decodeBool(kTrust));
    if (coder.containsValue(kTrustedCertificateSha256))
        setTrustedCertificateSha256(coder.decodeString(kTrustedCertificateSha256));
}

void ZVAbstractServer::nilify()
{
    // Only drops the weak pointer; the network itself is not deleted.
    m_network.clear();
    ZVAbstractIPC::nilify();
}
