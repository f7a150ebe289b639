/*
 * Builds new images by painting on transparent premultiplied canvases, and works out the
 * rectangles that pictures go into. Darkening, fading and single-colour filling go through
 * filled(), which paints over a converted copy with a composition mode. The rounded variants all
 * end in roundedImageWithInsetRadius(), and the shadowed ones in composeWithShadow(), which lays a
 * blurred silhouette under the picture. No mutable state is shared between calls, so they can come
 * in any order.
 */
#include "core/interface/drawing/RBImageTools.h"

#include "core/interface/drawing/RBBlur_p.h"

#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPalette>
#include <QtMath>

#include <algorithm>

namespace {

// The per-pixel loop in imageByConvertingToBlackAndWhite() reads lines as QRgb and relies on
// colour channels being no greater than alpha, so this format can't be changed on its own.
constexpr QImage::Format kFormat = QImage::Format_ARGB32_Premultiplied;

// Negative sides become 0, and a canvas with a zero side is a null image, which callers have to
// expect. The fill is needed because a new QImage starts with undefined pixels.
QImage canvas(const QSize &size)
{
    QImage out(size.expandedTo(QSize(0, 0)), kFormat);
    out.fill(Qt::transparent);
    return out;
}

// Rounds to whole pixels, so 10.5 gives 11 and a side below 0.5 gives a null image.
QImage canvas(const QSizeF &size)
{
    return canvas(QSize(qRound(size.width()), qRound(size.height())));
}

void smooth(QPainter &painter)
{
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
}

// The image with `color` filled over it by `mode`.
QImage filled(const QImage &image, const QColor &color, QPainter::CompositionMode mode)
{
    // The copy may share its pixels with the input when the format already matches; opening a
    // painter on it detaches it, so the input keeps its pixels.
    QImage out = image.convertToFormat(kFormat);
    if (out.isNull())
        return out;
    QPainter painter(&out);
    painter.setCompositionMode(mode);
    painter.fillRect(out.rect(), color);
    return out;
}

QColor selectionColor()
{
    // The agent may run without a GUI application, and so without a palette.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return QGuiApplication::palette().color(QPalette::Active, QPalette::Highlight);
    return QColor(48, 140, 198);
}

} // namespace

namespace RBImageTools {

QImage loadingImage(const QSize &size, const QColor &color)
{
    QImage out = canvas(size);
    if (!out.isNull())
        out.fill(color);
    return out;
}

QImage thumbnailImage(const QImage &image, int side)
{
    if (image.isNull() || side < 1)
        return QImage();
    return image.convertToFormat(kFormat).scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QImage proportionalThumbnail(const QImage &image, qreal side)
{
    return imageByScalingProportionallyToSize(image, QSizeF(side, side));
}

// For a 200 x 100 source in a 100 x 100 target the ratios are 0.5 and 1, so the picture becomes
// 100 x 50 and moves down by 25. The source sides must not be zero, because they are divisors
// here.
QRectF proportionalPictureRect(const QSizeF &source, const QSizeF &target)
{
    if (source == target)
        return QRectF(QPointF(0, 0), target);
    const qreal rw = target.width() / source.width();
    const qreal rh = target.height() / source.height();
    const qreal scale = std::min(rw, rh);
    QRectF picture(0, 0, source.width() * scale, source.height() * scale);
    if (rh > rw)
        picture.moveTop((target.height() - picture.height()) * 0.5);
    else if (rw > rh)
        picture.moveLeft((target.width() - picture.width()) * 0.5);
    return picture;
}

QImage imageByScalingProportionallyToSize(const QImage &image, const QSizeF &target)
{
    if (image.width() < 1 || image.height() < 1 || target.width() < 1 || target.height() < 1)
        return image;
    QImage out = canvas(target);
    QPainter painter(&out);
    smooth(painter);
    painter.drawImage(proportionalPictureRect(image.size(), target), image);
    return out;
}

QImage imageByScalingProportionallyToSize(const QImage &image, const QSizeF &target, bool flipped,
                                          bool addFrame, bool addShadow, bool addSheen)
{
    if (image.isNull() || target.width() < 1 || target.height() < 1)
        return QImage();
    const QSizeF source = image.size();
    const qreal room = addShadow ? 8 : 0;
    QRectF picture(QPointF(0, 0), target);
    if (source != target) {
        // The scale comes from the reduced space but the centring below uses the whole target.
        // With a shadow, 200 x 100 in 108 x 108 is scaled by 0.5 to 100 x 50 and first placed at
        // top 29.
        const QSizeF space(target.width() - room, target.height() - room);
        const qreal rw = space.width() / source.width();
        const qreal rh = space.height() / source.height();
        const qreal scale = std::min(rw, rh);
        picture.setSize(source * scale);
        if (rh > rw)
            picture.moveTop((target.height() - picture.height()) * 0.5);
        else if (rw > rh)
            picture.moveLeft((target.width() - picture.width()) * 0.5);
    }
    // The shadow falls down and to the right, so the picture moves up by
    // the room it leaves.
    if (addShadow)
        picture.moveTop(target.height() - picture.bottom() - room);

    QImage out = canvas(target);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    if (addShadow) {
        // The shadow is cast by a solid white rectangle, not by the image, so a picture with
        // transparent areas still gets a full rectangular shadow and shows white through them.
        QImage backing = canvas(picture.size().toSize());
        backing.fill(Qt::white);
        painter.drawImage(QPointF(0, 0),
                          composeWithShadow(backing, out.size(), picture.topLeft(), QPointF(4, 4), 4,
                                            QColor::fromRgbF(0, 0, 0, 0.5f)));
    }
    painter.drawImage(picture, image);
    if (addFrame) {
        // Without antialiasing the one-pixel lines stay crisp. For a picture 100 wide at x = 0,
        // the grey frame falls on columns 0 and 99 and the white one on columns 1 and 98, side by
        // side inside the picture.
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(Qt::white, 1));
        painter.drawRect(picture.adjusted(1, 1, -2, -2));
        painter.setPen(QPen(QColor::fromRgbF(0.6f, 0.6f, 0.6f), 1));
        painter.drawRect(picture.adjusted(0, 0, -1, -1));
    }
    if (addSheen) {
        // A gloss over the upper three quarters, its lower edge curved.
        const QRectF s(picture.x(), picture.y(), picture.width(), picture.height() * 0.75);
        QPainterPath gloss;
        gloss.moveTo(s.topRight());
        gloss.lineTo(s.topLeft());
        gloss.lineTo(s.bottomLeft());
        // Both control points lie on the top edge, which pulls the curve from the lower left
        // corner up towards the upper right one and leaves the lower right area without gloss.
        gloss.cubicTo(s.topLeft(), s.topRight(), s.topRight());
        gloss.closeSubpath();
        const qreal angle = qDegreesToRadians(285.0);
        const QPointF centre = s.center();
        // The sine is negated because y grows downwards. At 285 degrees, a gloss area of 100 x 75
        // gives a reach of about (12.9, 36.2), so the gradient runs from the top, slightly left of
        // the centre, to the bottom, slightly right of it.
        const QPointF reach(std::cos(angle) * s.width() / 2, -std::sin(angle) * s.height() / 2);
        QLinearGradient gradient(centre - reach, centre + reach);
        gradient.setColorAt(0, QColor::fromRgbF(1, 1, 1, 0.6f));
        gradient.setColorAt(0.15, QColor::fromRgbF(1, 1, 1, 0.4f));
        gradient.setColorAt(0.28, QColor::fromRgbF(1, 1, 1, 0.2f));
        gradient.setColorAt(0.85, QColor::fromRgbF(1, 1, 1, 0.01f));
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.fillPath(gloss, gradient);
    }
    // Painting ends before the image is mirrored or handed out.
    painter.end();
    return flipped ? out.mirrored(false, true) : out;
}

QImage imageWithHighlight(const QImage &image, qreal alpha)
{
    // SourceAtop keeps the alpha of the image, so transparent areas stay transparent; the clamp
    // keeps alpha in the range that fromRgbF() accepts.
    return filled(image, QColor::fromRgbF(0, 0, 0, float(std::clamp(alpha, 0.0, 1.0))),
                  QPainter::CompositionMode_SourceAtop);
}

QImage imageWithAlpha(const QImage &image, qreal alpha)
{
    if (alpha < 0.05)
        return canvas(image.size()); // transparent, its size kept for layout
    if (alpha > 0.95)
        return image;
    // The pixels get whiter, not more transparent: at alpha 0.8 white is laid on at 0.2, and an
    // opaque black pixel becomes a grey of about 51.
    return filled(image, QColor::fromRgbF(1, 1, 1, float(1 - alpha)), QPainter::CompositionMode_SourceAtop);
}

QImage imageWithBackground(const QImage &image, bool black)
{
    QImage out = canvas(image.size());
    if (out.isNull())
        return out;
    out.fill(black ? Qt::black : Qt::white);
    QPainter painter(&out);
    smooth(painter);
    painter.drawImage(QPointF(0, 0), image);
    return out;
}

QImage highlightImage(const QImage &image)
{
    // Nothing but the size of the image is used, so a null image still gives a 10 x 10 backdrop.
    QImage out = canvas(image.size() + QSize(10, 10));
    QPainter painter(&out);
    smooth(painter);
    painter.fillPath(bezierPathWithRoundRectInRect(QRectF(out.rect()), 3), selectionColor());
    return out;
}

QImage roundedImage(const QImage &image)
{
    return roundedImageWithRadius(image, 3);
}

QImage roundedImageWithInset(const QImage &image, qreal inset)
{
    return roundedImageWithInsetRadius(image, inset, 3);
}

QImage roundedImageWithRadius(const QImage &image, qreal radius)
{
    return roundedImageWithInsetRadius(image, 0, radius);
}

QImage roundedImageWithInsetRadius(const QImage &image, qreal inset, qreal radius)
{
    inset = std::max<qreal>(inset, 0);
    // A 20 x 20 image with inset 2 gives a 16 x 16 result; drawing at (-2, -2) then brings source
    // pixel (2, 2) to the origin. An inset that leaves less than one pixel gives a null image.
    const QSizeF size(image.width() - 2 * inset, image.height() - 2 * inset);
    if (image.isNull() || size.width() < 1 || size.height() < 1)
        return QImage();
    QImage out = canvas(size);
    QPainter painter(&out);
    smooth(painter);
    painter.setClipPath(bezierPathWithRoundRectInRect(QRectF(out.rect()), radius));
    painter.drawImage(QPointF(-inset, -inset), image);
    return out;
}

QImage composeWithShadow(const QImage &image, const QSize &canvasSize, const QPointF &picture,
                         const QPointF &offset, qreal blur, const QColor &color)
{
    QImage out = canvas(canvasSize);
    if (out.isNull() || image.isNull())
        return out;
    // The shadow is the picture's transparency in the colour, blurred on a
    // margin wide enough to fade out.
    const int pad = int(std::ceil(blur * 2));
    // The margin is taken off again when the shadow is drawn. With blur 3 the pad is 6, so
    // shadowedImage() draws the shadow image at 0 + 2 - 6 = -4 on both axes and its silhouette
    // lands at (2, 2). What reaches past the canvas is cut off.
    QImage shadow = canvas(image.size() + QSize(2 * pad, 2 * pad));
    {
        QPainter p(&shadow);
        p.drawImage(QPointF(pad, pad), image);
        // SourceIn replaces the picture's colours with the shadow colour, weighted by the alpha
        // already there. The inner block ends the painter before the image is blurred and
        // replaced.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(shadow.rect(), color);
    }
    shadow = RBBlur::blurred(shadow, blur);
    QPainter painter(&out);
    painter.drawImage(picture + offset - QPointF(pad, pad), shadow);
    painter.drawImage(picture, image);
    return out;
}

QImage shadowedImage(const QImage &image)
{
    return composeWithShadow(image, image.size() + QSize(4, 4), QPointF(0, 0), QPointF(2, 2), 3,
                             QColor::fromRgbF(0, 0, 0, 0.5f));
}

QImage dropShadowedImage(const QImage &image)
{
    return composeWithShadow(image, image.size() + QSize(5, 5), QPointF(1, 3), QPointF(0, 1), 2,
                             QColor::fromRgbF(0, 0, 0, 0.5f));
}

QRectF centeredRectForSize(const QSizeF &size, const QRectF &rect)
{
    qreal a = size.width();
    qreal b = size.height();
    // The height test uses the height already reduced by the width test, so both limits hold at
    // the end: 100 x 400 in 50 x 100 becomes 50 x 200 and then 25 x 100.
    if (a > rect.width()) {
        b = b * rect.width() / a;
        a = rect.width();
    }
    if (b > rect.height()) {
        a = a * rect.height() / b;
        b = rect.height();
    }
    return QRectF(rect.x() + (rect.width() - a) / 2, rect.y() + (rect.height() - b) / 2, a, b);
}

void drawCenteredInRect(QPainter &painter, const QImage &image, const QRectF &rect)
{
    if (image.isNull())
        return;
    // Saved and restored so that the caller's render hints come back unchanged.
    painter.save();
    smooth(painter);
    painter.drawImage(centeredRectForSize(image.size(), rect), image);
    painter.restore();
}

QImage imageByFillingVisibleAlphaWithColor(const QImage &image, const QColor &color)
{
    QColor opaque = color;
    // SourceIn multiplies the two alphas, so a translucent colour would thin out the image;
    // forcing it opaque keeps the image's own alpha.
    opaque.setAlpha(255);
    return filled(image, opaque, QPainter::CompositionMode_SourceIn);
}

QImage imageByConvertingToBlackAndWhite(const QImage &image)
{
    QImage out = image.convertToFormat(kFormat);
    for (int y = 0; y < out.height(); ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            // Premultiplied channels give a premultiplied grey.
            const QRgb p = line[x];
            const int grey = qRound(0.2126 * qRed(p) + 0.7152 * qGreen(p) + 0.0722 * qBlue(p));
            // A premultiplied channel must not exceed its alpha, so the grey is capped there.
            // Opaque red gives 0.2126 x 255, rounded to 54.
            const int g = std::min(grey, qAlpha(p));
            line[x] = qRgba(g, g, g, qAlpha(p));
        }
    }
    return out;
}

QPainterPath bezierPathWithRoundRectInRect(const QRectF &rect, qreal radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, std::max<qreal>(radius, 0), std::max<qreal>(radius, 0));
    return path;
}

} // namespace RBImageTools
