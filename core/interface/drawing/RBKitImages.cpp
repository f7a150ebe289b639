/*
 * Hands out pictures by name from a cache guarded by one mutex. A look-up tries the cache first,
 * then the loader if one is set, and otherwise the table of drawers, which starts with the two
 * pictures drawn here and those of RBKitArtwork. Registering a drawer forgets a cached null result
 * for that name, while changing the loader forgets the whole cache. The application icon shares
 * the lock but lies outside the cache, so a loader change leaves it alone.
 */
#include "core/interface/drawing/RBKitImages.h"

#include "core/interface/drawing/RBKitArtwork.h"

#include <QHash>
#include <QRecursiveMutex>
#include <QMutexLocker>
#include <QPainter>
#include <QPainterPath>

namespace RBKitImages {

namespace {

// Drawn at twice the logical size of 16 x 16 points, for sharp high-density screens.
constexpr int kPixels = 32;

QImage kitCanvas()
{
    // The ratio of 2 lets the drawings below use coordinates from 0 to 16 on 32 pixels. The fill
    // is needed because a new QImage holds uninitialised memory.
    QImage image(kPixels, kPixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(2);
    return image;
}

// A green disc holding a white tick.
QImage drawSuccess()
{
    QImage image = kitCanvas();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x1e, 0x7d, 0x32), 0.8));
    p.setBrush(QColor(0x43, 0xa0, 0x47));
    p.drawEllipse(QRectF(1, 1, 14, 14));
    QPainterPath tick;
    tick.moveTo(4.5, 8.3);
    tick.lineTo(7, 10.8);
    tick.lineTo(11.5, 5.3);
    p.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(tick);
    return image;
}

// An amber triangle holding an exclamation mark.
QImage drawWarning()
{
    QImage image = kitCanvas();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath triangle;
    triangle.moveTo(8, 1.2);
    triangle.lineTo(15.2, 14.6);
    triangle.lineTo(0.8, 14.6);
    triangle.closeSubpath();
    p.setPen(QPen(QColor(0xb2, 0x6a, 0x00), 0.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(QColor(0xff, 0xc1, 0x07));
    p.drawPath(triangle);
    p.setPen(QPen(QColor(0x33, 0x26, 0x00), 1.8, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(8, 5.6), QPointF(8, 9.6));
    // With a round cap, a single point comes out as a dot as wide as the pen, 1.8.
    p.drawPoint(QPointF(8, 12.3));
    return image;
}

struct State
{
    QRecursiveMutex mutex; // a drawing may use other named images
    QHash<QString, Drawer> drawers{{QStringLiteral("success"), &drawSuccess},
                                   {QStringLiteral("warning"), &drawWarning}};
    QHash<QString, QImage> loaded;
    Loader loader;
    QImage applicationIcon;

    State()
    {
        // The name is captured by value because the drawer outlives this loop.
        for (const QString &name : RBKitArtwork::names())
            drawers.insert(name, [name] { return RBKitArtwork::draw(name); });
    }
};

State &state()
{
    // Built on first use, which C++ guarantees happens once even when several threads arrive
    // together.
    static State s;
    return s;
}

} // namespace

QImage imageNamed(const QString &name)
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    if (const auto found = s.loaded.constFind(name); found != s.loaded.cend())
        return *found;
    QImage image;
    // A loader replaces the drawers completely: when it returns a null image, the drawers are not
    // tried. The lock is held while either one runs.
    if (s.loader) {
        image = s.loader(name);
    } else if (const auto drawer = s.drawers.constFind(name); drawer != s.drawers.cend()) {
        image = (*drawer)();
    }
    // Unknown names are remembered too: they are asked for again and again.
    s.loaded.insert(name, image);
    return image;
}

void registerDrawer(const QString &name, Drawer drawer)
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    s.drawers.insert(name, std::move(drawer));
    // Only a remembered failure is dropped, so a name asked for too early can still be drawn. A
    // picture already cached stays as it is.
    if (const auto found = s.loaded.constFind(name); found != s.loaded.cend() && found->isNull())
        s.loaded.remove(name);
}

void setApplicationIcon(const QImage &icon)
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    s.applicationIcon = icon;
}

QImage applicationIcon()
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    return s.applicationIcon;
}

void setLoader(Loader loader)
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    s.loader = std::move(loader);
    s.loaded.clear();
}

} // namespace RBKitImages
