// ctest-labels: threads
// The kit's named images: drawn once per process, null when unknown, and the
// look-up replaceable.

#include "core/interface/drawing/HMCallStatusToImageTransformer.h"
#include "core/interface/drawing/RBKitImages.h"

#include <QtConcurrent>
#include <gtest/gtest.h>

namespace kit_images_test {

// Tests the named-image look-up and the transformer that turns a call status into one of its
// images. Identity is checked through QImage::cacheKey(), which is equal for copies that share the
// same data, so equal keys show that the same image came back. The look-up is state of the whole
// process: one test replaces its loader and adds a drawer, and it has to remove the loader again
// before the normal images can be read.
TEST(KitImages, NamedImagesAreDrawnOnceAndUnknownNamesAreNull)
{
    for (const char *name : {"success", "warning"}) {
        const QImage image = RBKitImages::imageNamed(QLatin1String(name));
        ASSERT_FALSE(image.isNull()) << name;
        EXPECT_EQ(image.deviceIndependentSize(), QSizeF(16, 16));
        // Something is drawn, and the corners stay clear.
        EXPECT_GT(qAlpha(image.pixel(16, 16)), 0) << name;
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << name;
        EXPECT_EQ(RBKitImages::imageNamed(QLatin1String(name)).cacheKey(), image.cacheKey()) << name;
    }
    EXPECT_NE(RBKitImages::imageNamed(QStringLiteral("success")).pixel(16, 16),
              RBKitImages::imageNamed(QStringLiteral("warning")).pixel(16, 16));
    EXPECT_TRUE(RBKitImages::imageNamed(QStringLiteral("no such image")).isNull());
}

TEST(KitImages, SameImageFromEveryThread)
{
    // The key is read on this thread first, so the 64 mapped calls must all return the image that
    // already exists. The zeros in the list only set the number of calls.
    const qint64 key = RBKitImages::imageNamed(QStringLiteral("warning")).cacheKey();
    const QList<qint64> keys = QtConcurrent::blockingMapped(QList<int>(64, 0), [](int) {
        return RBKitImages::imageNamed(QStringLiteral("warning")).cacheKey();
    });
    for (qint64 k : keys)
        EXPECT_EQ(k, key);
}

TEST(KitImages, LoaderAndDrawersReplaceTheLookUp)
{
    int calls = 0;
    // The lambda holds a reference to the local counter, so it must not stay installed after this
    // test returns; setLoader(nullptr) below takes it out.
    RBKitImages::setLoader([&calls](const QString &name) {
        ++calls;
        QImage image(4, 4, QImage::Format_ARGB32);
        image.fill(name == QLatin1String("success") ? Qt::blue : Qt::red);
        return image;
    });
    EXPECT_EQ(RBKitImages::imageNamed(QStringLiteral("success")).size(), QSize(4, 4));
    RBKitImages::imageNamed(QStringLiteral("success"));
    EXPECT_EQ(calls, 1);
    RBKitImages::setLoader(nullptr);
    // The size is 32 by 32 again, so the loader's 4 by 4 image must be dropped together with the
    // loader.
    EXPECT_EQ(RBKitImages::imageNamed(QStringLiteral("success")).size(), QSize(32, 32));

    // This miss comes before the drawer is registered on purpose: if the null result were
    // remembered, the look-up after registerDrawer would still fail.
    EXPECT_TRUE(RBKitImages::imageNamed(QStringLiteral("late")).isNull());
    RBKitImages::registerDrawer(QStringLiteral("late"), [] { return QImage(2, 2, QImage::Format_ARGB32); });
    EXPECT_EQ(RBKitImages::imageNamed(QStringLiteral("late")).size(), QSize(2, 2));
}

TEST(KitImages, CallStatusShowsSuccessWarningOrNothing)
{
    RBValueTransformer *transformer = RBValueTransformer::valueTransformerForName(QStringLiteral("HMCallStatusToImageTransformer"));
    ASSERT_NE(transformer, nullptr);
    EXPECT_EQ(transformer->transformedValueClass(), QMetaType::fromType<QImage>());
    EXPECT_FALSE(transformer->allowsReverseTransformation());
    const qint64 success = RBKitImages::imageNamed(QStringLiteral("success")).cacheKey();
    const qint64 warning = RBKitImages::imageNamed(QStringLiteral("warning")).cacheKey();
    // Status 0 and an invalid variant give no image, 4 gives success and the other values give the
    // warning. 65540 is 65536 + 4, so its low 16 bits are 4 and it counts as success.
    const struct
    {
        QVariant status;
        qint64 key; // 0: no image
    } cases[] = {{0, 0}, {QVariant(), 0}, {4, success}, {qint64(4), success}, {1, warning},
                 {2, warning}, {3, warning}, {-1, warning}, {65540, success}};
    for (const auto &c : cases) {
        const QVariant image = transformer->transformedValue(c.status);
        EXPECT_EQ(image.isValid() ? image.value<QImage>().cacheKey() : 0, c.key) << qPrintable(c.status.toString());
    }
}

} // namespace kit_images_test
