#pragma once
// The agent's status menu as plain data: a snapshot of the connections and
// their chats (plus whether a front end is attached, active and allowed to
// detach) is built into a tree of items. The builder touches no live object,
// so the tree is the same for the tray view, the tests and the benchmark.

#include <QList>
#include <QString>

class ZVAbstractConnection;

struct ZVStatusMenuItem
{
    enum class Mark { None, On, Mixed };
    enum class Action {
        None,
        SwitchStatus,       // by the title: "Available", "Away" or "Offline"
        MakeViewVisible,    // shows the chat `uuid` in the front end
        BringToFront,       // asks the attached front end to come forward
        OpenClient,         // starts the front end
        QuitClientOnly,     // the front end quits, the agent stays
        QuitClientAndAgent, // both quit
    };

    bool separator = false;
    QString title;
    // The image: a status image (`status` >= 0, "<status>.png"), else a named
    // image; a count above 0 draws a count badge instead.
    int status = -1;
    QString image;
    quint64 badge = 0;
    Mark mark = Mark::None;
    // The chat (MakeViewVisible) or connection (SwitchStatus; empty: every
    // connection) the item stands for.
    QString uuid;
    Action action = Action::None;
    QString shortcut; // shown only ("Ctrl+Q"); empty: none
    QList<ZVStatusMenuItem> children;

    bool operator==(const ZVStatusMenuItem &other) const;

    static ZVStatusMenuItem makeSeparator()
    {
        ZVStatusMenuItem item;
        item.separator = true;
        return item;
    }
};

struct ZVStatusMenuChat
{
    QString uuid;
    QString name;
    bool isChannel = false;
    bool isQuery = false;
    qint16 status = 0;
    quint64 index = 0;
    quint64 unreadLines = 0;
    bool showCounts = true;
};

struct ZVStatusMenuConnection
{
    QString uuid;
    QString consoleUUID;
    bool hasNetwork = false;
    QString networkName;
    QString nickname;
    qint16 status = 3;         // 3 disconnected, 4 busy, 5 connected
    qint16 identityStatus = 7; // 6 away, 7 available
    quint64 index = 0;
    QList<ZVStatusMenuChat> chats; // the connection's `channels`, in list order
};

struct ZVStatusMenuSnapshot
{
    QList<ZVStatusMenuConnection> connections;
    bool attached = false;
    bool active = false;
    bool canDetach = true;
};

namespace ZVStatusMenuModel {

// The unread list shows at most this many chats.
constexpr int MaxUnread = 10;

// The whole menu, top level first.
QList<ZVStatusMenuItem> build(const ZVStatusMenuSnapshot &snapshot);

// The three status items for one connection (`connection` set) or for all
// (`connection` null), with their marks.
QList<ZVStatusMenuItem> statusItems(const ZVStatusMenuSnapshot &snapshot, const ZVStatusMenuConnection *connection);

// The live connections as the builder sees them.
QList<ZVStatusMenuConnection> snapshotOf(const QList<ZVAbstractConnection *> &connections);

} // namespace ZVStatusMenuModel
