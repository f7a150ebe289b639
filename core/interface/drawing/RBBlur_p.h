#pragma once
// A Gaussian-like blur (three box passes each way) on premultiplied ARGB,
// used for drawn shadows.

#include <QImage>

namespace RBBlur {

// A blurred copy in Format_ARGB32_Premultiplied; radius in pixels, 0 or less
// gives the image converted unchanged.
QImage blurred(const QImage &image, qreal radius);

} // namespace RBBlur
