/*
 * Carries proxy settings between the object, its wire dictionary and its archive. Unset strings
 * are null and stay distinct from empty ones: the dictionary leaves them out, and the archive gets
 * an invalid value for an unset address or username. Decoding goes through the setters, with
 * numbers narrowed to 16 bits first.
 */
#include "core/model/directory/ZVAbstractProxy.h"

namespace {

const QString kEnabled = QStringLiteral("enabled");
const QString kSystemwide = QStringLiteral("systemwide");
const QString kProxyType = QStringLiteral("proxyType");
const QString kProxyPort = QStringLiteral("proxyPort");
const QString kProxyAddress = QStringLiteral("proxyAddress");
const QString kProxyPassword = QStringLiteral("proxyPassword");
const QString kProxyUsername = QStringLiteral("proxyUsername");

// Text that is no number and values above 65535 give 0 rather than a wrapped number: 70000 would
// otherwise become 4464.
quint16 toUInt16(const QVariant &value)
{
    bool ok = false;
    const qulonglong n = value.toULongLong(&ok);
    return ok && n <= 0xFFFF ? quint16(n) : 0;
}

} // namespace

ZVAbstractProxy::ZVAbstractProxy(QObject *parent) : ZVAbstractIPC(parent) {}

ZVAbstractProxy::~ZVAbstractProxy() = default;

void ZVAbstractProxy::setPresentString(QString &field, const QString &value, void (ZVAbstractProxy::*notify)())
{
    ensureKeyHooks();
    // QString treats null and empty as equal, so the null test is needed to notice a change from
    // unset to empty.
    if (field == value && field.isNull() == value.isNull())
        return;
    field = value;
    (this->*notify)();
}

QVariantMap ZVAbstractProxy::dictionary() const
{
    QVariantMap d = ZVAbstractIPC::dictionary();
    d.insert(kEnabled, m_enabled);
    d.insert(kSystemwide, m_systemwide);
    d.insert(kProxyType, uint(m_proxyType));
    d.insert(kProxyPort, uint(m_proxyPort));
    if (!m_proxyAddress.isNull())
        d.insert(kProxyAddress, m_proxyAddress);
    if (!m_proxyPassword.isNull())
        d.insert(kProxyPassword, m_proxyPassword);
    if (!m_proxyUsername.isNull())
        d.insert(kProxyUsername, m_proxyUsername);
    return d;
}

void ZVAbstractProxy::encodeWithCoder(RBCoder &coder) const
{
    ZVAbstractIPC::encodeWithCoder(coder);
    coder.encodeValue(m_enabled, kEnabled);
    coder.encodeValue(m_systemwide, kSystemwide);
    coder.encodeValue(uint(m_proxyType), kProxyType);
    coder.encodeValue(m_proxyAddress.isNull() ? QVariant() : QVariant(m_proxyAddress), kProxyAddress);
    coder.encodeValue(uint(m_proxyPort), kProxyPort);
    coder.encodeValue(m_proxyUsername.isNull() ? QVariant() : QVariant(m_proxyUsername), kProxyUsername);
    coder.encodeValue(m_proxyPassword, kProxyPassword); // a secret: goes to the sink
}

void ZVAbstractProxy::initWithCoder(RBCoder &coder)
{
    ZVAbstractIPC::initWithCoder(coder);
    setEnabled(coder.decodeBool(kEnabled));
    setSystemwide(coder.decodeBool(kSystemwide));
    setProxyType(toUInt16(coder.decodeValue(kProxyType)));
    const QVariant address = coder.decodeValue(kProxyAddress);
    // An invalid value means the key was unset, and it becomes a null string again.
    setProxyAddress(address.isValid() ? address.toString() : QString());
    setProxyPort(toUInt16(coder.decodeValue(kProxyPort)));
    const QVariant username = coder.decodeValue(kProxyUsername);
    setProxyUsername(username.isValid() ? username.toString() : QString());
    const QString password = coder.decodeSecret(kProxyPassword);
    // An empty secret becomes null, so dictionary() leaves the password out.
    setProxyPassword(password.isEmpty() ? QString() : password);
}
