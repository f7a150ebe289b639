// What the menu items do: most end as a command line handed to the selected
// chat's connection, which the agent parses like a typed line; the rest call
// a counterpart, open a window or change the front end's own lists.

#include "gui/windows/menus/ZVMenuController.h"

#include "core/model/chats/ZVAbstractConnection.h"
#include "core/model/chats/ZVAbstractPerson.h"
#include "core/model/directory/ZVAbstractIdentity.h"
#include "gui/chatview/ZVWindow.h"
#include "gui/core/base/ZVDelayScheduler.h"
#include "gui/core/base/ZVUIGlobals.h"
#include "gui/core/controllers/ZCChannelController.h"
#include "gui/core/controllers/ZCConnectionController.h"
#include "gui/core/controllers/ZCController.h"
#include "gui/core/controllers/ZCPersonController.h"
#include "gui/core/controllers/ZCWindowServices.h"
#include "gui/core/controllers/ZVGroupController.h"
#include "gui/core/counterparts/ZVChannelUI.h"
#include "gui/core/counterparts/ZVConnectionUI.h"
#include "gui/core/counterparts/ZVQueryUI.h"
#include "gui/core/people/ZVPersonUI.h"
#include "gui/core/people/ZVUserListView.h"
#include "gui/windows/dialogs/ZVPrompter.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QPointer>

namespace {

// The identity's nickname comes first; the person's own nickname serves when no identity is
// attached. Commands and titles built here go through this one choice, so they name a person
// alike.
QString nicknameOf(const ZVAbstractPerson *person)
{
    if (const ZVAbstractIdentity *identity = person->identity())
        return identity->nickname();
    return person->nickname();
}

} // namespace

// Does not act at once: it queues doItemAction() with a delay of zero, so the trigger returns
// before a command opens a window or deletes chats. The selection is read when the queued call
// runs, and the weak pointer drops the call if the action is gone by then.
void ZVMenuController::itemAction(QAction *action)
{
    QPointer<QAction> chosen(action);
    ZVDelayScheduler::shared()->schedule(this, 0, QStringLiteral("menu item"), [this, chosen] {
        if (chosen)
            doItemAction(chosen);
    });
}

// Turns the item's outlet into one branch of a long chain. The selected chat, its connection and
// the users are gathered once up front, and each branch checks those it needs, because any of them
// may be missing. An outlet that matches no branch does nothing.
void ZVMenuController::doItemAction(QAction *action)
{
    ZCController *hub = ZCController::shared();
    ZVChannelUI *chat = hub->selectedChannel();
    ZVAbstractConnection *conn = chat ? chat->connection() : nullptr;
    // Null both without a connection and when the connection is not a ZVConnectionUI, so one test
    // covers both cases below.
    auto *connUI = qobject_cast<ZVConnectionUI *>(conn);
    const QList<ZVAbstractPerson *> users = relevantUsers();
    QStringList nickList;
    for (ZVAbstractPerson *user : users)
        nickList.append(nicknameOf(user));
    const QString nicks = nickList.join(QLatin1Char(' '));
    // The suffix of a copy is cut off here: "joinPartChannel3" from a context menu runs the same
    // branch as "joinPartChannel" from the main menu.
    const QString outlet = mainOutletFor(action);
    const auto is = [&outlet](const char *name) { return outlet == QLatin1String(name); };

    // One line for every user.
    const struct
    {
        const char *outlet;
        const char *command;
    } modes[] = {{"op", "OP "},       {"deop", "DEOP "},   {"halfop", "HALFOP "},
                 {"dehalfop", "DEHALFOP "}, {"voice", "VOICE "}, {"devoice", "DEVOICE "}};
    // With users a and b selected, "op" sends the single line "OP a b". The return stands outside
    // the inner test, so a matched mode item ends here even when there was nobody to send it for.
    for (const auto &mode : modes)
        if (is(mode.outlet)) {
            if (conn && !users.isEmpty())
                conn->processOutgoingLine(QLatin1String(mode.command) + nicks);
            return;
        }

    ZCConnectionController *connections = ZVUIGlobals::connectionController();
    // Without a connection controller the list is empty, so the branches that walk all chats
    // simply find nothing to do.
    const QList<ZVAbstractChannel *> allChats = connections ? connections->allChannels() : QList<ZVAbstractChannel *>{};

    // Unlike the modes above, this sends a line for each user: a and b give "BANKICK a" and then
    // "BANKICK b".
    if (is("bankick")) {
        if (conn)
            for (const QString &nick : std::as_const(nickList))
                conn->processOutgoingLine(QStringLiteral("BANKICK %1").arg(nick));
    } else if (is("kick") || is("kill") || is("query")) {
        if (!connUI)
            return;
        for (const QString &nick : std::as_const(nickList)) {
            if (is("kick"))
                connUI->kickNick(nick);
            else if (is("kill"))
                connUI->killNick(nick);
            else
                connUI->queryNick(nick);
        }
    } else if (is("whois")) {
        if (users.isEmpty())
            return;
        // With several users selected the last one is asked about. The request waits a moment, and
        // the person may leave in that time, hence the weak pointer.
        QPointer<ZVAbstractPerson> last(users.last());
        ZVDelayScheduler::shared()->schedule(this, 0.1, QStringLiteral("whois"), [last] {
            if (last)
                ZCWindowServices::shared()->startWhois(last);
        });
    } else if (is("sendFile")) {
        ZCWindowServices::shared()->sendFileToUsers(users);
    } else if (is("directChat")) {
        if (users.isEmpty())
            return;
        ZVAbstractPerson *person = users.last();
        const QString nick = nicknameOf(person);
        // An open query toggles its own direct chat. Without one, the request goes as a command
        // through the person's own connection, which need not be looked up from the selected chat.
        if (auto *query = qobject_cast<ZVQueryUI *>(conn ? conn->queryWithName(nick) : nullptr))
            query->toggleDCCChat();
        else if (ZVAbstractConnection *own = person->connection())
            own->processOutgoingLine(QStringLiteral("DCC CHAT %1").arg(nick));
    } else if (is("ignore") || is("addFriend")) {
        // The item's current text is handed over as an argument. recalculate() takes that text
        // from the last selected user, and every selected user gets the same one.
        for (ZVAbstractPerson *user : users)
            if (auto *person = qobject_cast<ZVPersonUI *>(user)) {
                if (is("ignore"))
                    person->filterAction(action->text());
                else
                    person->friendAction(action->text());
            }
        // Comes after the loop because clearing the selection leads to recalculate(), which resets
        // the titles the loop reads. existing() avoids making a people controller just to clear
        // it.
        if (ZCPersonController *people = ZCPersonController::existing())
            people->tableView()->clearSelection();
    } else if (is("joinPartChannel")) {
        if (!chat)
            return;
        // Any status other than joined counts as not being in the channel, so the item then tries
        // to join.
        if (chat->status() == ZVStatusJoined)
            chat->part();
        else
            chat->join();
    } else if (is("connectDisconnect")) {
        if (!conn)
            return;
        // One item with three meanings, chosen by status: start a connection, stop an attempt, or
        // quit. A status outside these three leaves the connection alone.
        switch (conn->status()) {
        case ZVStatusDisconnected:
            conn->connect();
            break;
        case ZVStatusBusy:
            // Stops the attempt; the code says why.
            conn->disconnectWithReason(8);
            break;
        case ZVStatusConnected:
            conn->quit();
            break;
        default:
            break;
        }
    } else if (is("newChannel")) {
        ZCChannelController::shared()->add();
    } else if (is("newConnection")) {
        ZCWindowServices::shared()->openEditor(QStringLiteral("ZVNewConnectionEditor"), nullptr);
    } else if (is("removeChannel")) {
        // Deletes what is displayed, not just the selected chat, which is why the title changes
        // when two or more chats are shown.
        closeAction();
    } else if (is("removeConnection")) {
        if (conn)
            ZCChannelController::shared()->deleteChannels({conn});
    } else if (is("editChannel")) {
        ZCWindowServices::shared()->inspect(chat);
    } else if (is("editConnection")) {
        ZCWindowServices::shared()->inspect(conn);
    } else if (is("list")) {
        if (conn)
            conn->fetchConnectionList();
    } else if (is("banlist")) {
        ZCWindowServices::shared()->openEditor(QStringLiteral("ZVBanlistController"), chat);
    } else if (is("connectAll") || is("disconnectAll")) {
        // Tested here because the loop below asks the controller itself for its connections, while
        // allChats already copes with its absence.
        if (!connections)
            return;
        for (ZVAbstractConnection *connection : connections->connections()) {
            if (is("connectAll"))
                connection->switchToAvailable();
            else
                connection->switchToOffline();
        }
    } else if (is("joinAll") || is("partAll") || is("readAll")) {
        // Joining and parting go to every chat in the list, whatever its kind; marking as read
        // needs a ZVChannelUI and skips the others.
        for (ZVAbstractChannel *each : allChats) {
            if (is("joinAll"))
                each->join();
            else if (is("partAll"))
                each->part();
            else if (auto *chatUI = qobject_cast<ZVChannelUI *>(each))
                chatUI->markAsRead();
        }
    } else if (is("clearQueries")) {
        // The queries are collected first and handed over in one call, with an empty list in the
        // place of the connections.
        QList<ZVAbstractChannel *> queries;
        for (ZVAbstractChannel *each : allChats)
            if (each->isQuery())
                queries.append(each);
        // Without a question; none open: nothing at all.
        if (!queries.isEmpty())
            ZCChannelController::shared()->performDeletionOfConnections({}, queries);
    }
}

void ZVMenuController::ctcpRequest(QAction *action)
{
    // The request word comes from the visible title: spaces are removed and the rest is set in
    // capitals, so "Client Info" would become "CLIENTINFO". Changing a title in the menu table
    // therefore changes what is sent.
    const QString word = action->text().remove(QLatin1Char(' ')).toUpper();
    for (ZVAbstractPerson *user : relevantUsers()) {
        QPointer<ZVAbstractPerson> person(user);
        const QString line = QStringLiteral("CTCP %1 %2").arg(nicknameOf(user), word);
        // The line is already built, but the connection is looked up when the delayed call runs,
        // so a person who has gone or lost the connection is skipped.
        ZVDelayScheduler::shared()->schedule(this, 0.1, QStringLiteral("ctcp"), [person, line] {
            if (person && person->connection())
                person->connection()->processOutgoingLine(line);
        });
    }
}

void ZVMenuController::sendFileToUsers(const QList<ZVAbstractPerson *> &people)
{
    // The file chooser lets the program run on while it is open, and people may leave meanwhile.
    // Weak pointers taken before it opens let the loop below skip them.
    QList<QPointer<ZVAbstractPerson>> targets;
    for (ZVAbstractPerson *person : people)
        targets.append(person);
    // Every remaining person gets every chosen file: two people and three files make six sends.
    // Without a chosen file nothing is sent.
    const QStringList paths = ZVPrompter::chooseFiles(QStringLiteral("Send File"), QDir::homePath());
    for (const QPointer<ZVAbstractPerson> &person : std::as_const(targets))
        for (const QString &path : paths)
            if (person)
                person->sendFileAtPath(path);
}

void ZVMenuController::saveView()
{
    ZVGroupController::shared()->makeNewGroup();
}

void ZVMenuController::closeAction()
{
    // Held as plain objects because deleteChannels() takes chats and connections in one kind of
    // list; removeConnection passes it a connection.
    QList<QObject *> displayed;
    for (ZVChannelUI *chat : ZCController::shared()->displayedChannels())
        displayed.append(chat);
    ZCChannelController::shared()->deleteChannels(displayed);
}

// Picks what to close in three steps: another active window first, then a single displayed query,
// and last whatever chats are displayed, by way of closeAction().
void ZVMenuController::closeCommand()
{
    QWidget *active = QApplication::activeWindow();
    QWidget *main = ZCController::shared()->mainWindow();
    // When no window of the program is active, the pointer is null and the command goes on to the
    // chats, just as it does for the main window.
    if (active && active != main) {
        active->close();
        return;
    }
    // Closing the one private chat shown closes it, as a tab closes: it holds
    // nothing a question could save (its lines are in the logs, and the
    // next message opens it again).
    const QList<ZVChannelUI *> shown = ZCController::shared()->displayedChannels();
    // The count matters: with two or more chats displayed, even if all are queries, the command
    // takes the ordinary path through closeAction().
    if (shown.size() == 1 && shown.first()->isQuery()) {
        ZCChannelController::shared()->performDeletionOfConnections({}, {shown.first()});
        return;
    }
    closeAction();
}
