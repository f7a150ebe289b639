/*
 * Turns a number into an image: a subclass makes a file name from the number, and the base looks
 * that name up in its hash before it asks the loader. The two subclasses differ in their file
 * names, and each finds its shared instance in the transformer registry.
 */
#include "core/utilities/observing/TQImageTransformers.h"

#include "core/utilities/observing/RBNumberValue.h"
#include "core/utilities/system/RBResources.h"

QMetaType RBCachedImageTransformer::transformedValueClass() const { return QMetaType::fromType<QImage>(); }

QImage RBCachedImageTransformer::loadResourceImage(const QString &name)
{
    QString path = RBResources::pathForResource(name, QString(), QStringLiteral("images"));
    if (path.isEmpty())
        path = RBResources::pathForResource(name);
    return path.isEmpty() ? QImage() : QImage(path);
}

QVariant RBCachedImageTransformer::transformedValue(const QVariant &value)
{
    const QString name = imageName(RBNumberValue::integerValue(value)); // nothing counts as 0
    const auto cached = m_dictionary.constFind(name);
    if (cached != m_dictionary.constEnd())
        return *cached;
    // An empty loader counts as a missing image.
    const QImage image = m_loader ? m_loader(name) : QImage();
    if (image.isNull())
        return QVariant(); // not cached: looked up again next time
    m_dictionary.insert(name, image);
    return image;
}

TQStatusToImageTransformer *TQStatusToImageTransformer::sharedTransformer()
{
    // The cast gives null as well when an object of another class is registered under this name.
    return dynamic_cast<TQStatusToImageTransformer *>(
        registeredTransformer(QStringLiteral("TQStatusToImageTransformer")));
}

QString TQStatusToImageTransformer::imageName(qint64 value) const
{
    // A value of 3 gives "3.png".
    return QStringLiteral("%1.png").arg(value);
}

TQSecureToImageTransformer *TQSecureToImageTransformer::sharedTransformer()
{
    return dynamic_cast<TQSecureToImageTransformer *>(
        registeredTransformer(QStringLiteral("TQSecureToImageTransformer")));
}

QString TQSecureToImageTransformer::imageName(qint64 value) const
{
    // A value of 1 gives "lock1.tiff", and an empty value gives "lock0.tiff".
    return QStringLiteral("lock%1.tiff").arg(value);
}

RB_TRANSFORMER_CLASS(TQStatusToImageTransformer);
RB_TRANSFORMER_CLASS(TQSecureToImageTransformer);
