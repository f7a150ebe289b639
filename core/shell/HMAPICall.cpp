/*
 * Builds one web request from the call's settings, sends it and turns the answer into the form
 * that the call's output format asks for. main() does the whole run: it clears earlier results,
 * prepares the URL and body, has exchange() carry them over the network, decodes and grades the
 * answer, then lets tellDelegate() report it. The request passes to exchange() through m_request,
 * and the grade passes to tellDelegate() through m_status, so both must be stored before those
 * steps. Cancellation is looked for between the steps, and a run that stops there tells the
 * delegate nothing.
 */
#include "core/shell/HMAPICall.h"

#include "core/shell/HMMultipart.h"
#include "core/utilities/storage/RBPlist.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStringDecoder>
#include <QThread>
#include <QUrl>

Q_LOGGING_CATEGORY(lcAPICall, "zerovan.shell.api")

const QString HMStatusKey = QStringLiteral("status");
const QString HMPassValue = QStringLiteral("success");

HMAPICallDelegate::~HMAPICallDelegate() = default;

namespace {

// Debug output names the fields only; their values stay out of the log.
QStringList fieldNames(const HMFields &fields)
{
    QStringList names;
    for (const auto &field : fields)
        names << field.first;
    return names;
}

} // namespace

HMAPICall::HMAPICall(QObject *parent) : NSTrackableOperation(parent) {}
HMAPICall::~HMAPICall() = default;

RBOperationQueue *HMAPICall::sharedQueue()
{
    // Lives for the rest of the process, as the calls it may still be running.
    static RBOperationQueue *queue = new RBOperationQueue;
    return queue;
}

bool HMAPICall::runAsynchronously()
{
    if (isCancelled())
        return false;
    // A delegate set by the caller wins; only without one does a subclass that implements the
    // interface become its own. The cast is made here rather than in the constructor, where the
    // subclass part would not exist yet.
    if (!m_delegate)
        m_delegate = dynamic_cast<HMAPICallDelegate *>(this);
    if (!m_delegate) {
        qCWarning(lcAPICall).noquote() << QStringLiteral(
            "No valid delegate found: -run either needs a delegate or for self to conform to HMAPICallDelegate "
            "to function properly");
        return false;
    }
    // Null unless a QSharedPointer owns this object. The queue is handed that shared pointer, so a
    // bare object cannot be queued.
    const QSharedPointer<HMAPICall> self = sharedFromThis();
    if (!self) {
        qCWarning(lcAPICall) << "An API call runs on the queue only when held by a shared pointer";
        return false;
    }
    sharedQueue()->addOperation(self);
    return true;
}

// No delegate is looked up on this path: without setDelegate() nobody is told, and the caller
// reads status() and the results itself.
void HMAPICall::runSynchronously() { start(); }

void HMAPICall::main()
{
    // A call object may be run again, so everything the last run left is emptied first; otherwise
    // a failed run would still show the earlier answer.
    QElapsedTimer run;
    run.start();
    m_request = QNetworkRequest();
    m_requestBody.clear();
    m_responseData.clear();
    m_responseString.clear();
    m_responseDictionary.clear();
    m_responseArray.clear();
    m_responsePropertyList.clear();
    m_queryTime = 0;

    const int format = expectedOutputFormat();
    QUrl url(m_url, QUrl::StrictMode);
    // expectedOutputFormat() is virtual and returns a plain int, so a subclass can answer a value
    // outside 0 to 4. Such a call sends nothing, gets status 1 and still reaches callFailed().
    if (format < JSONStatus || format > Raw) {
        qCWarning(lcAPICall).noquote() << QStringLiteral("Output format %1 not supported for API call %2")
                                              .arg(format)
                                              .arg(url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo));
        finish(1);
        m_runTime = run.nsecsElapsed() / 1e9;
        tellDelegate();
        return;
    }

    const bool isGET = m_method == QLatin1String("GET");
    const bool isPOST = m_method == QLatin1String("POST");
    if (isGET && !m_getArgs.isEmpty()) {
        if (m_debug)
            qCInfo(lcAPICall).noquote() << QStringLiteral("GET Args: %1").arg(fieldNames(m_getArgs).join(QStringLiteral(", ")));
        QByteArrayList pairs;
        // Names and values are encoded before joining, so a separator inside a value cannot split
        // it: the field q with value "a&b c" becomes q=a%26b%20c.
        for (const auto &[key, value] : std::as_const(m_getArgs))
            pairs << QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(HMMultipart::textForm(value));
        // This replaces a query already present in the URL; with no GET fields that query is left
        // as it is.
        url.setQuery(QString::fromLatin1(pairs.join('&')), QUrl::StrictMode);
    }
    QNetworkRequest request(url);
    // Redirects are followed, but not from https to http, which keeps the https rule below true
    // for the later hops too.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // The answer must come from the server, not from a cache.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setTransferTimeout(m_timeout);
    if (isPOST) {
        HMMultipart form;
        if (m_debug && !m_postArgs.isEmpty())
            qCInfo(lcAPICall).noquote() << QStringLiteral("POST Args: %1").arg(fieldNames(m_postArgs).join(QStringLiteral(", ")));
        for (const auto &[key, value] : std::as_const(m_postArgs))
            form.appendValue(value, key);
        // Body and content type come from the same form object because a multipart type names the
        // boundary that separates the parts of its body.
        m_requestBody = form.body();
        request.setRawHeader("Content-Type", form.contentType());
    }
    // Set last, so a caller's header of the same name replaces one set above, Content-Type
    // included.
    for (const auto &[name, value] : std::as_const(m_headers))
        request.setRawHeader(name, value);
    // exchange() reads m_request, and request() shows it afterwards even when nothing was sent.
    m_request = request;
    if (isCancelled())
        return;

    // Only https, with the certificate and host name checked, leaves the program.
    const bool secure = url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
    QElapsedTimer query;
    query.start();
    // When the URL fails the test exchange() is not entered: the response stays empty and the
    // grade stays 1.
    const bool exchanged = secure && exchange(m_requestBody);
    m_queryTime = query.nsecsElapsed() / 1e9;
    if (isCancelled())
        return;

    // Undecodable bytes give a null string but do not change the grade, since the formats below
    // read the raw bytes.
    auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(m_responseData);
    m_responseString = decoder.hasError() ? QString() : text.trimmed();
    if (isCancelled())
        return;

    int status = 1;
    if (exchanged) {
        QString error;
        if (format == PropertyList) {
            m_responsePropertyList = RBPlist::read(m_responseData);
            if (m_responsePropertyList.isValid())
                m_responseDictionary = m_responsePropertyList.toMap();
            else
                error = QStringLiteral("HMPlistError 0: The data is not a property list.");
        } else if (format != Raw) {
            QJsonParseError parseError;
            const QJsonDocument document = QJsonDocument::fromJson(m_responseData, &parseError);
            if (parseError.error != QJsonParseError::NoError) {
                error = parseError.errorString();
            } else if (format == JSONArray) {
                if (document.isArray())
                    m_responseArray = document.array().toVariantList();
            } else if (document.isObject()) {
                m_responseDictionary = document.object().toVariantMap();
            }
        }
        if (!error.isEmpty()) {
            status = 2;
            qCWarning(lcAPICall).noquote() << QStringLiteral("Malformed response: %1").arg(error);
        } else if (format == JSONStatus) {
            const QVariant pass = m_responseDictionary.value(HMStatusKey);
            // Only the exact text "success" passes. A missing key, a boolean true or "Success"
            // gives 3, as does an answer that is valid JSON but no object, because the dictionary
            // is then empty.
            status = pass.typeId() == QMetaType::QString && pass.toString() == HMPassValue ? 4 : 3;
        } else {
            status = 4;
        }
    }
    if (isCancelled())
        return;

    if (m_debug) {
        qCInfo(lcAPICall).noquote() << QStringLiteral("Status: %1").arg(status);
        qCInfo(lcAPICall).noquote() << QStringLiteral("Result as data: %1 bytes").arg(m_responseData.size());
        qCInfo(lcAPICall).noquote() << QStringLiteral("Result as string: %1 characters").arg(m_responseString.size());
        if (format == JSONArray)
            qCInfo(lcAPICall).noquote() << QStringLiteral("[JSON Array] %1 elements").arg(m_responseArray.size());
        else
            qCInfo(lcAPICall).noquote() << QStringLiteral("[JSON Dictionary] keys: %1")
                                               .arg(m_responseDictionary.keys().join(QStringLiteral(", ")));
    }
    // The grade is stored before the delegate is told, because tellDelegate() picks the callback
    // by it. The release store pairs with the acquire load in status(), so a thread that sees the
    // grade also sees the decoded results.
    finish(status);
    m_runTime = run.nsecsElapsed() / 1e9;
    if (m_debug) {
        // A run of 2.0 s with 1.5 s in the exchange gives (1 - 0.75) * 100 = 25% outside it.
        const double outside = m_runTime > 0 ? (1 - m_queryTime / m_runTime) * 100 : 0;
        qCInfo(lcAPICall).noquote() << QStringLiteral("Run time: %1 s, %2% outside the exchange")
                                           .arg(m_runTime, 0, 'f', 1)
                                           .arg(outside, 0, 'f', 1);
    }
    if (isCancelled())
        return;
    tellDelegate();
}

bool HMAPICall::exchange(const QByteArray &body)
{
    // Made anew for each exchange because a manager must be used on the thread it lives on, and
    // the call may run on a queue thread or on the caller's.
    QNetworkAccessManager manager;
    manager.setAutoDeleteReplies(false);
    QNetworkReply *reply = nullptr;
    if (m_method == QLatin1String("GET"))
        reply = manager.get(m_request);
    else
        reply = manager.sendCustomRequest(m_request, m_method.toLatin1(), body);
    // The loop is entered only while the finished signal is still to come; waiting for one already
    // emitted would not end.
    if (!reply->isFinished()) {
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        // Typing into the window that started a synchronous call waits until it is over.
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    // Read whatever the outcome, so the body of an error answer such as a 404 is still available
    // from responseData().
    m_responseData = reply->readAll();
    const int code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Any 2xx code counts as exchanged. A 204 with an empty body therefore passes here, yet a JSON
    // format then grades it 2, as empty data does not parse.
    const bool ok = reply->error() == QNetworkReply::NoError && code >= 200 && code < 300;
    if (m_debug)
        // The error's text would repeat the address and its query.
        qCInfo(lcAPICall).noquote() << QStringLiteral("URL Response: HTTP %1, network error %2").arg(code).arg(int(reply->error()));
    // Automatic deletion is off, so the reply is freed here, after its last use and before its
    // manager goes.
    delete reply;
    return ok;
}

void HMAPICall::finish(int status) { m_status.storeRelease(status); }

void HMAPICall::tellDelegate()
{
    // Without a delegate the results simply stay in the call for its holder to read.
    if (!m_delegate)
        return;
    const auto tell = [this] {
        if (status() == 4) {
            m_delegate->callCompleted(this);
            m_completed.storeRelease(1);
        } else {
            m_delegate->callFailed(this);
        }
    };
    QCoreApplication *app = QCoreApplication::instance();
    // On the main thread the callback must run directly, since a blocking queued call to one's own
    // thread would deadlock. From another thread the wait keeps this call and its results
    // unchanged while the delegate reads them; the main thread must therefore not be blocked
    // waiting for that thread.
    if (!app || QThread::currentThread() == app->thread())
        tell();
    else
        QMetaObject::invokeMethod(app, tell, Qt::BlockingQueuedConnection);
}
