#pragma once
// IRC formatting codes (0x02 bold, 0x03 colour, 0x04 hex colour, 0x0F reset,
// 0x11 monospace, 0x16 reverse, 0x1A and 0x1D italic, 0x1E strikethrough,
// 0x1F underline) to inline-styled HTML spans, or removed. Other control
// characters but the tab are dropped: no page can show them.
//
// The conversion escapes nothing: callers escape the text first
// (IRCStringExtensions::escapedString) so that only the spans added here are
// markup.

#include "core/utilities/text/RBAttributedText.h"

#include <QColor>
#include <QString>

namespace ZVColorUtilities {

// The HTML form: parseColorCodes(s, true).
QString coloredString(const QString &s);
// The plain form: parseColorCodes(s, false); codes, their digits and the
// colour comma are removed.
QString strippedString(const QString &s);
// One pass over the text. A code that ends a style appends one "</span>",
// which closes the span opened last; styles still open at the end are closed
// in the order bold, colour, reverse, underline, italic, strikethrough,
// monospace. Colour 99 is the default colour.
QString parseColorCodes(const QString &s, bool markup);

// The HTML colour of an mIRC colour index: 0-15 by name, 16-98 from the
// extended palette as "#rrggbb", empty for 99 (the default colour) and above;
// below 0 is "black".
QString getColor(int index);
// The index lies inside the text and holds "0".."9".
bool isNumericAtIndex(const QString &s, qsizetype index);
// The digit's value at the index (0 for anything else).
int intAtIndex(const QString &s, qsizetype index);

// The text in black, elided at the end.
RBAttributedText attributedString(const QString &s);
RBAttributedText attributedStringWithColor(const QString &s, const QColor &color);

} // namespace ZVColorUtilities
