/*
 * Keeps text ready styled so that painting only has to place and draw it. Most setters end in
 * rebuild(), which forgets the cached height, lets the subclass style the string in
 * recalculateAttributedString() and then lets didRebuild() derive further copies from the result.
 * Painting runs from paint() to drawInterior(), which receives the whole frame; the centring cells
 * do their centring there, with the same arithmetic that their layout() reports.
 */
#include "core/interface/cells/RBTextCell.h"

#include "core/interface/drawing/RBTextPainter.h"
#include "core/utilities/observing/RBRepresentation.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>

namespace {

const QColor &grey()
{
    static const QColor color = QColor::fromRgbF(0.5, 0.5, 0.5);
    return color;
}

const QColor &darkGrey()
{
    static const QColor color = QColor::fromRgbF(1.0 / 3, 1.0 / 3, 1.0 / 3);
    return color;
}

const QColor &groupBlue()
{
    static const QColor color = QColor::fromRgbF(0.376, 0.427, 0.502);
    return color;
}

// The platform's (0, -1) shadow offset counts upwards: the shadow falls
// 1 px below the text.
constexpr QPointF kShadowBelow(0, 1);

// One run over the whole text (none for an empty text: runs are never
// empty).
void styleWhole(RBAttributedText &text, const RBTextRun &style)
{
    // Earlier runs go even for an empty text, since their ranges belong to the previous string.
    text.runs.clear();
    if (text.text.isEmpty())
        return;
    RBTextRun run = style;
    run.start = 0;
    run.length = text.text.size();
    text.runs << run;
}

} // namespace

namespace RBAttributedTextTail {

const RBParagraphStyle &tailParagraphStyle()
{
    static const RBParagraphStyle style{Qt::AlignLeft, Qt::ElideRight};
    return style;
}

} // namespace RBAttributedTextTail

// --- plain cell ---------------------------------------------------------------

RBTextCell::RBTextCell() = default;
RBTextCell::~RBTextCell() = default;

QFont RBTextCell::systemFont(qreal pixelSize)
{
    QFont font = QGuiApplication::font();
    // Pixel sizes are whole numbers in QFont, so 11.5 becomes 12.
    font.setPixelSize(qRound(pixelSize));
    return font;
}

void RBTextCell::setObjectValue(const QVariant &value)
{
    m_objectValue = value;
    if (value.metaType() == QMetaType::fromType<RBAttributedText>()) {
        // Replaces colour and elide mode along with the text, and skips
        // recalculateAttributedString(), which would put the cell's own style over the given runs.
        // didRebuild() still has to run for the derived copies.
        m_text = value.value<RBAttributedText>();
        m_cellHeight = -1;
        didRebuild();
        return;
    }
    // Only the string changes here; the foreground colour and elide mode stay, and the rebuild
    // replaces the runs.
    m_text.text = value.toString();
    rebuild();
}

void RBTextCell::setStringValue(const QString &string)
{
    m_objectValue = string;
    m_text.text = string;
    rebuild();
}

void RBTextCell::setAttributedStringValue(const RBAttributedText &text)
{
    m_objectValue = QVariant::fromValue(text);
    m_text = text;
    m_cellHeight = -1;
    didRebuild();
}

void RBTextCell::setHighlighted(bool highlighted)
{
    // Spares the rebuild when one row after another has the same state.
    if (m_highlighted == highlighted)
        return;
    m_highlighted = highlighted;
    rebuild();
}

QFont RBTextCell::font() const
{
    return m_font ? *m_font : systemFont(11);
}

void RBTextCell::setFont(const QFont &font)
{
    m_font = font;
    rebuild();
}

void RBTextCell::setTextColor(const QColor &color)
{
    if (m_text.foreground == color)
        return;
    m_text.foreground = color;
    // The foreground lies outside the runs and doesn't affect the height, so neither is redone;
    // only copies derived from the text need the new colour.
    didRebuild();
}

void RBTextCell::rebuild()
{
    // The order matters: didRebuild() reads the runs that recalculateAttributedString() has just
    // made, and a new style may change the height.
    m_cellHeight = -1;
    recalculateAttributedString();
    didRebuild();
}

qreal RBTextCell::cellHeight() const
{
    // A negative height means not measured yet.
    if (m_cellHeight >= 0)
        return m_cellHeight;
    // Several lines need a real layout; the shortcut below covers a single line.
    if (m_text.text.contains(QLatin1Char('\n'))) {
        m_cellHeight = cellSize().height();
        return m_cellHeight;
    }
    // One line: the tallest ascent and descent of its fonts, as a layout
    // of the line would give.
    const QFont base = font();
    qreal ascent = 0;
    qreal descent = 0;
    const auto take = [&](const QFont &runFont) {
        const QFontMetrics metrics(runFont);
        ascent = std::max<qreal>(ascent, metrics.ascent());
        descent = std::max<qreal>(descent, metrics.descent());
    };
    // Without runs the whole text uses the cell's font; an empty text takes this path too and
    // still gets the height of a line.
    if (m_text.runs.isEmpty())
        take(base);
    for (const RBTextRun &run : m_text.runs)
        take(RBTextPainter::fontForRun(run, base));
    // Characters before the first run are drawn in the cell's font, so it counts as well.
    if (!m_text.runs.isEmpty() && m_text.runs.first().start > 0)
        take(base);
    // The two maxima may come from different fonts: 11 + 3 and 13 + 2 give 13 + 3 = 16, since the
    // fonts share a baseline.
    m_cellHeight = ascent + descent;
    return m_cellHeight;
}

void RBTextCell::recalculateAttributedString()
{
    // With no runs the text is drawn in the cell's font and foreground colour.
    m_text.runs.clear();
}

QSizeF RBTextCell::cellSize() const
{
    return RBTextPainter::size(m_text, font());
}

QRectF RBTextCell::layout(const QRectF &frame) const
{
    return frame;
}

void RBTextCell::paint(QPainter &painter, const QRectF &frame) const
{
    drawInterior(painter, frame);
}

void RBTextCell::drawInterior(QPainter &painter, const QRectF &frame) const
{
    if (!m_text.text.isEmpty())
        RBTextPainter::draw(painter, frame, m_text, font());
}

QRectF RBTextCell::centeredOnCellSize(const QRectF &frame) const
{
    const qreal height = cellHeight();
    // A frame too low for the text is returned as it is, so the text never starts above it.
    // Otherwise, a frame 20 high at y 100 with a text of 14 gives y 103.
    if (frame.height() <= height)
        return frame;
    return QRectF(frame.x(), frame.y() + (frame.height() - height) / 2, frame.width(), height);
}

// --- centred ------------------------------------------------------------------

RBCenteredTextFieldCell::RBCenteredTextFieldCell()
{
    m_text.elideMode = Qt::ElideRight;
}

void RBCenteredTextFieldCell::didRebuild()
{
    // The copy is made at each rebuild whatever the mode, which is why setHighlightMode() can
    // simply set its flag.
    RBTextRun style = m_text.runAt(0);
    style.pixelSize = 13;
    m_highlightModeText = RBAttributedText{m_text.text, m_text.foreground, m_text.elideMode, {}};
    styleWhole(m_highlightModeText, style);
}

QRectF RBCenteredTextFieldCell::layout(const QRectF &frame) const
{
    if (!m_highlightMode)
        return centeredOnCellSize(frame);
    const qreal height = RBTextPainter::size(m_highlightModeText, font()).height();
    // Sits 1.5 above the exact centre: a text of 16 in a frame of 20 starts 0.5 below the frame's
    // top instead of 2.
    return QRectF(frame.x() + 3, frame.y() + (frame.height() - height) / 2 - 1.5, frame.width(), height);
}

void RBCenteredTextFieldCell::paint(QPainter &painter, const QRectF &frame) const
{
    if (stringValue().isEmpty())
        return;
    if (!m_highlightMode) {
        RBTextCell::paint(painter, frame);
        return;
    }
    const QRectF rect = layout(frame);
    if (isHighlighted()) {
        // The shadow copy goes first so that the white text lies over it.
        RBTextPainter::draw(painter, rect.translated(0, 1), m_highlightModeText.withColor(darkGrey()), font());
        RBTextPainter::draw(painter, rect, m_highlightModeText.withColor(Qt::white), font());
    } else {
        RBTextPainter::draw(painter, rect, m_highlightModeText, font());
    }
}

void RBCenteredTextFieldCell::drawInterior(QPainter &painter, const QRectF &frame) const
{
    // RBTextCell::paint() hands over the row's full frame, so the centring has to happen here.
    RBTextCell::drawInterior(painter, m_highlightMode ? frame : centeredOnCellSize(frame));
}

// --- source-list lines --------------------------------------------------------

ZVLeopardTextCell::ZVLeopardTextCell()
{
    // Rebuilds while the cell is under construction, when virtual calls don't reach subclasses
    // yet; the string is still empty, so their style is first applied with the first value.
    setFont(systemFont(11));
}

void ZVLeopardTextCell::setMain(bool main)
{
    m_main = main;
    rebuild();
}

void ZVLeopardTextCell::recalculateAttributedString()
{
    RBTextRun style;
    style.paragraph = RBAttributedTextTail::tailParagraphStyle();
    // In the normal state the run sets no colour, so the one from setTextColor() shows.
    if (isHighlighted()) {
        style.bold = true;
        style.color = m_main ? QColor(Qt::yellow) : QColor(Qt::white);
        style.shadowColor = darkGrey();
        style.shadowOffset = kShadowBelow;
    }
    styleWhole(m_text, style);
}

void ZVSubTextCell::recalculateAttributedString()
{
    // Starts from a fresh style instead of extending the main line's, so `main`, bold and shadow
    // have no effect on this line.
    RBTextRun style;
    style.color = isHighlighted() ? QColor::fromRgbF(0.85, 0.85, 0.85) : grey();
    styleWhole(m_text, style);
}

void RBEmbossedTextFieldCell::recalculateAttributedString()
{
    // The highlighted state isn't consulted: the text looks the same in both.
    RBTextRun style;
    style.color = grey();
    style.shadowColor = Qt::white;
    style.shadowOffset = kShadowBelow;
    styleWhole(m_text, style);
}

void RBWhiteTextFieldCell::didRebuild()
{
    // Keeps the highlight-mode copy current; the override would otherwise cut it off from changes.
    ZVLeopardTextCell::didRebuild();
    m_white = m_text.withColor(isHighlighted() ? QColor::fromRgbF(0.95, 0.95, 0.95) : QColor(Qt::white));
}

QRectF RBWhiteTextFieldCell::layout(const QRectF &frame) const
{
    // Measured on the white copy, which is the text that gets drawn.
    const qreal height = RBTextPainter::size(m_white, font()).height();
    return QRectF(frame.x() + 3, frame.y() + (frame.height() - height) / 2 - 1.5, frame.width(), height);
}

void RBWhiteTextFieldCell::drawInterior(QPainter &painter, const QRectF &frame) const
{
    if (!stringValue().isEmpty())
        RBTextPainter::draw(painter, layout(frame), m_white, font());
}

// --- group header -------------------------------------------------------------

ZVLeopardGroupCell::ZVLeopardGroupCell() = default;

void ZVLeopardGroupCell::setObjectValue(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<RBRepresentation>()) {
        // Passes on only the string, so objectValue() later returns that and not the
        // representation.
        RBTextCell::setObjectValue(value.value<RBRepresentation>().string());
        return;
    }
    RBTextCell::setObjectValue(value);
}

void ZVLeopardGroupCell::recalculateAttributedString()
{
    // Has to precede styleWhole(), which takes the run's length from the text: capitals can be
    // longer, as "ß" becomes "SS". stringValue() returns the capitals, while objectValue() keeps
    // the original spelling.
    m_text.text = m_text.text.toUpper();
    RBTextRun style;
    style.bold = true;
    style.paragraph = RBAttributedTextTail::tailParagraphStyle();
    style.color = isHighlighted() ? QColor(Qt::white) : groupBlue();
    style.shadowColor = isHighlighted() ? groupBlue() : QColor(Qt::white);
    style.shadowOffset = kShadowBelow;
    styleWhole(m_text, style);
}

QRectF ZVLeopardGroupCell::layout(const QRectF &frame) const
{
    return centeredOnCellSize(frame);
}

void ZVLeopardGroupCell::drawInterior(QPainter &painter, const QRectF &frame) const
{
    RBTextCell::drawInterior(painter, centeredOnCellSize(frame));
}

// --- vertically centred -------------------------------------------------------

HMVerticallyCenteredCell::HMVerticallyCenteredCell()
{
    m_text.elideMode = Qt::ElideRight;
}

void HMVerticallyCenteredCell::setObjectValue(const QVariant &value)
{
    // Compared before the base class stores the value, after which the two would always be equal.
    // Setting an equal value keeps the measured size.
    if (value != objectValue())
        m_hasCellSize = false;
    RBTextCell::setObjectValue(value);
}

void HMVerticallyCenteredCell::setStringValue(const QString &string)
{
    // Wrapped in a QVariant to compare with the stored value, whichever setter stored it.
    if (QVariant(string) != objectValue())
        m_hasCellSize = false;
    RBTextCell::setStringValue(string);
}

const QSizeF &HMVerticallyCenteredCell::theSize() const
{
    // Measuring waits until a layout or drawing asks for the size; the fields are mutable because
    // both are const.
    if (!m_hasCellSize) {
        m_theSize = cellSize();
        m_hasCellSize = true;
    }
    return m_theSize;
}

QRectF HMVerticallyCenteredCell::layout(const QRectF &frame) const
{
    const QSizeF &size = theSize();
    if (frame.height() <= size.height())
        return frame;
    // A text 14 high in a frame of 24 starts 5 below the frame's top.
    return QRectF(frame.x(), frame.y() + (frame.height() - size.height()) / 2, frame.width(), size.height());
}

void HMVerticallyCenteredCell::drawInterior(QPainter &painter, const QRectF &frame) const
{
    RBTextCell::drawInterior(painter, layout(frame));
}

// --- table separator ----------------------------------------------------------

void RBSeparatorDataCell::paint(QPainter &painter, const QRectF &frame) const
{
    if (frame.height() <= 1)
        return;
    painter.fillRect(QRectF(frame.x() + 10, frame.y() + frame.height() / 2 - 0.1, frame.width() - 10, 1), Qt::white);
}
