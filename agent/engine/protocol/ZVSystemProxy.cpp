/*
 * Works out the proxy endpoint for one connection. endpointFor is the entry point: it either
 * copies the connection's own settings, or has read() parse the environment, isExempt() test the
 * server against the exceptions, and the credential store supply a login. Whenever no proxy
 * applies, the result is a default endpoint, which means direct. Nothing is kept between calls, so
 * each call works from the environment it is given.
 */
#include "agent/engine/protocol/ZVSystemProxy.h"

#include "core/model/directory/ZVAbstractProxy.h"
#include "core/utilities/storage/RBCredentialStore.h"

#include <QHostAddress>
#include <QLoggingCategory>
#include <QRegularExpression>

Q_LOGGING_CATEGORY(lcSystemProxy, "zv.engine.proxy")

namespace {

// The order matters: the first variable that holds a usable SOCKS URL wins.
const char *const kProxyVariables[] = {"ALL_PROXY", "all_proxy", "socks_proxy"};
const char *const kExceptionVariables[] = {"NO_PROXY", "no_proxy"};
constexpr quint16 kDefaultSocksPort = 1080;

// A bare "host:port" is read as a SOCKS URL.
QUrl parseProxyUrl(const QString &value)
{
    const QString text = value.trimmed();
    // Without the prefix, the host in "host:1080" would be taken for a URL scheme. Strict mode
    // makes a malformed value invalid instead of repairing it.
    return QUrl(text.contains(QStringLiteral("://")) ? text : QStringLiteral("socks://") + text, QUrl::StrictMode);
}

bool isSocksScheme(const QString &scheme)
{
    return scheme.startsWith(QStringLiteral("socks"), Qt::CaseInsensitive);
}

// Lower case, without a trailing dot and IPv6 brackets.
QString normalizedHost(QString host)
{
    // "Chat.Example." becomes "chat.example" and "[::1]" becomes "::1", so different spellings of
    // a host compare equal.
    host = host.trimmed().toLower();
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    while (host.endsWith(QLatin1Char('.')))
        host.chop(1);
    return host;
}

} // namespace

ZVProxySettings ZVProxySettings::fromModel(const ZVAbstractProxy *proxy)
{
    ZVProxySettings settings;
    // No model means disabled settings, which endpointFor answers with a direct connection.
    if (!proxy)
        return settings;
    settings.enabled = proxy->enabled();
    settings.systemwide = proxy->systemwide();
    settings.type = proxy->proxyType();
    settings.address = proxy->proxyAddress();
    settings.port = proxy->proxyPort();
    settings.username = proxy->proxyUsername();
    settings.password = proxy->proxyPassword();
    return settings;
}

QString ZVSystemProxy::credentialOwner(const QString &host, quint16 port)
{
    // The host is normalised so that "Proxy.Example." and "proxy.example" find the same stored
    // entry, "proxy.example:1080" for port 1080.
    return QStringLiteral("%1:%2").arg(normalizedHost(host)).arg(port);
}

QString ZVSystemProxy::withoutUserInfo(const QUrl &url)
{
    return url.toString(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment);
}

ZVSystemProxy::Settings ZVSystemProxy::read(const QProcessEnvironment &environment)
{
    Settings settings;
    QStringList described;
    for (const char *name : kProxyVariables) {
        const QString variable = QString::fromLatin1(name);
        const QString value = environment.value(variable).trimmed();
        if (value.isEmpty())
            continue;
        settings.found = true;
        const QUrl url = parseProxyUrl(value);
        // An invalid value is not quoted, because its text may contain a user name and password
        // that cannot be cut out reliably.
        described.append(QStringLiteral("%1 = %2").arg(variable,
                                                       url.isValid() ? withoutUserInfo(url) : QStringLiteral("(invalid)")));
        if (!settings.socksEnabled && url.isValid() && isSocksScheme(url.scheme()) && !url.host().isEmpty()) {
            settings.socksEnabled = true;
            settings.variable = variable;
            settings.socksUrl = url;
        }
    }
    for (const char *name : kExceptionVariables) {
        const QString variable = QString::fromLatin1(name);
        const QString value = environment.value(variable);
        if (value.trimmed().isEmpty())
            continue;
        described.append(QStringLiteral("%1 = %2").arg(variable, value.trimmed()));
        // Commas and white space both separate, and empty parts vanish, so "a, b,,c" gives a, b
        // and c. The entries of both variables are merged.
        const QStringList entries = value.split(QRegularExpression(QStringLiteral("[,\\s]+")), Qt::SkipEmptyParts);
        for (const QString &entry : entries) {
            if (!settings.exceptions.contains(entry))
                settings.exceptions.append(entry);
        }
    }
    settings.description = described.join(QStringLiteral(", "));
    return settings;
}

bool ZVSystemProxy::exceptionMatches(const QString &entry, const QString &host)
{
    QString pattern = normalizedHost(entry);
    const QString name = normalizedHost(host);
    if (pattern.isEmpty() || name.isEmpty())
        return false;
    if (pattern == QStringLiteral("*"))
        return true;
    // "*.example" and ".example" both reduce to "example", so they exempt the bare domain as well
    // as its subdomains.
    if (pattern.startsWith(QStringLiteral("*.")))
        pattern.remove(0, 2);
    else if (pattern.startsWith(QLatin1Char('.')))
        pattern.remove(0, 1);
    if (pattern.isEmpty())
        return false;
    if (name == pattern)
        return true;
    // Addresses match only as a whole: "0.0.1" is no suffix of 127.0.0.1.
    if (!QHostAddress(name).isNull() || !QHostAddress(pattern).isNull())
        return false;
    // The character before the suffix must be a dot. "chat.example" has one at 12 - 7 - 1 = 4 and
    // matches, while "badexample" has "d" at 2 and does not. Equal names have returned already, so
    // the name is longer than the pattern here and the index is not negative.
    return name.endsWith(pattern) && name.at(name.size() - pattern.size() - 1) == QLatin1Char('.');
}

bool ZVSystemProxy::isExempt(const QString &host, const QStringList &exceptions)
{
    for (const QString &entry : exceptions) {
        if (exceptionMatches(entry, host))
            return true;
    }
    return false;
}

ZVProxyEndpoint ZVSystemProxy::endpointFor(const ZVProxySettings &settings, const QString &serverAddress,
                                           const QProcessEnvironment &environment, RBCredentialStore *store)
{
    ZVProxyEndpoint endpoint;
    if (!settings.enabled)
        return endpoint;
    const ZVProxyKind kind = ZVProxyEndpoint::kindForType(settings.type);
    if (!settings.systemwide) {
        endpoint.kind = kind;
        endpoint.host = settings.address;
        endpoint.port = settings.port;
        // Only the SOCKS kinds take a login from the settings; for other kinds the user name and
        // password stay empty.
        if (kind == ZVProxyKind::SOCKS4 || kind == ZVProxyKind::SOCKS5) {
            endpoint.username = settings.username;
            endpoint.password = settings.password;
        }
        // Drops the copied address and port, so a direct result equals the default endpoint.
        if (endpoint.isDirect())
            endpoint = ZVProxyEndpoint();
        return endpoint;
    }

    const Settings system = read(environment);
    if (!system.found) {
        qCInfo(lcSystemProxy, "No systemwide proxies found");
        return endpoint;
    }
    if (isExempt(serverAddress, system.exceptions)) {
        qCInfo(lcSystemProxy).noquote() << QStringLiteral("Address %1 is excluded from systemwide proxies").arg(serverAddress);
        return endpoint;
    }
    qCInfo(lcSystemProxy).noquote() << QStringLiteral("Systemwide proxies: %1").arg(system.description);
    // `found` alone is not enough: variables that name only HTTP proxies reach this point and the
    // connection goes direct.
    if (!system.socksEnabled || kind == ZVProxyKind::None)
        return endpoint;

    const QUrl &url = system.socksUrl;
    endpoint.kind = kind;
    endpoint.host = url.host();
    endpoint.port = quint16(url.port(kDefaultSocksPort));
    endpoint.username = url.userName().isEmpty() ? settings.username : url.userName();
    endpoint.password = url.password();
    if (!store)
        store = RBCredentialStore::shared();
    if (store) {
        const QString owner = credentialOwner(endpoint.host, endpoint.port);
        // The stored user name is looked up only when a password is stored, and an empty one does
        // not replace the name already chosen. Without a stored password, the login from the URL
        // and settings stands.
        if (const std::optional<QString> password = store->secret(owner, passwordKey())) {
            endpoint.password = *password;
            if (const std::optional<QString> account = store->secret(owner, usernameKey()); account && !account->isEmpty())
                endpoint.username = *account;
        }
    }
    if (kind == ZVProxyKind::HTTP) {
        endpoint.username.clear();
        endpoint.password.clear();
    }
    return endpoint;
}
