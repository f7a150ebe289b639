// The application delegate as the selection hub: the selected and the
// displayed chats, what follows each change (the agent's copy, the chats'
// page hooks, the source list, the main window) and the navigation actions.

#include "gui/core/controllers/ZCController.h"

#include "core/interface/lists/RBSourceListView.h"
#include "core/model/chats/ZVAbstractConnection.h"
#include "core/utilities/observing/RBRepresentation.h"
#include "core/utilities/observing/RBSharedObject.h"
#include "gui/core/controllers/ZCChannelController.h"
#include "gui/core/controllers/ZCConnectionController.h"
#include "gui/core/controllers/ZCHSController.h"
#include "gui/core/people/ZVBuddyListUI.h"
#include "gui/core/people/ZVFilterListUI.h"
#include "gui/core/base/ZCMainWindowActions.h"
#include "gui/core/counterparts/ZVChannelUI.h"
#include "gui/core/controllers/ZVFindController.h"
#include "gui/core/controllers/ZVTransferController.h"
#include "gui/core/base/ZVUIGlobals.h"

#include <QSet>
#include <QWidget>

#include <algorithm>

namespace {

// The members hold QPointers, which turn null by themselves when a chat is destroyed. Dropping the
// nulls here lets callers use every returned pointer without a test; the order of the rest is
// kept, and the stored list itself isn't pruned.
QList<ZVChannelUI *> alive(const QList<QPointer<ZVChannelUI>> &chats)
{
    QList<ZVChannelUI *> out;
    for (const QPointer<ZVChannelUI> &chat : chats)
        if (chat)
            out.append(chat.data());
    return out;
}

} // namespace

// The connection test comes first, so a connection is replaced by its console. Null, or an object
// of neither kind, gives null, which callers must allow for.
ZVChannelUI *ZCController::chatForObject(QObject *chatOrConnection)
{
    if (auto *connection = qobject_cast<ZVAbstractConnection *>(chatOrConnection))
        return qobject_cast<ZVChannelUI *>(connection->console());
    return qobject_cast<ZVChannelUI *>(chatOrConnection);
}

ZVChannelUI *ZCController::selectedChannel() const { return m_selectedChannel.data(); }

QList<ZVChannelUI *> ZCController::displayedChannels() const { return alive(m_displayedChannels); }

ZVChannelUI *ZCController::previousChannel() const { return m_previousChannel.data(); }

void ZCController::setPreviousChannel(QObject *chatOrConnection) { m_previousChannel = chatForObject(chatOrConnection); }

// The unchanged test also keeps the hooks and the signal from running again when a reaction to the
// change selects the same chat. A selected chat that has been destroyed already reads as null
// here, so selecting null after that does nothing.
void ZCController::setSelectedChannel(QObject *chatOrConnection)
{
    ZVChannelUI *chat = chatForObject(chatOrConnection);
    ZVChannelUI *old = m_selectedChannel.data();
    if (chat == old)
        return;
    // Stored before the hook runs, because syncSelectedChannel reads the member and not an
    // argument.
    m_selectedChannel = chat;
    selectedChannelDidChange(old, chat);
    Q_EMIT selectedChannelChanged(old, chat);
}

// Objects that stand for no chat are left out of the stored list but still count in the source
// list comparison at the end. The chat lists are compared in order, so going from A, B to B, A is
// a change.
void ZCController::setDisplayedChannels(const QList<QObject *> &chatsOrConnections)
{
    QList<ZVChannelUI *> chats;
    for (QObject *object : chatsOrConnections)
        if (ZVChannelUI *chat = chatForObject(object))
            chats.append(chat);
    const QList<ZVChannelUI *> old = displayedChannels();
    if (chats != old) {
        // The new list must be in place before the hook, which reads it back through
        // displayedChannels() for its page steps and for the agent.
        m_displayedChannels.clear();
        for (ZVChannelUI *chat : chats)
            m_displayedChannels.append(chat);
        displayedChannelsDidChange(old, chats);
        Q_EMIT displayedChannelsChanged(old, chats);
    }
    // The source list shows what is displayed (its own selection arrives here
    // too and then finds nothing to change).
    ZCChannelController *list = ZCChannelController::shared();
    const QList<QObject *> selected = list->selectedObjects();
    // Compared as sets, so order and duplicates don't matter. This runs even when the chats are
    // unchanged: a connection and then its console give the same chat but different objects, and
    // the list's selection still has to follow.
    if (QSet<QObject *>(selected.cbegin(), selected.cend())
        != QSet<QObject *>(chatsOrConnections.cbegin(), chatsOrConnections.cend()))
        list->setSelectedObjects(chatsOrConnections);
}

// The old chat is finished with first, then the agent is told, and only then does the new chat
// become active. With no old chat (nothing selected before, or it was destroyed) the previous chat
// stays as it was.
void ZCController::selectedChannelDidChange(ZVChannelUI *oldChat, ZVChannelUI *newChat)
{
    if (oldChat) {
        m_previousChannel = oldChat;
        // Only a chat still on screen has to resign; the break is requested for the old chat
        // either way.
        if (oldChat->isDisplayed())
            oldChat->resignActive();
        oldChat->insertBreakNext();
    }
    syncSelectedChannel();
    if (newChat)
        newChat->becomeActive();
}

// Settles the selection first, then refreshes the pages, then tells the agent and focuses the
// window. A selection made here sends its own signal before displayedChannelsChanged, but its
// listeners already see the new displayed list.
void ZCController::displayedChannelsDidChange(const QList<ZVChannelUI *> &oldChats, const QList<ZVChannelUI *> &newChats)
{
    QList<ZVChannelUI *> added;
    // A chat given twice is counted once, so it still passes as the single added chat below.
    for (ZVChannelUI *chat : newChats)
        if (!oldChats.contains(chat) && !added.contains(chat))
            added.append(chat);
    // Exactly one new chat takes the selection: from A to A, B selects B. With several new ones a
    // selection still displayed stays: from A to A, B, C keeps A. If the selected chat went away,
    // as B does from A, B, C to A, C, the first displayed chat takes over.
    if (added.size() == 1) {
        setSelectedChannel(added.first());
    } else if (newChats.isEmpty()) {
        setSelectedChannel(nullptr);
    } else if (!m_selectedChannel || !newChats.contains(m_selectedChannel.data())) {
        setSelectedChannel(newChats.first());
    }
    for (ZVChannelUI *chat : newChats)
        chat->restoreOverlay();
    // Chats that left the screen need this too; one in both lists simply gets the call twice.
    for (ZVChannelUI *chat : oldChats)
        chat->restoreOverlay();
    // Each step reaches every displayed chat before the next begins.
    for (auto step : {&ZVChannelUI::dumpBuffer, &ZVChannelUI::didBecomeMain, &ZVChannelUI::scrollToBottomIgnoringPosition,
                      &ZVChannelUI::scrollToBottomIgnoringPositionAfterDelay})
        for (ZVChannelUI *chat : displayedChannels())
            (chat->*step)();
    syncDisplayedChannels();
    if (ZCMainWindowActions *window = ZCMainWindowActions::shared())
        window->focus();
    // Done after the window was given the focus, and only for chats that don't report being main
    // by then.
    for (ZVChannelUI *chat : newChats)
        if (!chat->isMain())
            chat->scrollToBottomIgnoringPosition();
}

// With no selection the call still goes out, carrying an invalid QVariant, so the agent's copy is
// cleared as well.
void ZCController::syncSelectedChannel() const
{
    ZVUIGlobals::sendToAgent("syncSelectedChannel:",
                             {m_selectedChannel ? QVariant(m_selectedChannel->description()) : QVariant()});
}

void ZCController::syncDisplayedChannels() const
{
    QStringList identifiers;
    for (ZVChannelUI *chat : displayedChannels())
        identifiers.append(chat->description());
    ZVUIGlobals::sendToAgent("syncDisplayedChannels:", {identifiers});
}

// Sends both values unconditionally. Going through the setters would send nothing, since they stop
// at an unchanged value; no hooks or signals run here.
void ZCController::resyncSelection()
{
    syncDisplayedChannels();
    syncSelectedChannel();
}

// --- displayed-chat cycling ------------------------------------------------------------------

void ZCController::focusDown()
{
    const QList<ZVChannelUI *> chats = displayedChannels();
    if (chats.isEmpty())
        return;
    const qsizetype at = chats.indexOf(m_selectedChannel.data());
    // Wraps past the end: with three chats, position 2 leads to (2 + 1) % 3 = 0. A selection that
    // is null or not displayed gives -1 and starts at the first chat.
    setSelectedChannel(at < 0 ? chats.first() : chats.at((at + 1) % chats.size()));
}

void ZCController::focusUp()
{
    const QList<ZVChannelUI *> chats = displayedChannels();
    if (chats.isEmpty())
        return;
    const qsizetype at = chats.indexOf(m_selectedChannel.data());
    // The mirror of focusDown: position 0 of three wraps to 2, and an unknown selection starts at
    // the last chat.
    setSelectedChannel(at < 0 ? chats.last() : chats.at(at == 0 ? chats.size() - 1 : at - 1));
}

// --- source-list walks --------------------------------------------------------------------------

void ZCController::walkSourceList(bool forward, const std::function<bool(QObject *)> &test)
{
    ZCChannelController *list = ZCChannelController::shared();
    RBSourceListView *outline = list->outlineView();
    const QModelIndexList rows = outline->visibleRows();
    const int count = int(rows.size());
    if (count == 0)
        return;
    // -1 means no selected row; a forward walk then begins at row 0, since (-1 + 1) % count is 0.
    // The value is used as a position in `rows`, so rowOfIndex must count rows the way visibleRows
    // does.
    int start = -1;
    const QModelIndexList selected = outline->selectionModel() ? outline->selectionModel()->selectedRows() : QModelIndexList();
    if (!selected.isEmpty())
        start = outline->rowOfIndex(selected.first());
    // Without a selected row there is nothing to go back from, so a backward walk ends here.
    if (!forward && start < 0)
        return;
    // One pass over the rows at most (the selected row last): with nothing
    // acceptable the walk ends instead of circling for ever.
    int row = start;
    for (int step = 0; step < count; ++step) {
        // With five rows, forward from 3 visits 4, 0, 1, 2, 3 and backward from 1 visits 0, 4, 3,
        // 2, 1.
        row = forward ? (row + 1) % count : (row <= 0 ? count - 1 : row - 1);
        QObject *object = RBExpansionAwareOutlineView::observedObjectForIndex(rows.at(row));
        if (object && test(object)) {
            // Selects through the list controller rather than setSelectedChannel, so the row
            // selection leads and the hub follows it.
            list->makeTableViewSelectObject(object);
            return;
        }
    }
}

namespace {

bool acceptsRow(QObject *object, bool skipConnections)
{
    return !skipConnections || !qobject_cast<ZVAbstractConnection *>(object);
}

// Either count being non-zero is enough. Connections are not filtered out here, so the walks using
// this test ignore m_skipConnections.
bool hasActivity(QObject *object)
{
    const RBRepresentation row = object->property("representation").value<RBRepresentation>();
    return row.primaryCount() != 0 || row.secondaryCount() != 0;
}

} // namespace

void ZCController::goDown()
{
    const bool skip = m_skipConnections;
    walkSourceList(true, [skip](QObject *object) { return acceptsRow(object, skip); });
}

void ZCController::goUp()
{
    const bool skip = m_skipConnections;
    walkSourceList(false, [skip](QObject *object) { return acceptsRow(object, skip); });
}

void ZCController::nextActive() { walkSourceList(true, hasActivity); }

void ZCController::previousActive() { walkSourceList(false, hasActivity); }

// --- other actions --------------------------------------------------------------------------------

void ZCController::lastViewed()
{
    // Each change of selection makes the chat just left the previous one, so repeating this action
    // switches between two chats.
    if (m_previousChannel)
        ZCChannelController::shared()->makeTableViewSelectObject(m_previousChannel.data());
}

void ZCController::rearrange()
{
    ZCConnectionController *connections = ZVUIGlobals::connectionController();
    if (!connections)
        return;
    // Every connection is numbered from 0 on its own. The sort works on a local copy of the list
    // and is stable, so chats that compare equal keep their relative order.
    for (ZVAbstractConnection *connection : connections->connections()) {
        QList<ZVAbstractChannel *> chats = connection->channels();
        std::stable_sort(chats.begin(), chats.end(), &ZVChannelUI::nameOrderLessThan);
        for (qsizetype i = 0; i < chats.size(); ++i) {
            ZVAbstractChannel *chat = chats.at(i);
            // Only chats that move are written: if B, A, C hold 0, 1, 2, then A gets 0, B gets 1
            // and C is left alone.
            if (chat->index() == quint64(i))
                continue;
            chat->startDirectingKVOCommunication();
            chat->setIndex(quint64(i));
            chat->stopDirectingKVOCommunication();
        }
    }
}

void ZCController::scrollDown()
{
    if (!m_selectedChannel)
        return;
    m_selectedChannel->setCurrentHighlight(QString());
    m_selectedChannel->scrollToBottomIgnoringPosition();
}

void ZCController::lastBreak()
{
    if (m_selectedChannel)
        m_selectedChannel->scrollToBreak();
}

void ZCController::prevHighlight()
{
    if (m_selectedChannel)
        m_selectedChannel->prevHighlight();
}

void ZCController::nextHighlight()
{
    if (m_selectedChannel)
        m_selectedChannel->nextHighlight();
}

// Unlike scrollDown, this reaches all displayed chats and leaves their current highlight as it is.
void ZCController::scrollDisplayedChatsToBottom()
{
    for (ZVChannelUI *chat : displayedChannels())
        chat->scrollToBottomIgnoringPosition();
}

namespace {

// Does nothing while there is no main window object, so the pane actions can be called at any
// stage of the start-up.
void withMainWindow(void (ZCMainWindowActions::*action)())
{
    if (ZCMainWindowActions *window = ZCMainWindowActions::shared())
        (window->*action)();
}

} // namespace

void ZCController::showConnections() { withMainWindow(&ZCMainWindowActions::showConnectionList); }
void ZCController::hideConnections() { withMainWindow(&ZCMainWindowActions::hideConnectionList); }
void ZCController::showUsers() { withMainWindow(&ZCMainWindowActions::showUserList); }
void ZCController::hideUsers() { withMainWindow(&ZCMainWindowActions::hideUserList); }
void ZCController::showMain() { withMainWindow(&ZCMainWindowActions::showMainWindow); }

void ZCController::toggleWindow(const QString &className)
{
    // The secondary windows register as shared objects under their class
    // names; one that does not exist yet has nothing to toggle.
    QObject *object = RBSharedObjectController::instanceForClassName(className);
    if (!object)
        return;
    // A window's own toggle() goes before the plain show and hide below. It is looked up by name
    // at run time, so it must be a slot or Q_INVOKABLE; renaming it would silently switch to the
    // fallback.
    if (object->metaObject()->indexOfMethod("toggle()") >= 0) {
        QMetaObject::invokeMethod(object, "toggle");
        return;
    }
    if (auto *window = qobject_cast<QWidget *>(object)) {
        if (window->isVisible()) {
            window->hide();
        } else {
            window->show();
            // Showing alone may leave the window behind others or without the keyboard focus,
            // hence the two further calls.
            window->raise();
            window->activateWindow();
        }
    }
}

void ZCController::toggleInspector() { toggleWindow(QStringLiteral("ZVInspectorController")); }
void ZCController::toggleSpecial()
{
    if (ZCHSController *hs = ZVUIGlobals::hsController())
        hs->toggle();
}
void ZCController::toggleBuddies() { ZVBuddyListUI::sharedBuddyList()->toggle(); }
void ZCController::toggleFilters() { ZVFilterListUI::sharedFilterList()->toggle(); }
void ZCController::showTransfers() { ZVTransferController::sharedInstance()->toggle(); }

void ZCController::find(QObject *field)
{
    // The stored field is a QPointer, so one that was destroyed or never set is passed on as null.
    ZVFindController::shared()->find(field ? field : m_findTextField.data());
}
