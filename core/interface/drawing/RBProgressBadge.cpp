/*
 * Draws a progress pie and can place it over the application icon as the window icon. The pie is
 * built from a foreground disc, given its shadow, and then partly covered with the background
 * colour for the work still to do. RBBadgeCanvas puts that picture on a square canvas, slips the
 * icon in behind it and hands the result to Qt through an icon engine that scales one image. The
 * icon always comes from RBKitImages, so each update starts from the plain icon.
 */
#include "core/interface/drawing/RBProgressBadge.h"

#include "core/interface/drawing/RBImageTools.h"
#include "core/interface/drawing/RBKitImages.h"

#include <QGuiApplication>
#include <QIcon>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

RBProgressBadge::RBProgressBadge()
    : RBProgressBadge(QColor(131, 163, 212), QColor(Qt::white))
{
}

RBProgressBadge::RBProgressBadge(const QColor &foreground, const QColor &background)
    : m_foreground(foreground)
    , m_background(background)
{
}

RBProgressBadge RBProgressBadge::systemBadge()
{
    return RBProgressBadge();
}

RBProgressBadge RBProgressBadge::badgeWithForeGroundColor(const QColor &foreground, const QColor &background)
{
    return RBProgressBadge(foreground, background);
}

QImage RBProgressBadge::progressBadgeOfSize(qreal size, qreal progress) const
{
    // Written as a negation so that NaN is turned away as well as zero and negative sizes.
    if (!(size > 0))
        return QImage();
    // A size of 42 gives u = 2.625 and a canvas of 48 x 49, from 47.25 and 48.25 rounded up.
    const qreal u = size / 16;
    const QSize canvasSize(int(std::ceil(size + 2 * u)), int(std::ceil(size + 2 * u + 1)));
    const QRectF disc(u, 1, size, size);

    QImage discImage(canvasSize, QImage::Format_ARGB32_Premultiplied);
    discImage.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the disc image is read for its shadow.
        QPainter p(&discImage);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(Qt::NoPen);
        p.setBrush(m_foreground);
        p.drawEllipse(disc);
    }
    QImage out = RBImageTools::composeWithShadow(discImage, canvasSize, QPointF(0, 0), QPointF(0, u), u,
                                                 QColor::fromRgbF(0, 0, 0, 0.4f));
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_background);
    if (progress <= 0) {
        // The same circle as the pie uses below, drawn whole: for size 42 its diameter is 31.5,
        // leaving a ring of 5.25.
        painter.drawEllipse(disc.adjusted(2 * u, 2 * u, -2 * u, -2 * u));
    } else if (progress < 1) {
        // What is not done yet: counter-clockwise from 12 o'clock.
        const qreal radius = size / 2 - 2 * u;
        const QRectF circle(disc.center().x() - radius, disc.center().y() - radius, 2 * radius, 2 * radius);
        QPainterPath rest;
        rest.moveTo(disc.center());
        // Qt measures angles counter-clockwise from 3 o'clock, so 90 is 12 o'clock. At progress
        // 0.25 the sweep is 270 degrees, by way of 9 and 6 o'clock to 3 o'clock, which leaves the
        // first quarter in the foreground colour.
        rest.arcTo(circle, 90, 360 * (1 - progress));
        rest.closeSubpath();
        painter.drawPath(rest);
    }
    return out;
}

QImage RBProgressBadge::badgeOverlayImageWithProgress(qreal progress, qreal insetX, qreal y) const
{
    return RBBadgeCanvas::overlay(progressBadgeOfSize(42, progress), insetX, y);
}

void RBProgressBadge::badgeApplicationDockIconWithProgress(qreal progress, qreal insetX, qreal y) const
{
    // With no icon registered, the badge is set alone on its transparent canvas.
    RBBadgeCanvas::setWindowIcon(
        RBBadgeCanvas::behind(badgeOverlayImageWithProgress(progress, insetX, y), RBKitImages::applicationIcon()));
}

namespace {

// An icon painted from one image, scaled to whatever size is asked.
class ImageIconEngine : public QIconEngine
{
public:
    explicit ImageIconEngine(QImage image)
        : m_image(std::move(image))
    {
    }
    void paint(QPainter *painter, const QRect &rect, QIcon::Mode, QIcon::State) override
    {
        painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
        // The image is stretched to fill the rectangle; its proportions are not kept.
        painter->drawImage(rect, m_image);
    }
    // The base paints onto a pixmap it never clears: transparent corners
    // would show whatever memory held before.
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        QImage out(size, QImage::Format_ARGB32_Premultiplied);
        out.fill(Qt::transparent);
        {
            QPainter painter(&out);
            paint(&painter, QRect(QPoint(), size), mode, state);
        }
        return QPixmap::fromImage(std::move(out));
    }
    // Any size can be served by scaling, so the request is granted as it stands.
    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override { return size; }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override { return {m_image.size()}; }
    QIconEngine *clone() const override { return new ImageIconEngine(m_image); }
    QString key() const override { return QStringLiteral("RBImageIconEngine"); }

private:
    QImage m_image;
};

} // namespace

namespace RBBadgeCanvas {

void setWindowIcon(const QImage &image)
{
    // Without a GUI application (the agent) there is no window icon.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()) || image.isNull())
        return;
    // QIcon takes ownership of the engine.
    QGuiApplication::setWindowIcon(QIcon(new ImageIconEngine(image)));
}

QImage overlay(const QImage &badge, qreal insetX, qreal y)
{
    QImage out(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    if (badge.isNull())
        return out;
    QPainter painter(&out);
    // A badge 48 wide with an inset of 4 starts at x = 128 - 4 - 48 = 76.
    painter.drawImage(QPointF(kSide - insetX - badge.deviceIndependentSize().width(), y), badge);
    return out;
}

QImage behind(const QImage &overlay, const QImage &image)
{
    QImage out = overlay.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return out;
    QPainter painter(&out);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // Paints only where the overlay lets something through, so the badge stays on top although the
    // icon is drawn after it.
    painter.setCompositionMode(QPainter::CompositionMode_DestinationOver);
    painter.drawImage(QRectF(0, 0, kSide, kSide), image);
    return out;
}

} // namespace RBBadgeCanvas
