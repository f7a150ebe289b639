/*
 * Fetches a service's answer about a link and reports the outcome as one map, either the decoded
 * JSON object or an "error" entry. grabData() collects the bytes, loadingDidFinish() decodes them
 * and deliver() passes the map to the delegate first and then to the signal. m_conn marks the
 * current request, and the handlers ignore the data and the end of any other reply.
 */
#include "core/utilities/operations/HMOEmbedGrabber.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QUrlQuery>

HMOEmbedGrabberDelegate::~HMOEmbedGrabberDelegate() = default;

HMOEmbedGrabber::HMOEmbedGrabber(const QString &link, int format, QObject *parent)
    : QObject(parent), m_link(link), m_format(format)
{
}

HMOEmbedGrabber::~HMOEmbedGrabber()
{
    if (m_conn)
        m_conn->abort();
}

bool HMOEmbedGrabber::hasExpectedPrefix(const QString &)
{
    qWarning() << "This should never be called directly!";
    return false;
}

QString HMOEmbedGrabber::formatAsString(int format)
{
    return format == JSONFormat ? QStringLiteral("json") : QStringLiteral("xml");
}

QUrl HMOEmbedGrabber::requestURL() const
{
    // Encoded up front: QUrlQuery leaves "+" (a blank to the service) and
    // decodes "%41"-style sequences of a link given to it raw.
    QUrlQuery query(m_apiEndpointURL);
    query.addQueryItem(QStringLiteral("url"), QString::fromLatin1(QUrl::toPercentEncoding(m_link)));
    query.addQueryItem(QStringLiteral("format"), formatAsString(m_format));
    QUrl url = m_apiEndpointURL;
    // The query was seeded from the endpoint, so items already in that URL stay beside the two new
    // ones.
    url.setQuery(query);
    return url;
}

void HMOEmbedGrabber::grabData()
{
    if (m_conn) {
        // abort() makes the old reply emit finished(). With m_conn cleared first, the handler no
        // longer takes that reply for the current one and reports no error for it.
        QNetworkReply *old = m_conn;
        m_conn = nullptr;
        old->abort();
    }
    m_receivedData.clear();
    QNetworkReply *reply = m_manager.get(QNetworkRequest(requestURL()));
    m_conn = reply;
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        if (reply == m_conn)
            m_receivedData += reply->readAll();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        // Comes before the check so that superseded replies are released too, and is deferred
        // because the reply is still emitting its signal.
        reply->deleteLater();
        if (reply == m_conn)
            loadingDidFinish(reply);
    });
}

void HMOEmbedGrabber::loadingDidFinish(QNetworkReply *reply)
{
    m_conn = nullptr;
    if (reply->error() != QNetworkReply::NoError) {
        deliver({{QStringLiteral("error"), reply->errorString()}});
        return;
    }
    // Picks up bytes that no readyRead() handler has taken yet.
    m_receivedData += reply->readAll();
    if (m_format != JSONFormat) {
        deliver({{QStringLiteral("error"), QStringLiteral("The provider format you chose has no parser.")}});
        return;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(m_receivedData, &error);
    if (error.error != QJsonParseError::NoError)
        deliver({{QStringLiteral("error"), error.errorString()}});
    else if (!document.isObject())
        deliver({{QStringLiteral("error"), QStringLiteral("The reply is not a JSON object.")}});
    else
        deliver(document.object().toVariantMap());
}

void HMOEmbedGrabber::deliver(const QVariantMap &data)
{
    // The delegate is a plain pointer, so its owner must reset it before the delegate is
    // destroyed.
    if (m_delegate)
        m_delegate->grabberDidGrabData(data);
    Q_EMIT didGrabData(data);
}
