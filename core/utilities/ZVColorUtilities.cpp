#include "core/utilities/ZVColorUtilities.h"

namespace ZVColorUtilities {

namespace {

constexpr char16_t Bold = 0x02, Colour = 0x03, Reset = 0x0F, Reverse = 0x16, Italic = 0x1A, Underline = 0x1F;

const QLatin1String colourNames[16] = {
    QLatin1String("white"),  QLatin1String("black"), QLatin1String("navy"),    QLatin1String("green"),
    QLatin1String("red"),    QLatin1String("brown"), QLatin1String("purple"),  QLatin1String("orange"),
    QLatin1String("yellow"), QLatin1String("lime"),  QLatin1String("teal"),    QLatin1String("aqua"),
    QLatin1String("blue"),   QLatin1String("fuchsia"), QLatin1String("gray"),  QLatin1String("silver"),
};

QLatin1String colourName(int index)
{
    return index < 0 ? colourNames[1] : colourNames[index % 16];
}

const QLatin1String closeTag("</span>");
const QLatin1String boldTag("<span style=\"font-weight:bold;display:inline\">");
const QLatin1String italicTag("<span style=\"font-style:italic;display:inline\">");
const QLatin1String underlineTag("<span style=\"text-decoration:underline;display:inline\">");
const QLatin1String reverseTag("<span style=\"color:white;background-color:black;display:inline\">");

inline bool isDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

inline bool isCode(char16_t c)
{
    return c == Bold || c == Colour || c == Reset || c == Reverse || c == Italic || c == Underline;
}

} // namespace

QString getColor(int index)
{
    return colourName(index);
}

bool isNumericAtIndex(const QString &s, qsizetype index)
{
    return index >= 0 && index < s.size() && isDigit(s.at(index).unicode());
}

int intAtIndex(const QString &s, qsizetype index)
{
    return isNumericAtIndex(s, index) ? s.at(index).unicode() - u'0' : 0;
}

QString parseColorCodes(const QString &s, bool markup)
{
    const char16_t *text = reinterpret_cast<const char16_t *>(s.constData());
    const qsizetype n = s.size();

    qsizetype first = 0;
    while (first < n && !isCode(text[first]))
        ++first;
    if (first == n)
        return s;

    QString out;
    out.reserve(markup ? n + 128 : n);
    out.append(s.constData(), first);

    // Open flags, indexed in closing order: bold, colour, reverse, underline, italic.
    enum { B, C, R, U, I, Count };
    bool open[Count] = {};
    auto digitAt = [&](qsizetype i) { return i < n && isDigit(text[i]); };
    auto toggle = [&](int style, QLatin1String tag) {
        if (markup)
            out += open[style] ? closeTag : tag;
        open[style] = !open[style];
    };

    for (qsizetype i = first; i < n; ++i) {
        const char16_t c = text[i];
        switch (c) {
        case Bold: toggle(B, boldTag); break;
        case Reverse: toggle(R, reverseTag); break;
        case Underline: toggle(U, underlineTag); break;
        case Italic: toggle(I, italicTag); break;
        case Reset:
            for (bool &flag : open) {
                if (flag && markup)
                    out += closeTag;
                flag = false;
            }
            break;
        case Colour: {
            if (open[C]) {
                if (markup)
                    out += closeTag;
                open[C] = false;
            }
            // At most two digits each for the foreground and, after a
            // comma, the background; a third digit stays text.
            int fg = -1, bg = -1;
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
                out += QLatin1String("<span style=\"color:");
                out += colourName(fg);
                if (bg >= 0) {
                    out += QLatin1String(";background-color:");
                    out += colourName(bg);
                }
                out += QLatin1String(";display:inline\">");
            }
            break;
        }
        default: {
            // Copy the run of plain text up to the next code at once.
            qsizetype j = i + 1;
            while (j < n && !isCode(text[j]))
                ++j;
            out.append(s.constData() + i, j - i);
            i = j - 1;
            break;
        }
        }
    }
    if (markup) {
        for (bool flag : open) {
            if (flag)
                out += closeTag;
        }
    }
    return out;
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
    return RBAttributedText{s};
}

RBAttributedText attributedStringWithColor(const QString &s, const QColor &color)
{
    return attributedString(s).withColor(color);
}

} // namespace ZVColorUtilities
