#pragma once
// The front end's twin of the agent's connection list. It feeds the source
// list (treeController: connections sorted by index, each with its chats
// sorted by index), turns the source list's selection into the displayed
// chats and the row under the pointer into the hovered connection, and draws
// the unread counts on the window icon. rearrangeObjects and badgeDockIcon
// gather their requests (one re-sort per pass, one badge 0.1 s after a
// request).

#include "core/interface/drawing/RBBadge.h"
#include "core/model/chats/ZVAbstractConnectionController.h"
#include "gui/core/counterparts/ZVConnectionUI.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QImage>
#include <QMetaObject>
#include <QPointer>

#include <functional>

class ZVAbstractChannel;
class ZVAbstractConnection;

// The source list's rows: connections at the top level, their chats (the
// console left out: the connection's row stands for it) below. Rows give
// their RBRepresentation (RBRepresentationRole) and their object
// (RBModelObjectRole). Changes of the lists arrive as row insertions,
// removals and moves, so the view keeps its selection and expansion.
class ZCConnectionTreeModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    explicit ZCConnectionTreeModel(ZVAbstractConnectionController *connections, QObject *parent = nullptr);
    ~ZCConnectionTreeModel() override;

    QObject *objectForIndex(const QModelIndex &index) const;
    QModelIndex indexForObject(const QObject *object) const;

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // Brings the rows in step with the lists now.
    void rearrangeObjects();

private:
    void watchAll();
    void rowChanged(QObject *object);
    template<class T>
    void syncRows(QList<T *> &rows, const QList<T *> &wanted, const QModelIndex &parent);

    QPointer<ZVAbstractConnectionController> m_connections;
    QList<ZVAbstractConnection *> m_rows;
    QHash<ZVAbstractConnection *, QList<ZVAbstractChannel *>> m_children;
    QList<QMetaObject::Connection> m_watches;
    bool m_syncing = false;
};

class ZCConnectionController : public ZVAbstractConnectionController
{
    Q_OBJECT
    Q_PROPERTY(ZVConnectionUI *hoveredConnection READ hoveredConnection WRITE setHoveredConnection NOTIFY hoveredConnectionChanged)
public:
    explicit ZCConnectionController(QObject *parent = nullptr);
    ~ZCConnectionController() override;

    std::optional<QList<ZVAbstractConnection *>> replacementObjectsForConnectionDictionaries(
        const QVariantList &dictionaries) override;
    // Asks the connection to quit first.
    void removeConnection(ZVAbstractConnection *connection) override;

    // The rows of the source list.
    ZCConnectionTreeModel *treeController() const { return m_tree; }

    // The source list sorts its rows again (a connection's or chat's index,
    // or a connection's chats, changed).
    void rearrangeObjects();

    // The source list's selection changed: its objects become the displayed chats.
    void selectionDidChange(const QList<QObject *> &selectedObjects);
    // The source list's row under the pointer (-1 for none).
    void hoveredRowDidChange(qint64 row);
    ZVConnectionUI *hoveredConnection() const { return m_hoveredConnection.data(); }
    void setHoveredConnection(ZVConnectionUI *connection);

    // The connection of the selected chat.
    ZVConnectionUI *selectedConnection() const;
    // The connections with status 5 (connected).
    QList<ZVAbstractConnection *> connectedConnections() const;
    void rehashNetworksIfPossible();
    // The selected connection: quits when connecting or connected (4, 5),
    // connects when disconnected (3).
    void oppositeAction();
    // Every connection's channel names beginning with the prefix, sorted
    // ignoring case.
    QStringList channelsWithPrefix(const QString &prefix) const;

    // Puts the connections named by the identifiers before the one at index
    // `target` (last when past the end) and sends the indexes that changed.
    void moveObjectsWithIDs(const QStringList &identifiers, qint64 target);

    // --- window-icon badge ------------------------------------------------------------
    // The badge is drawn again 0.1 s later (requests in between are one).
    void badgeDockIcon();
    // Draws it now: unread private lines (queries that show counts) and
    // unread highlights (every chat) as two badges on the application icon.
    void doBadgeDockIcon();
    qreal privateInset() const { return m_pInset; }
    qreal highlightInset() const { return m_hInset; }
    // Where the badged icon goes (default: the application's window icon).
    void setIconSink(std::function<void(const QImage &)> sink) { m_iconSink = std::move(sink); }
    // The icon the badges are drawn on: the kit's registered application icon.
    QImage applicationIcon() const;

Q_SIGNALS:
    void rearranged();
    void dockBadgeRequested();
    void hoveredConnectionChanged();

private:
    void connectionsDidChange();

    ZCConnectionTreeModel *m_tree;
    QPointer<ZVConnectionUI> m_hoveredConnection;
    RBBadge m_privateBadge{0};
    RBBadge m_highlightBadge{1};
    qreal m_pInset = 0;
    qreal m_hInset = 0;
    std::function<void(const QImage &)> m_iconSink;
    QList<QPointer<ZVAbstractConnection>> m_knownConnections;
    bool m_rearrangePending = false;
    bool m_badgePending = false;
};
