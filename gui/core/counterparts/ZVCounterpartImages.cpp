/*
 * Paints small pictures with QPainter and gives RBKitImages one drawer for each under a fixed
 * name. Lookups pass through imageNamed, which sees to the registration before it asks the kit.
 */
#include "gui/core/counterparts/ZVCounterpartImages.h"

#include "core/interface/drawing/RBKitImages.h"

#include <QPainter>
#include <QPainterPath>

namespace {

QImage canvas()
{
    QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has uninitialised pixels, so without this fill the area around a shape would be
    // undefined.
    image.fill(Qt::transparent);
    return image;
}

QImage dot(const QColor &colour)
{
    QImage image = canvas();
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The pen straddles the outline: a width of 2 adds 1 on each side, so the 18-wide dot covers 6
    // to 26 and stays within the canvas.
    painter.setPen(QPen(colour.darker(140), 2));
    painter.setBrush(colour);
    painter.drawEllipse(QRectF(7, 7, 18, 18));
    return image;
}

QImage person(const QColor &colour)
{
    QImage image = canvas();
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(QRectF(10, 3, 12, 12));
    QPainterPath body;
    // Head (10 to 22) and body (5 to 27) share the centre x = 16, with a gap of 2 between them.
    body.addRoundedRect(QRectF(5, 17, 22, 13), 6, 6);
    painter.drawPath(body);
    return image;
}

QImage offline(const QColor &colour)
{
    QImage image = canvas();
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(QRectF(3, 3, 26, 26));
    // Each end of the cross lies about 7.1 from the centre and the round cap adds 2, which keeps
    // it inside the disc's radius of 13.
    painter.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(11, 11), QPointF(21, 21));
    painter.drawLine(QPointF(21, 11), QPointF(11, 21));
    return image;
}

} // namespace

namespace ZVCounterpartImages {

void registerImages()
{
    // A local static runs its initialiser once, even with several threads calling, so later calls
    // register nothing again.
    static const bool registered = [] {
        RBKitImages::registerDrawer(QStringLiteral("person"), [] { return person(QColor(0x3a, 0x7b, 0xd5)); });
        RBKitImages::registerDrawer(QStringLiteral("grayperson"), [] { return person(QColor(0x9a, 0x9a, 0x9a)); });
        // Chat 0 parted, 1 joining, 2 joined; connection 3 down, 4 busy, 5 up;
        // identity 6 away, 7 available, 8 offline.
        const QColor colours[] = {QColor(0xb0, 0xb0, 0xb0), QColor(0xe8, 0xb0, 0x30), QColor(0x4c, 0xb0, 0x50),
                                  QColor(0xd0, 0x40, 0x40), QColor(0xe8, 0xb0, 0x30), QColor(0x4c, 0xb0, 0x50),
                                  QColor(0xe8, 0x90, 0x30), QColor(0x4c, 0xb0, 0x50), QColor(0xb0, 0xb0, 0xb0)};
        // The index is both the image name and the position in the table, so the bound must match
        // its nine entries. The colour is captured by value because the table ends with this
        // initialiser, while a drawer may run later.
        for (int i = 0; i <= 8; ++i) {
            const QColor colour = colours[i];
            RBKitImages::registerDrawer(QString::number(i), [colour] { return dot(colour); });
        }
        RBKitImages::registerDrawer(QStringLiteral("OfflineSign"), [] { return offline(QColor(0x9a, 0x9a, 0x9a)); });
        RBKitImages::registerDrawer(QStringLiteral("OfflineSignRollover"),
                                    [] { return offline(QColor(0x70, 0x70, 0x70)); });
        RBKitImages::registerDrawer(QStringLiteral("OfflineSignPressed"),
                                    [] { return offline(QColor(0x40, 0x40, 0x40)); });
        return true;
    }();
    Q_UNUSED(registered);
}

QImage imageNamed(const QString &name)
{
    registerImages();
    return RBKitImages::imageNamed(name);
}

} // namespace ZVCounterpartImages
