// The main window's channel-group pop-up: it lists the groups as they are
// made, renamed and removed, shows the group matching the chats on screen
// (none when no group does), shows a group when the user chooses it, opens
// the groups' preferences from its last item, and hides with "showGroups".

#include "core/utilities/session/ZVCoreLibrary.h"
#include "core/utilities/storage/RBUserDefaults.h"
#include "gui/chatview/TQAllInOneController.h"
#include "gui/chatview/ZVGroupsPopUp.h"
#include "gui/core/base/ZVPreferencesController.h"
#include "gui/core/base/ZVUIGlobals.h"
#include "gui/core/controllers/ZCConnectionController.h"
#include "gui/core/controllers/ZCController.h"
#include "gui/core/controllers/ZCWindowServices.h"
#include "gui/core/controllers/ZVGroup.h"
#include "gui/core/controllers/ZVGroupController.h"
#include "gui/core/counterparts/ZVChannelUI.h"
#include "gui/core/counterparts/ZVConnectionUI.h"
#include "gui/preferences/window/ZVPreferencesPane.h"
#include "gui/preferences/window/ZVPreferencesWindow.h"
#include "gui/windows/layer/ZVWindowsLayer.h"

#include <QFile>
#include <QTest>
#include <gtest/gtest.h>

namespace groups_popup_test {

namespace {

class GroupsPopUp : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
        QFile::remove(ZVGroupController::groupsPath());
        ZVWindowsLayer::install();
        ZCController::shared();
        auto *connections = new ZCConnectionController();
        ZVUIGlobals::setConnectionController(connections);
        auto *connection = ZVAbstractIPC::createWithUUID<ZVConnectionUI>(QStringLiteral("popup-conn"));
        connections->setConnections({connection});
        for (const char *name : {"#a", "#b", "#c"})
            chats.append(ZVChannelUI::createCounterpartFromDictionary(
                {{QStringLiteral("description"), QStringLiteral("popup-%1").arg(QLatin1String(name))},
                 {QStringLiteral("name"), QLatin1String(name)},
                 {QStringLiteral("isChannel"), true}},
                connection));
        main = TQAllInOneController::shared();
        ZVGroupController::shared()->awakeFromNib();
        main->showMainWindow();
    }

    static void show(const QList<ZVChannelUI *> &displayed, ZVChannelUI *selected)
    {
        ZCWindowServices::shared()->setDisplayedChannels(QList<QObject *>(displayed.cbegin(), displayed.cend()));
        ZCWindowServices::shared()->setSelectedChannel(selected);
    }

    // The items as a person reads them ("-" for the separator).
    static QStringList items(const ZVGroupsPopUp *popUp)
    {
        QStringList out;
        for (int i = 0; i < popUp->count(); ++i)
            out << (popUp->itemText(i).isEmpty() ? QStringLiteral("-") : popUp->itemText(i));
        return out;
    }

    // What the pop-up shows: the current item, else its placeholder.
    static QString shown(const ZVGroupsPopUp *popUp)
    {
        return popUp->currentIndex() < 0 ? popUp->placeholderText() : popUp->currentText();
    }

    static inline TQAllInOneController *main = nullptr;
    static inline QList<ZVChannelUI *> chats;
};

TEST_F(GroupsPopUp, ListsTheGroupsAndShowsTheOneOnScreen)
{
    ZVGroupsPopUp *popUp = main->groupsPopUp();
    ASSERT_TRUE(popUp);
    EXPECT_TRUE(popUp->isVisible());
    ZVGroupController *groups = ZVGroupController::shared();
    const QString edit = QStringLiteral("Edit Groups\u2026");
    EXPECT_EQ(items(popUp), QStringList{edit});
    EXPECT_EQ(shown(popUp), QStringLiteral("No Group"));

    show({chats[0], chats[1]}, chats[1]);
    groups->makeNewGroup();
    show({chats[2]}, chats[2]);
    EXPECT_EQ(shown(popUp), QStringLiteral("No Group"));
    groups->makeNewGroup();
    EXPECT_EQ(items(popUp), (QStringList{QStringLiteral("#a, #b"), QStringLiteral("#c"), QStringLiteral("-"), edit}));
    EXPECT_EQ(shown(popUp), QStringLiteral("#c"));

    // Renamed in place; the same chats in another order are still the group.
    groups->groups().first()->setIdentifier(QStringLiteral("Work"));
    EXPECT_EQ(items(popUp).first(), QStringLiteral("Work"));
    show({chats[1], chats[0]}, chats[0]);
    EXPECT_EQ(shown(popUp), QStringLiteral("Work"));
    show({chats[0]}, chats[0]);
    EXPECT_EQ(shown(popUp), QStringLiteral("No Group"));

    // Removed: gone from the list; the arrangement it matched matches none.
    show({chats[2]}, chats[2]);
    EXPECT_EQ(shown(popUp), QStringLiteral("#c"));
    groups->removeGroup(groups->groups().last());
    EXPECT_EQ(items(popUp), (QStringList{QStringLiteral("Work"), QStringLiteral("-"), edit}));
    EXPECT_EQ(shown(popUp), QStringLiteral("No Group"));
    groups->setGroups({});
    EXPECT_EQ(items(popUp), QStringList{edit});
}

TEST_F(GroupsPopUp, ChoosingAGroupShowsItsChatsAndTheLastItemOpensThePreferences)
{
    ZVGroupsPopUp *popUp = main->groupsPopUp();
    ZVGroupController *groups = ZVGroupController::shared();
    groups->setGroups({});
    show({chats[0], chats[1]}, chats[0]);
    groups->makeNewGroup();
    show({chats[2]}, chats[2]);
    groups->makeNewGroup();
    show({chats[1]}, chats[1]);

    // Chosen from the keyboard as a user would: the first group, then the next.
    QTest::keyClick(popUp, Qt::Key_Home);
    EXPECT_EQ(ZCController::shared()->displayedChannels(), (QList<ZVChannelUI *>{chats[0], chats[1]}));
    EXPECT_EQ(ZCController::shared()->selectedChannel(), chats[0]);
    EXPECT_EQ(groups->currentGroup(), groups->groups().first());
    EXPECT_EQ(shown(popUp), QStringLiteral("#a, #b"));
    QTest::keyClick(popUp, Qt::Key_Down);
    EXPECT_EQ(ZCController::shared()->displayedChannels(), QList<ZVChannelUI *>{chats[2]});
    EXPECT_EQ(shown(popUp), QStringLiteral("#c"));

    // The last item opens the preferences on "Groups" and leaves the screen as it is.
    QTest::keyClick(popUp, Qt::Key_End);
    auto *window = qobject_cast<ZVPreferencesWindow *>(ZVPreferencesController::shared()->prefsWindow());
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    ASSERT_TRUE(window->activePane());
    EXPECT_EQ(window->activePane()->label(), QStringLiteral("Groups"));
    EXPECT_EQ(ZCController::shared()->displayedChannels(), QList<ZVChannelUI *>{chats[2]});
    EXPECT_EQ(shown(popUp), QStringLiteral("#c"));
    window->close();
}

TEST_F(GroupsPopUp, HiddenWhileShowGroupsIsOff)
{
    ZVGroupsPopUp *popUp = main->groupsPopUp();
    main->loadPreferences({{QStringLiteral("showGroups"), false}});
    EXPECT_FALSE(popUp->isVisible());
    main->loadPreferences({{QStringLiteral("showGroups"), true}});
    EXPECT_TRUE(popUp->isVisible());
}

} // namespace

} // namespace groups_popup_test
