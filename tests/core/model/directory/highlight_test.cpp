// ctest-labels: untrusted
// Highlight words (their eight expressions, wire and archive forms) and the
// highlights-and-stars list inside one process.
#include "core/model/directory/ZVAbstractHSController.h"
#include "core/model/directory/ZVHighlight.h"
#include "core/utilities/session/ZVCoreLibrary.h"
#include "core/utilities/storage/RBKeyedArchiver.h"

#include <gtest/gtest.h>

#include <memory>

namespace highlight_test {

namespace {

// Checks how a highlight word matches lines of text, and how the lists of starred and highlighted
// records change. A word turns into eight expressions, its raw text set between runs of
// punctuation: the first four take the word itself, the last four its plural. Table rows pair a
// word with a line, and matchingExpressions tells which of the eight hit, so that route can be
// compared with matchesString. Dictionary and archive carry the word alone, and the expressions
// are built again from it. The list tests run in the Agent role and record each announced change
// through an observer.
struct LineCase
{
    // Expression text in UTF-8, not literal text: a full stop that should match just itself has to
    // be written with a backslash before it.
    const char *word;
    const char *line;
    bool matches;
};

// The indexes of the expressions that find something in `line`.
QList<int> matchingExpressions(const ZVHighlight &highlight, const QString &line)
{
    // Indexes are collected in ascending order, so a test can compare the whole list; an empty
    // list means that no expression matched.
    QList<int> found;
    for (int i = 0; i < highlight.expressions().size(); ++i) {
        if (highlight.expressions().at(i).findInString(line))
            found.append(i);
    }
    return found;
}

} // namespace

// A hit needs the line's start, its end or a space on each side of the word, with any run of class
// punctuation between. A hyphen, underscore or tab is neither, so "hi-sam", "sam_" and "sam\tx"
// fail, while "(sam)" passes.
TEST(Highlight, WordsMatchAsWholeWordsWithPunctuationAndPlural)
{
    const LineCase cases[] = {
        {"sam", "sam", true},
        {"sam", "hi sam", true},
        {"sam", "sam: hello", true},
        {"sam", "ask (sam) now", true},
        {"sam", "SAM!", true},
        {"sam", "the sams are here", true},
        {"sam", "sams", true},
        {"sam", "sam.s", true},
        {"sam", "\"sam\"?", true},
        {"sam", "samuel", false},
        {"sam", "jsam", false},
        {"sam", "samx", false},
        {"sam", "sam_", false},
        {"sam", "hi-sam", false},
        {"sam", "sam\tx", false},
        {"Sam", "hi sam", true},
        // The word is expression text: its full stop matches any character.
        {"a.b", "axb", true},
        {"a.b", "a.b", true},
        {"a\\.b", "axb", false},
        {"a\\.b", "say a.b now", true},
    };
    for (const LineCase &c : cases) {
        const ZVHighlight highlight(QString::fromUtf8(c.word));
        EXPECT_EQ(highlight.matchesString(QString::fromUtf8(c.line)), c.matches) << c.word << " in " << c.line;
    }
}

// Relies on the order of the expressions: 0 to 3 hold the word alone, 4 to 7 add the plural s.
// Reordering them breaks the index checks here and in PatternTexts.
TEST(Highlight, PluralMatchesOnlyThroughThePluralPatterns)
{
    const ZVHighlight sam(QStringLiteral("sam"));
    ASSERT_EQ(sam.expressions().size(), 8);
    for (const char *line : {"sams", "sam.s", "hi sams", "sams here", "(sams"}) {
        const QList<int> found = matchingExpressions(sam, QString::fromUtf8(line));
        EXPECT_FALSE(found.isEmpty()) << line;
        // In "sam.s" the full stop is taken by the punctuation run before the s, so this too is a
        // plural hit and not a plain one.
        for (int index : found)
            EXPECT_GE(index, 4) << line;
    }
    // No space surrounds the word here, so just the expression anchored at both ends can hit.
    EXPECT_EQ(matchingExpressions(sam, QStringLiteral("sam")), QList<int>{0});
    // With text on both sides neither anchor can hold, which leaves the expression with a space at
    // each end.
    EXPECT_EQ(matchingExpressions(sam, QStringLiteral("a sam b")), QList<int>{3});
}

// Case is ignored by Unicode rules one character at a time: the long s (U+017F) matches s and the
// Kelvin sign (U+212A) matches k, but "ß" does not match "SS". In "sam's" the apostrophe is class
// punctuation and the s counts as the plural. An ungrouped "a|b" splits the whole pattern, so "b"
// at the line's end hits while "xa" does not.
TEST(Highlight, OneSearchFindsWhatTheEightPatternsFind)
{
    // A literal word is searched with one expression; every line must come
    // out as the eight patterns have it (found by any of them or by none).
    const LineCase cases[] = {
        {"sam", "SAM", true},
        {"sam", "Sam: hi", true},
        {"sam", "hi sAms", true},
        {"sam", "hi  (sam) ", true},
        {"sam", "sam's", true},
        {"sam", "sam\n", true},
        {"sam", "samantha", false},
        {"sam", "hi\tsam", false},
        {"sam", "xsam", false},
        {"sam", "sam-s", false},
        {"sam", "\u017Fam", true},
        {"SAM", "hi sam", true},
        {"kim", "hi \u212Aim", true},
        {"j\u00FCrgen", "J\u00DCRGEN!", true},
        {"j\u00FCrgen", "jurgen", false},
        {"stra\u00DFe", "STRASSE", false},
        {"\u03C3\u03BF\u03C6\u03AF\u03B1", "\u03A3\u039F\u03A6\u038A\u0391?", true},
        {"\U0001F600", "hi \U0001F600!", true},
        {"\U0001F600", "\U0001F600\U0001F600", false},
        {"\\[away\\]", "[away]: back", true},
        {"\\[away\\]", "x[away]", false},
        {"a\\.b", "a.b", true},
        {"a\\.b", "axb", false},
        {"\\^_\\^", "well ^_^", true},
        {"dj-x}", "hey dj-x}, hi", true},
        {"dj-x}", "hey dj-x}x", false},
        // Expression words go through the eight patterns as before.
        {"a|b", "xa", false},
        {"a|b", "b", true},
        {"a.b", "say axbs", true},
        {"", "", false},
    };
    for (const LineCase &c : cases) {
        const ZVHighlight highlight(QString::fromUtf8(c.word));
        const QString line = QString::fromUtf8(c.line);
        // Both routes are held to the same expected value, so a shortcut in matchesString that
        // drifts from the eight expressions fails on the row concerned.
        EXPECT_EQ(!matchingExpressions(highlight, line).isEmpty(), c.matches) << c.word << " in " << c.line;
        EXPECT_EQ(highlight.matchesString(line), c.matches) << c.word << " in " << c.line;
    }
}

TEST(Highlight, PatternTexts)
{
    const QString p = ZVHighlight::PunctuationClass;
    // 24 member characters, 2 enclosing brackets and 5 backslashes (before $, `, +, [ and ]) make
    // 31.
    EXPECT_EQ(p.size(), 31);
    EXPECT_EQ(p, QStringLiteral("[\\$\\`\"?!.\\+~&@#';,:()\\[\\]{}<>=]"));
    // Every character of the class stands for itself, and nothing else does.
    const auto klass = TQRegex::regexWithPattern(QLatin1Char('^') + p + QLatin1Char('$'));
    // The optional is dereferenced below, so the test has to stop here if the class does not
    // compile.
    ASSERT_TRUE(klass.has_value());
    const QString members = QStringLiteral("$`\"?!.+~&@#';,:()[]{}<>=");
    EXPECT_EQ(members.size(), 24);
    for (QChar c : members)
        EXPECT_TRUE(klass->findInString(QString(c))) << QString(c).toStdString();
    // The backslash is in this list because the class text contains backslashes as escapes; they
    // must not make it a member.
    for (QChar c : QStringLiteral("\\*-_/|^% a"))
        EXPECT_FALSE(klass->findInString(QString(c))) << QString(c).toStdString();

    const QStringList patterns = ZVHighlight::patternsForWord(QStringLiteral("sam"));
    ASSERT_EQ(patterns.size(), 8);
    EXPECT_EQ(patterns.at(0), QLatin1Char('^') + p + QStringLiteral("*sam") + p + QStringLiteral("*$"));
    EXPECT_EQ(patterns.at(3), QLatin1Char(' ') + p + QStringLiteral("*sam") + p + QStringLiteral("* "));
    // The lazy "*?" lets the punctuation run stay as short as possible before the plural s.
    EXPECT_EQ(patterns.at(6), QLatin1Char('^') + p + QStringLiteral("*sam") + p + QStringLiteral("*?s "));
    // Two classes of 31 make 62; two stars and two end marks bring that to 66, and the plural's
    // "?" and "s" to 68. The last 3 are the letters of "sam".
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(patterns.at(i).size(), (i < 4 ? 66 : 68) + 3) << i;
    EXPECT_TRUE(ZVHighlight::patternsForWord(QString()).isEmpty());
}

TEST(Highlight, ExpressionsFollowTheContent)
{
    ZVHighlight highlight;
    EXPECT_TRUE(highlight.expressions().isEmpty());
    EXPECT_TRUE(highlight.dictionary().isEmpty());

    highlight.setContent(QStringLiteral("sam"));
    EXPECT_EQ(highlight.expressions().size(), 8);
    // The wire form holds the word and nothing of the expressions; the receiver builds those
    // itself.
    EXPECT_EQ(highlight.dictionary(), (QVariantMap{{QStringLiteral("content"), QStringLiteral("sam")}}));

    highlight.setContent(QString(""));
    EXPECT_TRUE(highlight.expressions().isEmpty());
    EXPECT_FALSE(highlight.matchesString(QStringLiteral("sam")));
    // A new word replaces the expressions of the one before: the count stays at 8, and "hi sam" no
    // longer matches.
    highlight.setContent(QStringLiteral("bob"));
    EXPECT_EQ(highlight.expressions().size(), 8);
    EXPECT_TRUE(highlight.matchesString(QStringLiteral("hi bob")));
    EXPECT_FALSE(highlight.matchesString(QStringLiteral("hi sam")));

    // Set by key (as from a dictionary) it rebuilds too.
    EXPECT_TRUE(highlight.setValueForKey(QStringLiteral("content"), QStringLiteral("tom")));
    EXPECT_TRUE(highlight.matchesString(QStringLiteral("tom!")));
    // The returned highlight belongs to the caller, hence the unique_ptr.
    std::unique_ptr<ZVHighlight> fromWire(ZVHighlight::highlightWithDictionary(highlight.dictionary()));
    EXPECT_EQ(fromWire->content(), QStringLiteral("tom"));
    EXPECT_TRUE(fromWire->matchesString(QStringLiteral("tom!")));
    // A dictionary without the key leaves the content null.
    std::unique_ptr<ZVHighlight> unset(ZVHighlight::highlightWithDictionary({}));
    EXPECT_TRUE(unset->content().isNull());

    // A word that compiles in no pattern never matches.
    highlight.setContent(QStringLiteral("("));
    // The lone parenthesis opens a group that nothing closes, since the ")" in the punctuation
    // class is a plain member there.
    EXPECT_TRUE(highlight.expressions().isEmpty());
    EXPECT_FALSE(highlight.matchesString(QStringLiteral("(")));
}

TEST(Highlight, RunawayWordGivesUpInsteadOfHanging)
{
    // Nested quantifiers against a long non-matching line: the wrapper's
    // match limit ends the search, which counts as no match.
    const ZVHighlight highlight(QStringLiteral("(a+)+b"));
    ASSERT_EQ(highlight.expressions().size(), 8);
    EXPECT_TRUE(highlight.matchesString(QStringLiteral("aab")));
    // 40 letters can be split among the nested repeats in 2^39 ways. The "!" keeps the b from
    // following an a, so no match exists and giving up early yields the right answer.
    EXPECT_FALSE(highlight.matchesString(QString(40, QLatin1Char('a')) + QStringLiteral("!b")));
}

TEST(Highlight, ArchiveKeepsTheWordAndRebuilds)
{
    QList<ZVHighlight *> words{new ZVHighlight(QStringLiteral("sam")), new ZVHighlight()};
    QVariantList root;
    // The variant has to hold exactly an RBCoding pointer, so the cast comes before fromValue; the
    // list does not own the words.
    for (ZVHighlight *w : words)
        root.append(QVariant::fromValue(static_cast<RBCoding *>(w)));
    QString error;
    const QByteArray data = RBKeyedArchiver::archivedData(root, nullptr, &error);
    // The archive bytes stand on their own, so the words can go before the assertion, which would
    // otherwise leak them when it fails.
    qDeleteAll(words);
    ASSERT_FALSE(data.isEmpty()) << error.toStdString();

    RBKeyedUnarchiver reader;
    ASSERT_TRUE(reader.decodeData(data)) << reader.error().toStdString();
    const QList<ZVHighlight *> decoded = reader.rootObjectsOfClass<ZVHighlight>();
    ASSERT_EQ(decoded.size(), 2);
    EXPECT_EQ(decoded.at(0)->content(), QStringLiteral("sam"));
    EXPECT_EQ(decoded.at(0)->expressions().size(), 8);
    EXPECT_TRUE(decoded.at(0)->matchesString(QStringLiteral("hi sam")));
    // A word that was unset comes back null, and so without expressions.
    EXPECT_TRUE(decoded.at(1)->content().isNull());
    EXPECT_TRUE(decoded.at(1)->expressions().isEmpty());
    // The reader leaves its decoded objects to the caller.
    qDeleteAll(reader.decodedObjects());
}

// --- the highlights-and-stars list -------------------------------------------------------

namespace {

// Builds a new map on each call, so two calls with the same arguments give equal but separate
// records.
QVariantMap record(const char *id, const char *text)
{
    return {{QStringLiteral("msgID"), QString::fromLatin1(id)},
            {QStringLiteral("msgType"), QStringLiteral("msgMessage")},
            {QStringLiteral("msgDescription"), QString::fromUtf8(text)}};
}

} // namespace

class HSControllerTest : public ::testing::Test
{
protected:
    void SetUp() override { ZVCoreLibrary::setRole(ZVProcessRole::Agent); }
    // The role is set through a static call and outlives the fixture, so it is put back for the
    // tests that follow.
    void TearDown() override { ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd); }
};

TEST_F(HSControllerTest, AddAndRemoveByEqualRecords)
{
    ZVAbstractHSController list;
    EXPECT_EQ(list.description(), QStringLiteral("HSController"));
    EXPECT_TRUE(list.stars().isEmpty());
    EXPECT_TRUE(list.highlights().isEmpty());

    QList<RBChange> changes;
    const quint64 observer = list.addObserver(QStringLiteral("stars"),
                                              [&](RBObservable *, const QString &, const RBChange &c) { changes.append(c); });
    const QVariantMap a = record("La", "one"), b = record("Lb", "two"), c = record("Lc", "three");
    list.addStars({a, b});
    // The string is skipped without a gap: c lands at index 2 and the announced set is {2}.
    list.addStars({c, QStringLiteral("not a record")});
    EXPECT_EQ(list.stars(), (QVariantList{a, b, c}));
    ASSERT_EQ(changes.size(), 2);
    EXPECT_EQ(changes.at(0).kind, int(RBChangeInsertion));
    EXPECT_EQ(changes.at(0).indexes, (RBIndexSet{0, 1}));
    EXPECT_EQ(changes.at(1).indexes, (RBIndexSet{2}));

    // Equal copies (built anew) remove; duplicates go together.
    list.addStars({record("La", "one")});
    // Drops the change announced by adding the duplicate, so that what follows counts the removal
    // alone.
    changes.clear();
    list.removeStars({record("La", "one"), record("Lc", "three")});
    EXPECT_EQ(list.stars(), (QVariantList{b}));
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes.at(0).kind, int(RBChangeRemoval));
    // The list was a, b, c, a. Removing a and c takes both copies of a in one change, with indexes
    // as they stood before the removal.
    EXPECT_EQ(changes.at(0).indexes, (RBIndexSet{0, 2, 3}));

    // A record that differs in one value, or is not stored, removes nothing
    // and announces nothing.
    changes.clear();
    list.removeStars({record("Lb", "TWO"), record("Lz", "none")});
    list.removeStars({});
    list.addStars({});
    EXPECT_EQ(list.stars(), (QVariantList{b}));
    EXPECT_TRUE(changes.isEmpty());
    list.removeObserver(observer);

    // The highlights list is separate.
    list.addHighlights({a});
    // b is among the stars but not the highlights, so nothing goes from either list.
    list.removeHighlights({b});
    EXPECT_EQ(list.highlights(), (QVariantList{a}));
    list.removeHighlights({a});
    EXPECT_TRUE(list.highlights().isEmpty());
    EXPECT_EQ(list.stars(), (QVariantList{b}));

    // Setting the whole list filters as adding does: the 7 is dropped.
    list.setStars({a, 7, c});
    EXPECT_EQ(list.stars(), (QVariantList{a, c}));
}

} // namespace highlight_test
