/*
 * Builds the main menu from a table, adds copies of some items for the pull-downs and context
 * menus, and keeps titles and enabled states in step with the selected chat, its connection and
 * the chosen users. Items are found by outlet name, and a separate set records which have a
 * target. A triggered item either goes by its outlet through itemAction() or runs a function of
 * its own. Selection changes, status changes and the showing of a menu lead to recalculate(),
 * which ends in updateContextMenus(). The main menu must be built first, since much of the later
 * code uses items without checking that they exist.
 */
#include "gui/windows/menus/ZVMenuController.h"

#include "core/interface/drawing/RBMenuText.h"
#include "core/interface/drawing/RBThemeIcons.h"
#include "core/interface/lists/RBSourceListView.h"
#include "core/model/chats/ZVAbstractConnection.h"
#include "core/model/chats/ZVAbstractPerson.h"
#include "core/model/directory/ZVAbstractIdentity.h"
#include "core/shell/HMApplication.h"
#include "core/shell/HMSubmitTicketController.h"
#include "core/shell/RBAboutBoxController.h"
#include "core/utilities/observing/RBNumberValue.h"
#include "core/utilities/storage/RBUserDefaults.h"
#include "core/utilities/text/ZVStringTables.h"
#include "gui/chatview/TQAllInOneController.h"
#include "gui/chatview/ZVWebViewDelegate.h"
#include "gui/core/base/ZVPreferencesController.h"
#include "gui/core/controllers/ZCChannelController.h"
#include "gui/core/controllers/ZCController.h"
#include "gui/core/controllers/ZCPersonController.h"
#include "gui/core/controllers/ZCRuleController.h"
#include "gui/core/counterparts/ZVChannelUI.h"
#include "gui/core/link/ZVClientController.h"
#include "gui/core/people/ZVPersonUI.h"
#include "gui/core/people/ZVUserListView.h"
#include "gui/windows/dialogs/ZVWindowServices.h"
#include "gui/windows/menus/ZVMenuTable.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QStyle>
#include <QToolButton>

#include <functional>

namespace {

// The `n`th row (from 1) of the source list that the walk to the next chat
// would stop at; nothing when there are fewer.
void goToChatNumber(int n)
{
    ZCChannelController *list = ZCChannelController::shared();
    const bool skipConnections = ZCController::shared()->skipConnections();
    // Example with n = 2, connections skipped and the rows connection, chat a, chat b: the
    // connection does not count, a brings n to 1, b brings it to 0 and is selected.
    for (const QModelIndex &row : list->outlineView()->visibleRows()) {
        QObject *object = RBExpansionAwareOutlineView::observedObjectForIndex(row);
        if (!object || (skipConnections && qobject_cast<ZVAbstractConnection *>(object)))
            continue;
        if (--n == 0) {
            list->makeTableViewSelectObject(object);
            return;
        }
    }
}

// The items of the main menu that run through itemAction (the others keep
// an action of their own).
const char *const kItemActionOutlets[] = {
    "bankick",   "clearQueries", "connectAll",       "halfop",    "dehalfop",  "deop",           "devoice",
    "disconnectAll", "joinAll",  "joinPartChannel",  "kick",      "kill",      "newChannel",     "newConnection",
    "op",        "partAll",      "query",            "removeChannel", "removeConnection", "voice", "whois",
    "sendFile",  "directChat",   "connectDisconnect", "readAll",  "historyAll", "ignore",        "list",
    "banlist",   "editConnection", "editChannel", "addFriend",
};

// The copies: {outlet of the copy without its suffix, title, shortcut}, per pull-down.
struct CopyItem
{
    // Null marks a separator; the title and key are then unused.
    const char *outlet;
    // Empty where updateContextMenus() writes the title later, as for "removeChannel",
    // "connectDisconnect" and "joinPartChannel".
    const char *title;
    // A key combination as one number; 0 means no shortcut.
    int key;
};

ZCController *hub()
{
    return ZCController::shared();
}

QString localizable(const char *key)
{
    return ZVStringTables::localizable(QLatin1String(key));
}

} // namespace

// The order of the steps matters. buildMainMenu() registers the items and the user menu,
// initContextMenus() adds the copies, and only then can detachingDidEnable() and recalculate()
// run, because they use items of both kinds without a null check.
ZVMenuController::ZVMenuController()
{
    m_contextMenu = std::make_unique<QMenu>();
    buildMainMenu();
    // An outlet the menu table does not contain has no action and is passed over.
    for (const char *outlet : kItemActionOutlets)
        if (QAction *action = item(QLatin1String(outlet))) {
            connectItemAction(action);
            setTarget(action, true);
        }
    initContextMenus();
    hub()->setUserMenu(userMenu());
    // From here on selection changes can call recalculate(), so the copies must already exist.
    followSelection();
    // A nickname in a chat page offers the user menu.
    ZVWebViewDelegate::shared()->setPersonMenuProvider(
        [self = QPointer<ZVMenuController>(this)](ZVAbstractPerson *person, QWidget *parent) -> QMenu * {
            // The delegate keeps this function, so it holds the controller weakly and offers no
            // menu once the controller is gone.
            return self ? self->personMenu(person, parent) : nullptr;
        });
    // The setting says whether detaching is disabled, while the method wants to know whether it is
    // enabled, hence the negation.
    detachingDidEnable(!hub()->disableDetach());
    recalculate();
}

// Takes the controller out of what it was joined to before its menus go: first the watches, then
// the hub's pointer, then the menus themselves.
ZVMenuController::~ZVMenuController()
{
    // Cut by hand, because the base class would drop these connections only after this class's
    // members are destroyed, and a late status change would then reach recalculate() without its
    // maps.
    for (const QMetaObject::Connection &watch : m_chatWatches)
        disconnect(watch);
    disconnect(m_userSelectionWatch);
    // Cleared only when the hub still holds this menu, so that a menu set by someone else stays.
    // Afterwards the hub would point at a deleted menu.
    if (hub()->userMenu() == userMenu())
        hub()->setUserMenu(nullptr);
    // Emptied before the query menu goes, since it may still show actions borrowed from that menu.
    m_contextMenu->clear();
    m_queryMenu.reset();
    // The main menus and submenus were made without a parent, and neither a menu bar nor a parent
    // menu takes ownership of them, so they are deleted here.
    qDeleteAll(m_ownedMenus);
}

ZVMenuController *ZVMenuController::shared()
{
    return sharedInstance<ZVMenuController>();
}

// Looks the controller up by class name without making one; null when there is none yet.
ZVMenuController *ZVMenuController::existing()
{
    return qobject_cast<ZVMenuController *>(
        RBSharedObjectController::instanceForClassName(QLatin1StringView(staticMetaObject.className())));
}

// Connects the controller to the rest of the program without making it: the functions call
// shared() when they run, so the first context menu or the built main window creates it. The
// window services must be installed beforehand, as their pointer is used directly.
void ZVMenuController::install()
{
    ZVWindowServices *services = ZVWindowServices::installed();
    services->onDefaultChannelContextItems = [](ZVAbstractChannel *) {
        ZVMenuController *menus = shared();
        // The fresh items take over the titles of the copies, so the copies are brought up to date
        // first.
        menus->updateContextMenus();
        return menus->freshItems(menus->defaultChannelContextItems());
    };
    services->onDefaultConsoleContextItems = [](ZVAbstractChannel *) {
        ZVMenuController *menus = shared();
        menus->updateContextMenus();
        return menus->freshItems(menus->defaultConsoleContextItems());
    };
    // Works without a controller, because sendFileToUsers() needs no instance.
    services->onSendFileToUsers = [](const QList<ZVAbstractPerson *> &people) { sendFileToUsers(people); };
    TQAllInOneController::setWindowBuiltHook([](TQAllInOneController *main) { shared()->installIntoMainWindow(main); });
}

// ---- items ---------------------------------------------------------------------------------------------

QAction *ZVMenuController::item(const QString &outlet) const
{
    // Null for an unknown outlet. Callers that use the result directly rely on the item being in
    // the table or among the copies.
    return m_items.value(outlet);
}

QString ZVMenuController::outletOf(const QAction *action) const
{
    // Empty for an action that was not registered, which then matches no command in
    // doItemAction().
    return m_outlets.value(action);
}

// Searches the main menus and their submenus. The pull-downs and the shared context menu are held
// elsewhere and are not found here.
QMenu *ZVMenuController::menuNamed(const QString &objectName) const
{
    for (QMenu *menu : m_ownedMenus)
        if (menu->objectName() == objectName)
            return menu;
    return nullptr;
}

QMenu *ZVMenuController::userMenu() const
{
    return menuNamed(QStringLiteral("userMenu"));
}

// Makes an action and registers it in both directions, by outlet and by action. The controller is
// its parent, so an item may stand in several menus, or in none, and outlive them. Each outlet
// should be made once, since a second action of the same name would take its place in the lookup.
QAction *ZVMenuController::makeItem(const QString &outlet, const QString &title, int key)
{
    auto *action = new QAction(RBMenuText(title), this);
    action->setObjectName(outlet);
    if (key)
        action->setShortcut(QKeySequence(key));
    m_items.insert(outlet, action);
    m_outlets.insert(action, outlet);
    return action;
}

// A target is kept apart from the enabled state: it decides whether a trigger does anything, and
// for the pull-downs also whether the item is enabled. Null is accepted, so callers can pass on
// the result of item() unchecked.
void ZVMenuController::setTarget(QAction *action, bool targeted)
{
    if (!action)
        return;
    if (targeted)
        m_targeted.insert(action);
    else
        m_targeted.remove(action);
}

// Lets a copy follow its model in both directions: it gains a target when the model has one and
// loses it when the model has none.
void ZVMenuController::takeTarget(QAction *action, const QAction *from)
{
    setTarget(action, hasTarget(from));
}

// The mark on the action makes a repeated call do nothing; a second connection would run the
// command twice for one click. The target is looked up at each trigger, so later changes count.
void ZVMenuController::connectItemAction(QAction *action)
{
    if (action->property("zvItemAction").toBool())
        return;
    action->setProperty("zvItemAction", true);
    connect(action, &QAction::triggered, this, [this, action] {
        // An item without target answers nothing.
        if (hasTarget(action))
            itemAction(action);
    });
}

// Works in two passes. The menus come first so that rows can name them; then the rows fill them in
// table order. A row that makes a submenu must stand before the rows that go into it, because it
// registers the submenu's name as it is read.
void ZVMenuController::buildMainMenu()
{
    QHash<QString, QMenu *> menus;
    for (const ZVMenuTable::Menu &entry : ZVMenuTable::menus()) {
        auto *menu = new QMenu(QString::fromUtf8(entry.title));
        menu->setObjectName(QLatin1String(entry.name));
        menus.insert(menu->objectName(), menu);
        // This list holds what goes into the menu bar, while the next one also takes the submenus
        // and decides what is deleted at the end.
        m_mainMenus.append(menu);
        m_ownedMenus.append(menu);
    }
    for (const ZVMenuRow &row : ZVMenuTable::rows()) {
        // A row whose menu is not known at this point is left out.
        QMenu *menu = menus.value(QLatin1String(row.menu));
        if (!menu)
            continue;
        const QString outlet = QLatin1String(row.outlet);
        if (outlet == QLatin1String("-")) {
            menu->addSeparator();
            continue;
        }
        // An outlet used by several rows keeps one action, shown in each of those menus. The title
        // and key of its first row count; those of later rows are ignored.
        QAction *action = item(outlet);
        if (!action && row.submenu) {
            auto *submenu = new QMenu(QString::fromUtf8(row.title));
            submenu->setObjectName(QLatin1String(row.submenu));
            menus.insert(submenu->objectName(), submenu);
            m_ownedMenus.append(submenu);
            // A submenu's item is its own menu action, which is deleted with the submenu.
            // Registering it lets the submenu be enabled and disabled by outlet like any other
            // item.
            action = submenu->menuAction();
            action->setObjectName(outlet);
            m_items.insert(outlet, action);
            m_outlets.insert(action, outlet);
        } else if (!action) {
            action = makeItem(outlet, QString::fromUtf8(row.title), row.key);
        }
        // Items start with a target; updateContextMenus() takes it away where the selection does
        // not allow the command.
        setTarget(action, true);
        menu->addAction(action);
    }

    // The items that keep an action of their own.
    const QHash<QString, std::function<void()>> own{
        {QStringLiteral("closeWindow"),
         [] {
             if (QWidget *window = QApplication::activeWindow())
                 window->close();
         }},
        {QStringLiteral("close"), [this] { closeCommand(); }},
        {QStringLiteral("save"), [this] { saveView(); }},
        {QStringLiteral("preferences"), [] { ZVPreferencesController::shared()->showWindow(); }},
        {QStringLiteral("quitUI"), [] { ZVClientController::shared()->quitClientOnly(); }},
        {QStringLiteral("quitAll"), [] { ZVClientController::shared()->quitClientAndAgent(); }},
        {QStringLiteral("showMain"), [] { hub()->showMain(); }},
        {QStringLiteral("goUp"), [] { hub()->goUp(); }},
        {QStringLiteral("goDown"), [] { hub()->goDown(); }},
        {QStringLiteral("previousActive"), [] { hub()->previousActive(); }},
        {QStringLiteral("nextActive"), [] { hub()->nextActive(); }},
        {QStringLiteral("lastViewed"), [] { hub()->lastViewed(); }},
        {QStringLiteral("focusUp"), [] { hub()->focusUp(); }},
        {QStringLiteral("focusDown"), [] { hub()->focusDown(); }},
        {QStringLiteral("scrollDown"), [] { hub()->scrollDown(); }},
        {QStringLiteral("lastBreak"), [] { hub()->lastBreak(); }},
        {QStringLiteral("prevHighlight"), [] { hub()->prevHighlight(); }},
        {QStringLiteral("nextHighlight"), [] { hub()->nextHighlight(); }},
        {QStringLiteral("rearrange"), [] { hub()->rearrange(); }},
        {QStringLiteral("toggleInspector"), [] { hub()->toggleInspector(); }},
        {QStringLiteral("toggleSpecial"), [] { hub()->toggleSpecial(); }},
        {QStringLiteral("toggleBuddies"), [] { hub()->toggleBuddies(); }},
        {QStringLiteral("toggleFilters"), [] { hub()->toggleFilters(); }},
        {QStringLiteral("showTransfers"), [] { hub()->showTransfers(); }},
        {QStringLiteral("showLogViewer"), [] { hub()->showLogViewer(); }},
        {QStringLiteral("about"),
         [] {
             // Made with the menu; sharedController() never makes one.
             if (RBAboutBoxController *box = RBAboutBoxController::sharedController())
                 box->showBox();
         }},
    };
    // These functions run directly on the trigger, without the target check and the delay of
    // itemAction(). Names that the table lacks are skipped.
    for (auto it = own.cbegin(); it != own.cend(); ++it)
        if (QAction *action = item(it.key()))
            connect(action, &QAction::triggered, this, it.value());
    // The outlets run from "goToChat1" to "goToChat9". The number is copied into each function, so
    // every item keeps its own.
    for (int n = 1; n <= 9; ++n)
        if (QAction *action = item(QStringLiteral("goToChat%1").arg(n)))
            connect(action, &QAction::triggered, this, [n] { goToChatNumber(n); });
    // Second keys, as desktop chat programs have them: Alt+Up/Down beside
    // Ctrl+PgUp/PgDn (the menu shows the first).
    const std::pair<const char *, QKeyCombination> alternates[] = {{"goUp", Qt::ALT | Qt::Key_Up},
                                                                   {"goDown", Qt::ALT | Qt::Key_Down}};
    for (const auto &[outlet, combination] : alternates)
        if (QAction *action = item(QLatin1String(outlet)))
            action->setShortcuts({action->shortcut(), QKeySequence(combination)});
    // These items need no outlet of their own in doItemAction(), since ctcpRequest() works from
    // the title of the item that was chosen.
    if (QMenu *ctcp = menuNamed(QStringLiteral("ctcpMenu")))
        for (QAction *action : ctcp->actions())
            connect(action, &QAction::triggered, this, [this, action] { ctcpRequest(action); });
    // The about box is made with the menu.
    if (!RBAboutBoxController::sharedController())
        m_aboutBox = std::make_unique<RBAboutBoxController>();

    // The makers' pages, when the program names them.
    QMenu *help = menus.value(QStringLiteral("helpMenu"));
    // Joins an address, used only to see whether the page exists, to the title and the hub method
    // that opens it. The table must contain "helpMenu", because the help menu is used unchecked
    // when something is added to it.
    const struct
    {
        QString url;
        const char *title;
        void (ZCController::*open)();
    } pages[] = {{ZCController::helpURL(), "Zerovan Help", &ZCController::help},
                 {ZCController::supportChatURL(), "Chat with Us", &ZCController::chatWithUs},
                 {ZCController::websiteURL(), "Visit Web Site", &ZCController::visit}};
    bool separated = false;
    for (const auto &page : pages) {
        if (page.url.isEmpty())
            continue;
        // One separator stands before the first page that is shown. If just the third address is
        // set, the menu gets one separator and one item; with no address it gets neither.
        if (!separated)
            help->addSeparator();
        separated = true;
        help->addAction(QString::fromUtf8(page.title), this, [open = page.open] { (hub()->*open)(); });
    }
    // The ticket window, when the program names a ticket service.
    if (HMSubmitTicketController::isConfigured()) {
        help->addSeparator();
        const std::pair<const char *, const char *> tickets[] = {{"reportProblem", "Report a Problem..."},
                                                                 {"requestFeature", "Request a Feature..."}};
        // Both items run the same function and differ in title and object name.
        for (const auto &[name, title] : tickets) {
            QAction *ticket = help->addAction(QString::fromUtf8(title), this, [] {
                // The application object is asked first when it is an HMApplication. Otherwise the
                // ticket controller shows its window if there is one, and with neither the click
                // has no effect.
                if (auto *app = qobject_cast<HMApplication *>(QCoreApplication::instance()))
                    app->submitTicket();
                else if (HMSubmitTicketController *tickets = HMSubmitTicketController::sharedController())
                    tickets->showWindow();
            });
            ticket->setObjectName(QLatin1String(name));
        }
    }
    // Refreshes titles and states just before a menu appears, so a change that sent no signal
    // still shows. The pull-downs are not in this list and get the same connection in
    // initContextMenus().
    for (QMenu *menu : std::as_const(m_ownedMenus))
        connect(menu, &QMenu::aboutToShow, this, &ZVMenuController::recalculate);
}

// Makes the three pull-downs and, from the same lists, the copies for the context menus. Each
// entry yields two actions, so that a pull-down and a context menu can hold different targets for
// the same command.
void ZVMenuController::initContextMenus()
{
    const int removeKey = QKeyCombination(Qt::CTRL | Qt::SHIFT | Qt::Key_Backspace).toCombined();
    const int connectKey = QKeyCombination(Qt::CTRL | Qt::ALT | Qt::Key_Slash).toCombined();
    const int joinKey = QKeyCombination(Qt::CTRL | Qt::Key_Slash).toCombined();
    const QList<CopyItem> plus{{"newConnection", "New Connection...",
                                QKeyCombination(Qt::CTRL | Qt::SHIFT | Qt::Key_N).toCombined()},
                               {"newChannel", "New Channel...", QKeyCombination(Qt::CTRL | Qt::Key_N).toCombined()}};
    // A key of 0 leaves the connection item without a shortcut, while deleting a channel has one.
    const QList<CopyItem> minus{{"removeChannel", "", removeKey}, {"removeConnection", "Delete Connection...", 0}};
    const QList<CopyItem> smart{{"connectDisconnect", "", connectKey},
                                {"editConnection", "Edit Connection...", 0},
                                {nullptr, nullptr, 0},
                                {"joinPartChannel", "", joinKey},
                                {"editChannel", "Edit Channel...", 0}};
    const auto fill = [this](std::unique_ptr<QMenu> &menu, const QList<CopyItem> &items, const char *name) {
        menu = std::make_unique<QMenu>();
        menu->setObjectName(QLatin1String(name));
        for (const CopyItem &entry : items) {
            if (!entry.outlet) {
                menu->addSeparator();
                continue;
            }
            // "newChannel" becomes "newChannel2" and "newChannel3". The first goes into the
            // pull-down below; the second is placed in no menu here and is fetched by outlet when
            // a context menu is built.
            for (const char *suffix : {"2", "3"}) {
                QAction *copy = makeItem(QLatin1String(entry.outlet) + QLatin1String(suffix),
                                         QString::fromUtf8(entry.title), entry.key);
                // Only the main menu's shortcut is live; a copy shows it.
                copy->setShortcutContext(Qt::WidgetShortcut);
                copy->setShortcutVisibleInContextMenu(true);
                // Copies trigger the same path as the main items, and mainOutletFor() later
                // removes the digit.
                connectItemAction(copy);
                setTarget(copy, true);
                if (*suffix == '2')
                    menu->addAction(copy);
            }
        }
        connect(menu.get(), &QMenu::aboutToShow, this, &ZVMenuController::recalculate);
    };
    fill(m_plusMenu, plus, "plusMenu");
    fill(m_minusMenu, minus, "minusMenu");
    fill(m_smartMenu, smart, "smartMenu");
}

// Removes one closing 2 or 3, so "editChannel2" gives "editChannel". It cannot tell a copy from a
// main item that ends in such a digit: "goToChat2" would come out as "goToChat". An item that runs
// through itemAction() must therefore not have a main outlet ending in 2 or 3.
QString ZVMenuController::mainOutletFor(const QAction *action) const
{
    QString outlet = outletOf(action);
    if (outlet.endsWith(QLatin1Char('2')) || outlet.endsWith(QLatin1Char('3')))
        outlet.chop(1);
    return outlet;
}

// ---- on screen ----------------------------------------------------------------------------------------------

void ZVMenuController::installIntoMenuBar(QMenuBar *bar)
{
    if (!bar)
        return;
    // What stood there before (the window's own stand-in menu) goes, with its shortcuts.
    for (QAction *action : bar->actions()) {
        // A foreign menu is deleted, which also takes its entry off the bar. The controller's own
        // menus are merely removed, so a repeated call puts them back in the right order instead
        // of destroying them.
        QMenu *menu = action->menu();
        if (menu && !m_ownedMenus.contains(menu))
            delete menu;
        else
            bar->removeAction(action);
    }
    for (QMenu *menu : std::as_const(m_mainMenus))
        bar->addMenu(menu);
}

// Puts the menus, the status bar buttons and the user list's button into a main window. Each group
// of buttons is built only when it is absent, so a second call for the same window does not double
// them, while a new window gets its own.
void ZVMenuController::installIntoMainWindow(TQAllInOneController *main)
{
    if (!main || !main->window())
        return;
    installIntoMenuBar(main->window()->menuBar());
    hub()->applyCloseShortcut();
    // The source list then asks contextualMenuForSourceList() for its context menu.
    ZCChannelController::shared()->outlineView()->setSourceListDelegate(this);

    QStatusBar *bar = main->window()->statusBar();
    const auto button = [](const QIcon &icon, const QString &text, const QString &tip) {
        auto *b = new QToolButton;
        b->setAutoRaise(true);
        b->setIcon(icon);
        b->setText(text);
        b->setToolTip(tip);
        return b;
    };
    // The pull-downs: new items, delete items, connection and channel actions.
    if (m_pullDowns.isEmpty() || !m_pullDowns.first()) {
        // The list can still hold entries whose buttons went away with an earlier window; they are
        // dropped before new buttons are added, so the first entry again tells whether the group
        // exists.
        m_pullDowns.clear();
        auto *group = new QWidget;
        auto *layout = new QHBoxLayout(group);
        layout->setContentsMargins(6, 0, 0, 0);
        layout->setSpacing(0);
        const struct
        {
            QMenu *menu;
            const char *theme;
            RBThemeIcons::Shape shape;
            const char *tip;
        } pulls[] = {{m_plusMenu.get(), "list-add", RBThemeIcons::Shape::Plus, "New"},
                     {m_minusMenu.get(), "list-remove", RBThemeIcons::Shape::Minus, "Delete"},
                     {m_smartMenu.get(), "emblem-system", RBThemeIcons::Shape::Gear, "Actions"}};
        for (const auto &pull : pulls) {
            QToolButton *b = button(RBThemeIcons::icon(QLatin1String(pull.theme), pull.shape), QString::fromUtf8(pull.tip),
                                    QString::fromUtf8(pull.tip));
            // A button does not take ownership of its menu, so the controller's pull-downs outlive
            // the window.
            b->setMenu(pull.menu);
            b->setPopupMode(QToolButton::InstantPopup);
            layout->addWidget(b);
            m_pullDowns.append(b);
        }
        bar->addWidget(group);
    }
    // The user list's action button: the user menu.
    if (!m_actionButton) {
        // The button sits inside a small widget with a stretch after it, which keeps it at the
        // left edge when the user list is wide.
        auto *accessory = new QWidget;
        auto *layout = new QHBoxLayout(accessory);
        layout->setContentsMargins(2, 2, 2, 2);
        m_actionButton = button(RBThemeIcons::icon(QStringLiteral("emblem-system"), RBThemeIcons::Shape::Gear),
                                QStringLiteral("Actions"), QStringLiteral("Actions"));
        m_actionButton->setMenu(userMenu());
        m_actionButton->setPopupMode(QToolButton::InstantPopup);
        layout->addWidget(m_actionButton);
        layout->addStretch(1);
        main->setUserListAccessory(accessory);
    }
    // The right group: the window menu, the whois panel, the user menu. (Not the style's
    // title-bar menu icon for the window menu: some styles draw the toolkit's logo there.)
    if (m_rightSegment.isEmpty() || !m_rightSegment.first()) {
        m_rightSegment.clear();
        auto *group = new QWidget;
        auto *layout = new QHBoxLayout(group);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        const struct
        {
            QIcon icon;
            const char *text;
            const char *tip;
        } rights[] = {{RBThemeIcons::icon(QStringList{QStringLiteral("view-list"), QStringLiteral("view-app-grid")},
                                          RBThemeIcons::Shape::Application),
                       "Windows", "Windows"},
                      {RBThemeIcons::icon(QStringList{QStringLiteral("user-info"), QStringLiteral("dialog-information")},
                                          RBThemeIcons::Shape::Info),
                       "Whois", "Whois"},
                      {RBThemeIcons::icon(QStringLiteral("system-users"), RBThemeIcons::Shape::People), "User Actions",
                       "User Actions"}};
        // The index is what rightButton() switches on, so the order of the entries above and its
        // cases must change together.
        for (int i = 0; i < 3; ++i) {
            QToolButton *b = button(rights[i].icon, QString::fromUtf8(rights[i].text), QString::fromUtf8(rights[i].tip));
            connect(b, &QToolButton::clicked, this, [this, i] { rightButton(i); });
            layout->addWidget(b);
            m_rightSegment.append(b);
        }
        // After the left segment (ordinary widgets): the first permanent one.
        bar->addPermanentWidget(group);
    }
}

// Null before a main window was fitted out, and again after the button was destroyed.
QToolButton *ZVMenuController::userListActionButton() const
{
    return m_actionButton.data();
}

// Handles a click by the button's position: 0 opens the window menu, 1 starts a whois, 2 opens the
// user menu.
void ZVMenuController::rightButton(int segment)
{
    const auto popUnder = [this, segment](QMenu *menu) {
        if (!menu)
            return;
        // The list may be shorter than the index or hold a dead button; both give null, and the
        // menu then opens at the mouse pointer.
        QToolButton *b = m_rightSegment.value(segment).data();
        menu->popup(b ? b->mapToGlobal(QPoint(0, b->height())) : QCursor::pos());
    };
    switch (segment) {
    case 0:
        popUnder(menuNamed(QStringLiteral("windowMenu")));
        break;
    case 1: {
        // Of several users the last is taken, as for the whois menu item. With nobody selected,
        // startWhois() is still called, with null.
        const QList<ZVAbstractPerson *> users = relevantUsers();
        ZCWindowServices::shared()->startWhois(users.isEmpty() ? nullptr : users.last());
        break;
    }
    case 2:
        recalculate();
        popUnder(userContextMenu());
        break;
    default:
        break;
    }
}

// ---- following the selection -------------------------------------------------------------------------------------

void ZVMenuController::followSelection()
{
    // The watches move to the new chat before the states are worked out, so later status changes
    // of that chat are already followed.
    connect(hub(), &ZCController::selectedChannelChanged, this, [this] {
        watchSelectedChat();
        recalculate();
    });
    // The number of displayed chats decides whether the delete item speaks of one chat or of
    // several, even if the selected chat stays the same.
    connect(hub(), &ZCController::displayedChannelsChanged, this, &ZVMenuController::recalculate);
    // The signal above reports later changes, so the chat that is already selected has to be taken
    // up here.
    watchSelectedChat();
    if (ZCPersonController *users = ZCPersonController::shared())
        if (QItemSelectionModel *selection = users->tableView()->selectionModel())
            m_userSelectionWatch = connect(selection, &QItemSelectionModel::selectionChanged, this,
                                           &ZVMenuController::recalculate);
    // Keeps the quit shortcuts right when the setting changes while the program runs; other keys
    // are ignored.
    connect(RBUserDefaults::standardUserDefaults(), &RBUserDefaults::valueChanged, this,
            [this](const QString &key, const QVariant &value) {
                if (key == QLatin1String("disableDetach"))
                    detachingDidEnable(!RBBoolValue(value));
            });
}

// Replaces the watches rather than adding to them. Without the cut, every chat ever selected would
// go on causing recalculations, and a chat selected twice would cause two each time.
void ZVMenuController::watchSelectedChat()
{
    for (const QMetaObject::Connection &watch : std::as_const(m_chatWatches))
        disconnect(watch);
    m_chatWatches.clear();
    // Without a selected chat the list of watches stays empty.
    ZVChannelUI *chat = hub()->selectedChannel();
    if (!chat)
        return;
    // The chat's and its connection's status change titles and flags.
    m_chatWatches << connect(chat, &ZVAbstractChannel::statusChanged, this, &ZVMenuController::recalculate);
    if (ZVAbstractConnection *connection = chat->connection())
        m_chatWatches << connect(connection, &ZVAbstractConnection::statusChanged, this,
                                 &ZVMenuController::recalculate);
}

// The people a command applies to. In a query that is the other party alone, whatever is selected
// in the user list, or nobody when there is no party. Elsewhere it is the selection of the user
// list. Commands for one person take the last entry, so the order matters to them.
QList<ZVAbstractPerson *> ZVMenuController::relevantUsers() const
{
    QList<ZVAbstractPerson *> users;
    ZVChannelUI *chat = hub()->selectedChannel();
    if (chat && chat->isQuery()) {
        if (ZVAbstractPerson *party = chat->party())
            users.append(party);
        return users;
    }
    // Asks for an existing controller, so that merely working out the states does not create one.
    if (ZCPersonController *people = ZCPersonController::existing())
        for (ZVPersonUI *person : people->selectedUsers())
            users.append(person);
    return users;
}

// Sets the titles and targets that depend on the selection, first on the main item and then on its
// copies, so that both agree. Enabled states come from recalculate(), except in the pull-downs,
// which are enabled by target at the end.
void ZVMenuController::updateContextMenus()
{
    ZVChannelUI *chat = hub()->selectedChannel();
    ZVAbstractConnection *connection = chat ? chat->connection() : nullptr;

    QAction *removeChannel = item(QStringLiteral("removeChannel"));
    // Two or more displayed chats take precedence over the kind of the selected one, so a console
    // among them does not remove the target.
    if (hub()->displayedChannels().size() >= 2) {
        removeChannel->setText(QStringLiteral("Delete Selected Items..."));
        setTarget(removeChannel, true);
    } else if (chat && chat->isConsole()) {
        // The title is left as it was; only the target goes, because a console cannot be deleted
        // as a chat.
        setTarget(removeChannel, false);
    } else {
        // A query gives "Delete Query..."; anything else, including no selected chat, gives
        // "Delete Channel...".
        removeChannel->setText(QStringLiteral("Delete %1...")
                                   .arg(chat && chat->isQuery() ? QStringLiteral("Query") : QStringLiteral("Channel")));
        setTarget(removeChannel, true);
    }
    for (const char *copy : {"removeChannel2", "removeChannel3"}) {
        item(QLatin1String(copy))->setText(removeChannel->text());
        takeTarget(item(QLatin1String(copy)), removeChannel);
    }

    QAction *removeConnection = item(QStringLiteral("removeConnection"));
    setTarget(removeConnection, connection != nullptr);
    for (const char *copy : {"removeConnection2", "removeConnection3"})
        takeTarget(item(QLatin1String(copy)), removeConnection);

    // "CONNECT" needs a connection that is disconnected. While an attempt is running the title is
    // already "DISCONNECT", which fits doItemAction(), where the item then stops the attempt.
    const QString connectTitle =
        localizable(connection && connection->status() == ZVStatusDisconnected ? "CONNECT" : "DISCONNECT");
    for (const char *outlet : {"connectDisconnect", "connectDisconnect2", "connectDisconnect3"})
        item(QLatin1String(outlet))->setText(connectTitle);

    QAction *joinPart = item(QStringLiteral("joinPartChannel"));
    // This copy serves as the model for "editChannel3" below; the target of the main item is not
    // changed here.
    QAction *editChannel2 = item(QStringLiteral("editChannel2"));
    if (chat && chat->isChannel()) {
        // A joined channel "#a" gets the word for "PART" followed by its name in quotes. Both
        // parts are filled in by one arg() call, so a percent sign and digit in the name are not
        // taken for another placeholder.
        joinPart->setText(QStringLiteral("%1 \"%2\"").arg(
            localizable(chat->status() == ZVStatusJoined ? "PART" : "JOIN"), RBMenuText(chat->name())));
        setTarget(joinPart, true);
        setTarget(editChannel2, true);
    } else {
        // For a console, a query or no chat the title goes back to a plain word, so that the name
        // of an earlier channel does not stay behind.
        joinPart->setText(QStringLiteral("Join"));
        setTarget(joinPart, false);
        setTarget(editChannel2, false);
    }
    for (const char *copy : {"joinPartChannel2", "joinPartChannel3"}) {
        item(QLatin1String(copy))->setText(joinPart->text());
        takeTarget(item(QLatin1String(copy)), joinPart);
    }
    takeTarget(item(QStringLiteral("editChannel3")), editChannel2);

    // The pull-downs enable an item exactly when it has a target.
    for (QMenu *menu : {m_plusMenu.get(), m_minusMenu.get(), m_smartMenu.get()})
        applyPullDownEnabling(menu);
}

// Separators are left out, as they have no target and would otherwise be disabled like an item
// without one.
void ZVMenuController::applyPullDownEnabling(QMenu *menu)
{
    for (QAction *action : menu->actions())
        if (!action->isSeparator())
            action->setEnabled(hasTarget(action));
}

// Works out all states afresh from the selected chat, its connection and the users, so it can be
// called at any time and as often as needed. It is the common end of the selection and status
// signals and of the menus' showing.
void ZVMenuController::recalculate()
{
    ZVChannelUI *chat = hub()->selectedChannel();
    ZVAbstractConnection *connection = chat ? chat->connection() : nullptr;
    const QList<ZVAbstractPerson *> users = relevantUsers();
    const bool isChannel = chat && chat->isChannel();
    const bool someone = !users.isEmpty();
    // Passes over outlets without an action, so the lists below may name items that the menu table
    // does not have.
    const auto enable = [this](std::initializer_list<const char *> outlets, bool on) {
        for (const char *outlet : outlets)
            if (QAction *action = item(QLatin1String(outlet)))
                action->setEnabled(on);
    };
    enable({"editConnection", "editConnection2", "connectDisconnect", "removeConnection", "newChannel"},
           connection != nullptr);
    enable({"editChannel", "editChannel2", "joinPartChannel"}, isChannel);
    // The copies take the state just set on the main items. Both are used unchecked here and must
    // exist.
    for (const char *outlet : {"connectDisconnect", "newChannel", "joinPartChannel"})
        item(QLatin1String(outlet) + QLatin1Char('2'))->setEnabled(item(QLatin1String(outlet))->isEnabled());
    enable({"list"}, connection && connection->status() == ZVStatusConnected);
    // The chat pointer is reached only when isChannel is true, which already means that there is a
    // chat.
    enable({"banlist"}, isChannel && chat->status() == ZVStatusJoined);
    enable({"removeChannel"}, chat && !chat->isConsole());
    // In a query with a known party, someone is true and isChannel is false: the channel commands
    // are off while those of the next line stay on.
    enable({"op", "deop", "halfop", "dehalfop", "voice", "devoice", "kick", "bankick"}, someone && isChannel);
    enable({"kill", "query", "whois", "sendFile", "directChat", "ctcpRequest", "ircop"}, someone);

    // Both items start disabled with a plain title, which removes the answer for an earlier user.
    // They come back only when the rules supply a title for the last selected user.
    QAction *ignore = item(QStringLiteral("ignore"));
    ignore->setEnabled(false);
    ignore->setText(QStringLiteral("Ignore"));
    QAction *addFriend = item(QStringLiteral("addFriend"));
    addFriend->setEnabled(false);
    addFriend->setText(QStringLiteral("Add to Buddies"));
    if (someone) {
        ZCRuleController *rules = ZCRuleController::shared();
        const QString filterTitle = rules ? rules->filterMenuItemTitleForPerson(users.last()) : QString();
        if (!filterTitle.isEmpty()) {
            ignore->setText(filterTitle);
            ignore->setEnabled(true);
        }
        // Asked without a rule controller, so the buddy item can be offered even when there is no
        // controller for the filters.
        const QString friendTitle = ZCRuleController::friendMenuItemTitleForPerson(users.last());
        if (!friendTitle.isEmpty()) {
            addFriend->setText(friendTitle);
            addFriend->setEnabled(true);
        }
    }
    // Comes last because it also enables the pull-down items by target, which replaces the states
    // set on those copies above.
    updateContextMenus();
}

// ---- context menus ----------------------------------------------------------------------------------------------------

QList<QAction *> ZVMenuController::defaultChannelContextItems() const
{
    // Uses the copies ending in 3, whose targets channelContextMenu() may change without touching
    // the pull-downs.
    return {item(QStringLiteral("joinPartChannel3")), item(QStringLiteral("newChannel3")),
            item(QStringLiteral("editChannel3")), item(QStringLiteral("removeChannel3"))};
}

QList<QAction *> ZVMenuController::defaultConsoleContextItems() const
{
    // A null entry stands for the separator a list of its own gets.
    return {item(QStringLiteral("connectDisconnect3")), item(QStringLiteral("newConnection3")),
            item(QStringLiteral("editConnection3")),    item(QStringLiteral("removeConnection3")),
            nullptr,                                     item(QStringLiteral("newChannel3"))};
}

// Makes new actions for a menu that belongs to someone else. They have no parent, so whoever takes
// the list must see to their deletion; the registered copies stay with the controller. The enabled
// state is not carried over, so fresh items start enabled.
QList<QAction *> ZVMenuController::freshItems(const QList<QAction *> &copies)
{
    QList<QAction *> fresh;
    for (QAction *copy : copies) {
        auto *action = new QAction;
        // Null in the list becomes a separator action, which keeps its place among the items.
        if (!copy) {
            action->setSeparator(true);
            fresh.append(action);
            continue;
        }
        action->setText(copy->text());
        action->setShortcut(copy->shortcut());
        action->setShortcutContext(Qt::WidgetShortcut);
        action->setShortcutVisibleInContextMenu(true);
        // A row's menu targets every item, as the source list's does.
        QPointer<QAction> original(copy);
        // The fresh action is not registered and has no outlet, so the trigger is passed on in the
        // name of the copy. This goes straight to itemAction(), past the target check of
        // connectItemAction().
        connect(action, &QAction::triggered, this, [this, original] {
            if (original)
                itemAction(original);
        });
        fresh.append(action);
    }
    return fresh;
}

// Refills one menu that is kept for reuse, so the content returned by an earlier call is gone
// afterwards. The displayed chats decide the items: a single query, a single console, a single
// other chat, or several chats or none.
QMenu *ZVMenuController::channelContextMenu()
{
    // The old actions leave the menu before the query menu that lent them is destroyed.
    m_contextMenu->clear();
    m_queryMenu.reset();
    updateContextMenus();
    const QList<ZVChannelUI *> displayed = hub()->displayedChannels();
    // Null for no displayed chat as well as for several; both then get the short list in the last
    // branch.
    ZVChannelUI *only = displayed.size() == 1 ? displayed.first() : nullptr;
    const auto add = [this](const QList<QAction *> &items) {
        for (QAction *action : items) {
            if (action)
                m_contextMenu->addAction(action);
            else
                m_contextMenu->addSeparator();
        }
    };
    const bool query = only && only->isQuery();
    if (query) {
        // updateContextMenus() took the target from "editChannel3" because a query is not a
        // channel, so it is given back here.
        for (const char *outlet : {"editChannel3", "removeChannel3"})
            setTarget(item(QLatin1String(outlet)), true);
        add({item(QStringLiteral("editChannel3")), item(QStringLiteral("removeChannel3")), nullptr});
        // The query's own person items keep their own actions and states.
        m_queryMenu = only->contextualMenu();
        // The query menu is kept in a member because its actions are only borrowed; letting it go
        // now would take them out of the menu again.
        if (m_queryMenu)
            for (QAction *action : m_queryMenu->actions())
                m_contextMenu->addAction(action);
    } else if (only) {
        add(only->isConsole() ? defaultConsoleContextItems() : defaultChannelContextItems());
    } else {
        // Joining is left out, since it would concern a single channel.
        add({item(QStringLiteral("newChannel3")), item(QStringLiteral("editChannel3")),
             item(QStringLiteral("removeChannel3"))});
    }
    if (!query)
        for (QAction *action : m_contextMenu->actions())
            if (!action->isSeparator())
                setTarget(action, true);
    // Touches registered items alone. Separators and the query's own actions are not in the map
    // and keep the state they came with.
    for (QAction *action : m_contextMenu->actions())
        if (m_outlets.contains(action))
            action->setEnabled(hasTarget(action));
    // The controller keeps the menu; the caller may show it but must not delete it.
    return m_contextMenu.get();
}

// The list passed in is not needed, because the content follows the displayed chats.
QMenu *ZVMenuController::contextualMenuForSourceList(RBSourceListView *)
{
    return channelContextMenu();
}

// Makes the given person the whole selection of the user list, so that relevantUsers() and the
// commands built on it work on that person. The row is found in the controller's list of users and
// used as the row of the table, so both must have the same order.
void ZVMenuController::selectPersonAlone(ZVAbstractPerson *person)
{
    ZCPersonController *people = ZCPersonController::shared();
    ZVUserListView *table = people->tableView();
    const QList<ZVPersonUI *> rows = people->users();
    // A person who is not in the list, or is not a ZVPersonUI, gives -1. The selection is then
    // cleared, so the commands do not fall on whoever was selected before.
    const int row = rows.indexOf(qobject_cast<ZVPersonUI *>(person));
    if (table->selectionModel()) {
        if (row >= 0)
            table->selectionModel()->select(table->model()->index(row, 0),
                                            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        else
            table->clearSelection();
    }
    // Called directly, because selecting a person who was already selected alone sends no change
    // signal.
    recalculate();
}

// Shows the user menu itself at the given place and returns null, so the caller has nothing left
// to show. The selection must be set first, since the menu's items read it.
QMenu *ZVMenuController::userContextMenu(ZVAbstractPerson *person, const QPoint &globalPos)
{
    selectPersonAlone(person);
    if (QMenu *menu = userMenu())
        menu->popup(globalPos);
    return nullptr;
}

// Gives the caller a menu of its own with the user menu's actions, for places that show and delete
// the menu themselves. Its showing is not tied to recalculate(), so the states are settled by the
// selection step before it is filled.
QMenu *ZVMenuController::personMenu(ZVAbstractPerson *person, QWidget *parent)
{
    selectPersonAlone(person);
    auto *menu = new QMenu(parent);
    // The items stay the user menu's; the caller deletes only this menu.
    if (QMenu *users = userMenu())
        menu->addActions(users->actions());
    return menu;
}

// Ctrl+Q goes to the more usual way to quit and Ctrl+Alt+Q to the other. With detaching enabled
// the plain key quits just the client; with detaching disabled it quits client and agent.
void ZVMenuController::detachingDidEnable(bool enabled)
{
    QAction *quitUI = item(QStringLiteral("quitUI"));
    QAction *quitAll = item(QStringLiteral("quitAll"));
    // Both shortcuts are cleared before either is set, so that during a swap the two items do not
    // hold the same key at once.
    quitUI->setShortcut(QKeySequence());
    quitAll->setShortcut(QKeySequence());
    const QKeySequence command(Qt::CTRL | Qt::Key_Q);
    const QKeySequence commandOption(Qt::CTRL | Qt::ALT | Qt::Key_Q);
    quitUI->setShortcut(enabled ? command : commandOption);
    quitAll->setShortcut(enabled ? commandOption : command);
}
