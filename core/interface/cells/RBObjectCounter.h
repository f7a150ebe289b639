#pragma once
// The count pills at the right end of a source-list row: a primary count
// (unread) and a secondary count, as one full pill or two half pills joined
// back to back. layout() measures and narrows the row's frame, paint() draws
// what layout() measured, so measuring and drawing always agree.

#include <QColor>
#include <QFont>
#include <QList>
#include <QPainterPath>
#include <QRectF>
#include <QString>

class QPainter;

struct RBObjectCounterPill
{
    enum Shape { Full, RightHalf, LeftHalf };

    Shape shape = Full;
    QRectF rect;      // the pill's box, 14 high
    QString text;     // the count as shown
    QColor fill;
    QColor textColor;

    // The filled outline (a half pill's square end may reach one pixel past
    // its box, under its neighbour).
    QPainterPath path() const;
    // Where the text is drawn: centred in the box.
    QRectF textRect() const;
};

struct RBObjectCounterLayout
{
    QRectF frame;                     // the row's frame left for its text
    QList<RBObjectCounterPill> pills; // right to left
};

namespace RBObjectCounter {

constexpr qreal kPillHeight = 14;
constexpr qreal kRadius = 7;
constexpr int kMinimumWidth = 20;
constexpr quint32 kCachedBelow = 100;

QColor rightBackgroundColor();          // primary pill
QColor importantRightBackgroundColor(); // primary pill of an important row
QColor leftBackgroundColor();           // secondary pill
QColor textColor();                     // white at 0.85

// Bold, 11 px, in the application font's family.
QFont font();
// Plain digits below 1000, the locale's grouped form from 1000. The short
// form (for a row too narrow for its name beside the full count) gives
// counts from 10,000 in thousands or millions: "12k", "100k", "1.2M".
QString textForCount(quint32 count, bool shortForm = false);
// The text's advance + 8, at least 20, truncated (cached below 100).
int widthForCount(quint32 count, bool shortForm = false);
// Whether the width of `count` is held in the cache.
bool isCached(quint32 count);

// The pills of a row and its narrowed frame: with both counts two half pills
// 2.5 below the frame's top, else one full pill centred vertically; the frame
// narrows by the pills' widths and 5 more.
RBObjectCounterLayout layout(const QRectF &frame, quint32 primary, quint32 secondary, bool selected,
                             bool important, bool shortForm = false);
void paint(QPainter &painter, const RBObjectCounterLayout &layout);

// Kept for callers that reset after a column resize: widths do not depend on
// the column, so nothing needs resetting.
void resetCounters();

} // namespace RBObjectCounter
