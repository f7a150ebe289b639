// ctest-labels: untrusted threads
#include "core/utilities/log_capture.h"
#include "core/utilities/text/TQRegex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace regex_test {

namespace {

// Compiles a pattern that is expected to be valid. A failure is recorded but does not stop the
// test: the caller gets a default TQRegex, so no empty optional is dereferenced here.
TQRegex re(const QString &pattern, int options = 0)
{
    std::optional<TQRegex> regex = TQRegex::regexWithPattern(pattern, options);
    if (!regex)
        ADD_FAILURE() << "pattern did not compile: " << pattern.toStdString();
    return regex.value_or(TQRegex());
}

// Runs `f` and returns the exception's name and reason ("" when none).
std::pair<QString, QString> thrown(const std::function<void()> &f)
{
    // Only TQRegexException is turned into a result; other exceptions pass through to the test
    // framework. The pair for "nothing thrown" holds null strings, which compare equal to "".
    try {
        f();
    } catch (const TQRegexException &e) {
        return {e.name(), e.reason()};
    }
    return {};
}

const QString astral = QString::fromUtf8("\U0001F600"); // two UTF-16 units

} // namespace

TEST(Regex, CompileOptionsAndGroupCount)
{
    struct Case { const char *pattern; int options; QString subject; bool matches; };
    // The options are bits that can be combined. The rows come in pairs, without and with the bit:
    // 1 ignores case, 2 lets the dot match a line end, 4 skips blanks and comments in the pattern,
    // 16 lets "^" and "$" match at inner lines. The last row needs the pattern read as UTF-8 and
    // case folding beyond ASCII.
    const Case cases[] = {
        {"A", 0, "a", false},          {"A", 1, "a", true},
        {"a.b", 0, "a\nb", false},     {"a.b", 2, "a\nb", true},
        {"a b # note", 0, "ab", false}, {"a b # note", 4, "ab", true},
        {"^b$", 0, "a\nb", false},     {"^b$", 16, "a\nb", true},
        {"A", 1 | 32 | 1024, "a", true},
        {"\xC3\x89", 1, QString::fromUtf8("é"), true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(re(c.pattern, c.options).findInString(c.subject).has_value(), c.matches)
            << c.pattern << " options " << c.options;

    EXPECT_EQ(re("a+", 8).findInString("aaa")->group(), "a") << "ungreedy";
    EXPECT_EQ(re("a+").findInString("aaa")->group(), "aaa");

    // A pattern that does not compile gives an empty optional and no exception.
    EXPECT_FALSE(TQRegex::regexWithPattern("(").has_value());
    EXPECT_FALSE(TQRegex::regexWithPattern("a{2,1}").has_value());
    // The whole match counts as group 0, so two pairs of parentheses give 3, and a default
    // expression gives 1.
    EXPECT_EQ(re("(a)(b)").groupCount(), 3);
    EXPECT_EQ(TQRegex().groupCount(), 1);
    // A default expression behaves like an empty pattern: it matches at once, with length 0.
    EXPECT_EQ(TQRegex().findInString("xyz")->range(), (TQRange{0, 0}));
    EXPECT_TRUE(re("a+").description().endsWith("[pattern: a+]"));
}

TEST(Regex, MatchRangesAndGroups)
{
    const TQRegexMatch m = *re("(a)(b)").findInString("xab");
    EXPECT_EQ(m.count(), 3);
    // A range is a location and a length, not a start and an end: "ab" in "xab" is {1, 2}.
    EXPECT_EQ(m.range(), (TQRange{1, 2}));
    EXPECT_EQ(m.rangeAtIndex(2), (TQRange{2, 1}));
    EXPECT_EQ(m.groupAtIndex(1), "a");
    // Valid indexes run from 0 to count() - 1, here 0 to 2; both neighbours outside throw and name
    // the index in the reason.
    EXPECT_EQ(thrown([&] { m.rangeAtIndex(3); }), std::make_pair(QString("NSRangeException"), QString("index 3 out of bounds")));
    EXPECT_EQ(thrown([&] { m.groupAtIndex(-1); }).second, "index -1 out of bounds");
    EXPECT_TRUE(m.description().contains("\t1 {1, 1} a\n"));

    // Positions are UTF-16 units, also after characters outside the BMP.
    const TQRegexMatch after = *re("(a)").findInString(astral + "a");
    // The astral character fills units 0 and 1, so "a" sits at 2.
    EXPECT_EQ(after.range(), (TQRange{2, 1}));
    EXPECT_EQ(re(".").findInString(astral)->range(), (TQRange{0, 2})) << "one character, two units";

    // A group that did not take part, also the last one.
    const TQRegexMatch alt = *re("(a)|(b)|(c)").findInString("b");
    // Group numbers come from the pattern, so branches not taken keep their index. They give a
    // null string and a NotFound location with length 0, not an exception; callers must test for
    // this before using the range.
    EXPECT_TRUE(alt.groupAtIndex(1).isNull());
    EXPECT_EQ(alt.rangeAtIndex(1).location, TQRange::NotFound);
    EXPECT_EQ(alt.groupAtIndex(2), "b");
    EXPECT_EQ(alt.rangeAtIndex(3), (TQRange{TQRange::NotFound, 0}));
    EXPECT_TRUE(alt.description().contains("(null)"));

    // An empty group that took part is empty, not missing.
    const TQRegexMatch empty = *re("x(y?)").findInString("x");
    EXPECT_FALSE(empty.groupAtIndex(1).isNull());
    EXPECT_TRUE(empty.groupAtIndex(1).isEmpty());

    const TQRegexMatch named = *re(R"((?<nick>\w+)!(?<user>\w+))").findInString("bob!rob@h");
    EXPECT_EQ(named.groupNamed("nick"), "bob");
    // "bob!" takes units 0 to 3, so the user starts at 4.
    EXPECT_EQ(named.rangeNamed("user"), (TQRange{4, 3}));
    // An unknown name is an error, unlike a known group that took no part, and so is the empty
    // name.
    EXPECT_EQ(thrown([&] { named.groupNamed("host"); }),
              std::make_pair(QString("NSInvalidArgumentException"), QString("no group named host")));
    EXPECT_EQ(thrown([&] { named.rangeNamed(""); }).first, "NSInvalidArgumentException");
}

TEST(Regex, RangeSearches)
{
    // "$" does not match at a range end that is not the string's end.
    EXPECT_FALSE(re("b$").findInString("abc", TQRange{0, 2}).has_value());
    EXPECT_TRUE(re("b$").findInString("ab", TQRange{0, 2}).has_value());
    EXPECT_TRUE(re("c$").findInString("abc", TQRange{1, 2}).has_value());
    // "^" only at the string's start; look-behind sees before the range.
    EXPECT_FALSE(re("^b").findInString("ab", TQRange{1, 1}).has_value());
    EXPECT_EQ(re("(?<=a)b").findInString("ab", TQRange{1, 1})->range(), (TQRange{1, 1}));
    // Nothing past the range's end is matched.
    EXPECT_FALSE(re("bc").findInString("abc", TQRange{0, 2}).has_value());
    // The search starts at 2 and so passes over the "b" at 1, but the reported location still
    // counts from the start of the whole string.
    EXPECT_EQ(re("b").findInString("abcb", TQRange{2, 2})->range(), (TQRange{3, 1}));

    // Location plus length may not exceed the string's length: 2 + 5 is 7, beyond 3. An empty
    // range is checked as well, so {4, 0} throws while {3, 0} is accepted.
    const std::pair<QString, QString> outOfBounds = {"NSRangeException", "range {2, 5} out of bounds"};
    EXPECT_EQ(thrown([] { re("a").findInString("abc", TQRange{2, 5}); }), outOfBounds);
    EXPECT_EQ(thrown([] { re("a").findInString("abc", TQRange{4, 0}); }).first, "NSRangeException");
    EXPECT_EQ(thrown([] { re("a").findInString("abc", TQRange{-1, 1}); }).first, "NSRangeException");
    EXPECT_EQ(thrown([] { re("a").findAllInString("abc", TQRange{1, 3}); }).first, "NSRangeException");
    EXPECT_EQ(thrown([] { re("a").findInString("abc", TQRange{3, 0}); }).first, "") << "the empty range at the end is inside";
}

TEST(Regex, EnumeratingMatches)
{
    QList<qsizetype> found;
    for (const TQRegexMatch &m : re("a").findAllInString("banana"))
        found.append(m.range().location);
    EXPECT_EQ(found, (QList<qsizetype>{1, 3, 5}));

    // The range covers "banan". Each nextObject() call moves the enumerator on, so the checks
    // below depend on their order.
    TQRegexMatchEnumerator e = re("an").findEnumeratorInString("banana", TQRange{0, 5});
    EXPECT_EQ(e.end(), 5);
    EXPECT_EQ(e.nextObject()->range(), (TQRange{1, 2}));
    EXPECT_EQ(e.nextObject()->range(), (TQRange{3, 2}));
    EXPECT_FALSE(e.nextObject().has_value());
    EXPECT_FALSE(e.nextObject().has_value()) << "stays finished";

    // Empty matches: one before each character, none at the very end; an
    // astral character is stepped over whole.
    found.clear();
    // The empty match at 0 is followed by a step of two units to 2, before "b"; the end at 3 gives
    // no further match.
    for (const TQRegexMatch &m : re("x*").findAllInString(astral + "b"))
        found.append(m.range().location);
    EXPECT_EQ(found, (QList<qsizetype>{0, 2}));
}

TEST(Regex, ReplaceTemplates)
{
    // A limit of 0 or -1 replaces all matches; a positive limit is the number of replacements.
    struct Case { const char *pattern; QString subject, templ, out; int limit = 0; };
    const Case cases[] = {
        {"a(b)", "xabx", "[$1]", "x[b]x"},
        {"a(b)", "xabx", "[${1}]", "x[b]x"},
        {"(b)", "abc", "$12", "ab2c"},
        {"(b)", "abc", "${1}2", "ab2c"},
        {"(b)", "abc", "<$&>", "a<b>c"},
        {"(b)", "abc", "<$0>", "a<b>c"},
        {"(b)", "abc", "\\$1", "a$1c"},
        {"(b)", "abc", "\\\\", "a\\c"},
        {"(b)", "abc", "\\n", "anc"},
        {"(b)", "abc", "${1", "a${1c"},
        {"(ab)", "-ab-", "\\U$1\\Ex", "-ABx-"},
        {"(ab)", "-ab-", "\\U$1x", "-ABX-"},
        {"(ab)", "-ab-", "\\u$1", "-Ab-"},
        {"(AB)", "-AB-", "\\L$1\\E!", "-ab!-"},
        {"(AB)", "-AB-", "\\l$1", "-aB-"},
        {"(ab)", "-ab-", "$1\\u", "-ab-"},
        {"(?<word>\\w+)", "hi there", "<$word>", "<hi> <there>"},
        {"(?<word>\\w+)", "hi", "<${word}>", "<hi>"},
        {"(?<word>\\w+)", "hi", "$word2", "hi2"},
        {"a", "aaa", "b", "baa", 1},
        {"a", "aaa", "b", "bba", 2},
        {"a", "aaa", "b", "bbb", -1},
        {"", "ab", "-", "-a-b"},
        {"x*", "ab", "-", "-a-b"},
        {"(x)?b", "ab", "[$1]", "a[]"},
        {"z", "abc", "$9", "abc"},
    };
    // A group that took no part inserts nothing. In the last row "$9" names no group, yet nothing
    // is thrown, because without a match the template is not applied; the throwing calls below all
    // use a subject that matches.
    for (const Case &c : cases)
        EXPECT_EQ(re(c.pattern).replaceWithString(c.templ, c.subject, c.limit), c.out)
            << c.pattern << " / " << c.templ.toStdString();

    EXPECT_EQ(thrown([] { re("(b)").replaceWithString("$2", "abc"); }),
              std::make_pair(QString("NSInvalidArgumentException"), QString("no such backreference 2 in pattern")));
    // Braced references fail with another exception name than bare ones, so code that goes by the
    // name has to expect both.
    EXPECT_EQ(thrown([] { re("(b)").replaceWithString("${2}", "abc"); }),
              std::make_pair(QString("NSRangeException"), QString("index 2 out of bounds")));
    EXPECT_EQ(thrown([] { re("(b)").replaceWithString("$x", "abc"); }),
              std::make_pair(QString("NSInvalidArgumentException"), QString("no backreference named x in pattern")));
    EXPECT_EQ(thrown([] { re("(b)").replaceWithString("${x}", "abc"); }).first, "NSRangeException");
    EXPECT_EQ(thrown([] { re("(b)").replaceWithString("$99999999999999999999", "abc"); }).first,
              "NSInvalidArgumentException") << "huge numbers shrink digit by digit without overflow";
}

TEST(Regex, SplitAndPatternLists)
{
    struct Case { const char *pattern; QString subject; QStringList out; int limit = 0; };
    // Captured separators are put between the parts, and a group that took no part is left out
    // instead of adding an empty entry. The limit counts cuts, not parts: 1 gives two parts.
    // Separators at the edges give empty parts, and an empty subject gives one.
    const Case cases[] = {
        {",", "a,b,c", {"a", "b", "c"}},
        {"(,)", "a,b,c", {"a", ",", "b", ",", "c"}},
        {"(,)|(;)", "a;b", {"a", ";", "b"}},
        {",", "a,b,c", {"a", "b,c"}, 1},
        {",", "abc", {"abc"}},
        {",", "", {""}},
        {",", ",a,", {"", "a", ""}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(re(c.pattern).splitString(c.subject, c.limit), c.out) << c.pattern << " / " << c.subject.toStdString();

    // Empty patterns and those that do not compile are dropped, so positions in the result need
    // not agree with positions in the input.
    const QList<TQRegex> list = TQRegex::regexWithPatterns({"", "abc", "(", "x+", "[z"});
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].pattern(), "abc");
    EXPECT_EQ(list[1].pattern(), "x+");
    EXPECT_TRUE(list[0].findInString("xABCx").has_value()) << "each case-insensitive";
    EXPECT_EQ(list[1].options(), TQRegex::CaseInsensitive);
}

TEST(Regex, EngineTroubleIsNoMatchAndOneLogLine)
{
    const TQRegex catastrophic = re("(a+)+$");
    // The nested "+" can divide the run of "a" in a vast number of ways, and the final "!" makes
    // each of them fail, so the engine gives up instead of finishing the search.
    const QString subject = QString(10000, QLatin1Char('a')) + QLatin1Char('!');
    {
        LogCapture log;
        std::optional<TQRegexMatch> m;
        // m is empty after an exception too, so the name is checked to tell "no match" from
        // "threw".
        EXPECT_EQ(thrown([&] { m = catastrophic.findInString(subject); }).first, "");
        EXPECT_FALSE(m.has_value());
        EXPECT_EQ(log.count("(a+)+$"), 1) << log.lines().join('\n').toStdString();
    }
    EXPECT_EQ(catastrophic.findInString("xaaa")->range(), (TQRange{1, 3})) << "still usable";

    // A lone surrogate in outside text: no match, no exception, one line.
    const QString broken = QStringLiteral("hi ") + QChar(0xD83D) + QStringLiteral(" there");
    LogCapture log;
    EXPECT_FALSE(re("there").findInString(broken).has_value());
    // Replacing gives the subject back unchanged when the search is abandoned. This call and the
    // one above log one line each, hence the count of 2.
    EXPECT_TRUE(re("there").replaceWithString("x", broken) == broken);
    EXPECT_EQ(log.count("abandoned"), 2) << log.lines().join('\n').toStdString();
}

TEST(Regex, SharedExpressionAcrossThreads)
{
    // One expression object serves all four threads, while the subjects differ by thread and
    // round, so a match that picked up another thread's data would show the wrong nickname.
    const TQRegex shared = re(R"((\w+)!(\w+)@([\w.]+))", TQRegex::CaseInsensitive);
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop goes on changing it; the other captures are
        // references, which stay valid since the threads are joined before the test returns.
        threads.emplace_back([&, t] {
            // Another pattern with more groups on this thread grows its match data.
            const TQRegex wide = re(R"((a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)(l))");
            for (int i = 0; i < 500; ++i) {
                const QString nick = QStringLiteral("n%1x%2").arg(t).arg(i);
                const auto m = shared.findInString(nick + "!user@host.example");
                const auto w = wide.findInString("abcdefghijkl");
                if (m && m->groupAtIndex(1) == nick && m->groupAtIndex(3) == "host.example" && w && w->groupAtIndex(12) == "l")
                    ++good;
            }
        });
    }
    for (std::thread &th : threads)
        th.join();
    // 4 threads times 500 rounds, each counted only if both matches are right.
    EXPECT_EQ(good.load(), 2000);
}

} // namespace regex_test
