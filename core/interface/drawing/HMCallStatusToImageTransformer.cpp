/*
 * Turns a status number into a named image from RBKitImages; narrowing to 16 bits comes before the
 * choice, so 65536 would count as 0.
 */
#include "core/interface/drawing/HMCallStatusToImageTransformer.h"

#include "core/interface/drawing/RBKitImages.h"
#include "core/utilities/observing/RBNumberValue.h"

#include <QImage>

RB_TRANSFORMER_CLASS(HMCallStatusToImageTransformer);

QMetaType HMCallStatusToImageTransformer::transformedValueClass() const { return QMetaType::fromType<QImage>(); }

QVariant HMCallStatusToImageTransformer::transformedValue(const QVariant &value)
{
    // Read as a short integer, as the status is stored.
    const qint16 status = qint16(RBNumberValue::integerValue(value));
    // An invalid QVariant, rather than a null QImage, tells the caller there is no picture.
    if (status == 0)
        return QVariant();
    return RBKitImages::imageNamed(status == 4 ? QStringLiteral("success") : QStringLiteral("warning"));
}
