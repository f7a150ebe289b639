#pragma once
// A plain styled text for list cells and menus: the text, a foreground colour
// and elide mode for the whole of it, and runs that style parts of it (pixel
// size, bold, colour, shadow, paragraph style, link). Characters no run covers,
// and attributes a run leaves unset, take the whole text's values and the
// base font of whoever draws it. The text is never interpreted as markup.
// RBTextPainter (core/interface) measures and draws it.

#include <QColor>
#include <QList>
#include <QPointF>
#include <QString>
#include <Qt>

#include <functional>
#include <optional>

// Paragraph attributes; a line takes those of its first character.
struct RBParagraphStyle
{
    Qt::Alignment alignment = Qt::AlignLeft;
    Qt::TextElideMode elideMode = Qt::ElideNone;

    bool operator==(const RBParagraphStyle &other) const = default;
};

// A styled stretch [start, start + length) of the text, in UTF-16 units.
struct RBTextRun
{
    qsizetype start = 0;
    qsizetype length = 0;
    qreal pixelSize = 0;                       // 0: the base font's size
    bool bold = false;
    QColor color;                              // invalid: the text's foreground
    QColor shadowColor;                        // invalid: no shadow
    QPointF shadowOffset;                      // y grows downwards
    qreal shadowBlur = 0;
    std::optional<RBParagraphStyle> paragraph; // none: the text's own
    QString link;

    // A run that sets nothing.
    static RBTextRun span(qsizetype start, qsizetype length)
    {
        RBTextRun run;
        run.start = start;
        run.length = length;
        return run;
    }
    qsizetype end() const { return start + length; }
    // Equal styles, whatever the position.
    bool sameStyle(const RBTextRun &other) const;
    bool operator==(const RBTextRun &other) const = default;
};

struct RBAttributedText
{
    QString text;
    QColor foreground = QColor(Qt::black);
    Qt::TextElideMode elideMode = Qt::ElideRight;
    // Sorted by start, never overlapping, never empty, inside the text.
    QList<RBTextRun> runs;

    bool operator==(const RBAttributedText &other) const = default;

    // The same text in another colour (over the whole text: runs lose their
    // own colours).
    RBAttributedText withColor(const QColor &color) const;

    // Applies `edit` to the styles of [start, start + length) (clamped to the
    // text): runs are split at the range's ends and the range's gaps get runs
    // of their own first. Neighbouring runs of equal style are merged.
    void editRange(qsizetype start, qsizetype length, const std::function<void(RBTextRun &)> &edit);
    void editAll(const std::function<void(RBTextRun &)> &edit) { editRange(0, text.size(), edit); }

    // Appends another text keeping its look: where its foreground or elide
    // mode differs from ours, its characters keep theirs through their runs.
    void append(const RBAttributedText &other);
    // Appends characters without attributes.
    void append(const QString &plain);

    // The style at a position (a default run when none covers it).
    RBTextRun runAt(qsizetype index) const;
    // Runs tiling the whole text, gaps filled with default runs, colours
    // resolved against the foreground.
    QList<RBTextRun> segments() const;
};
