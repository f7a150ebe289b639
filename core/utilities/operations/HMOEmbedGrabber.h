#pragma once
// Asks an oEmbed lookup service about a link and hands the decoded reply
// (or {"error": text}) to a delegate. A concrete grabber is a subclass that
// answers hasExpectedPrefix() for its provider's links.

#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariantMap>
#include <memory>

#include <QNetworkReply>

class HMOEmbedGrabberDelegate
{
public:
    virtual ~HMOEmbedGrabberDelegate();
    virtual void grabberDidGrabData(const QVariantMap &data) = 0;
};

class HMOEmbedGrabber : public QObject
{
    Q_OBJECT
public:
    enum Format { JSONFormat = 0, XMLFormat = 1 };

    // A grabber of class T for the link; null unless T takes such links.
    template<class T>
    static std::unique_ptr<T> create(const QString &link, int format = JSONFormat)
    {
        if (!T::hasExpectedPrefix(link))
            return nullptr;
        return std::unique_ptr<T>(new T(link, format));
    }

    // Subclasses hide this with their own; the base takes no links.
    static bool hasExpectedPrefix(const QString &link);
    // 0 gives "json", any other value "xml".
    static QString formatAsString(int format);

    ~HMOEmbedGrabber() override;

    QString url() const { return m_link; }
    int format() const { return m_format; }
    QByteArray receivedData() const { return m_receivedData; }
    // The service location: a setting of the grabber.
    QUrl apiEndpointURL() const { return m_apiEndpointURL; }
    void setApiEndpointURL(const QUrl &url) { m_apiEndpointURL = url; }
    HMOEmbedGrabberDelegate *delegate() const { return m_delegate; }
    void setDelegate(HMOEmbedGrabberDelegate *delegate) { m_delegate = delegate; }

    // The lookup address: the service location with the link (percent-
    // encoded whole) and the format's name as query items.
    QUrl requestURL() const;
    // Starts the lookup; the answer goes to the delegate and didGrabData().
    void grabData();

Q_SIGNALS:
    void didGrabData(const QVariantMap &data);

protected:
    HMOEmbedGrabber(const QString &link, int format, QObject *parent = nullptr);

private:
    void deliver(const QVariantMap &data);
    void loadingDidFinish(QNetworkReply *reply);

    QString m_link;
    int m_format;
    QByteArray m_receivedData;
    QUrl m_apiEndpointURL;
    HMOEmbedGrabberDelegate *m_delegate = nullptr;
    QNetworkAccessManager m_manager;
    QPointer<QNetworkReply> m_conn;
};
