#pragma once
// Two-part descriptions for table rows and menus: a 13 px title with a smaller
// (11 px) second part in grey, either on the next line (subtext) or after a
// space (accessory text), elided at the tail, and the white variant shown on
// a selected row.

#include "core/utilities/text/RBAttributedText.h"

#include <QColor>
#include <QString>

#include <optional>

namespace IRCAttributedExtensions {

constexpr qreal kTitlePixelSize = 13;
constexpr qreal kSecondPartPixelSize = 11;

// White at 0.5: the second part's default colour.
QColor grey();

// Left-aligned, elided at the tail.
RBParagraphStyle tailingParagraphStyle();
// "\n", black, elided at the tail.
const RBAttributedText &newline();

// The description split on "\n" and redrawn white for a selected row: one
// line in white; a second and third line added as subtexts in white 0.8;
// none for more lines.
std::optional<RBAttributedText> selectedAttributedString(const RBAttributedText &text);

// The text with the colour over all of it (when valid) and the tailing
// paragraph style.
RBAttributedText attributedStringWithColor(const RBAttributedText &text, const QColor &color);

// The text with its first line at 13 px, then "\n" and `subtext` at 11 px in
// the colour.
RBAttributedText attributedStringByAddingSubtext(const RBAttributedText &text, const QString &subtext,
                                                 const QColor &color = grey());
// The whole text at 13 px, then " " and `acctext` at 11 px in the colour.
RBAttributedText attributedStringByAddingAcctext(const RBAttributedText &text, const QString &acctext,
                                                 const QColor &color = grey());

// `big` in black with `small` added as grey subtext.
RBAttributedText defaultAttributedDescription(const QString &big, const QString &small);

} // namespace IRCAttributedExtensions
