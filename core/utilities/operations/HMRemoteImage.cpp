/*
 * Loads a single image per object over the network, with a queue object that starts such loads on
 * one manager. start() sends the request, the reply's finished handler gives the bytes to
 * compute(), which stores and announces the image, and finish() closes the run. Nothing resets
 * m_finished, so an object runs at most once; m_reply is set while a load is under way.
 */
#include "core/utilities/operations/HMRemoteImage.h"

#include <QMetaMethod>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

HMRemoteImage::HMRemoteImage(const QUrl &url, QObject *parent) : QObject(parent), m_url(url) {}

HMRemoteImage::~HMRemoteImage() { cancel(); }

HMRemoteImage *HMRemoteImage::imageWithURL(const QVariantMap &dictionary, QObject *parent)
{
    auto *image = new HMRemoteImage(QUrl(), parent);
    const QString url = dictionary.value(QStringLiteral("url")).toString();
    if (!url.isEmpty())
        image->m_url = QUrl(url);
    return image;
}

HMRemoteImage *HMRemoteImage::imageWithKey(const char *key, QObject *object, QObject *parent)
{
    auto *image = new HMRemoteImage(QUrl(), parent);
    // With no object or an empty property, the image gets neither URL nor delegate.
    const QString url = object ? object->property(key).toString() : QString();
    if (!url.isEmpty()) {
        image->m_url = QUrl(url);
        image->m_delegate = object;
    }
    return image;
}

QString HMRemoteImage::description() const
{
    return QStringLiteral("[HMRemoteImage] %1").arg(m_url.toString());
}

void HMRemoteImage::start(QNetworkAccessManager *manager)
{
    if (m_finished || m_reply)
        return;
    // Here finished() is emitted inside start() and imageReady() not at all, so listeners must
    // connect beforehand.
    if (!m_image.isNull() || m_url.isEmpty() || !manager) {
        finish();
        return;
    }
    m_reply = manager->get(QNetworkRequest(m_url));
    connect(m_reply, &QNetworkReply::finished, this, [this, reply = m_reply.data()] {
        reply->deleteLater();
        if (reply != m_reply)
            return;
        // Cleared first, so isExecuting() is already false when the delegate and the slots run.
        m_reply = nullptr;
        // A failed load passes on empty data, so the delegate still hears of it, with a null
        // image.
        compute(reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray());
        finish();
    });
}

void HMRemoteImage::cancel()
{
    if (!m_reply)
        return;
    QNetworkReply *reply = m_reply;
    m_reply = nullptr; // the finished handler then delivers nothing
    reply->abort();
    finish();
}

void HMRemoteImage::compute(const QByteArray &data)
{
    m_image = data.isEmpty() ? QImage() : QImage::fromData(data);
    if (m_delegate) {
        const QMetaObject *meta = m_delegate->metaObject();
        // The method is looked up by signature at run time, so the delegate needs no special base
        // class. The direct call reaches it before imageReady() is emitted.
        const int index = meta->indexOfMethod(QMetaObject::normalizedSignature("imageReady(QImage)").constData());
        if (index >= 0)
            meta->method(index).invoke(m_delegate, Qt::DirectConnection, Q_ARG(QImage, m_image));
    }
    Q_EMIT imageReady(m_image);
}

void HMRemoteImage::finish()
{
    if (m_finished)
        return;
    // Set before the signal, so a slot that calls start() or cancel() cannot cause a second
    // finished().
    m_finished = true;
    Q_EMIT finished();
}

HMRemoteImageQueue::HMRemoteImageQueue() { resetQueue(); }

QList<HMRemoteImage *> HMRemoteImageQueue::images() const
{
    QList<HMRemoteImage *> out;
    for (const auto &image : m_images) {
        if (image && !image->isFinished())
            out << image.data();
    }
    return out;
}

void HMRemoteImageQueue::resetQueue()
{
    // images() returns a separate list, so slots that run during cancel() cannot disturb the loop.
    // The loads end before the manager is deleted, because the manager owns its replies.
    for (HMRemoteImage *image : images())
        image->cancel();
    m_images.clear();
    delete m_manager;
    m_manager = new QNetworkAccessManager(this);
}

void HMRemoteImageQueue::addImage(HMRemoteImage *image)
{
    if (!image || image->isFinished())
        return;
    // Drops the entries of deleted images; finished ones stay listed until a reset, and images()
    // filters them out.
    m_images.removeAll(nullptr);
    m_images.append(image);
    image->start(m_manager);
}
