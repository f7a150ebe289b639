#pragma once
// Which proxy a connection goes through: its own proxy settings, or, when
// they say "system-wide", the system's SOCKS proxy. On Linux the system
// settings are the environment: the first SOCKS URL among ALL_PROXY,
// all_proxy and socks_proxy ("socks5://host:port", "socks4a://…", or a bare
// "host:port"), with NO_PROXY / no_proxy listing the exempt hosts. An HTTP URL
// there means SOCKS is off, so the connection goes direct. The proxy kind is
// always the connection's own.
//
// Exemptions match whole trailing labels, ignoring case: "example" and
// ".example" and "*.example" exempt "example" and "chat.example", not
// "badexample"; an address entry exempts that address only; "*" exempts every
// host.
//
// SOCKS credentials of the system-wide proxy: the credential store's entry
// for (SOCKS host:port, "socks") gives the password and the one under
// "socksUsername" the user name; without a stored password the URL's user
// info is used, and the connection's own user name when the URL has none.
// URLs are logged without their user info.

#include "agent/engine/protocol/ZVProxyHandshake.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QUrl>

class RBCredentialStore;
class ZVAbstractProxy;

// The fields of a connection's proxy settings (ZVAbstractProxy) the set-up reads.
struct ZVProxySettings
{
    bool enabled = false;
    bool systemwide = false;
    quint16 type = 0;
    QString address;
    quint16 port = 0;
    QString username;
    QString password;

    static ZVProxySettings fromModel(const ZVAbstractProxy *proxy);
};

class ZVSystemProxy
{
public:
    // Credential store key names (the owner is "host:port" of the SOCKS proxy).
    static QString credentialOwner(const QString &host, quint16 port);
    static QString passwordKey() { return QStringLiteral("socks"); }
    static QString usernameKey() { return QStringLiteral("socksUsername"); }

    struct Settings
    {
        bool found = false;        // any of the proxy variables is set
        bool socksEnabled = false; // one of them names a SOCKS proxy
        QString variable;          // the one that does
        QUrl socksUrl;             // with its user info
        QStringList exceptions;    // NO_PROXY entries
        // Every proxy variable that is set, user info removed (for the log).
        QString description;
    };
    static Settings read(const QProcessEnvironment &environment);

    // Whether `entry` of NO_PROXY exempts `host`.
    static bool exceptionMatches(const QString &entry, const QString &host);
    static bool isExempt(const QString &host, const QStringList &exceptions);
    // "scheme://host:port" without user name and password.
    static QString withoutUserInfo(const QUrl &url);

    // The proxy for a connection to `serverAddress`: direct (kind None) when
    // the settings are off, name an unknown kind, or the system has no SOCKS
    // proxy or exempts the server. Logs the decisions named above.
    static ZVProxyEndpoint endpointFor(const ZVProxySettings &settings, const QString &serverAddress,
                                       const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment(),
                                       RBCredentialStore *store = nullptr);
};
