/*
 * Compares colours with pure white and pure black and decides from that which of the two stands
 * out. contrastingColor() shrinks an image and passes its non-clear pixels to pixelwiseContrast(),
 * which runs both threshold tests and raises one of three process-wide counters. Judging an image
 * therefore moves the same totals that counters() and print() report.
 */
#include "core/interface/drawing/RBColorContrast.h"

#include <QDebug>

#include <atomic>
#include <cmath>

namespace {

// Atomic, so threads may judge colours at the same time; counters() loads the three one after
// another, so its totals can straddle an answer given meanwhile.
std::atomic<qint64> gb{0};
std::atomic<qint64> gw{0};
std::atomic<qint64> gu{0};

bool contrasts(const QColor &reference, const QColor &color)
{
    double brightnessDifference = 0;
    double colorDifference = 0;
    RBColorContrast::testColor(reference, color, brightnessDifference, colorDifference);
    return brightnessDifference > 0.125 && colorDifference > 0.5;
}

} // namespace

namespace RBColorContrast {

double brightness(const QColor &color)
{
    const QColor c = color.toRgb();
    return 0.299 * c.redF() + 0.587 * c.greenF() + 0.114 * c.blueF();
}

double diffColor(const QColor &a, const QColor &b)
{
    const QColor x = a.toRgb();
    const QColor y = b.toRgb();
    return std::abs(x.redF() - y.redF()) + std::abs(x.greenF() - y.greenF()) + std::abs(x.blueF() - y.blueF());
}

void testColor(const QColor &a, const QColor &b, double &brightnessDifference, double &colorDifference)
{
    brightnessDifference = std::abs(brightness(a) - brightness(b));
    colorDifference = diffColor(a, b);
}

// Yellow (1, 1, 0) has brightness 0.886, which is 0.114 from white but 0.886 from black, so the
// answer is 2; pure red passes both tests and stays undecided.
int pixelwiseContrast(const QColor &color)
{
    const bool white = contrasts(QColor::fromRgbF(1, 1, 1), color);
    const bool black = contrasts(QColor::fromRgbF(0, 0, 0), color);
    if (white && !black) {
        ++gw;
        return WhiteContrasts;
    }
    if (black && !white) {
        ++gb;
        return BlackContrasts;
    }
    ++gu;
    return Undecided;
}

Counters counters()
{
    return Counters{gb.load(), gw.load(), gu.load()};
}

void print()
{
    const Counters c = counters();
    qInfo("B = %lld", static_cast<long long>(c.black));
    qInfo("W = %lld", static_cast<long long>(c.white));
    qInfo("U = %lld", static_cast<long long>(c.undecided));
}

bool contrastingColor(const QImage &image)
{
    if (image.width() <= 10 || image.height() <= 10)
        return true;
    const int w = image.width() / 10;
    const int h = image.height() / 10;
    const QImage small = image.convertToFormat(QImage::Format_ARGB32)
                             .scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    qint64 light = 0;
    qint64 dark = 0;
    for (int y = 0; y < small.height(); ++y) {
        for (int x = 0; x < small.width(); ++x) {
            const QRgb p = small.pixel(x, y);
            if (p == 0)
                continue; // clear
            switch (pixelwiseContrast(QColor::fromRgba(p))) {
            case BlackContrasts:
                ++light;
                break;
            case WhiteContrasts:
                ++dark;
                break;
            default:
                break;
            }
        }
    }
    // Undecided pixels count on neither side, so an image without a decided pixel gives 0 > 0,
    // false; 1 light against 3 dark gives 1 > 0.99, true.
    return double(light) > 0.33 * double(dark);
}

} // namespace RBColorContrast
