/*
 * Builds styled text from a title and a smaller second part. Both adding functions go through
 * joined(), differing in where the title ends and in the joiner between the parts.
 * selectedAttributedString() keeps just the plain characters of its input and rebuilds the styling
 * line by line through the same path.
 */
#include "core/interface/drawing/IRCAttributedExtensions.h"

#include "core/utilities/text/ZVColorUtilities.h"

namespace {

RBAttributedText secondPart(const QString &s, const QColor &color)
{
    RBAttributedText part = ZVColorUtilities::attributedString(s);
    part.editAll([&color](RBTextRun &run) {
        run.pixelSize = IRCAttributedExtensions::kSecondPartPixelSize;
        run.color = color;
    });
    return part;
}

RBAttributedText joined(RBAttributedText title, qsizetype titleEnd, const QString &joiner,
                        const QString &second, const QColor &color)
{
    // Text beyond titleEnd keeps its style, so a subtext added earlier stays small when another
    // one follows.
    title.editRange(0, titleEnd, [](RBTextRun &run) {
        run.pixelSize = IRCAttributedExtensions::kTitlePixelSize;
        run.paragraph = IRCAttributedExtensions::tailingParagraphStyle();
    });
    title.append(joiner);
    title.append(secondPart(second, color));
    return title;
}

} // namespace

namespace IRCAttributedExtensions {

QColor grey()
{
    return QColor::fromRgbF(0.5f, 0.5f, 0.5f, 1.0f);
}

RBParagraphStyle tailingParagraphStyle()
{
    return RBParagraphStyle{Qt::AlignLeft, Qt::ElideRight};
}

const RBAttributedText &newline()
{
    // Built once on first use; the reference stays valid for later callers.
    static const RBAttributedText value = ZVColorUtilities::attributedString(QStringLiteral("\n"));
    return value;
}

std::optional<RBAttributedText> selectedAttributedString(const RBAttributedText &text)
{
    // Empty text still splits into one empty line, and a trailing newline counts as a further
    // line: "a\n" gives "a" and an empty subtext.
    const QStringList lines = text.text.split(QLatin1Char('\n'));
    if (lines.isEmpty() || lines.size() > 3)
        return std::nullopt;
    const QColor subtextWhite = QColor::fromRgbF(0.8f, 0.8f, 0.8f, 1.0f);
    RBAttributedText out = ZVColorUtilities::attributedStringWithColor(lines.first(), Qt::white);
    if (lines.size() >= 2)
        out = attributedStringByAddingSubtext(out, lines.at(1), subtextWhite);
    if (lines.size() == 3)
        out = attributedStringByAddingSubtext(out, lines.last(), subtextWhite);
    return out;
}

RBAttributedText attributedStringWithColor(const RBAttributedText &text, const QColor &color)
{
    RBAttributedText out = color.isValid() ? text.withColor(color) : text;
    // The paragraph style is replaced in each run even when the colour is invalid and the text's
    // own colours stay.
    out.editAll([](RBTextRun &run) { run.paragraph = tailingParagraphStyle(); });
    return out;
}

RBAttributedText attributedStringByAddingSubtext(const RBAttributedText &text, const QString &subtext,
                                                 const QColor &color)
{
    // The title is the first line alone: in "a\nb" it ends at 1, while in "ab", which has no
    // newline, it ends at 2.
    qsizetype firstLineEnd = text.text.indexOf(QLatin1Char('\n'));
    if (firstLineEnd < 0)
        firstLineEnd = text.text.size();
    // The subtext goes to the very end, not after the first line, so repeated calls add lines in
    // order.
    return joined(text, firstLineEnd, QStringLiteral("\n"), subtext, color);
}

RBAttributedText attributedStringByAddingAcctext(const RBAttributedText &text, const QString &acctext,
                                                 const QColor &color)
{
    return joined(text, text.text.size(), QStringLiteral(" "), acctext, color);
}

RBAttributedText defaultAttributedDescription(const QString &big, const QString &small)
{
    return attributedStringByAddingSubtext(ZVColorUtilities::attributedString(big), small);
}

} // namespace IRCAttributedExtensions
