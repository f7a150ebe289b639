#pragma once
// One IRC server of a network: address, port, password and TLS settings. The
// IRC engine opens its socket from the address, the effective port and the
// secure and trust flags.
//
// Keys that cross: "address", "password", "port" (the effective port),
// "secure", "trust", "trustedCertificateSha256"; "network" has no change notice of its own and crosses
// only inside the wire dictionary, as "networkUUID". The password is a secret:
// archives hand it to the secret sink and nothing here logs it.
//
// Servers are kept alive by the directory while registered (they have no
// QObject parent of their own).

#include "core/model/mirroring/ZVAbstractIPC.h"

#include <QPointer>
#include <QString>

class ZVAbstractNetwork;

class ZVAbstractServer : public ZVAbstractIPC
{
    Q_OBJECT
    Q_MOC_INCLUDE("core/model/directory/ZVAbstractNetwork.h")
    Q_PROPERTY(ZVAbstractNetwork *network READ network WRITE setNetwork)
    Q_PROPERTY(QString networkUUID READ networkUUID WRITE setNetworkUUID)
    Q_PROPERTY(QString address READ address WRITE setAddress NOTIFY addressChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(quint64 port READ port WRITE setPort NOTIFY portChanged)
    Q_PROPERTY(bool secure READ secure WRITE setSecure NOTIFY secureChanged)
    Q_PROPERTY(bool trust READ trust WRITE setTrust NOTIFY trustChanged)
    Q_PROPERTY(QString trustedCertificateSha256 READ trustedCertificateSha256 WRITE setTrustedCertificateSha256 NOTIFY
                   trustedCertificateSha256Changed)

public:
    static constexpr quint64 DefaultPort = 6667;
    static constexpr quint64 DefaultSecurePort = 6697;

    Q_INVOKABLE explicit ZVAbstractServer(QObject *parent = nullptr);
    ~ZVAbstractServer() override;

    ZVAbstractNetwork *network() const { return m_network.data(); }
    void setNetwork(ZVAbstractNetwork *network) { m_network = network; }
    // The network's identifier; empty without a network.
    QString networkUUID() const;
    // Sets `network` to the directory's object with that identifier (none
    // when the directory holds no network under it).
    void setNetworkUUID(const QString &identifier);

    QString address() const { return m_address; }
    void setAddress(const QString &address) { setKeyValue(m_address, address, &ZVAbstractServer::addressChanged); }
    // A null string is "unset" (it equals no password); a new server has "".
    QString password() const { return m_password; }
    void setPassword(const QString &password);
    // The effective port: the stored one, or 6697 / 6667 by the secure flag
    // when the stored port is 0.
    quint64 port() const;
    quint64 storedPort() const { return m_port; }
    // Stores the value unchanged, 0 included.
    void setPort(quint64 port) { setKeyValue(m_port, port, &ZVAbstractServer::portChanged); }
    bool secure() const { return m_secure; }
    void setSecure(bool secure) { setKeyValue(m_secure, secure, &ZVAbstractServer::secureChanged); }
    // The user accepted this server's certificate.
    bool trust() const { return m_trust; }
    void setTrust(bool trust) { setKeyValue(m_trust, trust, &ZVAbstractServer::trustChanged); }
    // The pinned certificate of a trusted server: the SHA-256 of its leaf
    // certificate (DER) as lower-case hex; empty until one is pinned.
    QString trustedCertificateSha256() const { return m_trustedCertificateSha256; }
    void setTrustedCertificateSha256(const QString &sha256)
    {
        setKeyValue(m_trustedCertificateSha256, sha256, &ZVAbstractServer::trustedCertificateSha256Changed);
    }

    // Same class (or a subclass of the receiver's), addresses equal ignoring
    // case, passwords equal as exact text (an unset one equals nothing),
    // equal effective ports and secure flags. Trust and network are not
    // compared. An object always equals itself.
    virtual bool isEqual(const QObject *other) const;

    // "description", "port" (effective), "secure", "trust",
    // "trustedCertificateSha256" (when set), then "address",
    // "password" and "networkUUID" when set.
    QVariantMap dictionary() const override;
    QString replacementKeyForWiring(const QString &key) const override;

    // Archive keys: "address", "password" (a secret), "port" (effective, a
    // number), "network" (object), "secure" and "trust" (numbers),
    // "trustedCertificateSha256" (text, only when set).
    void encodeWithCoder(RBCoder &coder) const override;
    void initWithCoder(RBCoder &coder) override;
    QStringList secretKeys() const override { return {QStringLiteral("password")}; }

    void nilify() override;

    // Whether two addresses name the same host (ignoring case; two empty
    // addresses are equal).
    static bool addressesEqual(const QString &a, const QString &b);

Q_SIGNALS:
    void addressChanged();
    void passwordChanged();
    void portChanged();
    void secureChanged();
    void trustChanged();
    void trustedCertificateSha256Changed();

private:
    QPointer<ZVAbstractNetwork> m_network;
    QString m_address;
    QString m_password;
    quint64 m_port = 0;
    bool m_secure = false;
    bool m_trust = false;
    QString m_trustedCertificateSha256;
};
