/*
 * Builds icons whose pixels are settled only when they are needed. icon() wraps theme names in a
 * ThemeEngine, which looks for them on its first paint or size query and falls back to a drawn
 * shape; drawn() wraps a DrawnEngine, which paints a shape straight away. Both fallback and direct
 * use end in drawShape(), which relies on DrawnEngine::paint having scaled and centred the painter
 * first. ensureIconTheme() has to run before a name is looked up, because it extends the search
 * paths and settles which theme answers; icon() sees to that.
 */
#include "core/interface/drawing/RBThemeIcons.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>
#include <QStandardPaths>
#include <QtMath>

namespace RBThemeIcons {

namespace {

// A theme counts as installed when a search path holds a folder of its name with an index.theme in
// it. The answer depends on the search paths at the time of the call, so they must be extended
// first.
bool themeInstalled(const QString &name)
{
    for (const QString &path : QIcon::themeSearchPaths())
        if (QFileInfo::exists(QDir(path).filePath(name + QStringLiteral("/index.theme"))))
            return true;
    return false;
}

// The shapes are drawn on a 24 x 24 grid, scaled to the size asked for.
void drawShape(QPainter &p, Shape shape, const QColor &ink)
{
    // Pen widths are in grid units and scale with the icon: 2.0 becomes 4 pixels in a 48 pixel
    // icon and 1.33 in a 16 pixel one.
    const QPen line(ink, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    const QPen thin(ink, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    // Each case starts with the thick pen and no fill; filled shapes swap these for no pen and an
    // ink brush. Nothing is put back at the end, so the caller must save and restore the painter.
    p.setPen(line);
    p.setBrush(Qt::NoBrush);
    switch (shape) {
    case Shape::Gear: {
        QPainterPath gear;
        const QPointF c(12, 12);
        // Eight teeth, 45 degrees apart. dir points outward and side runs across it, so a tooth
        // narrows from 1.8 either side at radius 6.5 to 1.4 at radius 10. For i = 0 the corners
        // are (18.5, 13.8), (22, 13.4), (22, 10.6) and (18.5, 10.2).
        for (int i = 0; i < 8; ++i) {
            const qreal a = i * M_PI / 4;
            const QPointF dir(qCos(a), qSin(a));
            const QPointF side(-dir.y(), dir.x());
            QPolygonF tooth;
            tooth << c + dir * 6.5 + side * 1.8 << c + dir * 10 + side * 1.4 << c + dir * 10 - side * 1.4
                  << c + dir * 6.5 - side * 1.8;
            gear.addPolygon(tooth);
            gear.closeSubpath();
        }
        // The disc's radius of 7.2 reaches past the teeth's inner corners, which lie about 6.74
        // from the centre, so no gap shows between tooth and body.
        gear.addEllipse(c, 7.2, 7.2);
        QPainterPath hole;
        hole.addEllipse(c, 3, 3);
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        // A painter path fills by the odd-even rule, so the overlaps of teeth and disc would come
        // out empty; simplified() merges them into one outline before the hole is cut. The hole is
        // truly absent, and the background shows through.
        p.drawPath(gear.simplified().subtracted(hole));
        break;
    }
    case Shape::Person:
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawEllipse(QPointF(12, 7.5), 4.2, 4.2);
        // Qt counts these angles in sixteenths of a degree, counter-clockwise from three o'clock,
        // so this is the upper half of the ellipse. Only y 13 to 21 is drawn, although the
        // rectangle reaches down to 29.
        p.drawChord(QRectF(4, 13, 16, 16), 0, 180 * 16);
        break;
    case Shape::People:
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawEllipse(QPointF(8.5, 8), 3.5, 3.5);
        p.drawChord(QRectF(2, 13, 13, 14), 0, 180 * 16);
        // The second figure uses the same ink at 60 percent, which keeps the two apart without a
        // second colour. The opacity must go back to 1 before anything else is drawn at full
        // strength.
        p.setOpacity(0.6);
        p.drawEllipse(QPointF(16.5, 7), 3.2, 3.2);
        p.drawChord(QRectF(12, 11.5, 10.5, 12), 0, 180 * 16);
        p.setOpacity(1);
        break;
    case Shape::StatusDot:
        p.setPen(Qt::NoPen);
        // The dot's green is fixed; only the ring around it follows the ink, and so the icon's
        // mode.
        p.setBrush(QColor(0x3a, 0xa6, 0x4a));
        p.drawEllipse(QPointF(12, 12), 7.5, 7.5);
        p.setPen(thin);
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
        break;
    case Shape::Bell: {
        QPainterPath bell;
        bell.moveTo(5, 17);
        bell.cubicTo(7, 15, 6.5, 11, 7, 9);
        bell.cubicTo(7.8, 5, 16.2, 5, 17, 9);
        bell.cubicTo(17.5, 11, 17, 15, 19, 17);
        // Closing adds the straight bottom edge from (19, 17) back to (5, 17).
        bell.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawPath(bell);
        p.drawEllipse(QPointF(12, 19.5), 2.2, 2.2);
        p.drawEllipse(QPointF(12, 4.5), 1.3, 1.3);
        break;
    }
    case Shape::Download:
    case Shape::Upload: {
        // Both directions share the shaft and the tray; only the arrowhead differs, with its point
        // at y 15 for down and y 3 for up.
        const bool down = shape == Shape::Download;
        p.drawLine(QPointF(12, 3), QPointF(12, 15));
        if (down)
            p.drawPolyline(QPolygonF{{7, 10}, {12, 15}, {17, 10}});
        else
            p.drawPolyline(QPolygonF{{7, 8}, {12, 3}, {17, 8}});
        p.drawPolyline(QPolygonF{{4, 15}, {4, 20}, {20, 20}, {20, 15}});
        break;
    }
    case Shape::Brush: {
        // The turned coordinates must not outlast this case, hence its own save and restore. With
        // the origin at the centre, the handle is laid out upward and the tip downward; the 45
        // degree turn then puts the handle at the upper right and the tip at the lower left.
        p.save();
        p.translate(12, 12);
        p.rotate(45);
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawRoundedRect(QRectF(-1.6, -11, 3.2, 11), 1.2, 1.2);
        QPainterPath tip;
        tip.moveTo(-3.5, 1);
        tip.lineTo(3.5, 1);
        tip.cubicTo(3.5, 7, 1, 10, 0, 11);
        tip.cubicTo(-1, 10, -3.5, 7, -3.5, 1);
        p.drawPath(tip);
        p.restore();
        break;
    }
    case Shape::Palette: {
        QPainterPath board;
        board.addEllipse(QRectF(2.5, 3.5, 19, 17));
        QPainterPath thumb;
        thumb.addEllipse(QPointF(15.5, 15), 2.4, 2.4);
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawPath(board.subtracted(thumb));
        // These colours are fixed and ignore the ink. Dots and places are paired by index, so both
        // arrays and the loop's limit of 4 have to change together.
        const QColor dots[] = {QColor(0xe5, 0x39, 0x35), QColor(0xfb, 0xc0, 0x2d), QColor(0x43, 0xa0, 0x47),
                               QColor(0x1e, 0x88, 0xe5)};
        const QPointF places[] = {{7.5, 9}, {12, 7}, {16.5, 9}, {7.5, 14}};
        for (int i = 0; i < 4; ++i) {
            p.setBrush(dots[i]);
            p.drawEllipse(places[i], 1.7, 1.7);
        }
        break;
    }
    case Shape::Speaker: {
        QPainterPath cone;
        cone.moveTo(3, 9);
        cone.lineTo(7, 9);
        cone.lineTo(12, 4.5);
        cone.lineTo(12, 19.5);
        cone.lineTo(7, 15);
        cone.lineTo(3, 15);
        cone.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawPath(cone);
        p.setPen(line);
        p.setBrush(Qt::NoBrush);
        // Starting at -60 degrees and sweeping 120 centres each arc on three o'clock, so the waves
        // open evenly above and below the cone's axis at y 12.
        p.drawArc(QRectF(10, 8, 8, 8), -60 * 16, 120 * 16);
        p.drawArc(QRectF(8.5, 4.5, 13, 15), -60 * 16, 120 * 16);
        break;
    }
    case Shape::Folder: {
        QPainterPath folder;
        folder.moveTo(2.5, 6);
        folder.lineTo(9, 6);
        folder.lineTo(11, 8);
        folder.lineTo(21.5, 8);
        folder.lineTo(21.5, 19);
        folder.lineTo(2.5, 19);
        folder.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawPath(folder);
        break;
    }
    case Shape::Shortcut:
        // A bent arrow: one word standing for another.
        p.drawPolyline(QPolygonF{{4, 19}, {4, 12}, {18, 12}});
        p.drawPolyline(QPolygonF{{14, 7.5}, {19, 12}, {14, 16.5}});
        break;
    case Shape::Star: {
        QPolygonF star;
        for (int i = 0; i < 10; ++i) {
            // Even points lie on the outer radius of 10, odd ones on the inner 4.2, 36 degrees
            // apart, starting straight up because y grows downward. The centre sits at 12.8 since
            // the lower tips reach only about 8.1 below it: the star spans roughly y 2.8 to 20.9.
            const qreal r = i % 2 ? 4.2 : 10;
            const qreal a = -M_PI / 2 + i * M_PI / 5;
            star << QPointF(12 + r * qCos(a), 12.8 + r * qSin(a));
        }
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawPolygon(star);
        break;
    }
    case Shape::Script:
        // A page with a prompt and lines of commands.
        p.setPen(thin);
        p.drawRoundedRect(QRectF(4, 2.5, 16, 19), 2, 2);
        p.setPen(line);
        p.drawPolyline(QPolygonF{{7.5, 8}, {10, 10.5}, {7.5, 13}});
        p.drawLine(QPointF(12, 13), QPointF(16.5, 13));
        p.drawLine(QPointF(7.5, 17), QPointF(16.5, 17));
        break;
    case Shape::Puzzle: {
        QPainterPath piece;
        piece.addRect(QRectF(4, 7, 13, 13));
        piece.addEllipse(QPointF(10.5, 6), 2.8, 2.8);
        piece.addEllipse(QPointF(18, 13.5), 2.8, 2.8);
        QPainterPath notch;
        notch.addEllipse(QPointF(4, 13.5), 2.4, 2.4);
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        // The two knobs overlap the square, and odd-even filling would leave those overlaps empty,
        // so the outline is merged before the notch is taken out of the left edge.
        p.drawPath(piece.simplified().subtracted(notch));
        break;
    }
    case Shape::Shield: {
        QPainterPath shield;
        shield.moveTo(12, 2.5);
        shield.lineTo(20, 5.5);
        shield.cubicTo(20, 13, 17, 18.5, 12, 21.5);
        shield.cubicTo(7, 18.5, 4, 13, 4, 5.5);
        shield.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawPath(shield);
        break;
    }
    case Shape::Keyboard:
        p.setPen(thin);
        p.drawRoundedRect(QRectF(2, 6, 20, 13), 2, 2);
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        // Keys are 2 wide at a pitch of 3.2, so a row runs from x 4.5 to 19.3 and stays inside the
        // body, which ends at 22.
        for (int row = 0; row < 2; ++row)
            for (int key = 0; key < 5; ++key)
                p.drawRect(QRectF(4.5 + key * 3.2, 8.5 + row * 3.2, 2, 2));
        p.drawRect(QRectF(7.5, 15.2, 9, 1.8));
        break;
    case Shape::Dots:
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        for (int i = 0; i < 3; ++i)
            p.drawEllipse(QPointF(5 + i * 7, 12), 2.3, 2.3);
        break;
    case Shape::Grid:
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        // Cells start at 3, 10 and 17 and are 4.5 wide, so the last ends at 21.5 and the margins
        // stay nearly even.
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 3; ++column)
                p.drawRoundedRect(QRectF(3 + column * 7, 3 + row * 7, 4.5, 4.5), 1, 1);
        break;
    case Shape::Plus:
        p.drawLine(QPointF(12, 5), QPointF(12, 19));
        p.drawLine(QPointF(5, 12), QPointF(19, 12));
        break;
    case Shape::Minus:
        p.drawLine(QPointF(5, 12), QPointF(19, 12));
        break;
    case Shape::Close:
        p.drawLine(QPointF(6.5, 6.5), QPointF(17.5, 17.5));
        p.drawLine(QPointF(17.5, 6.5), QPointF(6.5, 17.5));
        break;
    case Shape::Info:
        p.setPen(thin);
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.setPen(line);
        p.drawLine(QPointF(12, 11), QPointF(12, 17));
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawEllipse(QPointF(12, 7.5), 1.4, 1.4);
        break;
    case Shape::Search:
        p.drawEllipse(QPointF(10, 10), 5.5, 5.5);
        p.drawLine(QPointF(14, 14), QPointF(20, 20));
        break;
    case Shape::Stop:
        p.drawEllipse(QPointF(12, 12), 8.5, 8.5);
        p.drawLine(QPointF(6, 18), QPointF(18, 6));
        break;
    case Shape::Trash:
        p.drawLine(QPointF(4, 6.5), QPointF(20, 6.5));
        p.drawPolyline(QPolygonF{{9.5, 6.5}, {9.5, 3.5}, {14.5, 3.5}, {14.5, 6.5}});
        p.drawPolyline(QPolygonF{{6, 6.5}, {7.2, 20.5}, {16.8, 20.5}, {18, 6.5}});
        break;
    case Shape::Broom:
        p.drawLine(QPointF(19, 3), QPointF(12, 12));
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawPolygon(QPolygonF{{9.5, 10.5}, {14, 14}, {11, 21}, {3, 15}});
        break;
    case Shape::Globe:
        p.setPen(thin);
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.drawEllipse(QRectF(8, 3, 8, 18));
        p.drawLine(QPointF(3, 12), QPointF(21, 12));
        break;
    case Shape::Send: {
        QPainterPath plane;
        plane.moveTo(2.5, 11);
        plane.lineTo(21.5, 3);
        plane.lineTo(15, 21);
        plane.lineTo(11.5, 13);
        plane.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawPath(plane);
        break;
    }
    case Shape::Application:
        p.setPen(thin);
        p.drawRoundedRect(QRectF(2.5, 4, 19, 16), 2, 2);
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawRect(QRectF(2.5, 4, 19, 4));
        break;
    }
}

// Draws its shape afresh for each request, so no size is preferred and the colour follows the
// application palette as it is at that moment. The enum value is its whole state.
class DrawnEngine : public QIconEngine
{
public:
    explicit DrawnEngine(Shape shape) : m_shape(shape) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        // Disabled icons take the palette's disabled group and the other modes the active one. A
        // selected icon uses the highlighted text colour so that it stands out on the selection's
        // background. The on/off state makes no difference.
        const QPalette palette = QGuiApplication::palette();
        QColor ink = palette.color(mode == QIcon::Disabled ? QPalette::Disabled : QPalette::Active,
                                   mode == QIcon::Selected ? QPalette::HighlightedText : QPalette::WindowText);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const qreal side = qMin(rect.width(), rect.height());
        // The shape fills the largest centred square: a 40 x 24 rectangle gives a side of 24 and a
        // shift of 8 to the right. The shift comes before the scaling, otherwise it would be
        // scaled as well.
        painter->translate(rect.x() + (rect.width() - side) / 2.0, rect.y() + (rect.height() - side) / 2.0);
        painter->scale(side / 24.0, side / 24.0);
        drawShape(*painter, m_shape, ink);
        painter->restore();
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap pixmap(size);
        // A new pixmap's contents are undefined, so it has to be cleared before a shape that
        // leaves most pixels untouched is drawn.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(), size), mode, state);
        return pixmap;
    }

    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override { return size; }
    QIconEngine *clone() const override { return new DrawnEngine(m_shape); }
    QString key() const override { return QStringLiteral("RBThemeIcons.drawn"); }

private:
    Shape m_shape;
};

} // namespace

void ensureIconTheme()
{
    // The static's initialiser runs on the first call only, so the search paths are extended and
    // the disk is searched once. The theme name check further down runs on each call.
    static const QString standIn = [] {
        // A platform without a desktop theme (offscreen) may not look in
        // the system's icon folders at all.
        QStringList paths = QIcon::themeSearchPaths();
        // The system folders go behind the paths already set, which therefore keep precedence, and
        // folders already listed are not added twice.
        for (const QString &folder :
             QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"),
                                       QStandardPaths::LocateDirectory))
            if (!paths.contains(folder))
                paths.append(folder);
        // This has to precede the loop, since themeInstalled() reads the search paths back from
        // QIcon.
        QIcon::setThemeSearchPaths(paths);
        // The order is the preference: the first theme found wins. With none found the name stays
        // empty and the current theme is left alone.
        for (const QString &name : {QStringLiteral("Adwaita"), QStringLiteral("breeze"), QStringLiteral("gnome")})
            if (themeInstalled(name))
                return name;
        return QString();
    }();
    if (standIn.isEmpty())
        return;
    const QString current = QIcon::themeName();
    if (current.isEmpty() || current == QLatin1String("hicolor"))
        QIcon::setThemeName(standIn);
    else if (QIcon::fallbackThemeName().isEmpty() || QIcon::fallbackThemeName() == QLatin1String("hicolor"))
        QIcon::setFallbackThemeName(standIn);
}

QIcon drawn(Shape shape)
{
    // The QIcon takes ownership of the engine and deletes it with its last copy.
    return QIcon(new DrawnEngine(shape));
}

namespace {

// Looks the names up in the theme the first time the icon is drawn or
// measured: the theme's index and a file test in each of its folders per
// name cost milliseconds an icon, and most (menus, panes) are not drawn
// before the first window shows. Never null: the drawn shape stands in.
class ThemeEngine : public QIconEngine
{
public:
    ThemeEngine(const QStringList &names, Shape fallback) : m_names(names), m_fallback(fallback) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        resolved().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return resolved().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        return resolved().pixmap(size, scale, mode, state);
    }
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return resolved().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return resolved().availableSizes(mode, state);
    }
    QString iconName() override { return resolved().name(); }
    // Answers without a lookup, so a mere null test on the icon does not bring on the cost that
    // the engine puts off.
    bool isNull() override { return false; }
    // The copy carries m_icon along: a clone of a resolved engine needs no second lookup, while a
    // clone of an unresolved one does its own later.
    QIconEngine *clone() const override { return new ThemeEngine(*this); }
    QString key() const override { return QStringLiteral("RBThemeIcons.theme"); }

private:
    // Every call that needs the real icon comes through here. A null m_icon means that no lookup
    // has happened yet; once it is filled, the choice between a theme name and the drawn shape is
    // not made again. The reference is valid only as long as the engine.
    const QIcon &resolved()
    {
        if (m_icon.isNull()) {
            // Names are tried in the caller's order, so the preferred one must come first.
            for (const QString &name : std::as_const(m_names))
                if (QIcon::hasThemeIcon(name)) {
                    m_icon = QIcon::fromTheme(name);
                    break;
                }
            // Filling in the shape also ends the search for good, because m_icon is no longer null
            // at the next call.
            if (m_icon.isNull())
                m_icon = drawn(m_fallback);
        }
        return m_icon;
    }

    QStringList m_names;
    Shape m_fallback;
    QIcon m_icon;
};

} // namespace

QIcon icon(const QStringList &names, Shape fallback)
{
    // The theme has to be settled here, before the engine can be asked to paint and look its names
    // up.
    ensureIconTheme();
    return QIcon(new ThemeEngine(names, fallback));
}

} // namespace RBThemeIcons
