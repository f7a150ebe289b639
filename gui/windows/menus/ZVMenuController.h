#pragma once
// Every menu item that acts on the selected chat, its connection or the
// selected users: the main menu (built from ZVMenuTable), the three
// pull-down menus (plus, minus, smart), the source list's context menu and
// the user menu. Titles and enabled flags follow the selection hub; what an
// item does is in ZVMenuActions.cpp. One instance, made with the main window
// (or on first use).
//
// An item "has a target" while it acts; the pull-downs and the context menu
// enable an item exactly then. The main menu's Connection, Channel and User
// menus show recalculate()'s flags as they are.

#include "core/interface/lists/RBSourceListView.h"
#include "core/utilities/observing/RBSharedObject.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>

#include <memory>

class QAction;
class QMenu;
class QMenuBar;
class QToolButton;
class QWidget;
class RBAboutBoxController;
class TQAllInOneController;
class ZVAbstractChannel;
class ZVAbstractPerson;

class ZVMenuController : public RBSharedObject, public RBSourceListDelegate
{
    Q_OBJECT
public:
    ZVMenuController();
    ~ZVMenuController() override;
    static ZVMenuController *shared();
    // The controller when it was made, without making it.
    static ZVMenuController *existing();
    // Registers the menus' answers with the windows layer's services and
    // puts the menus into the main window once it is built.
    static void install();

    // --- items -----------------------------------------------------------------------------
    // An item by outlet name: "op", "newConnection2", "editChannel3", ...
    // (null for an unknown name). Copies end in 2 (pull-downs) or 3 (context menu).
    QAction *item(const QString &outlet) const;
    QString outletOf(const QAction *item) const;
    bool hasTarget(const QAction *item) const { return m_targeted.contains(item); }
    // The main menu's menus (File, Connection, Channel, User, Window, Help).
    QList<QMenu *> mainMenus() const { return m_mainMenus; }
    QMenu *menuNamed(const QString &objectName) const;
    QMenu *plusMenu() const { return m_plusMenu.get(); }
    QMenu *minusMenu() const { return m_minusMenu.get(); }
    QMenu *smartMenu() const { return m_smartMenu.get(); }
    QMenu *userMenu() const;

    // --- putting the menus on screen ------------------------------------------------------------
    // The main menu replaces what the bar held.
    void installIntoMenuBar(QMenuBar *bar);
    // The main window's bar, the pull-down buttons and the right button group.
    void installIntoMainWindow(TQAllInOneController *main);
    // The buttons made for the main window (null before).
    QList<QPointer<QToolButton>> pullDownButtons() const { return m_pullDowns; }
    QList<QPointer<QToolButton>> rightSegment() const { return m_rightSegment; }
    QToolButton *userListActionButton() const;
    // The right group: 0 the window menu, 1 the whois panel, 2 the user menu.
    void rightButton(int segment);

    // --- following the selection -----------------------------------------------------------
    // Titles and targets of the selection-dependent items.
    void updateContextMenus();
    // Enabled flags of every item, then updateContextMenus().
    void recalculate();
    // The people the user items act on: a query's party, else the user
    // list's selected people in list order.
    QList<ZVAbstractPerson *> relevantUsers() const;

    // --- context menus ---------------------------------------------------------------------------
    // The source list's context menu, rebuilt on every call (owned here).
    QMenu *channelContextMenu();
    // The copies a channel's / a console's row offers.
    QList<QAction *> defaultChannelContextItems() const;
    QList<QAction *> defaultConsoleContextItems() const;
    // Fresh items that stand for those copies (owned by the caller).
    QList<QAction *> freshItems(const QList<QAction *> &copies);
    // Makes the person the user list's only selection, then pops the user
    // menu up at `globalPos`. Always null: a caller building its own menu adds nothing.
    QMenu *userContextMenu(ZVAbstractPerson *person, const QPoint &globalPos);
    // The same for a chat page's nickname: the person is selected alone and
    // a fresh menu showing the user menu's items is returned (the caller
    // pops it up and owns it).
    QMenu *personMenu(ZVAbstractPerson *person, QWidget *parent);
    // The user menu, for the user list's own context menu.
    QMenu *userContextMenu() const { return userMenu(); }
    // Quit keys: with detaching on, Ctrl+Q quits the interface only and
    // Ctrl+Alt+Q everything; off, the other way round.
    void detachingDidEnable(bool enabled);

    // --- actions (ZVMenuActions.cpp) -----------------------------------------------------------
    // The item's command on the next pass (after the menu closed).
    void itemAction(QAction *item);
    void doItemAction(QAction *item);
    // "CTCP <nick> <WORD>" for each relevant user 0.1 s later; the word is the
    // item's title without spaces, upper-cased.
    void ctcpRequest(QAction *item);
    // Asks for files (several, no folders, from the home folder) and sends
    // each to each person, in order.
    static void sendFileToUsers(const QList<ZVAbstractPerson *> &people);
    // The displayed chats become a new channel group.
    void saveView();
    // Deletes the displayed chats (asking as the chat list does).
    void closeAction();
    // File > Close: the displayed chats while the main window is the active
    // one, else the active window.
    void closeCommand();

    // --- RBSourceListDelegate ------------------------------------------------------------------------
    QMenu *contextualMenuForSourceList(RBSourceListView *sourceList) override;

private:
    void buildMainMenu();
    void initContextMenus();
    QAction *makeItem(const QString &outlet, const QString &title, int key = 0);
    void setTarget(QAction *item, bool targeted);
    void takeTarget(QAction *item, const QAction *from);
    void connectItemAction(QAction *item);
    void followSelection();
    // The person becomes the user list's only selection (none when not listed).
    void selectPersonAlone(ZVAbstractPerson *person);
    void watchSelectedChat();
    void applyPullDownEnabling(QMenu *menu);
    QString mainOutletFor(const QAction *item) const;

    QHash<QString, QAction *> m_items;
    QHash<const QAction *, QString> m_outlets;
    QSet<const QAction *> m_targeted;
    QList<QMenu *> m_mainMenus;
    QList<QMenu *> m_ownedMenus; // main menus and submenus, deleted here
    std::unique_ptr<QMenu> m_plusMenu;
    std::unique_ptr<QMenu> m_minusMenu;
    std::unique_ptr<QMenu> m_smartMenu;
    std::unique_ptr<QMenu> m_contextMenu;
    std::unique_ptr<QMenu> m_queryMenu; // the items a query's row lent the context menu
    std::unique_ptr<RBAboutBoxController> m_aboutBox; // when made here
    // Owned by the main window's bar.
    QList<QPointer<QToolButton>> m_pullDowns;
    QList<QPointer<QToolButton>> m_rightSegment;
    QPointer<QToolButton> m_actionButton;
    QList<QMetaObject::Connection> m_chatWatches;
    QMetaObject::Connection m_userSelectionWatch;
};
