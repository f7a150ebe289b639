#pragma once
// The source list's controller: makes the outline of connections and their
// chats (rows from the connection list's tree model), keeps each
// connection's `expanded` flag in step with its row, selects model objects
// on request (retrying while the outline has no rows yet), deletes
// connections and chats after a warning, joins or parts the selected chat
// and serves the inspector's chat actions.

#include "core/interface/lists/RBSourceListView.h"
#include "core/utilities/observing/RBSharedObject.h"

#include <QList>
#include <QPointer>

#include <functional>

class ZVAbstractChannel;
class ZVAbstractConnection;
class QItemSelection;
class QModelIndex;

class ZCChannelController : public RBSharedObject
{
    Q_OBJECT
public:
    ZCChannelController();
    ~ZCChannelController() override;
    static ZCChannelController *shared();

    // The source list (made here with its model; the main window lays it
    // out, and gives it back with setParent(nullptr) before it goes).
    RBSourceListView *outlineView() const;
    // Makes the source list of controllers made later (the windows layer
    // sets its own view; unset: a plain outline).
    static void setSourceListFactory(std::function<RBSourceListView *()> factory);

    // --- actions -------------------------------------------------------------------------
    // The selected chat: parts it when joined, joins it when parted or joining.
    void oppositeAction();
    // The join dialog for the selected connection.
    void add();
    // The inspector's chat list: deletes / selects and inspects its last
    // selected chat.
    void removeInspectorChannel(QObject *chat);
    void editInspectorChannel(QObject *chat);

    // --- deletion ---------------------------------------------------------------------------
    // Asks (unless "DismissDeleteWarning" is set or Alt is held), then
    // deletes. False when the user cancelled.
    bool deleteChannels(const QList<QObject *> &objects);
    void performDeletionOfConnections(const QList<ZVAbstractConnection *> &connections,
                                      const QList<ZVAbstractChannel *> &chats);
    // The warning's informative text for these counts.
    static QString deletionText(qsizetype connections, qsizetype channels, qsizetype queries);

    // --- selection and expansion ---------------------------------------------------------------
    // Selects the rows of the objects (a console selects its connection's
    // row). While the outline has no rows the request is made again 0.1 s
    // later, up to 19 times.
    void makeTableViewSelectObject(QObject *object);
    void makeTableViewSelectObjects(const QList<QObject *> &objects);
    void selectObject(QObject *object, bool) { makeTableViewSelectObject(object); }
    int willSelectObjectsLater() const { return m_willSelectObjectsLater; }
    void makeTableViewExpandObject(QObject *object);
    // Expands the rows of the connections whose `expanded` is set.
    void expand();
    // The selected rows' objects, top to bottom.
    QList<QObject *> selectedObjects() const;
    // Selects exactly the rows of the objects (none found: nothing selected).
    void setSelectedObjects(const QList<QObject *> &objects);
    // Row paths for the counterparts (connection row, then the chat's place).
    QList<int> indexPathOfObject(QObject *object) const;
    void selectIndexPath(const QList<int> &path);

    // --- lists ---------------------------------------------------------------------------------
    // Each connection's console followed by its other chats.
    QList<ZVAbstractChannel *> channels() const;
    // The chats of the connection, its console left out.
    QList<ZVAbstractChannel *> channelsForConnection(ZVAbstractConnection *connection) const;
    // The sent-line history all chats share when "globalHistory" is on.
    QObject *sharedHistoryController() const { return m_sharedHistoryController; }
    void setSharedHistoryController(QObject *history) { m_sharedHistoryController = history; }

private:
    void attachModel();
    QModelIndex rowForObject(QObject *object) const;
    QItemSelection rowsForObjects(const QList<QObject *> &objects) const;
    void itemExpansionChanged(const QModelIndex &index, bool expanded);

    QPointer<RBSourceListView> m_outline;
    QPointer<QObject> m_sharedHistoryController;
    int m_willSelectObjectsLater = 0;
};
