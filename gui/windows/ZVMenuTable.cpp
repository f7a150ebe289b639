/*
 * Holds the menus as constant data, separate from any code that acts on them. menus() gives the
 * top-level menus in order, and rows() gives the items, each naming the menu it belongs to by
 * identifier. A row may also carry a key combination and the identifier of a submenu, whose own
 * rows are found in the same list.
 */
#include "gui/windows/ZVMenuTable.h"

namespace {
// Packs modifiers and key into the single int that a row stores. Ctrl+N, for instance, is
// 0x04000000 | 0x4E = 0x0400004E; rows without a shortcut that still need the later field write 0
// here.
constexpr int key(QKeyCombination combination)
{
    return combination.toCombined();
}
} // namespace

namespace ZVMenuTable {

// Submenus are left out: "ircopMenu" and "ctcpMenu" are reached through the rows that name them.
// The list is built on the first call, and the same one is returned from then on.
const QList<Menu> &menus()
{
    static const QList<Menu> list{
        {"fileMenu", "File"},     {"connectionMenu", "Connection"}, {"channelMenu", "Channel"},
        {"userMenu", "User"},     {"windowMenu", "Window"},         {"helpMenu", "Help"},
    };
    return list;
}

// The order within one menu is the order of its rows, but a menu's rows need not be adjacent: the
// "ctcpMenu" rows stand in the middle of the "userMenu" ones, and the "-" after them belongs to
// "userMenu" again. An item identifier is not unique on its own, since "kill" is in both
// "ircopMenu" and "userMenu" and "-" recurs, so a search for one row needs the menu as well.
const QList<ZVMenuRow> &rows()
{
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
    return list;
}

} // namespace ZVMenuTable
