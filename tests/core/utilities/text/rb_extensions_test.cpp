/*
 * Checks the free functions of RBExtensions against fixed inputs and expected results: list
 * access, searching, duplicates, paging, string tests, time and size texts, file checks and
 * modifier keys. Many tests loop over a small table and stream the failing row's input into the
 * message. The tests share no fixture: the file test works in a temporary folder of its own, and
 * the modifier test puts the empty source back before it ends.
 */
#include "core/utilities/text/RBExtensions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace rb_extensions_test {

using namespace RBExtensions;

namespace {
// Offers the searches both a member function (nick) and a plain field (rank) as the projection.
struct Person
{
    QString nickname;
    int rank = 0;
    QString nick() const { return nickname; }
    bool operator==(const Person &o) const { return nickname == o.nickname && rank == o.rank; }
};
} // namespace

TEST(RBExtensionsCollections, BoundsSafeAccess)
{
    const QStringList list = {"a", "b"};
    EXPECT_EQ(safeObjectAtIndex(list, 1), "b");
    EXPECT_TRUE(safeObjectAtIndex(list, 2).isNull());
    EXPECT_TRUE(safeObjectAtIndex(list, -1).isNull());
    // quint32(-1) is 4294967295, which a 64-bit qsizetype holds as a large positive index, so this
    // tests the upper bound and not the negative case again.
    EXPECT_TRUE(safeObjectAtIndex(list, qsizetype(quint32(-1))).isNull());
    EXPECT_TRUE(firstObject(QStringList()).isNull());
    EXPECT_FALSE(firstObject(QVariantList()).isValid());
    // An empty list gives the element type's empty value: a null QString, an invalid QVariant or a
    // null pointer.
    EXPECT_EQ(firstObject(QList<Person *>()), nullptr);
}

TEST(RBExtensionsCollections, CaseInsensitiveSearchByProjection)
{
    // "bobby" begins with the searched text but must stay out, because whole values are compared.
    // The hits keep list order, so ranks 1 and 3 come back.
    const QList<Person> people = {{"bob", 1}, {"Alice", 2}, {"BOB", 3}, {"bobby", 4}};
    const QList<Person> found = caseInsensitiveSearch(people, QStringLiteral("BOB"), &Person::nick);
    ASSERT_EQ(found.size(), 2);
    EXPECT_EQ(found[0].rank, 1);
    EXPECT_EQ(found[1].rank, 3);
    // Non-string values compare plainly; QVariant strings ignore case.
    EXPECT_EQ(caseInsensitiveSearch(people, 2, &Person::rank).size(), 1);
    // Taking p by reference matters: with a copy, the view would point into a parameter that is
    // gone when the lambda returns.
    EXPECT_EQ(caseInsensitiveSearch(people, "BOB", [](const Person &p) { return QStringView(p.nickname); }).size(), 2);
    const QVariantList values = {QVariant("Bob"), QVariant(5), QVariant("x")};
    EXPECT_EQ(caseInsensitiveSearch(values, QVariant("bOB"), [](const QVariant &v) { return v; }).size(), 1);
    // QSet compares with case, so "Chan" and "chan" are two entries and both are found. Only the
    // size is checked, since a QSet has no fixed order.
    const QSet<QString> set = {"Chan", "chan", "other"};
    EXPECT_EQ(caseInsensitiveSearch(set, QStringLiteral("CHAN"), [](const QString &s) { return s; }).size(), 2);
}

TEST(RBExtensionsCollections, DuplicatesIndexesAndRemoval)
{
    // The first occurrence stays in its place; the later "a" and "b" are dropped.
    EXPECT_EQ(arrayByRemovingDuplicates(QStringList{"a", "b", "a", "c", "b"}), (QStringList{"a", "b", "c"}));
    QStringList list = {"a", "b", "a"};
    // Each object stands for its first position: "a" gives 0, the repeated "a" adds nothing, "z"
    // is absent and is skipped, "b" gives 1. The "a" at index 2 is not reported.
    EXPECT_EQ(indexesOfObjects(list, {"a", "a", "z", "b"}), (QList<qsizetype>{0, 1}));
    // One occurrence goes per listed object, so the second "a" survives.
    removeObjectsInArrayAtomically(list, {"a"});
    EXPECT_EQ(list, (QStringList{"b", "a"}));
    QStringList many = {"x", "y", "x", "z"};
    // The positions are 3, 0 and 1. Removing them one by one in that order would shift the later
    // elements and leave "y"; the right remainder is the second "x".
    removeObjectsInArrayAtomically(many, {"z", "x", "y"});
    EXPECT_EQ(many, (QStringList{"x"}));
    // The assignment yields a reference to the list, so the duplicates are removed from it in
    // place.
    removeDuplicates(list = {"q", "q"});
    EXPECT_EQ(list, QStringList{"q"});

    // Asking for no objects at all counts as contained.
    EXPECT_TRUE(containsObjects(QStringList{"a", "b"}, {}));
    EXPECT_TRUE(containsObjects(QStringList{"a", "b"}, {"b", "a"}));
    EXPECT_FALSE(containsObjects(QStringList{"a", "b"}, {"b", "c"}));
    EXPECT_EQ(arrayByRemovingObjectsFromArray(QStringList{"a", "b", "a", "c"}, {"b"}), (QStringList{"a", "a", "c"}));
    EXPECT_EQ(reversedArray(QList<int>{1, 2, 3}), (QList<int>{3, 2, 1}));
}

TEST(RBExtensionsCollections, Pagination)
{
    const QList<int> list = {0, 1, 2, 3, 4, 5, 6};
    struct Case { quint64 page, length; QList<int> out; };
    // Pages count from zero and start at page * length: page 2 of length 3 starts at 6 and holds
    // the one element left, page 3 would start at 9 and is empty. Length 0 turns paging off and
    // gives the whole list for whatever page.
    const Case cases[] = {
        {0, 3, {0, 1, 2}}, {1, 3, {3, 4, 5}}, {2, 3, {6}}, {3, 3, {}},
        {0, 0, {0, 1, 2, 3, 4, 5, 6}}, {5, 0, {0, 1, 2, 3, 4, 5, 6}}, {0, 7, {0, 1, 2, 3, 4, 5, 6}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(paginatedArrayAtIndex(list, c.page, c.length), c.out) << c.page << "/" << c.length;
    EXPECT_TRUE(paginatedArrayAtIndex(QList<int>(), 0, 0).isEmpty());
}

TEST(RBExtensionsCollections, FunctionalHelpers)
{
    const QList<int> list = {1, 2, 3, 4};
    EXPECT_EQ(map(list, [](int v) { return QString::number(v * 2); }), (QStringList{"2", "4", "6", "8"}));
    EXPECT_EQ(filter(list, [](int v) { return v % 2 == 0; }), (QList<int>{2, 4}));
    // The digits reveal the order: ((1*10+2)*10+3)*10+4 is 1234, while folding from the right
    // would give 64.
    EXPECT_EQ(reduce(list, [](int a, int b) { return a * 10 + b; }), 1234);
    EXPECT_EQ(reduce(QList<int>{7}, [](int a, int b) { return a + b; }), 7);
    EXPECT_TRUE(map(QList<int>(), [](int v) { return v; }).isEmpty());
}

TEST(RBExtensionsStrings, TrimmingAndCaseInsensitiveTests)
{
    // Blanks outside ASCII are trimmed too, at either end, while the blank inside "a b" stays.
    const QString nbsp(QChar(0x00A0)), emsp(QChar(0x2003));
    EXPECT_EQ(trimmedString(" \t" + nbsp + "a b" + emsp + " "), "a b");
    // trimmedString stops at a line end; trimWhiteSpace takes line ends as well, including U+2028
    // and U+0085.
    EXPECT_EQ(trimmedString("  text\n"), "text\n");
    EXPECT_EQ(trimWhiteSpace("  text\n"), "text");
    EXPECT_EQ(trimWhiteSpace(QString("\r\n") + QChar(0x2028) + "x" + QChar(0x85)), "x");
    EXPECT_TRUE(stringIsEmpty(QString()));
    EXPECT_TRUE(stringIsEmpty(" \n\t"));
    EXPECT_FALSE(stringIsEmpty(" x "));

    struct Case { const char *s, *arg; bool equal, prefix, suffix, substring; };
    // An empty argument is false in every column, even against an empty string, so the equality
    // test cannot be used to compare two empty texts. In the last row the argument is longer than
    // the text.
    const Case cases[] = {
        {"Hello", "hello", true, true, true, true},
        {"Hello", "HE", false, true, false, true},
        {"Hello", "LLO", false, false, true, true},
        {"Hello", "ell", false, false, false, true},
        {"Hello", "", false, false, false, false},
        {"", "", false, false, false, false},
        {"He", "hello", false, false, false, false},
    };
    for (const Case &c : cases) {
        const QString s = c.s, a = c.arg;
        EXPECT_EQ(isCaseInsensitiveEqualToString(s, a), c.equal) << c.s << "/" << c.arg;
        EXPECT_EQ(hasCaseInsensitivePrefix(s, a), c.prefix) << c.s << "/" << c.arg;
        EXPECT_EQ(hasCaseInsensitiveSuffix(s, a), c.suffix) << c.s << "/" << c.arg;
        EXPECT_EQ(hasCaseInsensitiveSubstring(s, a), c.substring) << c.s << "/" << c.arg;
    }
    EXPECT_TRUE(isCaseInsensitiveEqualToString(u"STRASSE", u"strasse"));
    EXPECT_TRUE(isCaseInsensitiveEqualToString(QString::fromUtf8("ÄÖÜ"), QString::fromUtf8("äöü")));
}

TEST(RBExtensionsStrings, SmallTexts)
{
    EXPECT_EQ(inParenthesis("away"), "(away)");
    // Empty text stays empty instead of becoming "()".
    EXPECT_EQ(inParenthesis(""), "");
    EXPECT_EQ(stringForOneOrTwoDigitsNumber(5), "05");
    EXPECT_EQ(stringForOneOrTwoDigitsNumber(12), "12");
    EXPECT_EQ(newline(), "\n");
    // Only the last suffix is cut, a trailing slash is ignored, and a dot in a folder name
    // ("/a.b/c") is not taken for a suffix.
    const std::pair<QString, QString> paths[] = {
        {"/a/Plain.zvr2Style", "Plain"}, {"/a/readme", "readme"}, {"archive.tar.gz", "archive.tar"},
        {"/a/Plain.zvr2Style/", "Plain"}, {"/a.b/c", "c"},
    };
    for (const auto &[in, out] : paths)
        EXPECT_EQ(lastPathComponentMinusSuffix(in), out) << in.toStdString();
    EXPECT_EQ(stringHash("abc"), "900150983cd24fb0d6963f7d28e17f72");
    // "abc" has the same bytes in Latin-1 and UTF-8, so only this line tells the two encodings
    // apart.
    EXPECT_EQ(stringHash(QString::fromUtf8("é")), "66ddcd97cfdeabb2f6fb8a999b4bc76f") << "hashes the UTF-8 bytes";
}

TEST(RBExtensionsStrings, EllipsizeAndStripHtml)
{
    // The dots are added as soon as n words are reached, even if nothing follows; fewer words come
    // back unchanged. Words are split at single blanks, and \r and \n each act as one, so
    // "one\r\ntwo three" begins with "one", an empty word and "two".
    const std::tuple<QString, int, QString> words[] = {
        {"one two three four", 2, "one two..."},
        {"one two", 2, "one two..."},
        {"one", 2, "one"},
        {"one\r\ntwo three", 3, "one  two..."},
        {"a  b", 2, "a ..."},
    };
    for (const auto &[in, n, out] : words)
        EXPECT_EQ(ellipsizeAfterNWords(in, n), out) << in.toStdString();

    // Each tag turns into one blank, and a nested "<" belongs to the outer tag, so "<a <b> c>"
    // leaves a single blank. A ">" without an opening hides the text up to the next "<" and leaves
    // no blank; in the last row the second such ">" hides "z" to the end.
    const std::pair<QString, QString> html[] = {
        {"<b>bold</b> text", " bold  text"},
        {"a<i><b>x</b></i>b", "a  x  b"},
        {"<a <b> c>d", " d"},
        {"no tags", "no tags"},
        {"x>hidden<y", "xy"},
        {"x>hidden<<a>y", "x y"},
        {"x>hidden<y>z", "xy"},
    };
    for (const auto &[in, out] : html)
        EXPECT_EQ(stripHTML(in), out) << in.toStdString();
}

TEST(RBExtensionsNumbers, TimeAndSizeTexts)
{
    // Once a larger unit appears, the smaller ones are all shown with two digits: 3725 is 3600 +
    // 2*60 + 5. Hours do not turn into days (90061 gives 25hr), and negative values stay plain
    // seconds.
    const std::pair<qint32, QString> times[] = {
        {59, "59s"}, {60, "1min 00s"}, {65, "1min 05s"}, {75, "1min 15s"}, {3600, "1hr 00min 00s"},
        {3725, "1hr 02min 05s"}, {-5, "-5s"}, {0, "0s"}, {90061, "25hr 01min 01s"},
    };
    for (const auto &[s, out] : times)
        EXPECT_EQ(secondsToTime(s), out) << s;
    EXPECT_EQ(secondsToTime(QStringLiteral("3725")), "1hr 02min 05s");
    // Leading blanks are skipped and digits are read up to the first other character; without
    // digits the value is 0.
    EXPECT_EQ(secondsToTime(QStringLiteral(" 75abc")), "1min 15s");
    EXPECT_EQ(secondsToTime(QStringLiteral("junk")), "0s");

    const quint64 K = 1024, M = K * K, G = M * K, T = G * K;
    // Units change at 1024, and GB is the largest, so T reads 1024 GB. The whole-number form
    // rounds halves to the even neighbour: 1.5 gives 2, 2.5 gives 2 and 3.5 gives 4.
    const std::tuple<quint64, QString, QString> sizes[] = {
        {0, "0 bytes", "0 bytes"},       {1, "1 bytes", "1 bytes"},         {1023, "1023 bytes", "1023 bytes"},
        {1024, "1.00 KB", "1 KB"},       {1536, "1.50 KB", "2 KB"},         {1048576, "1.00 MB", "1 MB"},
        {5 * G / 2, "2.50 GB", "2 GB"},  {7 * G / 2, "3.50 GB", "4 GB"},  {T, "1024.00 GB", "1024 GB"},     {~0ull, "17179869184.00 GB", "17179869184 GB"},
    };
    for (const auto &[bytes, size, intSize] : sizes) {
        EXPECT_EQ(numberToSize(bytes), size) << bytes;
        EXPECT_EQ(intNumberToSize(bytes), intSize) << bytes;
    }
}

TEST(RBExtensionsFiles, ExistenceChecksAndCreation)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("f"), folder = dir.filePath("a/b/c");
    EXPECT_FALSE(fileExists(file));
    EXPECT_TRUE(fileExistsCreateIfNeeded(file));
    EXPECT_TRUE(fileExists(file));
    EXPECT_EQ(QFileInfo(file).size(), 0);
    EXPECT_FALSE(directoryExists(file));
    EXPECT_FALSE(directoryExistsCreateIfNeeded(file)) << "a plain file is in the way";
    // Makes a, b and c in one call, whereas the file variant below fails when its parent folder is
    // missing.
    EXPECT_TRUE(directoryExistsCreateIfNeeded(folder));
    EXPECT_TRUE(directoryExists(folder));
    EXPECT_FALSE(fileExistsCreateIfNeeded(dir.filePath("missing/f")));
    EXPECT_FALSE(fileExists(QString()));
}

TEST(RBExtensionsModifiers, ReadFromInjectableSource)
{
    Qt::KeyboardModifiers held = Qt::ShiftModifier | Qt::ControlModifier;
    setModifierSource([&] { return held; });
    EXPECT_TRUE(isShiftKeyDown());
    // Command follows Qt::ControlModifier and Control follows Qt::MetaModifier, as Qt maps the
    // keys on macOS.
    EXPECT_TRUE(isCommandKeyDown());
    EXPECT_FALSE(isOptionKeyDown());
    EXPECT_FALSE(isControlKeyDown());
    held = Qt::AltModifier | Qt::MetaModifier; // read at the call, not cached
    EXPECT_FALSE(isShiftKeyDown());
    EXPECT_TRUE(isOptionKeyDown());
    EXPECT_TRUE(isControlKeyDown());
    // The source above refers to the local variable held, so it must be replaced before this test
    // returns.
    setModifierSource({});
    EXPECT_FALSE(isShiftKeyDown()) << "offscreen platform holds no keys";
}

} // namespace rb_extensions_test
