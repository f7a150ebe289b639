// The whois panel in card-only mode with an address book of two cards: the
// buddy's linked card is preselected, OK stores the selected card (none
// selected clears the link), None clears it, and every close returns the
// panel to the whois view.

#include "core/model/buddies/ABAddressBookUtils.h"
#include "core/utilities/session/ZVCoreLibrary.h"
#include "gui/core/controllers/ZCWindowServices.h"
#include "gui/core/people/ZVBuddyUI.h"
#include "gui/windows/dialogs/ZVWhoisController.h"
#include "gui/windows/dialogs/ZVWindowServices.h"

#include <QDialog>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace whois_card_test {

namespace {

class TwoCardBook : public ABAddressBook
{
public:
    QList<ABPersonCard> people() const override
    {
        return {ABPersonCard{QStringLiteral("card-1"), QStringLiteral("Ann"), QStringLiteral("Lee"), {}, {}, {}},
                ABPersonCard{QStringLiteral("card-2"), QString(), QString(), {QStringLiteral("bo@example.org")}, {}, {}}};
    }
};

QString selectedCard(ZVWhoisController *panel)
{
    const QList<QListWidgetItem *> items = panel->abPicker()->selectedItems();
    return items.isEmpty() ? QString() : items.last()->data(Qt::UserRole).toString();
}

void selectRow(ZVWhoisController *panel, int row)
{
    QListWidget *picker = panel->abPicker();
    if (row < 0) {
        picker->clearSelection();
        return;
    }
    QTest::mouseClick(picker->viewport(), Qt::LeftButton, {}, picker->visualItemRect(picker->item(row)).center());
}

TEST(WhoisCardOnly, LinksTheBuddyToTheChosenCard)
{
    ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
    TwoCardBook book;
    ABAddressBook::setSharedAddressBook(&book);
    ZVWhoisController::install();
    ZVWhoisController *panel = ZVWhoisController::sharedInstance();

    struct Case
    {
        const char *linked; // the buddy's card before
        int row;            // the row picked before the button (-1: none)
        const char *button;
        const char *expected; // the buddy's card after
        const char *preselected;
    };
    const Case cases[] = {
        {"card-2", -1, "pickerOK", "", "card-2"},      // OK with nothing selected clears the link
        {"card-2", -2, "pickerOK", "card-2", "card-2"}, // OK keeps the preselected card
        {"card-1", 1, "pickerOK", "card-2", "card-1"},  // another card
        {"", 0, "pickerOK", "card-1", ""},              // a first card
        {"card-1", -2, "none", "", "card-1"},           // None unlinks
        {"gone", -2, "pickerOK", "", ""},               // a card the book no longer has: nothing selected
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(n);
        auto *buddy = ZVBuddyUI::createCounterpartFromDictionary(
            {{QStringLiteral("description"), QStringLiteral("buddy-%1").arg(++n)},
             {QStringLiteral("content"), QStringLiteral("bob")},
             {QStringLiteral("addressBookID"), QString::fromLatin1(c.linked)}});
        ASSERT_TRUE(buddy);
        ZCWindowServices::shared()->showBuddyCard(buddy);
        ASSERT_TRUE(panel->isOpen());
        EXPECT_TRUE(panel->cardOnly());
        EXPECT_TRUE(panel->pickerViewVisible());
        EXPECT_FALSE(panel->parentWindow()->findChild<QPushButton *>(QStringLiteral("showWhois"))->isVisible());
        ASSERT_EQ(panel->abPicker()->count(), 2);
        EXPECT_EQ(panel->abPicker()->item(0)->text(), QStringLiteral("Ann Lee"));
        EXPECT_EQ(panel->abPicker()->item(1)->text(), QStringLiteral("bo@example.org"));
        EXPECT_EQ(selectedCard(panel), QString::fromLatin1(c.preselected));
        if (c.row != -2)
            selectRow(panel, c.row);
        QTest::mouseClick(panel->parentWindow()->findChild<QPushButton *>(QString::fromLatin1(c.button)),
                          Qt::LeftButton);
        EXPECT_EQ(buddy->addressBookID(), QString::fromLatin1(c.expected));
        EXPECT_FALSE(panel->isOpen());
        EXPECT_FALSE(panel->cardOnly());
        EXPECT_EQ(panel->buddy(), nullptr);
        EXPECT_TRUE(panel->whoisViewVisible());
    }

    // In whois mode the picker has a way back, and closing on it returns to the whois view.
    panel->chooseCard();
    EXPECT_TRUE(panel->pickerViewVisible());
    panel->showWhois();
    EXPECT_TRUE(panel->whoisViewVisible());
    panel->chooseCard();
    panel->close();
    EXPECT_TRUE(panel->whoisViewVisible());
    ABAddressBook::setSharedAddressBook(nullptr);
}

} // namespace

} // namespace whois_card_test
