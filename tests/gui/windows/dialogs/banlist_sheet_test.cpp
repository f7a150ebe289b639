// The ban list sheet's pieces that need no server: the footer's count, the
// lift line (a mask that could break the line is not lifted) and a ban's row
// built from its wire dictionary.

#include "core/utilities/session/ZVCoreLibrary.h"
#include "gui/core/counterparts/ZVBanUI.h"
#include "gui/windows/dialogs/ZVBanlistController.h"

#include <QDate>
#include <QLocale>
#include <ctime>
#include <gtest/gtest.h>

namespace banlist_sheet_test {

namespace {

// Checks the parts of the sheet that are plain functions of their input: the footer text, the MODE
// line that lifts a ban, and the cells of a row. No window is opened and no connection is made.
// The row test also builds a ban object from a dictionary, so it fixes the process role, time zone
// and language first.
TEST(BanlistSheet, FooterCountsBans)
{
    // Only exactly 1 is singular, and 0 takes the plural. 11 would catch a rule that looks at the
    // last digit.
    const std::pair<int, const char *> cases[] = {{0, "0 Bans"}, {1, "1 Ban"}, {2, "2 Bans"}, {11, "11 Bans"}};
    for (const auto &[count, text] : cases)
        EXPECT_EQ(ZVBanlistController::footerFor(count), QString::fromLatin1(text)) << count;
}

TEST(BanlistSheet, LiftLineTakesOnlyOneWordMasks)
{
    struct Case
    {
        QString channel;
        QString mask;
        // Empty when no line may be sent for this channel and mask.
        std::optional<QString> line;
    };
    // A comma or a dollar sign stays within one word and passes. A space would split the argument
    // and a CR or LF would end the line, so "a\r\nQUIT" would become two commands. An empty
    // channel or mask is refused as well.
    const Case cases[] = {
        {QStringLiteral("#t"), QStringLiteral("bad!*@host"), QStringLiteral("MODE #t -b bad!*@host")},
        {QStringLiteral("#t"), QStringLiteral("*!*@a,b"), QStringLiteral("MODE #t -b *!*@a,b")},
        {QStringLiteral("#t"), QStringLiteral("$a:acct"), QStringLiteral("MODE #t -b $a:acct")},
        {QStringLiteral("#t"), QString(), std::nullopt},
        {QStringLiteral("#t"), QStringLiteral("a b"), std::nullopt},
        {QStringLiteral("#t"), QStringLiteral("a\r\nQUIT"), std::nullopt},
        {QStringLiteral("#t"), QStringLiteral("a\nb"), std::nullopt},
        {QStringLiteral("#t"), QStringLiteral("a") + QChar(u'\0'), std::nullopt},
        {QStringLiteral("#t x"), QStringLiteral("m"), std::nullopt},
        {QString(), QStringLiteral("m"), std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ZVBanlistController::liftLine(c.channel, c.mask), c.line) << c.channel.toStdString() << " "
                                                                              << c.mask.toStdString();
}

TEST(BanlistSheet, RowShowsMaskBannerAndDate)
{
    ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
    // The date shows in local time: this test's is UTC, its language the plain one.
    qputenv("TZ", "UTC");
    // qputenv only changes the variable; tzset makes the C library read it again.
    tzset();
    // The month name in the last check depends on this language.
    QLocale::setDefault(QLocale::c());
    // A dictionary without any keys yields no object instead of an empty ban.
    EXPECT_EQ(ZVBanUI::createCounterpartFromDictionary({}), nullptr);
    ZVBanUI *ban = ZVBanUI::createCounterpartFromDictionary({{QStringLiteral("description"), QStringLiteral("ban-0")},
                                                             {QStringLiteral("mask"), QStringLiteral("x!*@*")},
                                                             {QStringLiteral("banner"), QStringLiteral("op")},
                                                             {QStringLiteral("date"), 0}});
    ASSERT_TRUE(ban);
    // A date of 0 is a real moment, the start of 1970, and is not treated as missing.
    EXPECT_EQ(ban->date().toUTC().date(), QDate(1970, 1, 1));
    const QStringList cells = ZVBanlistController::rowValues(ban);
    // Keeps one cell per title, and guards the at() calls below.
    ASSERT_EQ(cells.size(), ZVBanlistController::columnTitles().size());
    EXPECT_EQ(ZVBanlistController::columnTitles(), QStringList({"Mask", "Set By", "Date"}));
    EXPECT_EQ(cells.at(0), QStringLiteral("x!*@*"));
    EXPECT_EQ(cells.at(1), QStringLiteral("op"));
    // Looks only for the day, which leaves the rest of the date format free.
    EXPECT_TRUE(cells.at(2).contains(QStringLiteral("1 January 1970"))) << cells.at(2).toStdString();
}

} // namespace

} // namespace banlist_sheet_test
