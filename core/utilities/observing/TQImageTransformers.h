#pragma once
// Status codes to icons: "%d.png" for a status code ('0.png' to '8.png'),
// "lock%d.tiff" for a secure flag. Images come from the resource folder's
// "images" subfolder (or its top) by exact name and are cached by name; a
// missing image is not cached, so it is looked up again next time. Main
// thread only.

#include "core/utilities/observing/RBValueTransformer.h"

#include <QHash>
#include <QImage>
#include <functional>

class RBCachedImageTransformer : public RBValueTransformer
{
public:
    // Gives the image of that resource name, or a null image.
    using ImageLoader = std::function<QImage(const QString &name)>;

    QMetaType transformedValueClass() const override;
    QVariant transformedValue(const QVariant &value) override;

    QHash<QString, QImage> dictionary() const { return m_dictionary; }
    void setDictionary(const QHash<QString, QImage> &dictionary) { m_dictionary = dictionary; }
    void setImageLoader(ImageLoader loader) { m_loader = std::move(loader); }

    static QImage loadResourceImage(const QString &name);

protected:
    virtual QString imageName(qint64 value) const = 0;

private:
    QHash<QString, QImage> m_dictionary;
    ImageLoader m_loader = &RBCachedImageTransformer::loadResourceImage;
};

class TQStatusToImageTransformer : public RBCachedImageTransformer
{
public:
    // The transformer registered under this class's name; null where none is.
    static TQStatusToImageTransformer *sharedTransformer();

protected:
    QString imageName(qint64 value) const override;
};

class TQSecureToImageTransformer : public RBCachedImageTransformer
{
public:
    static TQSecureToImageTransformer *sharedTransformer();

protected:
    QString imageName(qint64 value) const override;
};
