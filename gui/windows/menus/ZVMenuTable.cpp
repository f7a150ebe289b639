/*
 * Holds the main menu as plain data: menus() gives the top-level menus and rows() gives the items
 * in display order. The two lists are joined by strings, a row's first value being the object name
 * of the menu it goes into. That name is either listed in menus() or introduced by an earlier
 * row's fifth value, which opens a submenu. Nothing here creates an action or a menu;
 * ZVMenuController builds those from the table and later changes titles, enabled flags and some
 * keys. Both lists are constant once built, so nothing done at run time shows up in them.
 */
#include "gui/windows/menus/ZVMenuTable.h"

namespace {
// Packs modifiers and key into the one int a row stores. In Qt 6, joining a modifier and a key
// with | gives a QKeyCombination, not a number. A row without a shortcut has 0 here, a value no
// real key produces.
constexpr int key(QKeyCombination combination)
{
    // The modifiers sit in the high bits and the key in the low ones: Ctrl+/ is 0x04000000 | 0x2F
    // = 0x0400002F, and adding Alt (0x08000000) makes it 0x0C00002F.
    return combination.toCombined();
}
} // namespace

namespace ZVMenuTable {

// Pairs of object name and title, in menu bar order. Submenus such as "ircopMenu" are left out on
// purpose: they hang from a row, and listing one here would make it a top-level menu too.
const QList<Menu> &menus()
{
    // Built on the first call, so callers don't depend on the initialization order of other files'
    // globals.
    static const QList<Menu> list{
        {"fileMenu", "File"},     {"connectionMenu", "Connection"}, {"channelMenu", "Channel"},
        {"userMenu", "User"},     {"goMenu", "Go"},                 {"windowMenu", "Window"},
        {"helpMenu", "Help"},
    };
    return list;
}

// Rows of one menu need not be adjacent: "userMenu" resumes after the "ctcpMenu" rows, so the
// first value, not the position, tells where an item belongs.
const QList<ZVMenuRow> &rows()
{
    // An outlet "-" is a separator. Outlets are not unique: "kill" stands in both "ircopMenu" and
    // "userMenu". A final 2 or 3 does not prove a copy either, since "goToChat2" and "goToChat3"
    // are items of their own. Keep the shortcuts distinct, because Qt triggers neither of two
    // enabled actions sharing one in the same context. Titles under "ctcpMenu" are more than
    // labels: the request word is derived from them, "Client Info" giving CLIENTINFO, so rewording
    // one changes what is sent.
    static const QList<ZVMenuRow> list{
        // File: its first two items take Ctrl+W / Ctrl+Shift+W as "closeChannel" says.
        {"fileMenu", "closeWindow", "Close Window"},
        {"fileMenu", "close", "Close"},
        {"fileMenu", "-", ""},
        {"fileMenu", "newConnection", "New Connection...", key(Qt::CTRL | Qt::SHIFT | Qt::Key_N)},
        {"fileMenu", "save", "Save Group"},
        {"fileMenu", "-", ""},
        {"fileMenu", "preferences", "Preferences...", key(Qt::CTRL | Qt::Key_Comma)},
        {"fileMenu", "-", ""},
        {"fileMenu", "quitUI", "Quit Interface"},
        {"fileMenu", "quitAll", "Quit Zerovan"},

        {"connectionMenu", "connectDisconnect", "Connect", key(Qt::CTRL | Qt::ALT | Qt::Key_Slash)},
        {"connectionMenu", "editConnection", "Edit Connection..."},
        {"connectionMenu", "removeConnection", "Delete Connection..."},
        {"connectionMenu", "-", ""},
        {"connectionMenu", "list", "Channel List..."},
        {"connectionMenu", "-", ""},
        {"connectionMenu", "connectAll", "Connect All"},
        {"connectionMenu", "disconnectAll", "Disconnect All"},
        {"connectionMenu", "-", ""},
        {"connectionMenu", "ircop", "IRC Operator", 0, "ircopMenu"},
        {"ircopMenu", "kill", "Kill"},

        {"channelMenu", "newChannel", "New Channel...", key(Qt::CTRL | Qt::Key_N)},
        {"channelMenu", "joinPartChannel", "Join", key(Qt::CTRL | Qt::Key_Slash)},
        {"channelMenu", "editChannel", "Edit Channel..."},
        {"channelMenu", "removeChannel", "Delete Channel...", key(Qt::CTRL | Qt::SHIFT | Qt::Key_Backspace)},
        {"channelMenu", "banlist", "Ban List..."},
        {"channelMenu", "-", ""},
        {"channelMenu", "joinAll", "Join All"},
        {"channelMenu", "partAll", "Part All"},
        {"channelMenu", "readAll", "Mark All Read"},
        {"channelMenu", "clearQueries", "Close Queries"},

        {"userMenu", "op", "Op"},
        {"userMenu", "deop", "Deop"},
        {"userMenu", "halfop", "Halfop"},
        {"userMenu", "dehalfop", "Dehalfop"},
        {"userMenu", "voice", "Voice"},
        {"userMenu", "devoice", "Devoice"},
        {"userMenu", "-", ""},
        {"userMenu", "kick", "Kick"},
        {"userMenu", "bankick", "Ban and Kick"},
        {"userMenu", "kill", "Kill"},
        {"userMenu", "-", ""},
        {"userMenu", "query", "Query"},
        {"userMenu", "whois", "Whois"},
        {"userMenu", "sendFile", "Send File..."},
        {"userMenu", "directChat", "Direct Chat"},
        {"userMenu", "ctcpRequest", "CTCP", 0, "ctcpMenu"},
        {"ctcpMenu", "ctcpPing", "Ping"},
        {"ctcpMenu", "ctcpVersion", "Version"},
        {"ctcpMenu", "ctcpTime", "Time"},
        {"ctcpMenu", "ctcpClientInfo", "Client Info"},
        {"ctcpMenu", "ctcpFinger", "Finger"},
        {"ctcpMenu", "ctcpUserInfo", "User Info"},
        {"userMenu", "-", ""},
        {"userMenu", "ignore", "Ignore"},
        {"userMenu", "addFriend", "Add to Buddies"},

        // Moving between chats; ZVMenuController adds the second keys
        // (Alt+Up/Down beside Ctrl+PgUp/PgDn).
        {"goMenu", "goUp", "Previous Chat", key(Qt::CTRL | Qt::Key_PageUp)},
        {"goMenu", "goDown", "Next Chat", key(Qt::CTRL | Qt::Key_PageDown)},
        {"goMenu", "previousActive", "Previous Unread Chat", key(Qt::ALT | Qt::SHIFT | Qt::Key_Up)},
        {"goMenu", "nextActive", "Next Unread Chat", key(Qt::ALT | Qt::SHIFT | Qt::Key_Down)},
        {"goMenu", "lastViewed", "Last Viewed Chat", key(Qt::ALT | Qt::Key_Left)},
        {"goMenu", "chatNumber", "Chat Number", 0, "chatNumberMenu"},
        {"chatNumberMenu", "goToChat1", "Chat 1", key(Qt::ALT | Qt::Key_1)},
        {"chatNumberMenu", "goToChat2", "Chat 2", key(Qt::ALT | Qt::Key_2)},
        {"chatNumberMenu", "goToChat3", "Chat 3", key(Qt::ALT | Qt::Key_3)},
        {"chatNumberMenu", "goToChat4", "Chat 4", key(Qt::ALT | Qt::Key_4)},
        {"chatNumberMenu", "goToChat5", "Chat 5", key(Qt::ALT | Qt::Key_5)},
        {"chatNumberMenu", "goToChat6", "Chat 6", key(Qt::ALT | Qt::Key_6)},
        {"chatNumberMenu", "goToChat7", "Chat 7", key(Qt::ALT | Qt::Key_7)},
        {"chatNumberMenu", "goToChat8", "Chat 8", key(Qt::ALT | Qt::Key_8)},
        {"chatNumberMenu", "goToChat9", "Chat 9", key(Qt::ALT | Qt::Key_9)},
        {"goMenu", "-", ""},
        {"goMenu", "focusUp", "Previous Chat in Window", key(Qt::CTRL | Qt::ALT | Qt::Key_PageUp)},
        {"goMenu", "focusDown", "Next Chat in Window", key(Qt::CTRL | Qt::ALT | Qt::Key_PageDown)},
        {"goMenu", "-", ""},
        {"goMenu", "scrollDown", "Scroll to Bottom", key(Qt::ALT | Qt::Key_End)},
        {"goMenu", "lastBreak", "Scroll to Last Unread Mark", key(Qt::ALT | Qt::Key_Home)},
        {"goMenu", "prevHighlight", "Previous Highlight", key(Qt::ALT | Qt::Key_PageUp)},
        {"goMenu", "nextHighlight", "Next Highlight", key(Qt::ALT | Qt::Key_PageDown)},
        {"goMenu", "-", ""},
        {"goMenu", "rearrange", "Sort Chats by Name"},

        // The application delegate's pane and window toggles.
        {"windowMenu", "showMain", "Main Window"},
        {"windowMenu", "-", ""},
        {"windowMenu", "toggleInspector", "Inspector"},
        {"windowMenu", "toggleSpecial", "Highlights & Stars"},
        {"windowMenu", "toggleBuddies", "Buddy List"},
        {"windowMenu", "toggleFilters", "Ignore List"},
        {"windowMenu", "showTransfers", "File Transfers"},
        {"windowMenu", "showLogViewer", "Logs"},

        {"helpMenu", "about", "About Zerovan"},
    };
    // The reference stays valid until the program exits, so callers may keep it or point into the
    // rows without copying.
    return list;
}

} // namespace ZVMenuTable
