#pragma once
// Measures and draws an RBAttributedText as plain text with QTextLayout: one
// line per "\n"-separated paragraph, no wrapping, each line elided at its tail
// when it does not fit and its paragraph elides. Runs' pixel sizes and weights
// apply to the base font's family (the application font by default).

#include "core/utilities/text/RBAttributedText.h"

#include <QFont>
#include <QRectF>
#include <QSizeF>
#include <QStringList>

class QPainter;

namespace RBTextPainter {

// The base font with a run's pixel size and weight.
QFont fontForRun(const RBTextRun &run, const QFont &base);

// The natural size: the widest line's advance and the sum of line heights.
QSizeF size(const RBAttributedText &text, const QFont &base = QFont());
// The height of each line.
QList<qreal> lineHeights(const RBAttributedText &text, const QFont &base = QFont());

// What each line shows within `width` (elided lines end in "…").
QStringList visibleLines(const RBAttributedText &text, qreal width, const QFont &base = QFont());

// Draws the lines from the rectangle's top, each aligned within its width by
// its paragraph style; shadows are drawn first.
void draw(QPainter &painter, const QRectF &rect, const RBAttributedText &text, const QFont &base = QFont());

} // namespace RBTextPainter
