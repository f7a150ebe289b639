/*
 * Edits, joins and reads a text whose styling lies in a sorted list of runs. Changes go through
 * editRange, which cuts runs at the range's ends, hands the pieces to a callback and rebuilds the
 * list, or through append, which adds runs at the end; both leave out runs without any style and
 * merge equal neighbours. runAt and segments depend on the sorted order, so code that fills the
 * list itself has to keep it.
 */
#include "core/utilities/text/RBAttributedText.h"

#include <algorithm>

bool RBTextRun::sameStyle(const RBTextRun &other) const
{
    // Taking over the other's position first lets the whole-struct comparison do the work, so a
    // field added to RBTextRun is compared without a change here.
    RBTextRun a = *this;
    a.start = other.start;
    a.length = other.length;
    return a == other;
}

RBAttributedText RBAttributedText::withColor(const QColor &color) const
{
    RBAttributedText copy = *this;
    copy.foreground = color;
    // Runs that set nothing but a colour become empty of style by this and vanish in editRange.
    copy.editAll([](RBTextRun &run) { run.color = QColor(); });
    return copy;
}

void RBAttributedText::editRange(qsizetype start, qsizetype length,
                                 const std::function<void(RBTextRun &)> &edit)
{
    // The end is taken before the start is clamped, so start -2 with length 5 covers [0, 3) and
    // not [0, 5).
    const qsizetype requestedEnd = start + std::max<qsizetype>(length, 0);
    start = std::clamp<qsizetype>(start, 0, text.size());
    const qsizetype end = std::clamp<qsizetype>(requestedEnd, start, text.size());
    if (start == end)
        return;

    QList<RBTextRun> out;
    out.reserve(runs.size() + 3);
    qsizetype pos = start; // next position of the range not yet covered
    auto addEdited = [&](RBTextRun piece) {
        edit(piece);
        piece.start = std::max(piece.start, qsizetype(0));
        out.append(piece);
    };
    // With a bold run [2, 6) and the range [4, 8), the head [2, 4) stays as it is, [4, 6) is
    // edited as a copy of the run, and the gap [6, 8) is edited as a default run.
    for (const RBTextRun &run : std::as_const(runs)) {
        if (run.end() <= start || run.start >= end) {
            if (run.start >= end && pos < end) {
                addEdited(RBTextRun::span(pos, end - pos));
                pos = end;
            }
            out.append(run);
            continue;
        }
        if (run.start < start) {
            RBTextRun head = run;
            head.length = start - run.start;
            out.append(head);
        }
        const qsizetype inStart = std::max(run.start, start);
        const qsizetype inEnd = std::min(run.end(), end);
        if (pos < inStart)
            addEdited(RBTextRun::span(pos, inStart - pos));
        RBTextRun inner = run;
        inner.start = inStart;
        inner.length = inEnd - inStart;
        addEdited(inner);
        pos = inEnd;
        if (run.end() > end) {
            RBTextRun tail = run;
            tail.start = end;
            tail.length = run.end() - end;
            out.append(tail);
        }
    }
    if (pos < end)
        addEdited(RBTextRun::span(pos, end - pos));

    // Restore order (a gap piece may follow runs after the range) and merge
    // touching runs of equal style.
    std::stable_sort(out.begin(), out.end(),
                     [](const RBTextRun &a, const RBTextRun &b) { return a.start < b.start; });
    runs.clear();
    for (const RBTextRun &run : std::as_const(out)) {
        // Empty runs, and runs that set nothing, are not kept.
        if (run.length <= 0 || run.sameStyle(RBTextRun{}))
            continue;
        if (!runs.isEmpty() && runs.last().end() == run.start && runs.last().sameStyle(run))
            runs.last().length += run.length;
        else
            runs.append(run);
    }
}

void RBAttributedText::append(const QString &plain)
{
    // No run is stretched, so the new characters stay unstyled even right behind a bold run.
    text += plain;
}

void RBAttributedText::append(const RBAttributedText &other)
{
    const qsizetype offset = text.size();
    text += other.text;
    const bool ownColour = other.foreground != foreground;
    const bool ownElision = other.elideMode != elideMode;
    for (RBTextRun run : other.segments()) {
        // Has to happen before the start is shifted, since runAt expects a position in the other
        // text. Clearing the colour lets these characters follow a later change of our foreground.
        if (!ownColour && other.runAt(run.start).color != run.color)
            run.color = QColor(); // resolved from a foreground equal to ours
        if (ownElision && !run.paragraph)
            run.paragraph = RBParagraphStyle{Qt::AlignLeft, other.elideMode};
        run.start += offset;
        const RBTextRun plain = RBTextRun::span(run.start, run.length);
        if (run.sameStyle(plain))
            continue;
        if (!runs.isEmpty() && runs.last().end() == run.start && runs.last().sameStyle(run))
            runs.last().length += run.length;
        else
            runs.append(run);
    }
}

RBTextRun RBAttributedText::runAt(qsizetype index) const
{
    for (const RBTextRun &run : runs) {
        if (index >= run.start && index < run.end())
            return run;
        if (run.start > index)
            break;
    }
    return RBTextRun::span(index, 0);
}

QList<RBTextRun> RBAttributedText::segments() const
{
    QList<RBTextRun> out;
    qsizetype pos = 0;
    auto resolved = [this](RBTextRun run) {
        if (!run.color.isValid())
            run.color = foreground;
        return run;
    };
    // For "hello" with one run [1, 3) the result is [0, 1), [1, 3), [3, 5); an empty text gives an
    // empty list.
    for (const RBTextRun &run : runs) {
        if (run.start > pos)
            out.append(resolved(RBTextRun::span(pos, run.start - pos)));
        out.append(resolved(run));
        pos = run.end();
    }
    if (pos < text.size())
        out.append(resolved(RBTextRun::span(pos, text.size() - pos)));
    return out;
}
