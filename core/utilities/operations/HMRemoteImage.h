#pragma once
// An image loaded from a URL in the background and handed to a delegate on
// the main thread; HMRemoteImageQueue is the shared queue that runs them.

#include "core/utilities/observing/RBSharedObject.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariantMap>

class QNetworkAccessManager;
#include <QNetworkReply>

class HMRemoteImage : public QObject
{
    Q_OBJECT
public:
    explicit HMRemoteImage(const QUrl &url = QUrl(), QObject *parent = nullptr);
    ~HMRemoteImage() override;

    // From a dictionary's "url" string (no delegate).
    static HMRemoteImage *imageWithURL(const QVariantMap &dictionary, QObject *parent = nullptr);
    // From the object's property `key`; the object becomes the delegate.
    static HMRemoteImage *imageWithKey(const char *key, QObject *object, QObject *parent = nullptr);

    QUrl url() const { return m_url; }
    void setUrl(const QUrl &url) { m_url = url; }
    QImage image() const { return m_image; }
    // Not owned. Receives imageReady(QImage) when it has such an invokable method.
    QObject *delegate() const { return m_delegate; }
    void setDelegate(QObject *delegate) { m_delegate = delegate; }

    bool isExecuting() const { return m_reply != nullptr; }
    bool isFinished() const { return m_finished; }
    // Stops a running load; nothing is delivered.
    void cancel();

    // Loads through `manager` unless the image is there or no URL is set.
    void start(QNetworkAccessManager *manager);
    // Makes the image from the data (none when it is not an image), stores
    // it and hands it to the delegate.
    void compute(const QByteArray &data);

    QString description() const;

Q_SIGNALS:
    void imageReady(const QImage &image);
    void finished();

private:
    void finish();

    QUrl m_url;
    QImage m_image;
    QPointer<QObject> m_delegate;
    QPointer<QNetworkReply> m_reply;
    bool m_finished = false;
};

class HMRemoteImageQueue : public RBSharedObject
{
    Q_OBJECT
public:
    HMRemoteImageQueue();

    QNetworkAccessManager *operationQueue() const { return m_manager; }
    QList<HMRemoteImage *> images() const;
    // Cancels every image of the queue and starts afresh.
    void resetQueue();
    // Starts the image unless it has already finished; does not take it over.
    void addImage(HMRemoteImage *image);

private:
    QNetworkAccessManager *m_manager = nullptr;
    QList<QPointer<HMRemoteImage>> m_images;
};
