#pragma once
// A web call's status as a small image: none for 0 (not run), "success" for
// 4, "warning" for anything else.

#include "core/utilities/observing/RBValueTransformer.h"

class HMCallStatusToImageTransformer : public RBValueTransformer
{
public:
    QMetaType transformedValueClass() const override;
    QVariant transformedValue(const QVariant &value) override;
};
