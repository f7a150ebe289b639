/*
 * Builds the main window and keeps it in step with the selected and the displayed chats. The
 * window holds the connection list, the chat area over the input line, and the user list, with a
 * bar of buttons below. The hub's signals set the selection; from there the controller watches the
 * chat and its connection, server and network, and opens or closes the user list and renews the
 * title and lock when they change. Pane widths go through one setter and are saved by
 * prepareForTermination(), which has to run while the window still exists.
 */
#include "gui/chatview/TQAllInOneController.h"

#include "core/interface/windows/RBAlert.h"
#include "core/interface/drawing/RBKitImages.h"
#include "core/interface/drawing/RBProgressBadge.h"
#include "core/interface/controls/RBSplitView.h"
#include "core/interface/drawing/RBThemeIcons.h"
#include "core/interface/windows/RBWindowPlacement.h"
#include "core/model/directory/ZVAbstractNetwork.h"
#include "core/model/directory/ZVAbstractServer.h"
#include "core/utilities/storage/RBUserDefaults.h"
#include "core/utilities/observing/TQImageTransformers.h"
#include "core/utilities/text/ZVStringTables.h"
#include "gui/chatview/ZVGroupsPopUp.h"
#include "gui/chatview/ZVWebEngine.h"
#include "gui/chatview/ZVMagicSplitView.h"
#include "gui/core/controllers/ZCChannelController.h"
#include "gui/core/controllers/ZCController.h"
#include "gui/core/base/ZVPreferencesController.h"
#include "gui/core/base/ZVWebModule.h"
#include "gui/core/controllers/ZCWindowServices.h"
#include "gui/core/counterparts/ZVChannelUI.h"
#include "gui/core/counterparts/ZVChatPageSink.h"
#include "gui/core/counterparts/ZVConnectionUI.h"
#include "gui/core/controllers/ZVGroupController.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStatusBar>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString LeftWidthKey = QStringLiteral("Left Sidebar Width");
const QString RightWidthKey = QStringLiteral("Right Sidebar Width");
const QString FullScreenKey = QStringLiteral("Full Screen Window");
const QString UserlistHiddenKey = QStringLiteral("userlistHidden");
const QString WarningDialogKey = QStringLiteral("warningDialog");

// Used when no width above zero is stored, as on a first start.
constexpr int kDefaultLeftWidth = 135;
constexpr int kDefaultRightWidth = 144;
// Narrower than this a side list shows no usable names; a stored width
// never goes below it.
constexpr int kMinimumSidebarWidth = 100;
// The window's autosave name: its frame is kept across launches.
const QString MainFrameName = QStringLiteral("Main Window");

// These numbers are positions in the splitter's size list, so they must match the order in which
// buildWindow() adds the three panes.
enum Pane { ConnectionPane = 0, ChatPane = 1, UserPane = 2 };

RBUserDefaults *userDefaults()
{
    return RBUserDefaults::standardUserDefaults();
}

QString dialogs(const char *key)
{
    return ZVStringTables::localizedString(QStringLiteral("Dialogs"), QLatin1String(key));
}

// The lock of a secure server, loaded once.
QPixmap lockImage()
{
    static const QPixmap lock = QPixmap::fromImage(RBCachedImageTransformer::loadResourceImage(QStringLiteral("lock1.tiff")));
    return lock;
}

// The program's icon: a white speech bubble on a blue rounded square.
QImage drawApplicationIcon()
{
    const int side = RBBadgeCanvas::kSide;
    QImage icon(side, side, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels; without this fill the corners outside the rounded square
    // would show garbage.
    icon.fill(Qt::transparent);
    QPainter p(&icon);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(0, 8, 0, side - 8);
    fill.setColorAt(0, QColor(0x4a, 0x90, 0xe2));
    fill.setColorAt(1, QColor(0x1c, 0x4f, 0x9c));
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(8, 8, side - 16, side - 16), 26, 26);
    QPainterPath bubble;
    bubble.addRoundedRect(QRectF(28, 34, 72, 48), 16, 16);
    QPolygonF tail;
    tail << QPointF(46, 78) << QPointF(40, 98) << QPointF(64, 80);
    bubble.addPolygon(tail);
    p.setBrush(Qt::white);
    p.drawPath(bubble.simplified());
    return icon;
}

// Puts `view` alone into `pane`.
void fillPane(QWidget *pane, QWidget *view)
{
    if (!pane)
        return;
    QLayout *layout = pane->layout();
    // Only the layout item is deleted. The old view is hidden and loses its parent, so it lives on
    // and belongs to whoever made it. If `view` is already in the pane it is taken out and put
    // back; a null view just leaves the pane empty.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *old = item->widget()) {
            old->hide();
            old->setParent(nullptr);
        }
        delete item;
    }
    if (view) {
        layout->addWidget(view);
        view->show();
    }
}

} // namespace

TQAllInOneController::TQAllInOneController()
{
    // Badges are drawn over this icon (the registered one, never the one shown).
    if (RBKitImages::applicationIcon().isNull()) {
        RBKitImages::setApplicationIcon(drawApplicationIcon());
        RBBadgeCanvas::setWindowIcon(RBKitImages::applicationIcon());
    }
    // This is the user's wish, not the pane's present state: the pane can be closed for a private
    // chat while the wish is still to show the list.
    m_userlistHidden = userDefaults()->boolValue(UserlistHiddenKey);
    buildWindow();

    // The signal tells only of later changes, so the present state is read once here.
    m_isActive = QGuiApplication::applicationState() == Qt::ApplicationActive;
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) { m_isActive = state == Qt::ApplicationActive; });

    // Needs the splitter, and so has to come after buildWindow().
    showConnectionList();
    if (!m_userlistHidden) {
        showUserList();
        // The pane opens once a joined channel is selected.
        collapseSplitView();
    }

    // The window and its pages go before the application (and the web
    // engine's profile) does.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { releaseWindow(); });

    // Keys typed into chat pages go to the input line; swipes move between chats.
    ZVChatPageSink::setKeyForwarder([this](QWidget *view, QKeyEvent *event) { return forwardEvent(view, event); });
    ZVChatPageSink::setSwipeHandler([](bool up) { goToChat(up); });

    // The source list, and the application delegate's selection.
    setConnectionListView(ZCChannelController::shared()->outlineView());
    ZCController *hub = ZCController::shared();
    connect(hub, &ZCController::selectedChannelChanged, this,
            [this](ZVChannelUI *, ZVChannelUI *chat) { setSelectedChannel(chat); });
    connect(hub, &ZCController::displayedChannelsChanged, this,
            [this](const QList<ZVChannelUI *> &, const QList<ZVChannelUI *> &chats) { setDisplayedChannels(chats); });
    // The signals connected above report later changes only, so the hub's present state is brought
    // in by hand. When the user list is meant to be hidden, this first call is also what closes
    // its pane, through channelDidChange().
    setSelectedChannel(hub->selectedChannel());
    setDisplayedChannels(hub->displayedChannels());
    ZCMainWindowActions::setShared(this);
}

void TQAllInOneController::goToChat(bool up)
{
    if (up)
        ZCController::shared()->goUp();
    else
        ZCController::shared()->goDown();
}

TQAllInOneController::~TQAllInOneController()
{
    // The key forwarder holds a pointer to this object and must be gone before the object is.
    ZVChatPageSink::setKeyForwarder({});
    ZVChatPageSink::setSwipeHandler({});
    for (const QMetaObject::Connection &watch : m_selectionWatches)
        disconnect(watch);
    releaseWindow();
}

// Runs when the application is about to quit and again from the destructor; the second time the
// guarded pointers are null and the deletes do nothing.
void TQAllInOneController::releaseWindow()
{
    // Taken back before the delete so that nobody is handed a split view that is going away; a
    // split view registered by someone else is left alone.
    if (ZVMagicSplitView::sharedSplitView() == m_chatArea)
        ZVMagicSplitView::setSharedSplitView(nullptr);
    delete m_window.data();
    // A welcome page inside the chat area has died with the window by now and its pointer is null.
    // This frees one that has no parent in the window.
    delete m_welcome.data();
}

TQAllInOneController *TQAllInOneController::shared()
{
    TQAllInOneController *main = sharedInstance<TQAllInOneController>();
    // Once the controller is the shared one, so that the hook finds it there.
    if (s_windowBuilt && !main->m_hooked) {
        // Set before the call, so a hook that itself calls shared() gets the controller back
        // instead of running again. A hook installed after the controller was made still runs, at
        // the next call of shared().
        main->m_hooked = true;
        s_windowBuilt(main);
    }
    return main;
}

TQAllInOneController *TQAllInOneController::existing()
{
    // The checked cast gives null when the registry's object is null or of another class.
    return qobject_cast<TQAllInOneController *>(
        RBSharedObjectController::instanceForClassName(QLatin1StringView(staticMetaObject.className())));
}

void TQAllInOneController::buildWindow()
{
    m_window = new ZVWindow;
    m_window->setWindowTitle(QStringLiteral("Zerovan"));
    m_window->setWindowDelegate(this);
    // A sensible share of the screen, or the frame the user left.
    RBWindowPlacement::sizeToShareOfScreen(m_window, 0.7, 0.8, QSize(900, 600));
    RBWindowPlacement::manage(m_window, MainFrameName);
    // The filter maker is optional; without one, or when it returns null, the window is not set up
    // to take drops.
    if (QObject *drops = s_dropFilter ? s_dropFilter(m_window) : nullptr) {
        m_window->setAcceptDrops(true);
        m_window->installEventFilter(drops);
    }

    m_splitView = new RBSplitView;
    m_connectionPane = new QWidget;
    m_connectionPane->setLayout(new QVBoxLayout);
    m_connectionPane->layout()->setContentsMargins(0, 0, 0, 0);

    m_chatColumn = new QWidget;
    auto *column = new QVBoxLayout(m_chatColumn);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_chatArea = new ZVMagicSplitView;
    ZVMagicSplitView::setSharedSplitView(m_chatArea);
    m_welcomeAllowed = ZCController::shared()->hasRestored();
    // While m_welcomeAllowed is false the provider answers null and the chat area gets no welcome
    // page. allowWelcomePage() sets the flag later and hands the area its chats again.
    m_chatArea->setWelcomeProvider([this]() -> QWidget * { return m_welcomeAllowed ? welcomeWebView() : nullptr; });
    column->addWidget(m_chatArea, 1);
    m_inputSlot = new QWidget;
    m_inputSlot->setObjectName(QStringLiteral("inputSlot"));
    m_inputSlot->setLayout(new QVBoxLayout);
    m_inputSlot->layout()->setContentsMargins(0, 0, 0, 0);
    // Until an input view is set the empty slot takes the keyboard focus itself, since input()
    // falls back to it; setInputView() turns this off again.
    m_inputSlot->setFocusPolicy(Qt::StrongFocus);
    m_inputSlot->setMinimumHeight(24);
    column->addWidget(m_inputSlot, 0);

    m_userPane = new QWidget;
    auto *userColumn = new QVBoxLayout(m_userPane);
    userColumn->setContentsMargins(0, 0, 0, 0);
    userColumn->setSpacing(0);
    // The user list over its accessory (the action button).
    for (QPointer<QWidget> *slot : {&m_userListSlot, &m_userAccessorySlot}) {
        *slot = new QWidget;
        (*slot)->setLayout(new QVBoxLayout);
        (*slot)->layout()->setContentsMargins(0, 0, 0, 0);
        // The list takes all spare height, while the accessory keeps the height it asks for.
        userColumn->addWidget(*slot, slot == &m_userListSlot ? 1 : 0);
    }

    // The order of these three calls gives the panes their Pane numbers.
    m_splitView->addWidget(m_connectionPane);
    m_splitView->addWidget(m_chatColumn);
    m_splitView->addWidget(m_userPane);
    // Dragged narrower than usable, a side list closes instead of shrinking.
    m_connectionPane->setMinimumWidth(kMinimumSidebarWidth);
    m_userPane->setMinimumWidth(kMinimumSidebarWidth);
    m_splitView->setCollapsible(ConnectionPane, true);
    m_splitView->setCollapsible(ChatPane, false);
    m_splitView->setCollapsible(UserPane, true);
    m_splitView->setStretchFactor(ConnectionPane, 0);
    m_splitView->setStretchFactor(ChatPane, 1);
    m_splitView->setStretchFactor(UserPane, 0);
    m_splitView->awakeFromNib();
    m_window->setCentralWidget(m_splitView);
    // Moving a divider keeps the chats at their bottom.
    connect(m_splitView, &QSplitter::splitterMoved, this, [this] { scrollDisplayedChatsToBottom(); });
    connect(m_chatArea, &QSplitter::splitterMoved, this, [this] { scrollDisplayedChatsToBottom(); });

    // The bottom bar: new connection, close the displayed chats, inspector;
    // the lock of a secure server at the right.
    QStatusBar *bar = m_window->statusBar();
    bar->setSizeGripEnabled(false);
    auto *segment = new QWidget;
    auto *buttons = new QHBoxLayout(segment);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(0);
    using RBThemeIcons::Shape;
    const struct
    {
        QStringList icons;
        Shape shape;
        const char *tip;
    } left[] = {{{QStringLiteral("list-add")}, Shape::Plus, "New Connection"},
                {{QStringLiteral("window-close"), QStringLiteral("list-remove")}, Shape::Close, "Close"},
                {{QStringLiteral("document-properties"), QStringLiteral("dialog-information")}, Shape::Info,
                 "Inspector"}};
    // The position in the array is the number leftButton() switches on: 0 adds a connection, 1
    // closes the displayed chats, 2 opens the inspector. Reordering the entries means reordering
    // the cases there.
    for (int i = 0; i < 3; ++i) {
        auto *button = new QToolButton;
        button->setIcon(RBThemeIcons::icon(left[i].icons, left[i].shape));
        button->setText(QString::fromUtf8(left[i].tip));
        button->setToolTip(QString::fromUtf8(left[i].tip));
        button->setAutoRaise(true);
        connect(button, &QToolButton::clicked, this, [this, i] { leftButton(i); });
        buttons->addWidget(button);
        m_leftSegment << button;
    }
    bar->addWidget(segment);
    // The channel groups, while "showGroups" is on.
    // Into the bar before it is shown: shown without a parent it would be a
    // window of its own for a moment.
    m_groupsPopUp = new ZVGroupsPopUp(ZVGroupController::shared());
    bar->addPermanentWidget(m_groupsPopUp);
    m_groupsPopUp->setVisible(m_showGroups);
    connect(this, &TQAllInOneController::showGroupsChanged, m_groupsPopUp,
            [this] { m_groupsPopUp->setVisible(m_showGroups); });
    m_lock = new QLabel;
    m_lock->setPixmap(lockImage());
    m_lock->setToolTip(QStringLiteral("Secure connection"));
    m_lock->hide();
    bar->addPermanentWidget(m_lock);

    // Until the menus exist: the program's own menu.
    QMenu *menu = m_window->menuBar()->addMenu(QStringLiteral("Zerovan"));
    if (!ZCController::supportChatURL().isEmpty())
        menu->addAction(QStringLiteral("Chat with Us"), this, [] { ZCController::shared()->chatWithUs(); });
    if (!ZCController::helpURL().isEmpty())
        menu->addAction(QStringLiteral("Help"), this, [] { ZCController::shared()->help(); });
    if (!ZCController::websiteURL().isEmpty())
        menu->addAction(QStringLiteral("Visit Web Site"), this, [] { ZCController::shared()->visit(); });
    // The entries above depend on their addresses being set; with none of them, the menu would
    // otherwise start with a bare line.
    if (!menu->actions().isEmpty())
        menu->addSeparator();
    QAction *preferences = menu->addAction(QStringLiteral("Preferences…"), this,
                                           [] { ZVPreferencesController::shared()->showWindow(); });
    preferences->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    // On macOS, Qt moves an action with this role into the application menu.
    preferences->setMenuRole(QAction::PreferencesRole);
    QAction *quit = menu->addAction(QStringLiteral("Quit Zerovan"), this, [] { ZCController::shared()->requestQuit(); });
    quit->setShortcut(QKeySequence::Quit);

    m_window->awakeFromNib();
    // Lay the panes out now, so widths set before the window shows hold.
    if (QLayout *layout = m_window->layout())
        layout->activate();
    m_chatArea->build();
}

void TQAllInOneController::makeGLBacked()
{
    // The window shows before its first chat page. Added as it first shows:
    // the shared graphics context is made meanwhile.
    ZVWebEngine::makeWindowGLBacked(m_window);
}

// ---- showing and the title --------------------------------------------------------------------------

void TQAllInOneController::showMainWindow()
{
    if (!m_window)
        return;
    makeGLBacked();
    // Shown again when the agent's data is in: where the user put it meanwhile stays.
    if (!m_window->isVisible()
        && (!userDefaults()->boolValue(QStringLiteral("FirstRun")) || !RBWindowPlacement::hasSavedFrame(MainFrameName)))
        RBWindowPlacement::centre(m_window);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    // The chat pages' engine loads once the window is on the screen.
    ZVWebModule::loadAfterShowing(m_window);
    // The stored value is the state prepareForTermination() found when the program last ended.
    if (userDefaults()->boolValue(FullScreenKey) && !m_window->isFullScreen())
        m_window->showFullScreen();
}

// Builds, for example, "ExampleNet (ann) — #help (+nt)": the name gets its modes when there are
// some, and the network falls back to the server's address when it has no name. A nickname that is
// empty or "*" is left out together with its brackets. The parts go into one arg() call, so a "%1"
// inside a channel name is not taken for a place to fill.
QString TQAllInOneController::titleForChat(const ZVChannelUI *chat)
{
    if (!chat)
        return QStringLiteral("Zerovan");
    QString name = chat->displayName();
    const QString modes = chat->modes();
    if (!modes.isEmpty())
        name = QStringLiteral("%1 (%2)").arg(name, modes);
    QString network;
    QString nickname;
    if (auto *connection = qobject_cast<ZVConnectionUI *>(chat->connection())) {
        network = connection->mainName();
        if (network.isEmpty() && connection->server())
            network = connection->server()->address();
        nickname = connection->nickname();
    }
    if (!nickname.isEmpty() && nickname != QLatin1String("*"))
        return QStringLiteral("%1 (%2) \u2014 %3").arg(network, nickname, name);
    return QStringLiteral("%1 \u2014 %2").arg(network, name);
}

bool TQAllInOneController::showsLock() const
{
    // isHidden() looks at the label's own state; isVisible() would also be false whenever the
    // window itself is not on the screen.
    return m_lock && !m_lock->isHidden();
}

void TQAllInOneController::refreshTitle()
{
    if (!m_window)
        return;
    // With no chat selected the title is the program's name alone, and the lock goes away, as it
    // does when the connection or server is missing.
    m_window->setWindowTitle(titleForChat(m_selected));
    ZVAbstractConnection *connection = m_selected ? m_selected->connection() : nullptr;
    const bool secure = connection && connection->server() && connection->server()->secure();
    if (m_lock)
        m_lock->setVisible(secure);
}

// ---- panes ------------------------------------------------------------------------------------------------

int TQAllInOneController::storedWidth(const QString &key, int fallback)
{
    const int width = int(userDefaults()->doubleValue(key));
    // A stored 60 becomes 100 and 180 stays 180, while 0 or a missing value gives the fallback. A
    // connection list that was closed when the program ended is stored as 0 and so opens at its
    // default width.
    return width > 0 ? qMax(width, kMinimumSidebarWidth) : fallback;
}

// Gives a side pane its width and lets the chat pane take the difference, so the total stays the
// same. With sizes 135, 721 and 144, closing the user pane gives 135, 865 and 0. Meant for the two
// side panes: a width passed for the chat pane would be overwritten by the computed one.
void TQAllInOneController::setPaneWidth(int index, int width)
{
    if (!m_splitView)
        return;
    QList<int> sizes = m_splitView->sizes();
    if (sizes.size() != 3)
        return;
    int total = 0;
    for (int size : sizes)
        total += size;
    // Before the first layout the sizes can all be zero; the splitter's own width then stands in
    // for the total.
    if (total <= 0)
        total = m_splitView->width();
    sizes[index] = width;
    // At least one pixel stays with the chat pane, even when the side panes ask for more than
    // there is.
    sizes[ChatPane] = qMax(1, total - sizes[ConnectionPane] - sizes[UserPane]);
    // setSizes() does not emit splitterMoved, which is why the callers scroll the chats to the
    // bottom themselves.
    m_splitView->setSizes(sizes);
}

int TQAllInOneController::connectionListWidth() const
{
    return m_splitView ? m_splitView->sizes().value(ConnectionPane) : 0;
}

int TQAllInOneController::userListWidth() const
{
    // Zero means the pane is closed or the splitter is gone; expandSplitView() and
    // collapseSplitView() rely on this.
    return m_splitView ? m_splitView->sizes().value(UserPane) : 0;
}

void TQAllInOneController::channelDidChange(ZVChannelUI *chat)
{
    // The user list opens only for a joined channel whose names have been validated, and only if
    // the user wants it. Any other chat, or none, closes the pane. The stored wish is not touched
    // here, so the list comes back with the next fitting channel.
    if (!m_userlistHidden && chat && chat->isChannel() && chat->status() == ZVStatusJoined && chat->didValidateNames())
        expandSplitView();
    else
        collapseSplitView();
}

void TQAllInOneController::expandSplitView()
{
    // An open pane is left as it is, so a width the user has dragged survives a change from one
    // channel to another.
    if (userListWidth() == 0)
        setPaneWidth(UserPane, storedWidth(RightWidthKey, kDefaultRightWidth));
    scrollDisplayedChatsToBottom();
}

void TQAllInOneController::collapseSplitView()
{
    if (userListWidth() != 0)
        setPaneWidth(UserPane, 0);
    scrollDisplayedChatsToBottom();
}

void TQAllInOneController::showConnectionList()
{
    setPaneWidth(ConnectionPane, storedWidth(LeftWidthKey, kDefaultLeftWidth));
    scrollDisplayedChatsToBottom();
}

void TQAllInOneController::hideConnectionList()
{
    setPaneWidth(ConnectionPane, 0);
    scrollDisplayedChatsToBottom();
}

void TQAllInOneController::showUserList()
{
    setPaneWidth(UserPane, storedWidth(RightWidthKey, kDefaultRightWidth));
    // Also what lets channelDidChange() open the pane from now on. The pane opens here whatever
    // chat is selected, but the next change of the chat may close it again.
    m_userlistHidden = false;
    userDefaults()->setValue(UserlistHiddenKey, false);
    scrollDisplayedChatsToBottom();
}

void TQAllInOneController::hideUserList()
{
    setPaneWidth(UserPane, 0);
    // Without this flag the next joined channel would open the list again.
    m_userlistHidden = true;
    userDefaults()->setValue(UserlistHiddenKey, true);
    scrollDisplayedChatsToBottom();
}

void TQAllInOneController::prepareForTermination()
{
    // The program ends: its windows close without a question.
    m_terminating = true;
    // A closed connection list is stored as 0, any other width as at least the minimum. The widths
    // must be read before releaseWindow(), because without a splitter they come back as 0.
    const int left = connectionListWidth();
    userDefaults()->setValue(LeftWidthKey, double(left == 0 ? 0 : qMax(left, kMinimumSidebarWidth)));
    // A closed user list keeps the width it had when last open.
    if (const int right = userListWidth(); right != 0)
        userDefaults()->setValue(RightWidthKey, double(qMax(right, kMinimumSidebarWidth)));
    if (m_window) {
        userDefaults()->setValue(FullScreenKey, m_window->isFullScreen());
        RBWindowPlacement::saveFrame(m_window);
    }
    // Has to follow the last setValue(), so that everything above is included in what is written
    // out.
    userDefaults()->synchronize();
}

// ---- slots ---------------------------------------------------------------------------------------------------

void TQAllInOneController::setConnectionListView(QWidget *view)
{
    fillPane(m_connectionPane, view);
}

void TQAllInOneController::setUserListView(QWidget *view)
{
    fillPane(m_userListSlot, view);
}

void TQAllInOneController::setUserListAccessory(QWidget *accessory)
{
    fillPane(m_userAccessorySlot, accessory);
}

void TQAllInOneController::setInputView(QWidget *view)
{
    if (!m_inputSlot)
        return;
    // The former input view is taken out of the slot but not deleted.
    fillPane(m_inputSlot, view);
    m_inputView = view;
    // With a view in place the slot must not be a stop of its own for the Tab key; the proxy below
    // passes on focus that is set on the slot directly.
    m_inputSlot->setFocusPolicy(view ? Qt::NoFocus : Qt::StrongFocus);
    if (view)
        m_inputSlot->setFocusProxy(view);
}

QWidget *TQAllInOneController::input() const
{
    // A view that hands its focus on (a frame around the line) stands for the line.
    QWidget *target = m_inputView ? m_inputView.data() : m_inputSlot.data();
    // Follows the whole chain, from a frame to an inner frame to the line. It ends because Qt
    // refuses a focus proxy that would close a circle.
    while (target && target->focusProxy())
        target = target->focusProxy();
    return target;
}

// ---- keyboard ---------------------------------------------------------------------------------------------------

void TQAllInOneController::focus()
{
    // Does nothing while another window is active, so a call from a background event does not move
    // the focus.
    if (!m_window || !m_window->isActiveWindow())
        return;
    QWidget *target = input();
    if (!target)
        return;
    target->setFocus(Qt::OtherFocusReason);
    // The cursor goes to the end and a selection is dropped, so the next key adds to the text.
    // With "hello" in the line and "ell" selected, a typed "!" gives "hello!" instead of "h!o". A
    // target of another kind just gets the focus.
    if (auto *line = qobject_cast<QLineEdit *>(target))
        line->end(false);
    else if (auto *text = qobject_cast<QTextEdit *>(target))
        text->moveCursor(QTextCursor::End);
    else if (auto *plain = qobject_cast<QPlainTextEdit *>(target))
        plain->moveCursor(QTextCursor::End);
}

bool TQAllInOneController::forwardEvent(QWidget *responder, QKeyEvent *event)
{
    Q_UNUSED(responder);
    // Typed text only: keys that move or copy stay with the view.
    const QString text = event->text();
    // Arrow keys have no text, and Backspace or Return carry a control character, so they are
    // refused here. Ctrl or Meta shortcuts are refused by their modifiers; Shift is let through,
    // as capitals need it.
    if (text.isEmpty() || !text.at(0).isPrint()
        || (event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)))
        return false;
    QWidget *target = input();
    if (!target)
        return false;
    // Focus moves first, so this key lands at the end of the text and the following ones reach the
    // input line directly. In an inactive window focus() does nothing, but the key is still
    // delivered.
    focus();
    // A new event is sent because the original is still being handled by the view it was meant
    // for, and its accepted flag should not be changed by the input line.
    QKeyEvent copy(event->type(), event->key(), event->modifiers(), event->nativeScanCode(),
                   event->nativeVirtualKey(), event->nativeModifiers(), text, event->isAutoRepeat(),
                   quint16(event->count()));
    QApplication::sendEvent(target, &copy);
    return true;
}

// ---- selection and pages ------------------------------------------------------------------------------------------

ZVChannelUI *TQAllInOneController::selectedChannel() const
{
    return m_selected.data();
}

void TQAllInOneController::setSelectedChannel(ZVChannelUI *chat)
{
    // Stored first, because the watches and the title both read m_selected.
    m_selected = chat;
    watchSelectedChannel();
    channelDidChange(chat);
    refreshTitle();
}

void TQAllInOneController::watchSelectedChannel()
{
    // All old watches go before new ones are made; otherwise the former chat would still renew the
    // title, and each repeated call would add another set of connections for the same chat.
    for (const QMetaObject::Connection &watch : m_selectionWatches)
        disconnect(watch);
    m_selectionWatches.clear();
    ZVChannelUI *chat = m_selected;
    if (!chat)
        return;
    // Status and names decide whether the user list shows; the other signals touch only the title
    // and the lock. Both functions read m_selected when they run, not the chat of the time they
    // were connected.
    const auto changed = [this] { channelDidChange(m_selected); };
    const auto retitle = [this] { refreshTitle(); };
    m_selectionWatches << connect(chat, &ZVAbstractChannel::statusChanged, this, changed)
                       << connect(chat, &ZVAbstractChannel::didValidateNamesChanged, this, changed)
                       << connect(chat, &ZVChannelUI::modesChanged, this, retitle)
                       << connect(chat, &ZVAbstractChannel::nameChanged, this, retitle)
                       << connect(chat, &ZVAbstractChannel::connectionChanged, this, [this] { watchSelectedChannel(); refreshTitle(); });
    // Each link of the chain from chat to connection, server and network may be missing, and the
    // watching stops there. When the connection or server is replaced, its signal runs this whole
    // method again, so the new objects below it are watched instead of the old.
    if (ZVAbstractConnection *connection = chat->connection()) {
        m_selectionWatches << connect(connection, &ZVAbstractConnection::nicknameChanged, this, retitle)
                           << connect(connection, &ZVAbstractConnection::serverChanged, this,
                                      [this] { watchSelectedChannel(); refreshTitle(); });
        if (ZVAbstractServer *server = connection->server()) {
            m_selectionWatches << connect(server, &ZVAbstractServer::secureChanged, this, retitle);
            if (ZVAbstractNetwork *network = server->network())
                m_selectionWatches << connect(network, &ZVAbstractNetwork::nameChanged, this, retitle);
        }
    }
}

void TQAllInOneController::setDisplayedChannels(const QList<ZVChannelUI *> &chats)
{
    if (m_chatArea)
        m_chatArea->setChannels(chats);
    // Has to follow setChannels(): whether the welcome page is still in use shows in its parent,
    // which is settled when the area lays out its chats.
    dropHiddenWelcome();
}

// The page counts as unused once the chat area is no longer its parent. The pointer is cleared
// before the delayed delete, so welcomeWebView() can make a new page at once without getting the
// dying one.
void TQAllInOneController::dropHiddenWelcome()
{
    // Once chats took its place the welcome page only held memory: its
    // document in the renderer, its frames in this process. An empty chat
    // area makes it anew.
    if (m_welcome && m_welcome->parentWidget() != m_chatArea)
        std::exchange(m_welcome, nullptr)->deleteLater();
}

QWidget *TQAllInOneController::activeWebView() const
{
    return m_selected ? m_selected->webView() : nullptr;
}

void TQAllInOneController::scrollPageUp()
{
    if (ZVWebKit *kit = ZVWebModule::loaded())
        kit->callPageFunction(activeWebView(), QStringLiteral("scrollPageUp"));
}

void TQAllInOneController::scrollPageDown()
{
    if (ZVWebKit *kit = ZVWebModule::loaded())
        kit->callPageFunction(activeWebView(), QStringLiteral("scrollPageDown"));
}

void TQAllInOneController::allowWelcomePage()
{
    // exchange() returns the old flag, so only the first call gets past this line. The flag is set
    // even when the chat area is gone.
    if (std::exchange(m_welcomeAllowed, true) || !m_chatArea)
        return;
    // The same chats again: rebuilt only when it holds none.
    m_chatArea->setChannels(m_chatArea->channels());
}

QWidget *TQAllInOneController::welcomeWebView()
{
    // A living page is handed out again. If no page could be made the result is null and the next
    // request tries once more.
    if (!m_welcome) {
        // A chat view without a chat, owned by the chat area once laid out.
        if (std::unique_ptr<ZVChatPageSink> page = ZVWebModule::makeChatPage(nullptr)) {
            page->showWelcome();
            // The smart pointer gives the page up here; from now on m_welcome only watches the
            // widget, and its parent has to delete it.
            m_welcome = page.release()->widget();
        }
    }
    return m_welcome;
}

void TQAllInOneController::scrollDisplayedChatsToBottom()
{
    ZCController::shared()->scrollDisplayedChatsToBottom();
}

// ---- actions ---------------------------------------------------------------------------------------------------------

void TQAllInOneController::add()
{
    ZCWindowServices::shared()->openEditor(QStringLiteral("ZVNewConnectionEditor"), nullptr);
}

void TQAllInOneController::edit()
{
    ZCWindowServices::shared()->inspect(m_selected);
}

void TQAllInOneController::leftButton(int segment)
{
    switch (segment) {
    case 0:
        add();
        break;
    case 1: {
        // A list of its own, so closing chats cannot change it while it is being worked through;
        // the callee also takes plain QObject pointers.
        QList<QObject *> displayed;
        for (ZVChannelUI *chat : ZCController::shared()->displayedChannels())
            displayed.append(chat);
        ZCChannelController::shared()->deleteChannels(displayed);
        break;
    }
    case 2:
        edit();
        break;
    default:
        break;
    }
}

// ---- preferences ---------------------------------------------------------------------------------------------------------

QVariantMap TQAllInOneController::defaults() const
{
    return {
        {QStringLiteral("multiMode"), false},
        {QStringLiteral("showGroups"), true},
        {QStringLiteral("checkForUpdates"), true},
        // Registered for the window's look; nothing reads it (white, 90 % opaque).
        {QStringLiteral("mainBackgroundColor"), QColor::fromRgbF(1, 1, 1, 0.9f).name(QColor::HexArgb)},
    };
}

// A missing value falls back to the same setting that defaults() gives.
void TQAllInOneController::loadPreferences(const QVariantMap &values)
{
    m_multiMode = values.value(QStringLiteral("multiMode")).toBool();
    const bool showGroups = values.value(QStringLiteral("showGroups"), true).toBool();
    m_checkForUpdates = values.value(QStringLiteral("checkForUpdates"), true).toBool();
    // The signal goes out only on a real change, and after the member is set, because the groups
    // pop-up reads m_showGroups when it hears it.
    if (showGroups != m_showGroups) {
        m_showGroups = showGroups;
        emit showGroupsChanged();
    }
}

// ---- window delegate ---------------------------------------------------------------------------------------------------------

bool TQAllInOneController::windowShouldClose(ZVWindow *)
{
    // No question when the whole program is ending, or once the user has ticked the box that
    // suppresses it.
    if (m_terminating || userDefaults()->boolValue(WarningDialogKey))
        return true;
    RBAlert alert;
    alert.messageText = dialogs("CLOSE_MAIN");
    alert.informativeText = dialogs("CLOSE_MAIN_MSG");
    // The order matters: the answer is compared with 0, the place of the close button.
    alert.buttons = {dialogs("CLOSE"), dialogs("CANCEL")};
    alert.showsSuppressionButton = true;
    const int answer = alert.runModal();
    // Kept whichever button ended the question.
    userDefaults()->setValue(WarningDialogKey, alert.suppressionChecked);
    // Any other answer keeps the window open. A box ticked together with Cancel still counts, so
    // the next attempt closes without asking.
    return answer == 0;
}

void TQAllInOneController::windowDidResize(ZVWindow *)
{
    scrollDisplayedChatsToBottom();
}

void TQAllInOneController::windowDidBecomeKey(ZVWindow *)
{
    // Coming back to the window puts the cursor in the input line, whichever view had the focus
    // before.
    focus();
}

void TQAllInOneController::windowWillClose(ZVWindow *) {}

void TQAllInOneController::windowDidSwipe(ZVWindow *, bool up)
{
    // The same path as a swipe over a chat page, so both move through the chats alike.
    goToChat(up);
}
