/*
 * Turns a row's two counts into pills and draws them. layout() places the pills from the right end
 * leftwards, taking each one's width off the frame so that the next one joins it, and records box,
 * text and colours; paint() uses only those records. Widths come from the same text and font that
 * are drawn, and those of small counts are kept in one cache shared by all callers under a mutex.
 */
#include "core/interface/cells/RBObjectCounter.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
#include <QLocale>
#include <QMutex>
#include <QPainter>

#include <algorithm>

namespace {

// Widths of small counts, valid for one font (a changed application font
// starts a new cache).
struct WidthCache
{
    // Guards both fields below; widthForCount() and isCached() hold it while they touch them.
    QMutex mutex;
    QString fontKey;
    QHash<quint32, int> widths;
};

WidthCache &widthCache()
{
    static WidthCache cache;
    return cache;
}

int measuredWidth(quint32 count, const QFont &font, bool shortForm = false)
{
    // The 8 leaves about 4 px on each side of the text. An advance of 21.7 gives 29.7, cut to 29;
    // an advance of 6 gives 14, raised to 20.
    const qreal advance = QFontMetricsF(font).horizontalAdvance(RBObjectCounter::textForCount(count, shortForm));
    return std::max(RBObjectCounter::kMinimumWidth, int(advance + 8));
}

// Narrows `frame` by the pill it places at its right end.
RBObjectCounterPill placePill(QRectF &frame, quint32 count, RBObjectCounterPill::Shape shape,
                              const QColor &fill, const QColor &textColor, bool shortForm)
{
    const int width = RBObjectCounter::widthForCount(count, shortForm);
    RBObjectCounterPill pill;
    pill.shape = shape;
    // Half pills sit at the frame's top, because layout() has already shifted the frame down for
    // them.
    const qreal top = shape == RBObjectCounterPill::Full
                          ? frame.y() + (frame.height() - RBObjectCounter::kPillHeight) / 2
                          : frame.y();
    // In a frame 200 wide at x 0, a pill of 20 lies at 177 and leaves a width of 180; a second of
    // 24 then lies at 153 and ends at 177, exactly where the first begins.
    pill.rect = QRectF(frame.x() + frame.width() - 3 - width, top, width, RBObjectCounter::kPillHeight);
    pill.text = RBObjectCounter::textForCount(count, shortForm);
    pill.fill = fill;
    pill.textColor = textColor;
    frame.setWidth(frame.width() - width);
    return pill;
}

} // namespace

QPainterPath RBObjectCounterPill::path() const
{
    const qreal r = RBObjectCounter::kRadius;
    const QRectF &R = rect;
    QPainterPath path;
    switch (shape) {
    case Full:
        path.addRoundedRect(R, r, r);
        break;
    case RightHalf:
        // Rounded on the right; the square left end reaches one pixel past
        // the box, under the left half.
        path.moveTo(R.left() - 1, R.top());
        path.lineTo(R.right() - r, R.top());
        // Clockwise from the top over the right side to the bottom. The arc meets the bottom edge
        // only because the box is 14 high, twice the radius.
        path.arcTo(QRectF(R.right() - 2 * r, R.top(), 2 * r, 2 * r), 90, -180);
        path.lineTo(R.left() - 1, R.bottom());
        path.closeSubpath();
        break;
    case LeftHalf:
        path.moveTo(R.right(), R.top());
        path.lineTo(R.right(), R.bottom());
        path.lineTo(R.left() + r, R.bottom());
        // Clockwise from the bottom over the left side to the top; closing the path adds the top
        // edge.
        path.arcTo(QRectF(R.left(), R.top(), 2 * r, 2 * r), 270, -180);
        path.closeSubpath();
        break;
    }
    return path;
}

QRectF RBObjectCounterPill::textRect() const
{
    const QFontMetricsF metrics(RBObjectCounter::font());
    const qreal tw = metrics.horizontalAdvance(text);
    const qreal th = metrics.height();
    return QRectF(rect.x() + (rect.width() - tw) / 2, rect.y() + (rect.height() - th) / 2, tw, th);
}

namespace RBObjectCounter {

QColor rightBackgroundColor() { return QColor::fromRgbF(0.52f, 0.58f, 0.72f, 1.0f); }
QColor importantRightBackgroundColor() { return QColor::fromRgbF(0.8f, 0.35f, 0.35f, 1.0f); }
QColor leftBackgroundColor() { return QColor::fromRgbF(0.4f, 0.65f, 0.2f, 1.0f); }
QColor textColor() { return QColor::fromRgbF(1.0f, 1.0f, 1.0f, 0.85f); }

QFont font()
{
    QFont font = QGuiApplication::font();
    font.setPixelSize(11);
    font.setBold(true);
    return font;
}

QString textForCount(quint32 count, bool shortForm)
{
    if (count < 1000)
        return QString::number(count);
    // Below 10,000 the short form equals the full one, which widthForCount() relies on when it
    // ignores the flag there.
    if (!shortForm || count < 10000)
        return QLocale().toString(qulonglong(count));
    // Rounded down, so the pill never claims more than there is.
    if (count < 1000000)
        return QLocale().toString(count / 1000) + QLatin1Char('k');
    // The integer division drops everything below a tenth before formatting: 1,290,000 becomes 12,
    // then "1.2M", where formatting 1.29 directly would round up to 1.3.
    if (count < 10000000)
        return QLocale().toString(double(count / 100000) / 10, 'f', 1) + QLatin1Char('M');
    return QLocale().toString(count / 1000000) + QLatin1Char('M');
}

int widthForCount(quint32 count, bool shortForm)
{
    const QFont f = font();
    // Short texts are measured each time, so the cache holds widths of full texts only.
    if (shortForm && count >= 10000)
        return measuredWidth(count, f, true);
    if (count >= kCachedBelow)
        return measuredWidth(count, f);
    WidthCache &cache = widthCache();
    QMutexLocker lock(&cache.mutex);
    const QString key = f.key();
    // Widths of another font would give boxes that don't fit the text, so they all go before the
    // lookup.
    if (cache.fontKey != key) {
        cache.fontKey = key;
        cache.widths.clear();
    }
    auto it = cache.widths.constFind(count);
    if (it != cache.widths.constEnd())
        return *it;
    // Measured with the lock still held; measuredWidth() doesn't take it, so this can't deadlock.
    const int width = measuredWidth(count, f);
    cache.widths.insert(count, width);
    return width;
}

bool isCached(quint32 count)
{
    WidthCache &cache = widthCache();
    QMutexLocker lock(&cache.mutex);
    // After a font change the old widths stay until the next lookup of a small count, so the key
    // has to match as well.
    return cache.fontKey == font().key() && cache.widths.contains(count);
}

RBObjectCounterLayout layout(const QRectF &frame, quint32 primary, quint32 secondary, bool selected,
                             bool important, bool shortForm)
{
    const QColor right = important ? importantRightBackgroundColor() : rightBackgroundColor();
    const QColor left = leftBackgroundColor();
    const QColor text = textColor();
    // A selected row swaps pill and text colours.
    const QColor primaryFill = selected ? text : right;
    const QColor primaryText = selected ? right : text;
    const QColor secondaryFill = selected ? text : left;
    const QColor secondaryText = selected ? left : text;

    RBObjectCounterLayout out;
    out.frame = frame;
    if (primary > 0 && secondary > 0) {
        // Shifts only the half pills; the shift is undone below, so the text's frame keeps its
        // top.
        out.frame.translate(0, 2.5);
        // The primary pill must come first: placing runs from the right, and paint() follows the
        // list, so the left half is drawn over the pixel by which the right half reaches past its
        // box.
        out.pills.append(placePill(out.frame, primary, RBObjectCounterPill::RightHalf, primaryFill, primaryText, shortForm));
        out.pills.append(placePill(out.frame, secondary, RBObjectCounterPill::LeftHalf, secondaryFill, secondaryText, shortForm));
        out.frame.translate(0, -2.5);
    } else if (primary > 0) {
        out.pills.append(placePill(out.frame, primary, RBObjectCounterPill::Full, primaryFill, primaryText, shortForm));
    } else if (secondary > 0) {
        out.pills.append(placePill(out.frame, secondary, RBObjectCounterPill::Full, secondaryFill, secondaryText, shortForm));
    }
    // Applies without pills too: a frame of 200 leaves 195. With one pill of 20 it leaves 175, 2
    // px short of the pill at 177.
    out.frame.setWidth(out.frame.width() - 5);
    return out;
}

void paint(QPainter &painter, const RBObjectCounterLayout &layout)
{
    if (layout.pills.isEmpty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    const QFont f = font();
    const qreal ascent = QFontMetricsF(f).ascent();
    painter.setFont(f);
    for (const RBObjectCounterPill &pill : layout.pills) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(pill.fill);
        painter.drawPath(pill.path());
        painter.setPen(pill.textColor);
        const QRectF textRect = pill.textRect();
        // Drawing at a point places the baseline there, hence the ascent added to the box's top.
        painter.drawText(QPointF(textRect.x(), textRect.y() + ascent), pill.text);
    }
    painter.restore();
}

void resetCounters() {}

} // namespace RBObjectCounter
