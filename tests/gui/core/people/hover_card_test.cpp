// The hover card beside the user list: where it goes, what it shows, and
// when it goes away.

#include "tests/gui/core/user_list_support.h"

#include "core/model/directory/ZVAbstractIdentity.h"
#include "core/utilities/session/ZVCoreLibrary.h"
#include "gui/core/base/ZVUIGlobals.h"
#include "gui/core/controllers/ZCConnectionController.h"
#include "gui/core/controllers/ZCPersonController.h"
#include "gui/core/counterparts/ZVChannelUI.h"
#include "gui/core/counterparts/ZVConnectionUI.h"
#include "gui/core/people/ZVPersonUI.h"
#include "gui/core/people/ZVUserInfoController.h"
#include "gui/core/people/ZVUserListModel.h"
#include "gui/core/people/ZVUserListView.h"

#include <QLabel>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

namespace hover_card_test {

namespace {

// Each expected corner follows one sum: x is the list's left edge less the card's width plus 3, so
// the card covers 3 pixels of the list; y is the pointer's y less half the card's height. For the
// first case that is 500 - 200 + 3 = 303 and 300 - 50 = 250. The pointer's x plays no part.
TEST(HoverCardPlacement, LeftOfTheListOverlappingItAndCentredOnThePointer)
{
    struct Case
    {
        int listLeft;
        QSize card;
        QPoint pointer;
        QPoint topLeft;
    };
    // The odd height in the last case pins the rounding: half of 61 counts as 30, so y is 10 - 30
    // = -20. Its x is 100 - 150 + 3 = -47, so negative results must not be clamped to 0.
    const Case cases[] = {
        {500, {200, 100}, {520, 300}, {303, 250}},
        {800, {180, 60}, {900, 40}, {623, 10}},
        // Near the screen's left edge the card may start off screen.
        {100, {150, 61}, {110, 10}, {-47, -20}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ZVUserInfoController::cardPosition(c.listLeft, c.card, c.pointer), c.topLeft);
}

// Shows a three-person channel in the real user list, so that moving the mouse over a row drives
// the shared card through the table's hover signal. The person controller and the card are shared
// objects that outlive a test, so SetUp and TearDown put their state back.
class HoverCard : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd); }

    void SetUp() override
    {
        ZVUIGlobals::resetForTesting();
        controller = new ZCConnectionController();
        ZVUIGlobals::setConnectionController(controller);
        connection = ZVAbstractIPC::createWithUUID<ZVConnectionUI>(QStringLiteral("hover-conn"));
        controller->setConnections({connection});
        QVariantList members;
        // The real name carries an unclosed tag, which a label that read it as rich text would
        // swallow; the plain text check relies on it.
        for (const char *nick : {"amy", "bob", "cy"})
            members.append(userListMember(QStringLiteral("hover-") + QLatin1String(nick), QLatin1String(nick), {},
                                          {{QStringLiteral("realname"), QStringLiteral("<b>") + QLatin1String(nick)}}));
        chat = ZVChannelUI::createCounterpartFromDictionary(
            {{QStringLiteral("description"), QStringLiteral("hover-chat")},
             {QStringLiteral("name"), QStringLiteral("#t")},
             {QStringLiteral("isChannel"), true},
             {QStringLiteral("userDictionaries"), members}},
            connection);
        connection->setChannels({chat});
        users = ZCPersonController::shared();
        card = ZVUserInfoController::shared();
        // Both shared controllers go back to their defaults here, otherwise a test that turned the
        // card off would leave it off for the next one.
        users->loadPreferences(users->defaults());
        card->loadPreferences(card->defaults());
        users->setChannel(chat);
        table = users->tableView();
        table->setGeometry(600, 100, 160, 300);
        table->show();
        // A fatal failure here skips the test body but still runs TearDown, which needs the
        // pointers set above.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(table));
    }

    void TearDown() override
    {
        // Below the rows: no row, no card.
        QTest::mouseMove(table->viewport(), QPoint(5, table->viewport()->height() - 2));
        card->setPerson(nullptr);
        table->hide();
        // The list lets go of the channel before the channel is invalidated.
        users->setChannel(nullptr);
        chat->invalidate();
        controller->setConnections({});
        ZVUIGlobals::resetForTesting();
    }

    // In viewport coordinates, as QTest::mouseMove on the viewport expects; map it to global
    // before comparing it with a window's position.
    QPoint rowCentre(int row) const { return table->visualRect(users->arrangedModel()->index(row, 0)).center(); }
    void hover(int row) { QTest::mouseMove(table->viewport(), rowCentre(row)); }

    ZCConnectionController *controller = nullptr;
    ZVConnectionUI *connection = nullptr;
    ZVChannelUI *chat = nullptr;
    ZCPersonController *users = nullptr;
    ZVUserInfoController *card = nullptr;
    ZVUserListView *table = nullptr;
};

TEST_F(HoverCard, FollowsThePointerShowsPlainTextAndGoesForRowsWithoutAPerson)
{
    hover(1);
    ASSERT_EQ(table->hoveredRow(), 1);
    // A guarded pointer, so it turns null if the card's window is deleted instead of dangling.
    QPointer<QWidget> shown = card->attachedWindow();
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->isVisible());
    EXPECT_EQ(card->person()->nickname(), QStringLiteral("bob"));
    EXPECT_TRUE(shown->windowFlags() & Qt::ToolTip);
    const QPoint pointer = table->viewport()->mapToGlobal(rowCentre(1));
    EXPECT_EQ(shown->pos(), ZVUserInfoController::cardPosition(table->mapToGlobal(QPoint(0, 0)).x(), shown->size(),
                                                               pointer));
    // Remote text stays text.
    QStringList texts;
    for (QLabel *label : shown->findChildren<QLabel *>()) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        texts.append(label->text());
    }
    EXPECT_TRUE(texts.contains(QStringLiteral("<b>bob"))) << texts.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("bob_u@bob.example")));

    // Another row: the same card, moved.
    hover(2);
    EXPECT_EQ(card->attachedWindow(), shown.data());
    EXPECT_EQ(card->person()->nickname(), QStringLiteral("cy"));

    // No row, or a row the list no longer has: the card goes; the next
    // hover makes a new one.
    for (qint64 row : {qint64(-1), qint64(3), qint64(40)}) {
        // Rows 0 to 2 exist, so 3 is the first past the end and 40 lies far beyond it.
        SCOPED_TRACE(row);
        // The signal sent by hand below leaves the pointer on row 0, so without this step the next
        // round's hover(0) would change no row and bring no card.
        QTest::mouseMove(table->viewport(), QPoint(5, table->viewport()->height() - 2));
        ASSERT_EQ(table->hoveredRow(), -1);
        hover(0);
        ASSERT_TRUE(card->attachedWindow());
        QPointer<QWidget> before = card->attachedWindow();
        // Sent directly, because no pointer position over three rows could report row 3 or 40.
        Q_EMIT table->hoveredRowChanged(0, row);
        EXPECT_EQ(card->person(), nullptr);
        EXPECT_EQ(card->attachedWindow(), nullptr);
        // The card drops its window at once, but the widget itself may take a while to hide or be
        // deleted; either ending counts.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !before || !before->isVisible(); }, 5000));
    }
}

TEST_F(HoverCard, NoCardWhenTurnedOff)
{
    QVariantMap off = card->defaults();
    off[QStringLiteral("tooltipEnabled")] = false;
    card->loadPreferences(off);
    hover(0);
    // Proves the hover reached the row, so a missing card is down to the setting and not to a lost
    // mouse move.
    ASSERT_EQ(table->hoveredRow(), 0);
    EXPECT_TRUE(!card->attachedWindow() || !card->attachedWindow()->isVisible());

    // Turned on again, the next hover shows it.
    card->loadPreferences(card->defaults());
    // A different row from before, since the pointer still rests on row 0.
    hover(2);
    ASSERT_TRUE(card->attachedWindow());
    EXPECT_TRUE(card->attachedWindow()->isVisible());
}

} // namespace

} // namespace hover_card_test
