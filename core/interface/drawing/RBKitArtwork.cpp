/*
 * Draws the kit's named pictures in code: badges, spinner frames, rating stars, button and card
 * parts, and small icons. makers() holds one table that pairs a name with a function drawing its
 * picture. names() lists that table in order, and draw() looks a name up and runs its function, so
 * a new picture needs an entry there. The table is built once, but pictures are not kept: a
 * further draw() of the same name paints it again.
 */
#include "core/interface/drawing/RBKitArtwork.h"

#include "core/interface/drawing/RBImageTools.h"
#include "core/interface/drawing/RBRoundedRect.h"

#include <QHash>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include <functional>

namespace {

// Cleared explicitly, because a new QImage has undefined pixels and the drawings leave parts of
// the canvas unpainted.
QImage blank(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

QLinearGradient vertical(const QRectF &rect, const QColor &top, const QColor &bottom)
{
    QLinearGradient gradient(rect.topLeft(), rect.bottomLeft());
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, bottom);
    return gradient;
}

// A glossy pill with a white rim and a soft shadow (badge backgrounds).
QImage badgeBackground(int width, bool red)
{
    const int height = 48;
    QImage pill = blank(width, height);
    {
        QPainter p(&pill);
        p.setRenderHint(QPainter::Antialiasing, true);
        // The body is 42 high, with 2 free above and 4 below, where the shadow pushed down by 1.5
        // needs more room. At width 48 it is 42 x 42, so the pill is a circle.
        const QRectF body = QRectF(0, 0, width, height).adjusted(3, 2, -3, -4);
        const QPainterPath outline = RBRoundedRect::path(body, body.height() / 2);
        const QColor top = red ? QColor(245, 95, 85) : QColor(130, 205, 95);
        const QColor bottom = red ? QColor(185, 18, 18) : QColor(40, 135, 40);
        p.fillPath(outline, vertical(body, top, bottom));
        // Gloss over the upper half.
        p.save();
        p.setClipPath(outline);
        // The gloss runs from 2 below the top of the body to its middle, 19 high. It is clipped to
        // the outline so that it can't spill over the round ends.
        const QRectF shine = body.adjusted(4, 2, -4, -body.height() / 2);
        p.fillPath(RBRoundedRect::path(shine, shine.height() / 2),
                   vertical(shine, QColor(255, 255, 255, 130), QColor(255, 255, 255, 20)));
        p.restore();
        p.setPen(QPen(Qt::white, 3));
        p.setBrush(Qt::NoBrush);
        // A pen 3 wide reaches 1.5 to either side of its path, so moving the path in by 1.5 puts
        // the rim's outer edge on the body's outline; the radius shrinks to 19.5 to match.
        p.drawPath(RBRoundedRect::path(body.adjusted(1.5, 1.5, -1.5, -1.5), (body.height() - 3) / 2));
    }
    return RBImageTools::composeWithShadow(pill, pill.size(), QPointF(0, 0), QPointF(0, 1.5), 2,
                                           QColor(0, 0, 0, 110));
}

// Frame `n` of the spinner: spoke k points k x 30 degrees clockwise from
// 12 o'clock; spoke n is the brightest, those behind it fade out.
QImage spinnerFrame(int n)
{
    QImage image = blank(16, 16);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QPointF centre(8, 8);
    for (int k = 0; k < 12; ++k) {
        // Adding 12 keeps the remainder from going negative. In frame 2, spoke 1 is 1 behind and
        // has alpha 0.925, while spoke 3 is 11 behind and has 0.175, the faintest.
        const int behind = (n - k + 12) % 12;
        QColor color(60, 60, 60);
        color.setAlphaF(float(1.0 - behind * 0.075));
        QPen pen(color, 1.75, Qt::SolidLine, Qt::RoundCap);
        p.setPen(pen);
        const qreal angle = qDegreesToRadians(k * 30.0);
        // Sine for x and negated cosine for y make angle 0 point up and angles grow clockwise;
        // spoke 3, at 90 degrees, points right.
        const QPointF direction(std::sin(angle), -std::cos(angle));
        p.drawLine(centre + direction * 3.5, centre + direction * 6.75);
    }
    return image;
}

QPainterPath starPath()
{
    QPainterPath path;
    const QPointF centre(8, 8.5);
    // Ten corners 36 degrees apart alternate between tips at radius 7.5 and notches at 3.1. The
    // first is the top tip at (8, 1).
    for (int i = 0; i < 10; ++i) {
        const qreal radius = i % 2 == 0 ? 7.5 : 3.1;
        const qreal angle = qDegreesToRadians(i * 36.0);
        const QPointF point = centre + QPointF(std::sin(angle) * radius, -std::cos(angle) * radius);
        if (i == 0)
            path.moveTo(point);
        else
            path.lineTo(point);
    }
    path.closeSubpath();
    return path;
}

// A rating star filled blue up to `fill` (0, 0.5 or 1) of its width, white
// beyond.
QImage star(qreal fill)
{
    QImage image = blank(16, 16);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QPainterPath path = starPath();
    const QColor blue(55, 115, 215);
    p.fillPath(path, Qt::white);
    if (fill > 0) {
        p.save();
        // At 0.5 the clip ends at x = 8, the star's centre line. It is lifted again before the
        // outline, which has to go round the whole star.
        p.setClipRect(QRectF(0, 0, 16 * fill, 16));
        p.fillPath(path, blue);
        p.restore();
    }
    p.setPen(QPen(fill > 0 ? blue.darker(130) : QColor(150, 150, 150), 1));
    p.drawPath(path);
    return image;
}

// A horizontal three-part image: the whole picture drawn at `width`, cut
// into a left cap, a one-pixel centre and a right cap.
QImage slice(const QImage &whole, int cap, int part)
{
    // The picture has to be 2 x cap + 1 wide for the parts to cover it exactly: 25 for cap 12, 17
    // for cap 8 and 21 for cap 10. Changing a width here means changing the cap given in makers().
    switch (part) {
    case 0:
        return whole.copy(0, 0, cap, whole.height());
    case 1:
        return whole.copy(cap, 0, 1, whole.height());
    default:
        return whole.copy(cap + 1, 0, cap, whole.height());
    }
}

QImage glassButton(bool clicked)
{
    QImage image = blank(25, 24);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    // The half-pixel offset puts the one-pixel outline on pixel centres, so its straight edges
    // stay sharp. The radius 11.5 is half the height, which makes the ends round.
    const QRectF body(0.5, 0.5, 24, 23);
    const QPainterPath outline = RBRoundedRect::path(body, 11.5);
    const QColor top = clicked ? QColor(45, 45, 45, 235) : QColor(95, 95, 95, 225);
    const QColor bottom = clicked ? QColor(8, 8, 8, 235) : QColor(30, 30, 30, 225);
    p.fillPath(outline, vertical(body, top, bottom));
    p.save();
    p.setClipPath(outline);
    const QRectF shine(body.x(), body.y(), body.width(), body.height() / 2);
    p.fillRect(shine, vertical(shine, QColor(255, 255, 255, clicked ? 35 : 70), QColor(255, 255, 255, 10)));
    p.restore();
    p.setPen(QPen(QColor(0, 0, 0, 200), 1));
    p.drawPath(outline);
    return image;
}

QImage summaryStrip()
{
    QImage image = blank(17, 68);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QRectF body(0.5, 0.5, 16, 67);
    // The radius 6 is less than the cap of 8, so the corners fall wholly inside the caps and the
    // centre column can be repeated sideways.
    const QPainterPath outline = RBRoundedRect::path(body, 6);
    p.fillPath(outline, vertical(body, QColor(250, 250, 252), QColor(214, 218, 226)));
    p.setPen(QPen(QColor(160, 166, 178), 1));
    p.drawPath(outline);
    return image;
}

QImage card(QColor top, QColor bottom)
{
    QImage image = blank(21, 32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    // The body ends at 30.5, so with its outline it leaves the last of the 32 rows clear. The
    // corner radius 8 fits inside the cap of 10.
    const QRectF body(0.5, 0.5, 20, 30);
    const QPainterPath outline = RBRoundedRect::path(body, 8);
    p.fillPath(outline, vertical(body, top, bottom));
    p.setPen(QPen(bottom.darker(135), 1));
    p.drawPath(outline);
    return image;
}

QImage cardSet(char kind)
{
    switch (kind) {
    case 'y':
        return card(QColor(255, 247, 185), QColor(244, 224, 110));
    case 'r':
        return card(QColor(252, 196, 192), QColor(230, 135, 130));
    case 's':
        return card(QColor(205, 242, 192), QColor(148, 208, 135));
    // Kind 'u' from makers() arrives here, as would any unlisted letter.
    default:
        return card(QColor(255, 255, 255), QColor(226, 228, 232));
    }
}

const QColor kIconColor(64, 64, 64);

QImage gear()
{
    QImage image = blank(16, 16);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath teeth;
    const QPointF centre(8, 8);
    for (int i = 0; i < 8; ++i) {
        QPainterPath tooth;
        tooth.addRect(QRectF(-1.5, -7, 3, 3));
        // Points are rotated first and moved second, so the tooth turns about the origin and then
        // lands round the icon's centre. Teeth reach in to radius 4 and the body out to 5, an
        // overlap that lets the union below join them.
        teeth.addPath(QTransform().translate(centre.x(), centre.y()).rotate(i * 45).map(tooth));
    }
    QPainterPath body;
    body.addEllipse(centre, 5, 5);
    QPainterPath hole;
    hole.addEllipse(centre, 2, 2);
    // The hole is taken out last, after body and teeth have become one shape.
    p.fillPath(body.united(teeth).subtracted(hole), kIconColor);
    return image;
}

QImage sign(bool plus)
{
    QImage image = blank(16, 16);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    // Both bars are 2 thick and centred on 8. The colour is opaque, so the square where they cross
    // looks no different.
    p.fillRect(QRectF(3, 7, 10, 2), kIconColor);
    if (plus)
        p.fillRect(QRectF(7, 3, 2, 10), kIconColor);
    return image;
}

using Maker = std::function<QImage()>;

const QList<std::pair<QString, Maker>> &makers()
{
    // Built on the first call and constant afterwards; C++ guards the initialisation of a local
    // static when several threads arrive together.
    static const QList<std::pair<QString, Maker>> list = [] {
        QList<std::pair<QString, Maker>> out;
        const int widths[] = {48, 60, 72, 86};
        for (int i = 0; i < 4; ++i) {
            // The width is captured by value because the widths array is gone by the time the
            // function runs. R1 and G1 are 48 wide, R4 and G4 86.
            out.append({QStringLiteral("R%1").arg(i + 1), [w = widths[i]] { return badgeBackground(w, true); }});
            out.append({QStringLiteral("G%1").arg(i + 1), [w = widths[i]] { return badgeBackground(w, false); }});
        }
        for (int n = 0; n < 12; ++n)
            out.append({QStringLiteral("P%1").arg(n), [n] { return spinnerFrame(n); }});
        // The star names carry the .png suffix as part of the key; draw() compares whole names, so
        // leaving it out finds nothing.
        out.append({QStringLiteral("1StarBlue.png"), [] { return star(1); }});
        out.append({QStringLiteral("1StarBlueWhite.png"), [] { return star(0.5); }});
        out.append({QStringLiteral("1StarWhite.png"), [] { return star(0); }});
        const char *parts[] = {"left", "middle", "right"};
        for (int part = 0; part < 3; ++part) {
            // Each part draws the complete button and then cuts its piece, so the three fit
            // together without sharing an image.
            out.append({QStringLiteral("glassbutton%1").arg(QLatin1String(parts[part])),
                        [part] { return slice(glassButton(false), 12, part); }});
            out.append({QStringLiteral("glassbutton%1clicked").arg(QLatin1String(parts[part])),
                        [part] { return slice(glassButton(true), 12, part); }});
        }
        out.append({QStringLiteral("Action"), [] { return gear(); }});
        out.append({QStringLiteral("Minus"), [] { return sign(false); }});
        out.append({QStringLiteral("Plus"), [] { return sign(true); }});
        const char *summary[] = {"Left", "Center", "Right"};
        for (int part = 0; part < 3; ++part)
            out.append({QStringLiteral("summaryView%1").arg(QLatin1String(summary[part])),
                        [part] { return slice(summaryStrip(), 8, part); }});
        // Gives names such as ucard1 to ucard3; the parts count from 1 here, while the spinner
        // frames start at P0.
        for (const char kind : {'u', 'y', 'r', 's'})
            for (int part = 0; part < 3; ++part)
                out.append({QStringLiteral("%1card%2").arg(QLatin1Char(kind)).arg(part + 1),
                            [kind, part] { return slice(cardSet(kind), 10, part); }});
        return out;
    }();
    return list;
}

} // namespace

namespace RBKitArtwork {

QStringList names()
{
    QStringList out;
    for (const auto &entry : makers())
        out.append(entry.first);
    return out;
}

// The match is exact and case-sensitive, and an unknown name gives a null image.
QImage draw(const QString &name)
{
    for (const auto &[key, make] : makers())
        if (key == name)
            return make();
    return QImage();
}

} // namespace RBKitArtwork
