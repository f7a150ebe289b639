/*
 * Turns chat text with inline formatting control characters into HTML spans, or strips the codes
 * to leave plain text. Both results come from convert, which reads the text once, keeps a flag for
 * each open style and writes to a sink; without markup it parses the same codes but emits no tags.
 * parseColorCodes is the way in and returns text without codes as it came. The remaining helpers
 * look up palette colours, read single digits and wrap text as RBAttributedText.
 */
#include "core/utilities/text/ZVColorUtilities.h"

#include "core/utilities/text/RBTextScan_p.h"

#include <algorithm>
#include <string_view>

namespace ZVColorUtilities {

namespace {

// Italic has two codes that share one flag, so a span opened by either can be closed by the other.
constexpr char16_t Bold = 0x02, Colour = 0x03, HexColour = 0x04, Reset = 0x0F, Monospace = 0x11, Reverse = 0x16,
                   Italic = 0x1A, Italic2 = 0x1D, Strikethrough = 0x1E, Underline = 0x1F, Tab = 0x09;

// 0-15 by name; 16-98 the extended palette other clients use; 99 is the
// default colour (no colour).
constexpr std::u16string_view colourNames[99] = {
    u"white",   u"black",   u"navy",    u"green",   u"red",     u"brown",   u"purple",  u"orange",  u"yellow",
    u"lime",    u"teal",    u"aqua",    u"blue",    u"fuchsia", u"gray",    u"silver",  u"#470000", u"#472100",
    u"#474700", u"#324700", u"#004700", u"#00472c", u"#004747", u"#002747", u"#000047", u"#2e0047", u"#470047",
    u"#47002a", u"#740000", u"#743a00", u"#747400", u"#517400", u"#007400", u"#007449", u"#007474", u"#004074",
    u"#000074", u"#4b0074", u"#740074", u"#740045", u"#b50000", u"#b56300", u"#b5b500", u"#7db500", u"#00b500",
    u"#00b571", u"#00b5b5", u"#0063b5", u"#0000b5", u"#7500b5", u"#b500b5", u"#b5006b", u"#ff0000", u"#ff8c00",
    u"#ffff00", u"#b2ff00", u"#00ff00", u"#00ffa0", u"#00ffff", u"#008cff", u"#0000ff", u"#a500ff", u"#ff00ff",
    u"#ff0098", u"#ff5959", u"#ffb459", u"#ffff71", u"#cfff60", u"#6fff6f", u"#65ffc9", u"#6dffff", u"#59b4ff",
    u"#5959ff", u"#c459ff", u"#ff66ff", u"#ff59bc", u"#ff9c9c", u"#ffd39c", u"#ffff9c", u"#e2ff9c", u"#9cff9c",
    u"#9cffdb", u"#9cffff", u"#9cd3ff", u"#9c9cff", u"#dc9cff", u"#ff9cff", u"#ff94d3", u"#000000", u"#131313",
    u"#282828", u"#363636", u"#4d4d4d", u"#656565", u"#818181", u"#9f9f9f", u"#bcbcbc", u"#e2e2e2", u"#ffffff",
};
// Also the size of colourNames, so an index below it is a valid entry.
constexpr int DefaultColour = 99;

// Empty for the default colour (99 and what no two digits can give).
std::u16string_view colourName(int index)
{
    // A negative index gives black, the entry at 1. From two digits only 99 falls outside the
    // table and gives the empty name.
    return index < 0 ? colourNames[1] : index < DefaultColour ? colourNames[index] : std::u16string_view();
}

// One closing tag serves each style, so closing a span never depends on which style opened it.
constexpr std::u16string_view closeTag = u"</span>";
constexpr std::u16string_view boldTag = u"<span style=\"font-weight:bold;display:inline\">";
constexpr std::u16string_view italicTag = u"<span style=\"font-style:italic;display:inline\">";
constexpr std::u16string_view underlineTag = u"<span style=\"text-decoration:underline;display:inline\">";
constexpr std::u16string_view strikeTag = u"<span style=\"text-decoration:line-through;display:inline\">";
constexpr std::u16string_view monospaceTag = u"<span style=\"font-family:monospace;display:inline\">";
constexpr std::u16string_view inheritColour = u"inherit";
// A fixed white on black, independent of any colour span that is open.
constexpr std::u16string_view reverseTag = u"<span style=\"color:white;background-color:black;display:inline\">";
// The colour span is assembled from parts: foreground 4 with background 12 gives
// "color:red;background-color:blue" inside the style, and the background part is left out when
// there is none.
constexpr std::u16string_view colourOpen = u"<span style=\"color:";
constexpr std::u16string_view backgroundOpen = u";background-color:";
constexpr std::u16string_view colourClose = u";display:inline\">";

inline bool isDigit(char16_t c)
{
    // Accepts ASCII digits only, so callers can subtract u'0' to get a value from 0 to 9.
    return c >= u'0' && c <= u'9';
}

// Every control character but the tab is a code: the formatting codes act,
// the others (0x01, 0x07, ...) are dropped, as no page can show them.
inline bool isCode(char16_t c)
{
    return c < 0x20 && c != Tab;
}

inline int hexValue(char16_t c)
{
    // Returns -1 for anything that is not a hex digit; hexAt relies on that to reject the whole
    // colour.
    return c >= u'0' && c <= u'9' ? c - u'0' : c >= u'a' && c <= u'f' ? c - u'a' + 10 : c >= u'A' && c <= u'F' ? c - u'A' + 10 : -1;
}

// Walks the text with i on the current unit; each branch leaves i on the last unit it used,
// because the loop then adds one. With markup on, the number of set flags equals the number of
// open spans, which keeps the opening and closing tags balanced.
template <typename Sink>
void convert(const char16_t *text, qsizetype n, bool markup, Sink &out)
{
    // Open flags, indexed in closing order: bold, colour, reverse, underline,
    // italic, strikethrough, monospace.
    enum { B, C, R, U, I, S, M, Count };
    bool open[Count] = {};
    auto digitAt = [&](qsizetype i) { return i < n && isDigit(text[i]); };
    auto toggle = [&](int style, std::u16string_view tag) {
        if (markup)
            out.put(open[style] ? closeTag : tag);
        // The flag flips without markup too, so both modes follow the same path.
        open[style] = !open[style];
    };

    // Runs before a new colour is read, so colour spans never nest in each other. A colour code
    // with no digits after it therefore just ends the current colour.
    auto closeColour = [&] {
        if (open[C] && markup)
            out.put(closeTag);
        open[C] = false;
    };
    // An empty name is the default colour: a default foreground with a
    // background keeps the text's own colour; with none there is no span.
    auto openColour = [&](std::u16string_view fg, std::u16string_view bg) {
        // Returning before the flag is set matters: a set flag with no span written would later
        // produce a stray closing tag.
        if (fg.empty() && bg.empty())
            return;
        open[C] = true;
        if (!markup)
            return;
        out.put(colourOpen);
        // Foreground 99 with background 4 gives "color:inherit;background-color:red".
        out.put(fg.empty() ? inheritColour : fg);
        if (!bg.empty()) {
            out.put(backgroundOpen);
            out.put(bg);
        }
        out.put(colourClose);
    };

    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text[i];
        switch (c) {
        case Bold: toggle(B, boldTag); break;
        case Reverse: toggle(R, reverseTag); break;
        case Underline: toggle(U, underlineTag); break;
        case Italic:
        case Italic2: toggle(I, italicTag); break;
        case Strikethrough: toggle(S, strikeTag); break;
        case Monospace: toggle(M, monospaceTag); break;
        case Reset:
            // Takes a reference because the flags are cleared as their spans are closed.
            for (bool &flag : open) {
                if (flag && markup)
                    out.put(closeTag);
                flag = false;
            }
            break;
        case Colour: {
            closeColour();
            // At most two digits each for the foreground and, after a
            // comma, the background; a third digit stays text.
            int fg = -1, bg = -1;
            // "4,12hi" after the code gives fg 4, bg 12 and the text "hi"; "123" gives fg 12 and
            // the text "3". The comma is looked for only after a foreground, so ",5" directly
            // after the code stays text.
            if (digitAt(i + 1)) {
                ++i;
                fg = text[i] - u'0';
                if (digitAt(i + 1)) {
                    fg = fg * 10 + (text[i + 1] - u'0');
                    ++i;
                }
                if (i + 1 < n && text[i + 1] == u',') {
                    ++i; // the comma goes even when no digit follows it
                    if (digitAt(i + 1)) {
                        ++i;
                        bg = text[i] - u'0';
                        if (digitAt(i + 1)) {
                            bg = bg * 10 + (text[i + 1] - u'0');
                            ++i;
                        }
                    }
                }
            }
            // fg stays -1 when no digit followed; without this test colourName would turn it into
            // black.
            if (fg >= 0)
                openColour(colourName(fg), bg >= 0 ? colourName(bg) : std::u16string_view());
            break;
        }
        case HexColour: {
            closeColour();
            // Six hex digits, then a comma and six more for the background.
            auto hexAt = [&](qsizetype at, char16_t *into) {
                // Checked first so that the loop below cannot read past the end of the text.
                if (at + 6 > n)
                    return false;
                into[0] = u'#';
                for (int k = 0; k < 6; ++k) {
                    const int v = hexValue(text[at + k]);
                    if (v < 0)
                        return false;
                    // Looking the digit up again by value writes it in lower case, so "FF0000"
                    // becomes "#ff0000".
                    into[k + 1] = u"0123456789abcdef"[v];
                }
                return true;
            };
            // Seven units hold "#" and six digits with no terminator, so the views made from them
            // carry an explicit length.
            char16_t fgHex[7], bgHex[7];
            if (hexAt(i + 1, fgHex)) {
                i += 6;
                bool background = false;
                // The comma is used up only when six hex digits follow it; otherwise it stays
                // text, unlike after a decimal colour.
                if (i + 1 < n && text[i + 1] == u',' && hexAt(i + 2, bgHex)) {
                    background = true;
                    // Seven units: the comma and the six background digits.
                    i += 7;
                }
                openColour(std::u16string_view(fgHex, 7), background ? std::u16string_view(bgHex, 7) : std::u16string_view());
            }
            break;
        }
        default: {
            if (c < 0x20 && c != Tab)
                break; // a control character with no meaning here
            // The run of plain text up to the next code at once.
            qsizetype j = i + 1;
            // The scan stops at any unit below 0x20, the tab included, so a tab is stepped over
            // and the scan goes on. The run can then hold tabs but no codes.
            while ((j = RBTextScan::firstBelow(text, j, n, 0x20)) < n && !isCode(text[j]))
                ++j;
            out.copy(text + i, j - i);
            // The loop's own increment then lands on j, the next code or the end.
            i = j - 1;
            break;
        }
        }
    }
    if (markup) {
        // Closes what the text left open, so the spans don't reach into whatever follows the
        // result.
        for (bool flag : open) {
            if (flag)
                out.put(closeTag);
        }
    }
}

} // namespace

QString getColor(int index)
{
    // Returns an empty string for 99 and above. Indexes 0 to 15 give colour words, 16 to 98 hex
    // values.
    const std::u16string_view name = colourName(index);
    return QString(reinterpret_cast<const QChar *>(name.data()), qsizetype(name.size()));
}

bool isNumericAtIndex(const QString &s, qsizetype index)
{
    // The bounds are tested before the read, so an index before the start or past the end is
    // simply not numeric.
    return index >= 0 && index < s.size() && isDigit(s.at(index).unicode());
}

int intAtIndex(const QString &s, qsizetype index)
{
    // Gives 0 for a "0" and also where there is no digit; isNumericAtIndex tells the two apart.
    return isNumericAtIndex(s, index) ? s.at(index).unicode() - u'0' : 0;
}

QString parseColorCodes(const QString &s, bool markup)
{
    const char16_t *text = reinterpret_cast<const char16_t *>(s.constData());
    const qsizetype n = s.size();
    qsizetype first = 0;
    // Tabs stop the scan but are not codes, so the search continues behind them.
    while ((first = RBTextScan::firstBelow(text, first, n, 0x20)) < n && !isCode(text[first]))
        ++first;
    // With no code in the text, the empty string included, the input is returned without any
    // conversion.
    if (first == n)
        return s;

    RBTextScan::ScratchWriter out;
    // The part before the first code is known to be plain and is copied whole, so convert starts
    // on a code.
    out.copy(text, first);
    convert(text + first, n - first, markup, out);
    return out.result();
}

QString coloredString(const QString &s)
{
    return parseColorCodes(s, true);
}

QString strippedString(const QString &s)
{
    return parseColorCodes(s, false);
}

RBAttributedText attributedString(const QString &s)
{
    RBAttributedText text;
    // The text is stored as given: formatting codes are neither interpreted nor removed.
    text.text = s;
    return text;
}

RBAttributedText attributedStringWithColor(const QString &s, const QColor &color)
{
    return attributedString(s).withColor(color);
}

} // namespace ZVColorUtilities
