/*
 * Measures, elides and draws attributed text, giving each newline-separated line its own unwrapped
 * QTextLayout. The text is first split into lines, with its runs cut to match. Measuring works on
 * these full lines, while visibleLines and draw both pass them through the same eliding step for a
 * given width. Layouts are built afresh whenever they are needed, and nothing is kept between
 * calls.
 */
#include "core/interface/drawing/RBTextPainter.h"

#include "core/interface/drawing/RBBlur_p.h"

#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPainter>
#include <QTextLayout>

#include <functional>
#include <memory>

namespace {

const QChar kEllipsis(0x2026);

// One paragraph of the text, ready to lay out.
struct Line
{
    QString text;
    QList<RBTextRun> runs; // positions relative to the line
    RBParagraphStyle paragraph;
};

// Cuts the text at each newline and clips every run to the line it falls in. There is one line
// more than there are newlines: an empty text gives one empty line, and "ab\n" gives "ab" and an
// empty line. Each result has at least one run, which the code further down relies on when it
// takes the first.
QList<Line> splitLines(const RBAttributedText &text)
{
    const QList<RBTextRun> segments = text.segments();
    QList<Line> lines;
    qsizetype start = 0;
    while (true) {
        qsizetype end = text.text.indexOf(QLatin1Char('\n'), start);
        const bool last = end < 0;
        if (last)
            end = text.text.size();
        Line line;
        line.text = text.text.mid(start, end - start);
        for (const RBTextRun &run : segments) {
            // The part of the run inside this line: a run over 2 to 8 and a line over 4 to 10
            // share 4 to 8, stored as start 0, length 4.
            const qsizetype s = std::max(run.start, start);
            const qsizetype e = std::min(run.end(), end);
            if (s >= e)
                continue;
            RBTextRun piece = run;
            piece.start = s - start;
            piece.length = e - s;
            line.runs.append(piece);
        }
        const RBTextRun first = text.runAt(start);
        // The run at the line's start decides alignment and eliding for the whole line.
        line.paragraph = first.paragraph.value_or(RBParagraphStyle{Qt::AlignLeft, text.elideMode});
        if (line.runs.isEmpty()) {
            // An empty line: the style of where it stands, for its height.
            RBTextRun here = text.runAt(start);
            here.start = 0;
            here.length = 0;
            if (!here.color.isValid())
                here.color = text.foreground;
            line.runs.append(here);
        }
        lines.append(line);
        if (last)
            break;
        start = end + 1;
    }
    return lines;
}

QTextCharFormat formatFor(const RBTextRun &run, const QFont &base, const QColor &color)
{
    QTextCharFormat format;
    format.setFont(RBTextPainter::fontForRun(run, base), QTextCharFormat::FontPropertiesAll);
    format.setForeground(color);
    return format;
}

// Colour of each run: its own, or for a shadow pass its shadow (transparent
// for runs without one, so they keep their room).
QColor ownColor(const RBTextRun &run) { return run.color; }

// Lays the line out as a single QTextLine. The colour comes from a callback so that shadow passes
// can repeat the layout with the same fonts and positions and change only the colours.
std::unique_ptr<QTextLayout> layoutFor(const Line &line, const QFont &base,
                                       const std::function<QColor(const RBTextRun &)> &colorOf)
{
    auto layout = std::make_unique<QTextLayout>(line.text, base);
    QList<QTextLayout::FormatRange> formats;
    for (const RBTextRun &run : line.runs) {
        // An empty line still takes its run's font for its height.
        formats.append({int(run.start), int(std::max<qsizetype>(run.length, 1)), formatFor(run, base, colorOf(run))});
    }
    layout->setFormats(formats);
    if (line.text.isEmpty() && !line.runs.isEmpty())
        layout->setFont(RBTextPainter::fontForRun(line.runs.first(), base));
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout->setTextOption(option);
    layout->beginLayout();
    QTextLine textLine = layout->createLine();
    // Far wider than any real line, so the natural width can be read without a limit interfering.
    textLine.setLineWidth(1.0e7);
    textLine.setPosition(QPointF(0, 0));
    layout->endLayout();
    return layout;
}

qreal naturalWidth(const QTextLayout &layout)
{
    return layout.lineCount() ? layout.lineAt(0).naturalTextWidth() : 0;
}

// The line cut to fit `width` with an ellipsis in the style of the last
// character kept.
Line elided(const Line &line, const QTextLayout &full, qreal width, const QFont &base)
{
    const QTextLine textLine = full.lineAt(0);
    qsizetype cut = line.text.size();
    Line out;
    for (int attempt = 0; attempt < 4 && cut > 0; ++attempt) {
        // On the first attempt the cut is still the full length, so the ellipsis is measured in
        // the style of the line's last character; later attempts use the last character kept.
        const RBTextRun &styleRun = [&]() -> const RBTextRun & {
            for (const RBTextRun &run : line.runs)
                if (cut - 1 >= run.start && cut - 1 < run.end())
                    return run;
            return line.runs.first();
        }();
        const qreal ellipsisWidth = QFontMetricsF(RBTextPainter::fontForRun(styleRun, base)).horizontalAdvance(kEllipsis);
        const qreal room = width - ellipsisWidth;
        if (attempt == 0)
            cut = textLine.xToCursor(std::max<qreal>(room, 0), QTextLine::CursorBetweenCharacters);
        // The cursor position found may lie just past the room, since it is the nearest one, so
        // step back until the kept text fits.
        while (cut > 0 && textLine.cursorToX(int(cut)) > room)
            --cut;
        // A high surrogate at the end has lost its other half to the cut, so it goes too.
        if (cut > 0 && line.text.at(cut - 1).isHighSurrogate())
            --cut;
        out = Line{line.text.left(cut) + kEllipsis, {}, line.paragraph};
        for (RBTextRun run : line.runs) {
            // Stopping here relies on the runs being in order of their start.
            if (run.start >= cut)
                break;
            run.length = std::min(run.end(), cut) - run.start;
            out.runs.append(run);
        }
        if (out.runs.isEmpty())
            out.runs.append(line.runs.first());
        // The last run reaches over the ellipsis.
        out.runs.last().length = out.text.size() - out.runs.last().start;
        // The shortened line is laid out for real because its width can differ from the sum of the
        // separate measurements.
        auto check = layoutFor(out, base, ownColor);
        if (naturalWidth(*check) <= width)
            return out;
        --cut;
    }
    RBTextRun first = line.runs.first();
    first.start = 0;
    first.length = 1;
    return Line{QString(kEllipsis), {first}, line.paragraph};
}

// Lines as shown within `width` (no limit when negative).
QList<Line> fittedLines(const RBAttributedText &text, qreal width, const QFont &base)
{
    QList<Line> lines = splitLines(text);
    if (width < 0)
        return lines;
    for (Line &line : lines) {
        // Such a line keeps its full text and may run past the width.
        if (line.paragraph.elideMode == Qt::ElideNone)
            continue;
        auto layout = layoutFor(line, base, ownColor);
        if (naturalWidth(*layout) > width)
            line = elided(line, *layout, width, base);
    }
    return lines;
}

} // namespace

namespace RBTextPainter {

QFont fontForRun(const RBTextRun &run, const QFont &base)
{
    QFont font = base;
    if (run.pixelSize > 0)
        font.setPixelSize(qRound(run.pixelSize));
    // A run can add boldness but cannot take away that of the base font.
    font.setBold(run.bold || base.bold());
    return font;
}

// The widest line by the sum of all line heights, with nothing elided.
QSizeF size(const RBAttributedText &text, const QFont &base)
{
    QSizeF out(0, 0);
    for (const Line &line : splitLines(text)) {
        auto layout = layoutFor(line, base, ownColor);
        out.setWidth(std::max(out.width(), naturalWidth(*layout)));
        out.setHeight(out.height() + layout->lineAt(0).height());
    }
    return out;
}

QList<qreal> lineHeights(const RBAttributedText &text, const QFont &base)
{
    QList<qreal> out;
    for (const Line &line : splitLines(text))
        out.append(layoutFor(line, base, ownColor)->lineAt(0).height());
    return out;
}

QStringList visibleLines(const RBAttributedText &text, qreal width, const QFont &base)
{
    QStringList out;
    for (const Line &line : fittedLines(text, width, base))
        out.append(line.text);
    return out;
}

// Paints the lines downwards from the top of the rectangle without clipping: a line that starts
// inside is drawn in full, even if it reaches below the bottom.
void draw(QPainter &painter, const QRectF &rect, const RBAttributedText &text, const QFont &base)
{
    qreal y = rect.top();
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    for (const Line &line : fittedLines(text, rect.width(), base)) {
        if (y > rect.bottom())
            break;
        auto layout = layoutFor(line, base, ownColor);
        const qreal natural = naturalWidth(*layout);
        qreal x = rect.left();
        if (line.paragraph.alignment & Qt::AlignRight)
            x = rect.right() - natural;
        else if (line.paragraph.alignment & Qt::AlignHCenter)
            x = rect.left() + (rect.width() - natural) / 2;
        const QPointF origin(x, y);

        // Shadows, one pass per distinct offset and blur.
        QList<std::pair<QPointF, qreal>> passes;
        for (const RBTextRun &run : line.runs) {
            const std::pair<QPointF, qreal> pass{run.shadowOffset, run.shadowBlur};
            // Colour is not part of the key, so runs that differ only in shadow colour share a
            // pass.
            if (run.shadowColor.isValid() && !passes.contains(pass))
                passes.append(pass);
        }
        for (const std::pair<QPointF, qreal> &pass : passes) {
            // Plain names: clang 14 cannot capture structured bindings.
            const QPointF offset = pass.first;
            const qreal blur = pass.second;
            auto shadow = layoutFor(line, base, [&](const RBTextRun &run) {
                const bool inPass = run.shadowColor.isValid() && run.shadowOffset == offset && run.shadowBlur == blur;
                return inPass ? run.shadowColor : QColor(Qt::transparent);
            });
            if (blur <= 0) {
                shadow->draw(&painter, origin + offset);
                continue;
            }
            // Room on each side for the blur to spread: a blur of 1.5 gives 3.
            const qreal pad = std::ceil(blur * 2);
            const QSizeF area(natural + 2 * pad, shadow->lineAt(0).height() + 2 * pad);
            // Sized in device pixels, so the shadow is as sharp as the text on a high-density
            // screen. The blur is scaled by the same ratio below.
            QImage image((area * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(ratio);
            image.fill(Qt::transparent);
            {
                QPainter p(&image);
                shadow->draw(&p, QPointF(pad, pad));
            }
            image = RBBlur::blurred(image, blur * ratio);
            image.setDevicePixelRatio(ratio);
            // Moving back by the padding puts the blurred letters exactly at the shadow's offset.
            painter.drawImage(origin + offset - QPointF(pad, pad), image);
        }
        // The text comes after its own shadows so that they lie beneath it.
        layout->draw(&painter, origin);
        y += layout->lineAt(0).height();
    }
}

} // namespace RBTextPainter
