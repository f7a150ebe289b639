#include "core/utilities/text/IRCStringExtensions.h"
#include "core/utilities/text/ZVColorUtilities.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace color_utilities_test {

using namespace ZVColorUtilities;

namespace {
// Codes written as {B} bold, {C} colour, {O} reset, {R} reverse, {I} italic,
// {U} underline, {x1D} the other clients' italic 0x1D, {S} strikethrough,
// {M} monospace, {H} hex colour, {x01} and {x07} controls without meaning.
QString codes(const char *text)
{
    QString s = QString::fromUtf8(text);
    s.replace("{B}", QChar(0x02)).replace("{C}", QChar(0x03)).replace("{O}", QChar(0x0F));
    s.replace("{R}", QChar(0x16)).replace("{I}", QChar(0x1A)).replace("{U}", QChar(0x1F));
    s.replace("{x1D}", QChar(0x1D)).replace("{S}", QChar(0x1E)).replace("{M}", QChar(0x11)).replace("{H}", QChar(0x04));
    s.replace("{x01}", QChar(0x01)).replace("{x07}", QChar(0x07));
    return s;
}
// Expected markup: [b] [i] [u] [r] [s] [m] open a style, [c:fg] / [c:fg:bg] a colour,
// [/] closes a span.
QString html(const char *text)
{
    QString s = QString::fromUtf8(text);
    s.replace("[b]", R"(<span style="font-weight:bold;display:inline">)");
    s.replace("[i]", R"(<span style="font-style:italic;display:inline">)");
    s.replace("[u]", R"(<span style="text-decoration:underline;display:inline">)");
    s.replace("[r]", R"(<span style="color:white;background-color:black;display:inline">)");
    s.replace("[s]", R"(<span style="text-decoration:line-through;display:inline">)");
    s.replace("[m]", R"(<span style="font-family:monospace;display:inline">)");
    s.replace(QRegularExpression(R"(\[c:([#\w]+):([#\w]+)\])"), R"(<span style="color:\1;background-color:\2;display:inline">)");
    s.replace(QRegularExpression(R"(\[c:([#\w]+)\])"), R"(<span style="color:\1;display:inline">)");
    s.replace("[/]", "</span>");
    return s;
}
} // namespace

TEST(ColorUtilities, CodesToSpansAndStrippedForm)
{
    struct Case { const char *in, *colored, *stripped; };
    const Case cases[] = {
        {"plain <b> & text", "plain <b> & text", "plain <b> & text"},
        {"{B}word{B}", "[b]word[/]", "word"},
        {"{C}04red", "[c:red]red[/]", "red"},
        {"{C}4,12x", "[c:red:blue]x[/]", "x"},
        // 99 is the default colour; 16-98 the extended palette.
        {"{C}99x", "x", "x"},
        {"{C}04a{C}99b", "[c:red]a[/]b", "ab"},
        {"{C}99,04x", "[c:inherit:red]x[/]", "x"},
        {"{C}04,99x", "[c:red]x[/]", "x"},
        {"{C}16x{C}31y{C}50z{C}98w", "[c:#470000]x[/][c:#517400]y[/][c:#b500b5]z[/][c:#ffffff]w[/]", "xyzw"},
        {"{C}123", "[c:blue]3[/]", "3"},
        {"{C}04,x", "[c:red]x[/]", "x"},
        {"{C}04,", "[c:red][/]", ""},
        {"{C},12x", ",12x", ",12x"},
        {"{C}04", "[c:red][/]", ""},
        {"{C}04a{C}b{C}03c", "[c:red]a[/]b[c:green]c[/]", "abc"},
        {"{C}4,5,6", "[c:red:brown],6[/]", ",6"},
        {"{C}04 1,2", "[c:red] 1,2[/]", " 1,2"},
        // Both italic codes toggle the one italic style.
        {"{x1D}it{I}alic{I}", "[i]it[/]alic[i][/]", "italic"},
        {"{x1D}it{x1D}", "[i]it[/]", "it"},
        {"{S}gone{S} {M}code{M}", "[s]gone[/] [m]code[/]", "gone code"},
        {"{S}{M}x{O}y", "[s][m]x[/][/]y", "xy"},
        // Hex colours; six hex digits or nothing.
        {"{H}FF8000a{H}b", "[c:#ff8000]a[/]b", "ab"},
        {"{H}ff0000,0000FFx", "[c:#ff0000:#0000ff]x[/]", "x"},
        {"{H}12x", "12x", "12x"},
        // Controls without meaning never reach a page; the tab stays.
        {"a{x01}b{x07}c\td", "abc\td", "abc\td"},
        {"{U}u{R}r", "[u]u[r]r[/][/]", "ur"},
        {"{I}{U}{R}{C}2{B}x", "[i][u][r][c:navy][b]x[/][/][/][/][/]", "x"},
        {"{I}{U}{R}{C}2{B}x{O}y", "[i][u][r][c:navy][b]x[/][/][/][/][/]y", "xy"},
        {"{O}{C}{B}{B}", "[b][/]", ""},
        // A closing code closes the span opened last: after bold on, colour
        // on, bold off the text is still bold in the markup; the colour's
        // later close ends the bold span.
        {"{B}a{C}04b{B}c{C}d", "[b]a[c:red]b[/]c[/]d", "abcd"},
        {"{C}04,12hi{B}!", "[c:red:blue]hi[b]![/][/]", "hi!"},
        {"é{B}ü", "é[b]ü[/]", "éü"},
    };
    for (const Case &c : cases) {
        const QString in = codes(c.in);
        EXPECT_EQ(coloredString(in), html(c.colored)) << c.in;
        EXPECT_EQ(strippedString(in), QString::fromUtf8(c.stripped)) << c.in;
    }
}

TEST(ColorUtilities, EscapingFirstKeepsOnlyOurMarkup)
{
    const QString line = codes("{B}<script>{B} & \"x\"");
    EXPECT_EQ(coloredString(IRCStringExtensions::escapedString(line)),
              html("[b]&lt;script&gt;[/] &amp; &quot;x&quot;"));
}

TEST(ColorUtilities, ColourNamesAndDigitHelpers)
{
    const std::pair<int, const char *> colours[] = {
        {0, "white"}, {1, "black"}, {4, "red"}, {12, "blue"}, {15, "silver"},
        {16, "#470000"}, {52, "#ff0000"}, {98, "#ffffff"}, {99, ""}, {-1, "black"}, {-100, "black"},
    };
    for (const auto &[index, name] : colours)
        EXPECT_EQ(getColor(index), name) << index;

    const QString s = "a7";
    EXPECT_FALSE(isNumericAtIndex(s, 0));
    EXPECT_TRUE(isNumericAtIndex(s, 1));
    EXPECT_FALSE(isNumericAtIndex(s, 2));
    EXPECT_FALSE(isNumericAtIndex(s, -1));
    EXPECT_EQ(intAtIndex(s, 1), 7);
    EXPECT_EQ(intAtIndex(s, 0), 0);
    EXPECT_FALSE(isNumericAtIndex(QString::fromUtf8("٣"), 0)) << "only ASCII digits";
}

TEST(ColorUtilities, AttributedStrings)
{
    const RBAttributedText plain = attributedString("#chan");
    EXPECT_EQ(plain.text, "#chan");
    EXPECT_EQ(plain.foreground, QColor(Qt::black));
    EXPECT_EQ(plain.elideMode, Qt::ElideRight);
    const RBAttributedText red = attributedStringWithColor("#chan", Qt::red);
    EXPECT_EQ(red.foreground, QColor(Qt::red));
    EXPECT_EQ(red.text, "#chan");
    EXPECT_EQ(red.elideMode, Qt::ElideRight);
}

TEST(ColorUtilities, LongTextConvertsLikeItsPieces)
{
    // A piece that ends with a reset leaves nothing open, so a long repetition
    // converts to the repeated conversion; the output outgrows any small
    // working buffer.
    const QString piece = codes("{C}04,12a{B}b{U}{R}c{I}d{C}e{O}");
    QString text, colored, stripped;
    for (int i = 0; i < 4000; ++i) {
        text += piece;
        colored += coloredString(piece);
        stripped += strippedString(piece);
    }
    EXPECT_EQ(coloredString(text), colored);
    EXPECT_EQ(strippedString(text), stripped);
    EXPECT_EQ(strippedString(piece), "abcde");
}

} // namespace color_utilities_test
