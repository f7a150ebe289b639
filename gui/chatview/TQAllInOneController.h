#pragma once
// The front end's one main window: the source list on the left, the chat
// area over the input line in the middle, the user list on the right, and a
// bottom bar with the connection buttons, the channel groups and the lock of
// a secure server.
// It keeps the title and the side panes in step with the selected chat,
// remembers the panes' widths and full screen across launches, asks before
// the window is closed (closing only hides it: the agent link stays), and
// hands keys typed into chat pages to the input line.

#include "core/utilities/storage/RBPreferencesController.h"
#include "core/utilities/observing/RBSharedObject.h"
#include "core/interface/controls/RBSplitView.h"
#include "gui/chatview/ZVGroupsPopUp.h"
#include "gui/chatview/ZVMagicSplitView.h"
#include "gui/chatview/ZVWindow.h"
#include "gui/core/base/ZCMainWindowActions.h"

#include <QLabel>
#include <QList>
#include <QMetaObject>
#include <QPointer>

#include <functional>

class QKeyEvent;
class QLabel;
class QToolButton;
class QVBoxLayout;
class ZVChannelUI;
class ZVWebView;

class TQAllInOneController : public RBSharedObject,
                             public RBPreferencesObserver,
                             public ZVWindowDelegate,
                             public ZCMainWindowActions
{
    Q_OBJECT
public:
    TQAllInOneController();
    ~TQAllInOneController() override;
    static TQAllInOneController *shared();
    // The controller when it was made, without making it.
    static TQAllInOneController *existing();
    // Later layers add their parts (menus, bar buttons) once the window is
    // built: on the first shared() after the hook is set.
    static void setWindowBuiltHook(std::function<void(TQAllInOneController *)> hook) { s_windowBuilt = std::move(hook); }
    // Files dropped on the window go to the event filter this makes (owned
    // by the window); set before the window is built.
    static void setDropFilterMaker(std::function<QObject *(QWidget *window)> maker) { s_dropFilter = std::move(maker); }

    // --- the window ---------------------------------------------------------------------
    ZVWindow *window() const { return m_window; }
    RBSplitView *primarySplitView() const { return m_splitView; }
    ZVMagicSplitView *chatArea() const { return m_chatArea; }
    // Centred on the very first launch; to the front; back into full screen
    // when the program quit in it.
    void showMainWindow() override;
    // "Zerovan" with no chat, else "<network> (<nick>) — <chat> (<modes>)".
    void refreshTitle();
    static QString titleForChat(const ZVChannelUI *chat);
    // Whether the lock of a secure server shows in the bottom bar.
    bool showsLock() const;

    // --- panes -----------------------------------------------------------------------------
    // The user list opens for a joined channel whose names are in, unless
    // the user hid it; it closes for anything else.
    void channelDidChange(ZVChannelUI *chat);
    void expandSplitView();
    void collapseSplitView();
    void showConnectionList() override;
    void hideConnectionList() override;
    void showUserList() override;
    void hideUserList() override;
    bool userlistHidden() const { return m_userlistHidden; }
    // Current pane widths (0: closed).
    int connectionListWidth() const;
    int userListWidth() const;
    // Stores the pane widths and full screen for the next launch; from now
    // on the window closes without asking.
    void prepareForTermination();

    // --- slots the later views fill --------------------------------------------------------
    // The source list (reparented into the left pane).
    void setConnectionListView(QWidget *view);
    // The user list (reparented into the right pane).
    void setUserListView(QWidget *view);
    // A widget under the user list (its action button).
    void setUserListAccessory(QWidget *accessory);
    // The input line (reparented under the chat area); until one is set,
    // the slot itself takes the keyboard.
    void setInputView(QWidget *view);
    // The widget that takes the keyboard (the view's focus proxy, if any).
    QWidget *input() const;
    QWidget *inputView() const { return m_inputView; }

    // --- keyboard ---------------------------------------------------------------------------
    // The input line becomes first responder with the insertion point at
    // its end (only while the window is the active one).
    void focus() override;
    // A key typed into a view that must not keep the keyboard: focus(),
    // then the key goes to the input line. False for keys that are not
    // typed text (those stay with the view).
    bool forwardEvent(QWidget *responder, QKeyEvent *event);

    // --- selection and pages ----------------------------------------------------------------
    ZVChannelUI *selectedChannel() const;
    // Follows the hub's selected chat: title, lock, user-list pane.
    void setSelectedChannel(ZVChannelUI *chat);
    // Follows the hub's displayed chats.
    void setDisplayedChannels(const QList<ZVChannelUI *> &chats);
    // The selected chat's page.
    QWidget *activeWebView() const override;
    void scrollPageUp();
    void scrollPageDown();
    // The welcome page, made on first request.
    QWidget *welcomeWebView();
    // The chat area shows the welcome page when it holds no chat only once
    // the agent's data is in: made before, it would start the web engine
    // before the window shows, only to give way to the chats.
    void allowWelcomePage();
    // Deletes the welcome page when the chat area no longer shows it.
    void dropHiddenWelcome();

    // --- actions of the bottom bar and menus ------------------------------------------------------
    void add();
    void edit();
    // 0: new connection, 1: close the displayed chats, 2: inspector.
    void leftButton(int segment);
    bool isActive() const { return m_isActive; }
    bool inSearch() const { return m_inSearch; }
    void setInSearch(bool inSearch) override { m_inSearch = inSearch; }
    bool showGroups() const { return m_showGroups; }
    // The bottom bar's channel-group pop-up.
    ZVGroupsPopUp *groupsPopUp() const { return m_groupsPopUp; }
    bool multiMode() const { return m_multiMode; }
    bool checkForUpdates() const { return m_checkForUpdates; }

    // --- RBPreferencesObserver ---------------------------------------------------------------------
    QVariantMap defaults() const override;
    void loadPreferences(const QVariantMap &values) override;

    // --- ZVWindowDelegate ---------------------------------------------------------------------------
    // Asks (unless the user chose not to be asked) whether to close.
    bool windowShouldClose(ZVWindow *window) override;
    void windowDidResize(ZVWindow *window) override;
    void windowDidBecomeKey(ZVWindow *window) override;
    void windowWillClose(ZVWindow *window) override;
    void windowDidSwipe(ZVWindow *window, bool up) override;

Q_SIGNALS:
    void showGroupsChanged();

private:
    static inline std::function<void(TQAllInOneController *)> s_windowBuilt;
    static inline std::function<QObject *(QWidget *)> s_dropFilter;
    void buildWindow();
    void makeGLBacked();
    // A swipe: the previous chat (up) or the next.
    static void goToChat(bool up);
    void releaseWindow();
    void setPaneWidth(int index, int width);
    void watchSelectedChannel();
    void scrollDisplayedChatsToBottom();
    static int storedWidth(const QString &key, int fallback);

    QPointer<ZVWindow> m_window;
    QPointer<RBSplitView> m_splitView;
    QPointer<QWidget> m_connectionPane;
    QPointer<QWidget> m_chatColumn;
    QPointer<QWidget> m_userPane;
    QPointer<QWidget> m_userListSlot;
    QPointer<QWidget> m_userAccessorySlot;
    QPointer<ZVMagicSplitView> m_chatArea;
    QPointer<QWidget> m_inputSlot;
    QPointer<QWidget> m_inputView;
    QPointer<QLabel> m_lock;
    QPointer<ZVGroupsPopUp> m_groupsPopUp;
    QList<QToolButton *> m_leftSegment;
    QPointer<QWidget> m_welcome;
    bool m_welcomeAllowed = false;
    QPointer<ZVChannelUI> m_selected;
    QList<QMetaObject::Connection> m_selectionWatches;
    bool m_hooked = false;
    bool m_userlistHidden = false;
    bool m_terminating = false;
    bool m_isActive = false;
    bool m_inSearch = false;
    bool m_showGroups = true;
    bool m_multiMode = false;
    bool m_checkForUpdates = true;
};
