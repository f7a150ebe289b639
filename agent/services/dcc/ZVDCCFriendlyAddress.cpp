/*
 * Finds the address to put into a DCC offer and passes it to a callback as text. Sources are tried
 * in order: the user's fixed address, the port mapper's public address, the configured https
 * service, and last the local address. The callback may run before ZVDCCFriendlyAddress returns or
 * later from a network reply, so callers must cope with both. A usable service answer is kept in
 * statics under s_lock and reused while the setting stays the same.
 */
#include "agent/services/dcc/ZVDCCFriendlyAddress.h"

#include "agent/services/dcc/DCCOffer.h"
#include "agent/services/dcc/DCCSupportPreferencesController.h"
#include "agent/services/dcc/ZVPortMapper.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QUrl>

#include <mutex>

Q_LOGGING_CATEGORY(lcFriendly, "zerovan.dcc.address")

namespace {
// Guards the three addresses and names below, which are shared by the whole process.
std::mutex s_lock;
// Declared early because ZVDCCFriendlyAddress, which falls back to it, stands before its
// definition.
void askService(const QHostAddress &localFallback, QObject *context, std::function<void(const QString &)> done);
QHostAddress s_mapped;
QString s_cachedService;
QHostAddress s_cachedAnswer;
} // namespace

namespace ZVDCCFriendly {

void setMappedPublicAddress(const QHostAddress &address)
{
    std::lock_guard<std::mutex> locker(s_lock);
    s_mapped = address;
}

QHostAddress mappedPublicAddress()
{
    std::lock_guard<std::mutex> locker(s_lock);
    return s_mapped;
}

// Accepts a body of 6 to 40 bytes that is a lone dotted IPv4 address, with surrounding white space
// allowed. Anything else, such as an HTML error page, gives a null address.
QHostAddress parseServiceReply(const QByteArray &body)
{
    const QString text = QString::fromLatin1(body).trimmed();
    static const QRegularExpression dotted(QStringLiteral("^\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}$"));
    if (body.size() <= 5 || body.size() > 40 || !dotted.match(text).hasMatch())
        return {};
    QHostAddress a;
    if (!a.setAddress(text) || a.protocol() != QAbstractSocket::IPv4Protocol)
        return {};
    return a;
}

QString offerForm(const QHostAddress &address)
{
    if (const std::optional<quint32> v = DCCOffer::decimalIPv4(address))
        return QString::number(*v);
    return address.toString();
}

void clearCache()
{
    std::lock_guard<std::mutex> locker(s_lock);
    s_cachedService.clear();
    s_cachedAnswer = QHostAddress();
}

} // namespace ZVDCCFriendly

void ZVDCCFriendlyAddress(const QHostAddress &localFallback, QObject *context, std::function<void(const QString &)> done)
{
    DCCSupportPreferencesController *settings = DCCSupportPreferencesController::shared();
    QHostAddress fixed;
    // A fixed address that does not parse is passed over, and the search goes on with the next
    // source.
    if (!settings->fixedAddress().isEmpty() && fixed.setAddress(settings->fixedAddress())) {
        done(ZVDCCFriendly::offerForm(fixed));
        return;
    }
    ZVPortMapper *mapper = ZVPortMapper::sharedIfMade();
    if (mapper && mapper->isEnabled()) {
        // The reply may come after the context is gone; then done is not called at all.
        QPointer<QObject> guard(context);
        mapper->requestPublicAddress(context, [localFallback, guard, done](const QHostAddress &mapped) {
            if (!guard)
                return;
            if (!mapped.isNull())
                done(ZVDCCFriendly::offerForm(mapped));
            else
                askService(localFallback, guard, done);
        });
        return;
    }
    askService(localFallback, context, done);
}

namespace {

void askService(const QHostAddress &localFallback, QObject *context, std::function<void(const QString &)> done)
{
    DCCSupportPreferencesController *settings = DCCSupportPreferencesController::shared();
    const QString service = settings->addressService();
    const QUrl url(service);
    // Only https is accepted, so other schemes are never contacted; the local address is offered
    // instead.
    if (service.isEmpty() || url.scheme() != QLatin1String("https") || !url.isValid()) {
        if (!service.isEmpty())
            qCWarning(lcFriendly).noquote() << "dccAddressService must be an https location; not used";
        done(ZVDCCFriendly::offerForm(localFallback));
        return;
    }
    {
        std::lock_guard<std::mutex> locker(s_lock);
        // The answer is tied to the service it came from, so changing the setting leads to a new
        // request.
        if (s_cachedService == service && !s_cachedAnswer.isNull()) {
            const QHostAddress cached = s_cachedAnswer;
            done(ZVDCCFriendly::offerForm(cached));
            return;
        }
    }
    // One manager serves all requests. It is made at the first one and belongs to the application
    // object.
    static QNetworkAccessManager *manager = new QNetworkAccessManager(QCoreApplication::instance());
    QNetworkRequest request(url);
    // After three seconds the request ends with an error, and the finished handler falls back to
    // the local address, so an offer is not held up for long.
    request.setTransferTimeout(3000);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    // Redirects are followed, but not from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply *reply = manager->get(request);
    QPointer<QObject> guard(context);
    // The reply, not the caller's context, is the receiver: the answer is still cached and the
    // reply freed if the context is destroyed meanwhile.
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, guard, service, localFallback, done] {
        reply->deleteLater();
        QHostAddress answer;
        // Reading 65 bytes is enough to see that a body exceeds the parser's limit of 40, without
        // taking in a large one.
        if (reply->error() == QNetworkReply::NoError)
            answer = ZVDCCFriendly::parseServiceReply(reply->read(65));
        // A failure is not cached, so the next offer asks the service again.
        if (answer.isNull()) {
            qCWarning(lcFriendly).noquote() << "The address service gave no usable address";
        } else {
            std::lock_guard<std::mutex> locker(s_lock);
            s_cachedService = service;
            s_cachedAnswer = answer;
        }
        if (guard)
            done(ZVDCCFriendly::offerForm(answer.isNull() ? localFallback : answer));
    });
}

} // namespace
