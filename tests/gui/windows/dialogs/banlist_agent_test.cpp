// ctest-labels: network
// The ban list sheet against the real agent program and ngircd: two bans
// set by a raw client show as "2 Bans"; an operator lifting both makes the
// raw client see two MODE -b; a voiced user cannot lift, a half-operator can.

#include "gui/AgentInChannel.h"
#include "support/RawIrcClient.h"

#include "core/model/chats/ZVAbstractPerson.h"
#include "core/model/directory/ZVAbstractIdentity.h"
#include "gui/core/controllers/ZCWindowServices.h"
#include "gui/windows/dialogs/ZVBanlistController.h"
#include "gui/windows/dialogs/ZVWindowServices.h"

#include <QDialog>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <gtest/gtest.h>

namespace banlist_agent_test {

namespace {

// Walks one ban list sheet through three privilege levels of the same user: operator, voiced,
// half-operator. A raw client stands on the other side of the server, sets the bans and watches
// which MODE lines come back. The stages build on each other: the raw client must be made operator
// while the front end still can do so, because afterwards it sends the modes that lower and raise
// the front end's user. Nothing arrives at once, so a change in the channel object is polled for
// before the steps that rest on it. myPrivilege returns -1 while the person or its identity is
// absent, which lets such a poll go on.
qint16 myPrivilege(ZVChannelUI *t)
{
    const ZVAbstractPerson *me = t->me();
    return me && me->identity() ? me->identity()->highestPrivilege() : -1;
}

TEST(BanlistWithTheAgent, OperatorsLiftBansVoicedUsersCannot)
{
    AgentInChannel scene;
    // The condition holds from 2 upwards, so the first stage starts above voice, which the later
    // stages read as 1.
    const QString failure = scene.start([](ZVChannelUI *t) { return myPrivilege(t) > 1; });
    ASSERT_TRUE(failure.isEmpty()) << qPrintable(failure);
    ZVWindowServices::installed();
    ZVBanlistController::install();
    ZVChannelUI *t = scene.t;
    const QString me = scene.connection->nickname();

    RawIrcClient raw(QStringLiteral("banner"));
    ASSERT_TRUE(raw.connectAndRegister(scene.server.port()));
    ASSERT_TRUE(raw.join(QStringLiteral("#t")));
    // The raw client can know of its own join before the front end does, so the channel object is
    // waited for as well.
    ASSERT_TRUE(QTest::qWaitFor([&] { return t->personWithName(QStringLiteral("banner")) != nullptr; }, 15000));
    scene.connection->processOutgoingLine(QStringLiteral("MODE #t +o banner"));
    // The server takes a ban only from someone with the right to set it, so the bans must not be
    // sent before this mode is in force.
    ASSERT_TRUE(raw.waitForLine(QRegularExpression(QStringLiteral(" MODE #t \\+o banner$")), 10000))
        << raw.recentLines().toStdString();
    raw.sendLine(QStringLiteral("MODE #t +b bad!*@one.example"));
    raw.sendLine(QStringLiteral("MODE #t +b worse!*@two.example"));
    // Lines of one client are handled in order, so seeing the second ban means the first one is
    // set too.
    ASSERT_TRUE(raw.waitForLine(QRegularExpression(QStringLiteral(" MODE #t \\+b worse!\\*@two.example$")), 10000))
        << raw.recentLines().toStdString();

    ZVBanlistController *sheet = ZVBanlistController::shared();
    ASSERT_TRUE(sheet);
    auto *footer = sheet->window()->findChild<QLabel *>(QStringLiteral("footer"));
    ASSERT_TRUE(footer);
    ZCWindowServices::shared()->openEditor(QStringLiteral("ZVBanlistController"), t);
    ASSERT_TRUE(sheet->isOpen());
    EXPECT_EQ(ZCWindowServices::shared()->editedObject(QStringLiteral("ZVBanlistController")), t);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->footerString() == QLatin1String("2 Bans"); }, 15000))
        << sheet->footerString().toStdString();
    EXPECT_EQ(footer->text(), QStringLiteral("2 Bans"));
    // One row per ban under column titles, each value in its own cell.
    QAbstractItemModel *rows = sheet->collectionView()->model();
    // Asserted rather than expected, because the loops below read fixed rows and columns.
    ASSERT_EQ(rows->rowCount(), 2);
    ASSERT_EQ(rows->columnCount(), 3);
    QStringList titles;
    for (int column = 0; column < 3; ++column)
        titles << rows->headerData(column, Qt::Horizontal).toString();
    EXPECT_EQ(titles, QStringList({"Mask", "Set By", "Date"}));
    QStringList masks;
    for (int row = 0; row < 2; ++row) {
        masks << rows->index(row, 0).data().toString();
        EXPECT_TRUE(rows->index(row, 1).data().toString().startsWith(QLatin1String("banner")))
            << rows->index(row, 1).data().toString().toStdString();
        EXPECT_FALSE(rows->index(row, 2).data().toString().isEmpty());
    }
    // The order of the rows is not under test here, so the masks are sorted before they are
    // compared.
    masks.sort();
    EXPECT_EQ(masks, QStringList({"bad!*@one.example", "worse!*@two.example"}));
    EXPECT_FALSE(sheet->liftButton()->isEnabled()) << "nothing selected";
    sheet->collectionView()->selectAll();
    EXPECT_TRUE(sheet->canLift());
    ASSERT_TRUE(sheet->liftButton()->isEnabled());

    // Empties the record so that the waits below can be met only by lines that follow the click.
    raw.clearReceived();
    QTest::mouseClick(sheet->liftButton(), Qt::LeftButton);
    EXPECT_FALSE(sheet->isOpen());
    EXPECT_EQ(sheet->channel(), nullptr);
    EXPECT_EQ(ZCWindowServices::shared()->editedObject(QStringLiteral("ZVBanlistController")), nullptr);
    // The pattern runs to the end of the line with a single mask, so both bans lifted in one
    // combined MODE would not match.
    ASSERT_TRUE(raw.waitForLine(QRegularExpression(QStringLiteral(" MODE #t -b bad!\\*@one.example$")), 10000))
        << raw.recentLines().toStdString();
    ASSERT_TRUE(raw.waitForLine(QRegularExpression(QStringLiteral(" MODE #t -b worse!\\*@two.example$")), 10000))
        << raw.recentLines().toStdString();

    // Voiced only: the lift button stays off whatever is selected.
    raw.sendLine(QStringLiteral("MODE #t -o+v %1 %1").arg(me));
    // The mode change needs a nickname for each of its two letters, and the one arg fills both %1
    // places. The sheet is opened only after the new privilege has reached the channel object.
    ASSERT_TRUE(QTest::qWaitFor([&] { return myPrivilege(t) == 1; }, 15000)) << myPrivilege(t);
    raw.sendLine(QStringLiteral("MODE #t +b third!*@three.example"));
    ZCWindowServices::shared()->openEditor(QStringLiteral("ZVBanlistController"), t);
    // Two bans were lifted and one was added, so a count of 1 also shows that the earlier lifts
    // took effect.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->footerString() == QLatin1String("1 Ban"); }, 15000))
        << sheet->footerString().toStdString();
    sheet->collectionView()->selectAll();
    EXPECT_TRUE(sheet->hasSelection());
    // A selection alone is not enough: hasSelection is true here while canLift also weighs the
    // privilege.
    EXPECT_FALSE(sheet->canLift());
    EXPECT_FALSE(sheet->liftButton()->isEnabled());
    QTest::mouseClick(sheet->window()->findChild<QPushButton *>(QStringLiteral("close")), Qt::LeftButton);
    EXPECT_FALSE(sheet->isOpen());

    // A half-operator can.
    raw.sendLine(QStringLiteral("MODE #t -v+h %1 %1").arg(me));
    // The third ban was not lifted by the voiced user, so it is still there for this stage.
    ASSERT_TRUE(QTest::qWaitFor([&] { return myPrivilege(t) == 2; }, 15000)) << myPrivilege(t);
    ZCWindowServices::shared()->openEditor(QStringLiteral("ZVBanlistController"), t);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->footerString() == QLatin1String("1 Ban"); }, 15000));
    sheet->collectionView()->selectAll();
    EXPECT_TRUE(sheet->liftButton()->isEnabled());
    // Delete in the list lifts like the button.
    raw.clearReceived();
    sheet->collectionView()->setFocus();
    QTest::keyClick(sheet->collectionView(), Qt::Key_Delete);
    EXPECT_FALSE(sheet->isOpen());
    ASSERT_TRUE(raw.waitForLine(QRegularExpression(QStringLiteral(" MODE #t -b third!\\*@three.example$")), 10000))
        << raw.recentLines().toStdString();
}

} // namespace

} // namespace banlist_agent_test
