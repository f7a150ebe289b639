#pragma once
// The proxy settings of one connection. All seven keys cross whenever this
// copy may send. The proxy password is a secret: archives hand it to the
// secret sink and nothing here logs it.

#include "core/model/mirroring/ZVAbstractIPC.h"

#include <QString>

// Kinds of proxy; the socket set-up applies no proxy for any other code.
enum ZVProxyType : quint16 {
    ZVProxyTypeHTTP = 0,
    ZVProxyTypeHTTPS = 1,
    ZVProxyTypeSOCKS4 = 2,
    ZVProxyTypeSOCKS5 = 3,
};

class ZVAbstractProxy : public ZVAbstractIPC
{
    Q_OBJECT
    Q_PROPERTY(QString proxyAddress READ proxyAddress WRITE setProxyAddress NOTIFY proxyAddressChanged)
    Q_PROPERTY(QString proxyPassword READ proxyPassword WRITE setProxyPassword NOTIFY proxyPasswordChanged)
    Q_PROPERTY(QString proxyUsername READ proxyUsername WRITE setProxyUsername NOTIFY proxyUsernameChanged)
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)
    Q_PROPERTY(bool systemwide READ systemwide WRITE setSystemwide NOTIFY systemwideChanged)
    Q_PROPERTY(quint16 proxyType READ proxyType WRITE setProxyType NOTIFY proxyTypeChanged)
    Q_PROPERTY(quint16 proxyPort READ proxyPort WRITE setProxyPort NOTIFY proxyPortChanged)

public:
    // No address, password or user name (null strings); flags off; type and
    // port 0.
    Q_INVOKABLE explicit ZVAbstractProxy(QObject *parent = nullptr);
    ~ZVAbstractProxy() override;

    static bool isKnownType(quint16 type) { return type <= ZVProxyTypeSOCKS5; }

    QString proxyAddress() const { return m_proxyAddress; }
    void setProxyAddress(const QString &v) { setPresentString(m_proxyAddress, v, &ZVAbstractProxy::proxyAddressChanged); }
    QString proxyPassword() const { return m_proxyPassword; }
    void setProxyPassword(const QString &v) { setPresentString(m_proxyPassword, v, &ZVAbstractProxy::proxyPasswordChanged); }
    QString proxyUsername() const { return m_proxyUsername; }
    void setProxyUsername(const QString &v) { setPresentString(m_proxyUsername, v, &ZVAbstractProxy::proxyUsernameChanged); }
    bool enabled() const { return m_enabled; }
    void setEnabled(bool v) { setKeyValue(m_enabled, v, &ZVAbstractProxy::enabledChanged); }
    // Use the system's proxy settings instead of the fields here.
    bool systemwide() const { return m_systemwide; }
    void setSystemwide(bool v) { setKeyValue(m_systemwide, v, &ZVAbstractProxy::systemwideChanged); }
    quint16 proxyType() const { return m_proxyType; }
    void setProxyType(quint16 v) { setKeyValue(m_proxyType, v, &ZVAbstractProxy::proxyTypeChanged); }
    quint16 proxyPort() const { return m_proxyPort; }
    void setProxyPort(quint16 v) { setKeyValue(m_proxyPort, v, &ZVAbstractProxy::proxyPortChanged); }

    // "description", "enabled", "systemwide", "proxyType", "proxyPort"
    // always; "proxyAddress", "proxyPassword" and "proxyUsername" when set.
    QVariantMap dictionary() const override;

    // Archive keys: "enabled", "systemwide", "proxyType", "proxyAddress",
    // "proxyPort", "proxyUsername", "proxyPassword" (a secret).
    void encodeWithCoder(RBCoder &coder) const override;
    void initWithCoder(RBCoder &coder) override;
    QStringList secretKeys() const override { return {QStringLiteral("proxyPassword")}; }

Q_SIGNALS:
    void proxyAddressChanged();
    void proxyPasswordChanged();
    void proxyUsernameChanged();
    void enabledChanged();
    void systemwideChanged();
    void proxyTypeChanged();
    void proxyPortChanged();

private:
    // Set and unset (null) differ, which QString's == hides.
    void setPresentString(QString &field, const QString &value, void (ZVAbstractProxy::*notify)());

    QString m_proxyAddress;
    QString m_proxyPassword;
    QString m_proxyUsername;
    bool m_enabled = false;
    bool m_systemwide = false;
    quint16 m_proxyType = 0;
    quint16 m_proxyPort = 0;
};
