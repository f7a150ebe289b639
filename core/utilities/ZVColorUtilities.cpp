/*
 * Turns the one-character formatting codes in a text into HTML spans, or drops them. Both public
 * conversions go through parseColorCodes, which looks for the first code, copies what precedes it
 * and hands the rest to convert. That makes a single pass, tracking which styles are open, and
 * closes those still open at the end. No state outlives a call, so the functions don't depend on
 * each other's order.
 */
#include "core/utilities/ZVColorUtilities.h"

#include "core/utilities/RBTextScan_p.h"

#include <algorithm>
#include <string_view>

namespace ZVColorUtilities {

namespace {

constexpr char16_t Bold = 0x02, Colour = 0x03, Reset = 0x0F, Reverse = 0x16, Italic = 0x1A, Underline = 0x1F;

constexpr std::u16string_view colourNames[16] = {
    u"white", u"black", u"navy", u"green", u"red",  u"brown",   u"purple", u"orange",
    u"yellow", u"lime", u"teal", u"aqua",  u"blue", u"fuchsia", u"gray",   u"silver",
};

std::u16string_view colourName(int index)
{
    // A negative index gives black; larger ones wrap round the table, so 17 becomes 17 % 16 = 1,
    // black, and 99 becomes 3, green.
    return index < 0 ? colourNames[1] : colourNames[index % 16];
}

constexpr std::u16string_view closeTag = u"</span>";
constexpr std::u16string_view boldTag = u"<span style=\"font-weight:bold;display:inline\">";
constexpr std::u16string_view italicTag = u"<span style=\"font-style:italic;display:inline\">";
constexpr std::u16string_view underlineTag = u"<span style=\"text-decoration:underline;display:inline\">";
constexpr std::u16string_view reverseTag = u"<span style=\"color:white;background-color:black;display:inline\">";
constexpr std::u16string_view colourOpen = u"<span style=\"color:";
constexpr std::u16string_view backgroundOpen = u";background-color:";
constexpr std::u16string_view colourClose = u";display:inline\">";

inline bool isDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

inline bool isCode(char16_t c)
{
    // The comparison with 0x20 rejects ordinary text cheaply. It also matches the limit passed to
    // firstBelow: a new code at or above 0x20 would be skipped by both scans.
    return c < 0x20 && (c == Bold || c == Colour || c == Reset || c == Reverse || c == Italic || c == Underline);
}

template <typename Sink>
void convert(const char16_t *text, qsizetype n, bool markup, Sink &out)
{
    // Open flags, indexed in closing order: bold, colour, reverse, underline, italic.
    enum { B, C, R, U, I, Count };
    // The flags are kept up even without markup; only the tags are held back, so both modes
    // consume exactly the same characters.
    bool open[Count] = {};
    auto digitAt = [&](qsizetype i) { return i < n && isDigit(text[i]); };
    // All styles share one closing tag, so the flag alone decides whether a code opens or closes.
    auto toggle = [&](int style, std::u16string_view tag) {
        if (markup)
            out.put(open[style] ? closeTag : tag);
        open[style] = !open[style];
    };

    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text[i];
        switch (c) {
        case Bold: toggle(B, boldTag); break;
        case Reverse: toggle(R, reverseTag); break;
        case Underline: toggle(U, underlineTag); break;
        case Italic: toggle(I, italicTag); break;
        case Reset:
            for (bool &flag : open) {
                if (flag && markup)
                    out.put(closeTag);
                flag = false;
            }
            break;
        case Colour: {
            // A new colour replaces the old one instead of nesting in it, and a code with no digit
            // after it only ends the current colour.
            if (open[C]) {
                if (markup)
                    out.put(closeTag);
                open[C] = false;
            }
            // At most two digits each for the foreground and, after a
            // comma, the background; a third digit stays text.
            int fg = -1, bg = -1;
            // i is left on the last character consumed, because the loop's ++i then steps past it.
            // For the code followed by "4,12hi", fg is 4 (red), the comma is skipped, bg becomes 1
            // * 10 + 2 = 12 (blue), and "hi" is the next text.
            if (digitAt(i + 1)) {
                open[C] = true;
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
            if (fg >= 0 && markup) {
                out.put(colourOpen);
                out.put(colourName(fg));
                if (bg >= 0) {
                    out.put(backgroundOpen);
                    out.put(colourName(bg));
                }
                out.put(colourClose);
            }
            break;
        }
        default: {
            // The run of plain text up to the next code at once.
            qsizetype j = i + 1;
            // firstBelow stops at any unit under 0x20, so a tab or line break ends its search
            // without being a code; the loop then steps over it and keeps it in the run.
            while ((j = RBTextScan::firstBelow(text, j, n, 0x20)) < n && !isCode(text[j]))
                ++j;
            out.copy(text + i, j - i);
            // Back up by one, since the loop's ++i must land on the code at j.
            i = j - 1;
            break;
        }
        }
    }
    if (markup) {
        for (bool flag : open) {
            if (flag)
                out.put(closeTag);
        }
    }
}

} // namespace

QString getColor(int index)
{
    const std::u16string_view name = colourName(index);
    // The view isn't null-terminated by contract, so the length is passed along; the cast holds
    // because QChar is one UTF-16 unit.
    return QString(reinterpret_cast<const QChar *>(name.data()), qsizetype(name.size()));
}

bool isNumericAtIndex(const QString &s, qsizetype index)
{
    return index >= 0 && index < s.size() && isDigit(s.at(index).unicode());
}

int intAtIndex(const QString &s, qsizetype index)
{
    // Gives 0 both for the digit "0" and for no digit or an index out of range; ask
    // isNumericAtIndex first where that matters.
    return isNumericAtIndex(s, index) ? s.at(index).unicode() - u'0' : 0;
}

QString parseColorCodes(const QString &s, bool markup)
{
    const char16_t *text = reinterpret_cast<const char16_t *>(s.constData());
    const qsizetype n = s.size();
    qsizetype first = 0;
    while ((first = RBTextScan::firstBelow(text, first, n, 0x20)) < n && !isCode(text[first]))
        ++first;
    // Text without codes is returned as the same shared string, with no buffer filled.
    if (first == n)
        return s;

    RBTextScan::ScratchWriter out;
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
    // Codes are not interpreted here: they stay in the text as they came.
    RBAttributedText text;
    text.text = s;
    return text;
}

RBAttributedText attributedStringWithColor(const QString &s, const QColor &color)
{
    return attributedString(s).withColor(color);
}

} // namespace ZVColorUtilities
