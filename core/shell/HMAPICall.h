#pragma once
// One request to a web service and its decoded answer: a GET query or a
// multipart form, sent over https only, then graded:
//   0 not run (or cancelled), 1 the exchange failed, 2 the answer does not
//   decode, 3 the service said no (format 0), 4 success.
// Runs on the shared operation queue or on the calling thread; the delegate
// always hears the outcome on the main thread, the running thread waiting.

#include "core/utilities/operations/NSTrackableOperation.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QNetworkRequest>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <utility>

class HMAPICall;
class QNetworkReply;

extern const QString HMStatusKey; // "status"
extern const QString HMPassValue; // "success"

// Fields in the order they are sent.
using HMFields = QList<std::pair<QString, QVariant>>;

class HMAPICallDelegate
{
public:
    virtual ~HMAPICallDelegate();
    virtual void callCompleted(HMAPICall *call) = 0;
    virtual void callFailed(HMAPICall *call) = 0;
};

class HMAPICall : public NSTrackableOperation, public QEnableSharedFromThis<HMAPICall>
{
    Q_OBJECT
public:
    enum OutputFormat { JSONStatus = 0, JSONArray = 1, JSONObject = 2, PropertyList = 3, Raw = 4 };

    explicit HMAPICall(QObject *parent = nullptr);
    ~HMAPICall() override;

    template<class T = HMAPICall>
    static QSharedPointer<T> call()
    {
        return NSTrackableOperation::create<T>();
    }
    template<class T = HMAPICall>
    static QSharedPointer<T> GETCallWithURL(const QString &url, const HMFields &fields = {})
    {
        QSharedPointer<T> c = call<T>();
        c->setUrl(url);
        c->setGETArgs(fields);
        c->setHTTPMethod(QStringLiteral("GET"));
        return c;
    }
    template<class T = HMAPICall>
    static QSharedPointer<T> POSTCallWithURL(const QString &url, const HMFields &fields = {})
    {
        QSharedPointer<T> c = call<T>();
        c->setUrl(url);
        c->setPOSTArgs(fields);
        return c;
    }

    // The calls' own format; a new kind of call overrides it.
    virtual int expectedOutputFormat() const { return JSONStatus; }

    // Not owned; the caller keeps it alive while the call runs. A call that
    // implements HMAPICallDelegate itself is its own delegate by default.
    HMAPICallDelegate *delegate() const { return m_delegate; }
    void setDelegate(HMAPICallDelegate *delegate) { m_delegate = delegate; }

    QString url() const { return m_url; }
    void setUrl(const QString &url) { m_url = url; }
    QString HTTPMethod() const { return m_method; }
    void setHTTPMethod(const QString &method) { m_method = method; }
    HMFields GETArgs() const { return m_getArgs; }
    void setGETArgs(const HMFields &fields) { m_getArgs = fields; }
    HMFields POSTArgs() const { return m_postArgs; }
    void setPOSTArgs(const HMFields &fields) { m_postArgs = fields; }
    QList<std::pair<QByteArray, QByteArray>> headerFields() const { return m_headers; }
    void setHeaderFields(const QList<std::pair<QByteArray, QByteArray>> &fields) { m_headers = fields; }
    // The whole exchange must end within this (30 s by default).
    int timeout() const { return m_timeout; }
    void setTimeout(int msecs) { m_timeout = msecs; }
    bool enableDebug() const { return m_debug; }
    void setEnableDebug(bool on) { m_debug = on; }

    // The last request as built (its body too), kept after sending.
    QNetworkRequest request() const { return m_request; }
    QByteArray requestBody() const { return m_requestBody; }
    QByteArray responseData() const { return m_responseData; }
    // UTF-8, trimmed; null when the bytes are not valid UTF-8.
    QString responseString() const { return m_responseString; }
    // Formats 0 and 2 (and 3 when the list is a dictionary).
    QVariantMap responseDictionary() const { return m_responseDictionary; }
    // Format 1.
    QVariantList responseArray() const { return m_responseArray; }
    // Format 3: the decoded property list, whatever its kind.
    QVariant responsePropertyList() const { return m_responsePropertyList; }
    int status() const { return m_status.loadAcquire(); }
    double runTime() const { return m_runTime; }
    double queryTime() const { return m_queryTime; }
    bool isCompleted() const { return m_completed.loadAcquire() != 0; }

    // On the shared queue; false (logged, nothing sent) when the call is
    // cancelled, has no delegate, or is not held by a QSharedPointer.
    bool runAsynchronously();
    // On the calling thread; returns once the delegate has been told.
    void runSynchronously();

    static RBOperationQueue *sharedQueue();

protected:
    void main() override;

private:
    void finish(int status);
    void tellDelegate();
    bool exchange(const QByteArray &body);

    HMAPICallDelegate *m_delegate = nullptr;
    QString m_url;
    QString m_method = QStringLiteral("POST");
    HMFields m_getArgs;
    HMFields m_postArgs;
    QList<std::pair<QByteArray, QByteArray>> m_headers;
    int m_timeout = 30000;
    bool m_debug = false;

    QNetworkRequest m_request;
    QByteArray m_requestBody;
    QByteArray m_responseData;
    QString m_responseString;
    QVariantMap m_responseDictionary;
    QVariantList m_responseArray;
    QVariant m_responsePropertyList;
    QAtomicInt m_status = 0;
    QAtomicInt m_completed = 0;
    double m_runTime = 0;
    double m_queryTime = 0;
};

// Answers a property list.
class HMPlistAPICall : public HMAPICall
{
    Q_OBJECT
public:
    using HMAPICall::HMAPICall;
    int expectedOutputFormat() const override { return PropertyList; }
};

// Answers raw text (only the bytes and the string).
class HMXMLAPICall : public HMAPICall
{
    Q_OBJECT
public:
    using HMAPICall::HMAPICall;
    int expectedOutputFormat() const override { return Raw; }
};
