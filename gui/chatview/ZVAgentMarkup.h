#pragma once
// The check that a line's text is in the agent's markup before the page takes
// it as HTML: text without < > & " ', the entities &amp; &lt; &gt; &quot;
// &#39; &nbsp;, and the spans of the IRC formatting codes — bold, italic,
// underline, strikethrough, monospace, or a colour (one of 16 names, "#rrggbb",
// or "inherit" for the foreground) with an optional background colour, each
// followed by ";display:inline" — which must nest. One pass over the
// text, so a long line or thousands of spans cost no more than their length.
// Header only: the front end and the fuzz target share it.

#include <QLatin1String>
#include <QString>
#include <QStringView>

#include <initializer_list>

namespace ZVAgentMarkup {

namespace detail {

// Advances `at` past `word` when the text continues with it.
inline bool take(QStringView text, qsizetype &at, QLatin1String word)
{
    if (text.size() - at < word.size())
        return false;
    for (qsizetype i = 0; i < word.size(); ++i)
        if (text[at + i].unicode() != word.at(i).unicode())
            return false;
    at += word.size();
    return true;
}

inline bool takeAny(QStringView text, qsizetype &at, std::initializer_list<QLatin1String> words)
{
    for (QLatin1String word : words)
        if (take(text, at, word))
            return true;
    return false;
}

// "#rrggbb" in lower case: the extended palette's colours.
inline bool takeHexColour(QStringView text, qsizetype &at)
{
    if (text.size() - at < 7 || text[at] != u'#')
        return false;
    for (qsizetype i = 1; i < 7; ++i) {
        const char16_t c = text[at + i].unicode();
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return false;
    }
    at += 7;
    return true;
}

inline bool takeColour(QStringView text, qsizetype &at)
{
    if (takeHexColour(text, at))
        return true;
    // No name is the beginning of another, so the first that fits is the one.
    return takeAny(text, at,
                   {QLatin1String("white"), QLatin1String("black"), QLatin1String("navy"),
                    QLatin1String("green"), QLatin1String("red"), QLatin1String("brown"),
                    QLatin1String("purple"), QLatin1String("orange"), QLatin1String("yellow"),
                    QLatin1String("lime"), QLatin1String("teal"), QLatin1String("aqua"),
                    QLatin1String("blue"), QLatin1String("fuchsia"), QLatin1String("gray"),
                    QLatin1String("silver")});
}

// The style of an opening span, up to and with its closing '">'.
inline bool takeSpanStyle(QStringView text, qsizetype &at)
{
    if (take(text, at, QLatin1String("color:"))) {
        // The default colour (99) keeps the foreground and may set a background.
        if (!take(text, at, QLatin1String("inherit")) && !takeColour(text, at))
            return false;
        if (take(text, at, QLatin1String(";background-color:")) && !takeColour(text, at))
            return false;
    } else if (!takeAny(text, at,
                        {QLatin1String("font-weight:bold"), QLatin1String("font-style:italic"),
                         QLatin1String("text-decoration:underline"), QLatin1String("text-decoration:line-through"),
                         QLatin1String("font-family:monospace")})) {
        return false;
    }
    return take(text, at, QLatin1String(";display:inline\">"));
}

} // namespace detail

// True when `html` is entirely in the agent's markup and its spans balance.
inline bool isAgentMarkup(QStringView html)
{
    using namespace detail;
    qsizetype depth = 0;
    const qsizetype size = html.size();
    for (qsizetype at = 0; at < size;) {
        const char16_t c = html[at].unicode();
        switch (c) {
        case u'>':
        case u'"':
        case u'\'':
            return false;
        case u'&':
            ++at;
            if (!takeAny(html, at,
                         {QLatin1String("amp;"), QLatin1String("lt;"), QLatin1String("gt;"),
                          QLatin1String("quot;"), QLatin1String("#39;"), QLatin1String("nbsp;")}))
                return false;
            break;
        case u'<':
            if (take(html, at, QLatin1String("</span>"))) {
                if (--depth < 0)
                    return false;
            } else if (take(html, at, QLatin1String("<span style=\"")) && takeSpanStyle(html, at)) {
                ++depth;
            } else {
                return false;
            }
            break;
        default:
            // Text that is not valid UTF-16 is no markup of the agent's.
            if (QChar::isHighSurrogate(c)) {
                if (at + 1 >= size || !QChar::isLowSurrogate(html[at + 1].unicode()))
                    return false;
                at += 2;
            } else if (QChar::isLowSurrogate(c)) {
                return false;
            } else {
                ++at;
            }
            break;
        }
    }
    return depth == 0;
}

} // namespace ZVAgentMarkup
