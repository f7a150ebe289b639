/*
 * Builds the status menu as plain values that can be compared and shown without touching the live
 * model. snapshotOf() copies what is needed out of the connections and their chats, and build()
 * works from that copy plus the localized titles. From top to bottom the menu holds the overall
 * status, the chats with unread lines, one entry with a submenu per connection, and the quit
 * actions. While building, the helpers sort pointers into the snapshot, so it must stay unchanged
 * during the call; the returned items hold their own data.
 */
#include "agent/services/control/ZVStatusMenuModel.h"

#include "core/model/chats/ZVAbstractAdvancedSettings.h"
#include "core/model/chats/ZVAbstractChannel.h"
#include "core/model/chats/ZVAbstractConnection.h"
#include "core/model/directory/ZVAbstractNetwork.h"
#include "core/model/directory/ZVAbstractSelfIdentity.h"
#include "core/model/directory/ZVAbstractServer.h"
#include "core/utilities/text/ZVStringTables.h"

#include <algorithm>

namespace {
using Item = ZVStatusMenuItem;
using Mark = ZVStatusMenuItem::Mark;
using Action = ZVStatusMenuItem::Action;

// Of three connections, a count of 3 gives On, 1 or 2 gives Mixed and 0 gives None. The zero test
// comes first, since with no connections 0 == 0 would otherwise read as On.
Mark shareMark(qsizetype count, qsizetype total)
{
    if (total == 0 || count == 0)
        return Mark::None;
    return count == total ? Mark::On : Mark::Mixed;
}

Item actionItem(const QString &title, Action action, const QString &shortcut = QString())
{
    Item item;
    item.title = title;
    item.action = action;
    item.shortcut = shortcut;
    return item;
}

bool showsUnread(const ZVStatusMenuChat &chat)
{
    return chat.showCounts && chat.unreadLines > 0;
}

QString connectionTitle(const ZVStatusMenuConnection &c)
{
    // hasNetwork is tested instead of the name, so a known network with an empty name is not
    // presented as unknown.
    const QString network = c.hasNetwork ? c.networkName : QStringLiteral("Unknown network");
    // Passing both values to one arg() call fills them in a single pass, so a "%2" inside a
    // network name is not replaced by the nickname.
    return c.nickname.isEmpty() ? network : QStringLiteral("%1 (%2)").arg(network, c.nickname);
}

QList<Item> chatList(const ZVStatusMenuConnection &c)
{
    QList<const ZVStatusMenuChat *> chats;
    // A chat that is neither channel nor query gets no entry of its own. The console stays
    // reachable through the connection's item, which carries its uuid.
    for (const ZVStatusMenuChat &chat : c.chats)
        if (chat.isChannel || chat.isQuery)
            chats.append(&chat);
    std::stable_sort(chats.begin(), chats.end(),
                     [](const ZVStatusMenuChat *a, const ZVStatusMenuChat *b) { return a->index < b->index; });
    QList<Item> out;
    // Returns before the separator is added, so a submenu without chats does not end in a dangling
    // line.
    if (chats.isEmpty())
        return out;
    out.reserve(chats.size() + 1);
    out.append(Item::makeSeparator());
    for (const ZVStatusMenuChat *chat : chats) {
        Item item = actionItem(chat->name.isEmpty() ? QStringLiteral("<none>") : chat->name, Action::MakeViewVisible);
        item.uuid = chat->uuid;
        // A query shows its state through one of two person images, a channel through the status
        // field. Each item sets just one of them.
        if (chat->isQuery)
            item.image = chat->status == ZVStatusJoined ? QStringLiteral("person") : QStringLiteral("grayperson");
        else
            item.status = chat->status;
        out.append(std::move(item));
    }
    return out;
}

QList<Item> quitItems(const ZVStatusMenuSnapshot &s)
{
    const QString quitFront = ZVStringTables::localizable(QStringLiteral("QUIT_ZEROVAN"));
    const QString quitBoth = ZVStringTables::localizable(QStringLiteral("QUIT_ZEROVAN_AND_IRC"));
    QList<Item> out{Item::makeSeparator()};
    // Three cases: no front end is attached, so one can be opened; it is attached and active, so
    // it can be quit; or it is attached but not active, so it can also be brought forward.
    if (!s.attached) {
        out.append(actionItem(ZVStringTables::localizable(QStringLiteral("OPEN_ZEROVAN")), Action::OpenClient));
        out.append(actionItem(QStringLiteral("Quit IRC"), Action::QuitClientAndAgent));
    } else if (s.active) {
        // Ctrl+Q keeps the agent running when detaching is allowed.
        const QString plain = QStringLiteral("Ctrl+Q");
        const QString alternate = QStringLiteral("Ctrl+Alt+Q");
        // The two shortcuts swap places: when detaching is not allowed, Ctrl+Q moves to the item
        // that quits both, and quitting the front end alone needs Ctrl+Alt+Q.
        out.append(actionItem(quitFront, Action::QuitClientOnly, s.canDetach ? plain : alternate));
        out.append(actionItem(quitBoth, Action::QuitClientAndAgent, s.canDetach ? alternate : plain));
    } else {
        out.append(actionItem(ZVStringTables::localizable(QStringLiteral("BRING_FRONT")), Action::BringToFront));
        out.append(actionItem(quitFront, Action::QuitClientOnly));
        out.append(actionItem(quitBoth, Action::QuitClientAndAgent));
    }
    return out;
}
} // namespace

bool ZVStatusMenuItem::operator==(const ZVStatusMenuItem &other) const
{
    // Compares whole submenus, since the children are compared with this same operator. Passing
    // both end iterators makes lists of different length unequal. A field added to the item has to
    // be added here too, or a change in it goes unnoticed.
    return separator == other.separator && title == other.title && status == other.status && image == other.image &&
           badge == other.badge && mark == other.mark && uuid == other.uuid && action == other.action &&
           shortcut == other.shortcut &&
           std::equal(children.begin(), children.end(), other.children.begin(), other.children.end());
}

namespace ZVStatusMenuModel {

QList<ZVStatusMenuItem> statusItems(const ZVStatusMenuSnapshot &snapshot, const ZVStatusMenuConnection *connection)
{
    // These titles are also what ZVStatusController::makeConnectionsSwitchToStatus() matches on,
    // which is why they are literals and not looked up in the string tables.
    Item available = actionItem(QStringLiteral("Available"), Action::SwitchStatus);
    available.status = ZVStatusAvailable;
    Item away = actionItem(QStringLiteral("Away"), Action::SwitchStatus);
    away.status = ZVStatusAway;
    Item offline = actionItem(QStringLiteral("Offline"), Action::SwitchStatus);
    offline.image = QStringLiteral("OffImage");

    if (connection) {
        // A connected connection whose identity is away marks Away as On and the others None.
        // While it is busy, Away and Offline are both Mixed and Available stays None.
        const auto upMark = [&](qint16 identityStatus) {
            if (connection->identityStatus != identityStatus)
                return Mark::None;
            if (connection->status == ZVStatusBusy)
                return Mark::Mixed;
            return connection->status == ZVStatusConnected ? Mark::On : Mark::None;
        };
        available.mark = upMark(ZVStatusAvailable);
        away.mark = upMark(ZVStatusAway);
        offline.mark = connection->status == ZVStatusBusy           ? Mark::Mixed
                       : connection->status == ZVStatusDisconnected ? Mark::On
                                                            : Mark::None;
        // The uuid limits the choice to this connection. In the other branch it stays empty, which
        // perform() takes as all connections.
        for (Item *item : {&available, &away, &offline})
            item->uuid = connection->uuid;
    } else {
        qsizetype availableCount = 0, awayCount = 0, downCount = 0;
        for (const ZVStatusMenuConnection &c : snapshot.connections) {
            if (c.status == ZVStatusConnected && c.identityStatus == ZVStatusAvailable)
                ++availableCount;
            if (c.status == ZVStatusConnected && c.identityStatus == ZVStatusAway)
                ++awayCount;
            // A busy connection counts as down until it is connected. With one connected and
            // available and one busy, both counts are 1 of 2, so Available and Offline are Mixed
            // and Away is None.
            if (c.status == ZVStatusDisconnected || c.status == ZVStatusBusy)
                ++downCount;
        }
        const qsizetype total = snapshot.connections.size();
        available.mark = shareMark(availableCount, total);
        away.mark = shareMark(awayCount, total);
        offline.mark = shareMark(downCount, total);
    }
    return {available, away, offline};
}

QList<ZVStatusMenuItem> build(const ZVStatusMenuSnapshot &snapshot)
{
    QList<Item> menu = statusItems(snapshot, nullptr);

    // The chats with unread lines, most first.
    QList<const ZVStatusMenuChat *> unread;
    for (const ZVStatusMenuConnection &c : snapshot.connections)
        for (const ZVStatusMenuChat &chat : c.chats)
            if (showsUnread(chat))
                unread.append(&chat);
    const auto most = [](const ZVStatusMenuChat *a, const ZVStatusMenuChat *b) {
        return a->unreadLines > b->unreadLines;
    };
    std::stable_sort(unread.begin(), unread.end(), most); // ties keep the connections' order
    // Cut only after sorting, so the chats left out are those with the fewest unread lines.
    const qsizetype shown = std::min<qsizetype>(unread.size(), MaxUnread);
    if (shown > 0)
        menu.append(Item::makeSeparator());
    for (qsizetype i = 0; i < shown; ++i) {
        Item item = actionItem(unread[i]->name, Action::MakeViewVisible);
        item.uuid = unread[i]->uuid;
        item.badge = unread[i]->unreadLines;
        menu.append(std::move(item));
    }

    // Every connection with its own status items and chats.
    QList<const ZVStatusMenuConnection *> connections;
    // Sorts pointers because the snapshot is const. This order by index applies to the entries
    // below only; the unread section above breaks ties by the snapshot's own order.
    for (const ZVStatusMenuConnection &c : snapshot.connections)
        connections.append(&c);
    std::stable_sort(connections.begin(), connections.end(),
                     [](const ZVStatusMenuConnection *a, const ZVStatusMenuConnection *b) { return a->index < b->index; });
    if (!connections.isEmpty())
        menu.append(Item::makeSeparator());
    for (const ZVStatusMenuConnection *c : connections) {
        Item item = actionItem(connectionTitle(*c), Action::MakeViewVisible);
        item.status = c->status;
        // Choosing the connection itself opens its console. Without a console the uuid stays
        // empty.
        item.uuid = c->consoleUUID;
        item.children = statusItems(snapshot, c);
        item.children.append(chatList(*c));
        menu.append(std::move(item));
    }

    menu.append(quitItems(snapshot));
    return menu;
}

// Null connections and channels are skipped, so the result can be shorter than the input.
QList<ZVStatusMenuConnection> snapshotOf(const QList<ZVAbstractConnection *> &connections)
{
    QList<ZVStatusMenuConnection> out;
    out.reserve(connections.size());
    for (const ZVAbstractConnection *connection : connections) {
        if (!connection)
            continue;
        ZVStatusMenuConnection c;
        // description() serves as the uuid here, and perform() later looks the connection up in
        // the directory by this value.
        c.uuid = connection->description();
        if (const ZVAbstractChannel *console = connection->console())
            c.consoleUUID = console->description();
        const ZVAbstractServer *server = connection->server();
        if (const ZVAbstractNetwork *network = server ? server->network() : nullptr) {
            c.hasNetwork = true;
            c.networkName = network->name();
        }
        c.nickname = connection->nickname();
        c.status = connection->status();
        const ZVAbstractSelfIdentity *identity = connection->currentIdentity();
        c.identityStatus = identity ? identity->status() : 0;
        c.index = connection->index();
        c.chats.reserve(connection->channels().size());
        for (const ZVAbstractChannel *channel : connection->channels()) {
            if (!channel)
                continue;
            const ZVAbstractAdvancedSettings *settings = channel->advancedSettings();
            // Filled by position, so the order must follow the declaration of ZVStatusMenuChat;
            // swapping neighbours of the same type, such as the channel and query flags, would
            // still compile.
            c.chats.append({channel->description(), channel->name(), channel->isChannel(), channel->isQuery(),
                            channel->status(), channel->index(), channel->unreadLines(),
                            settings && settings->showCounts()});
        }
        out.append(std::move(c));
    }
    return out;
}

} // namespace ZVStatusMenuModel
