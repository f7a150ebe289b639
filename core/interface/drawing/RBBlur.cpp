#include "core/interface/drawing/RBBlur_p.h"

#include <QtMath>

#include <algorithm>
#include <array>
#include <vector>

namespace {

// Box widths whose three passes approximate a Gaussian of deviation sigma.
std::array<int, 3> boxRadii(qreal sigma)
{
    const qreal ideal = std::sqrt(12.0 * sigma * sigma / 3.0 + 1.0);
    int lower = int(std::floor(ideal));
    if (lower % 2 == 0)
        --lower;
    const int upper = lower + 2;
    const qreal m = (12.0 * sigma * sigma - 3.0 * lower * lower - 12.0 * lower - 9.0) / (-4.0 * lower - 4.0);
    const int smaller = int(std::lround(m));
    std::array<int, 3> out{};
    for (int i = 0; i < 3; ++i)
        out[size_t(i)] = ((i < smaller ? lower : upper) - 1) / 2;
    return out;
}

// One box pass along a line of `count` pixels `stride` apart, channel by channel.
void boxLine(const quint32 *src, quint32 *dst, int count, qsizetype stride, int r)
{
    if (r <= 0) {
        for (int i = 0; i < count; ++i)
            dst[i * stride] = src[i * stride];
        return;
    }
    const int window = 2 * r + 1;
    std::array<int, 4> sum{};
    auto at = [&](int i) { return src[qsizetype(std::clamp(i, 0, count - 1)) * stride]; };
    auto add = [&](quint32 p, int sign) {
        for (int c = 0; c < 4; ++c)
            sum[size_t(c)] += sign * int((p >> (8 * c)) & 0xff);
    };
    // Pixels outside the line count as transparent, so edges fade out.
    auto value = [&](int i) { return (i < 0 || i >= count) ? 0u : at(i); };
    for (int i = -r; i <= r; ++i)
        add(value(i), 1);
    for (int i = 0; i < count; ++i) {
        quint32 out = 0;
        for (int c = 0; c < 4; ++c)
            out |= quint32((sum[size_t(c)] + window / 2) / window) << (8 * c);
        dst[i * stride] = out;
        add(value(i - r), -1);
        add(value(i + r + 1), 1);
    }
}

} // namespace

namespace RBBlur {

QImage blurred(const QImage &image, qreal radius)
{
    QImage out = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (radius <= 0 || out.isNull())
        return out;
    const int w = out.width();
    const int h = out.height();
    // The blur radius spans about two deviations.
    const auto radii = boxRadii(std::max<qreal>(radius / 2.0, 0.5));
    // 32-bit rows carry no padding, so one stride serves both passes.
    std::vector<quint32> tmp(size_t(w) * size_t(h));
    quint32 *pixels = reinterpret_cast<quint32 *>(out.bits());
    for (int r : radii) {
        for (int y = 0; y < h; ++y)
            boxLine(pixels + qsizetype(y) * w, tmp.data() + qsizetype(y) * w, w, 1, r);
        for (int x = 0; x < w; ++x)
            boxLine(tmp.data() + x, pixels + x, h, w, r);
    }
    return out;
}

} // namespace RBBlur
