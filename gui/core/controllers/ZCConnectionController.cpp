#include "gui/core/controllers/ZCConnectionController.h"

#include "core/interface/drawing/RBKitImages.h"
#include "core/interface/drawing/RBProgressBadge.h"
#include "core/interface/lists/RBItemRoles.h"
#include "core/interface/lists/RBSourceListView.h"
#include "core/model/chats/ZVAbstractAdvancedSettings.h"
#include "core/model/chats/ZVAbstractChannel.h"
#include "core/model/chats/ZVAbstractConnection.h"
#include "gui/core/base/ZVDelayScheduler.h"
#include "gui/core/base/ZVReordering.h"
#include "gui/core/controllers/ZCChannelController.h"
#include "gui/core/controllers/ZCController.h"
#include "gui/core/counterparts/ZVChannelUI.h"
#include "gui/core/counterparts/ZVConnectionUI.h"
#include "gui/core/counterparts/ZVCounterpart.h"

#include <algorithm>
#include <type_traits>

namespace {

template<class T>
QList<T *> sortedByIndex(QList<T *> items)
{
    items.removeAll(nullptr);
    std::stable_sort(items.begin(), items.end(), [](const T *a, const T *b) { return a->index() < b->index(); });
    return items;
}

RBRepresentation representationOf(const QObject *object)
{
    if (const auto *chat = qobject_cast<const ZVChannelUI *>(object))
        return chat->representation();
    if (const auto *connection = qobject_cast<const ZVConnectionUI *>(object))
        return connection->representation();
    return {};
}

} // namespace

// --- the source list's rows -------------------------------------------------------------------

ZCConnectionTreeModel::ZCConnectionTreeModel(ZVAbstractConnectionController *connections, QObject *parent)
    : QAbstractItemModel(parent), m_connections(connections)
{
    if (connections) {
        connect(connections, &ZVAbstractConnectionController::connectionsChanged, this,
                &ZCConnectionTreeModel::rearrangeObjects);
        connect(connections, &RBObservable::valuesChangedAtIndexes, this, &ZCConnectionTreeModel::rearrangeObjects);
    }
    rearrangeObjects();
}

ZCConnectionTreeModel::~ZCConnectionTreeModel()
{
    for (const QMetaObject::Connection &watch : m_watches)
        disconnect(watch);
}

QObject *ZCConnectionTreeModel::objectForIndex(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != this)
        return nullptr;
    auto *connection = static_cast<ZVAbstractConnection *>(index.internalPointer());
    if (!connection)
        return index.row() < m_rows.size() ? m_rows.at(index.row()) : nullptr;
    const QList<ZVAbstractChannel *> chats = m_children.value(connection);
    return index.row() < chats.size() ? chats.at(index.row()) : nullptr;
}

QModelIndex ZCConnectionTreeModel::indexForObject(const QObject *object) const
{
    if (!object)
        return {};
    for (int row = 0; row < m_rows.size(); ++row) {
        ZVAbstractConnection *connection = m_rows.at(row);
        if (connection == object)
            return createIndex(row, 0, nullptr);
        const qsizetype at = m_children.value(connection).indexOf(object);
        if (at >= 0)
            return createIndex(int(at), 0, connection);
    }
    return {};
}

QModelIndex ZCConnectionTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    if (column != 0 || row < 0)
        return {};
    if (!parent.isValid())
        return row < m_rows.size() ? createIndex(row, 0, nullptr) : QModelIndex();
    if (parent.internalPointer())
        return {};
    if (parent.row() >= m_rows.size())
        return {};
    ZVAbstractConnection *connection = m_rows.at(parent.row());
    return row < m_children.value(connection).size() ? createIndex(row, 0, connection) : QModelIndex();
}

QModelIndex ZCConnectionTreeModel::parent(const QModelIndex &child) const
{
    if (!child.isValid() || !child.internalPointer())
        return {};
    const qsizetype row = m_rows.indexOf(static_cast<ZVAbstractConnection *>(child.internalPointer()));
    return row < 0 ? QModelIndex() : createIndex(int(row), 0, nullptr);
}

int ZCConnectionTreeModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return int(m_rows.size());
    if (parent.internalPointer() || parent.row() >= m_rows.size())
        return 0;
    return int(m_children.value(m_rows.at(parent.row())).size());
}

int ZCConnectionTreeModel::columnCount(const QModelIndex &) const { return 1; }

QVariant ZCConnectionTreeModel::data(const QModelIndex &index, int role) const
{
    QObject *object = objectForIndex(index);
    if (!object)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return representationOf(object).string();
    case RBRepresentationRole:
        return QVariant::fromValue(representationOf(object));
    case RBModelObjectRole:
        return QVariant::fromValue(object);
    default:
        return {};
    }
}

Qt::ItemFlags ZCConnectionTreeModel::flags(const QModelIndex &index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

template<class T>
void ZCConnectionTreeModel::syncRows(QList<T *> &rows, const QList<T *> &wanted, const QModelIndex &parent)
{
    for (qsizetype i = rows.size() - 1; i >= 0; --i) {
        if (wanted.contains(rows.at(i)))
            continue;
        beginRemoveRows(parent, int(i), int(i));
        T *gone = rows.takeAt(i);
        if constexpr (std::is_same_v<T, ZVAbstractConnection>)
            m_children.remove(gone);
        endRemoveRows();
    }
    for (qsizetype i = 0; i < wanted.size(); ++i) {
        if (i < rows.size() && rows.at(i) == wanted.at(i))
            continue;
        const qsizetype from = rows.indexOf(wanted.at(i));
        if (from > i) {
            beginMoveRows(parent, int(from), int(from), parent, int(i));
            rows.move(from, i);
            endMoveRows();
        } else {
            beginInsertRows(parent, int(i), int(i));
            rows.insert(i, wanted.at(i));
            endInsertRows();
        }
    }
}

void ZCConnectionTreeModel::rearrangeObjects()
{
    if (m_syncing)
        return;
    m_syncing = true;
    const QList<ZVAbstractConnection *> connections =
        m_connections ? sortedByIndex(m_connections->connections()) : QList<ZVAbstractConnection *>();
    syncRows(m_rows, connections, QModelIndex());
    for (qsizetype row = 0; row < m_rows.size(); ++row) {
        ZVAbstractConnection *connection = m_rows.at(row);
        syncRows(m_children[connection], sortedByIndex(connection->channels()), createIndex(int(row), 0, nullptr));
    }
    m_syncing = false;
    watchAll();
}

void ZCConnectionTreeModel::rowChanged(QObject *object)
{
    const QModelIndex index = indexForObject(object);
    if (index.isValid())
        Q_EMIT dataChanged(index, index, {Qt::DisplayRole, RBRepresentationRole});
}

void ZCConnectionTreeModel::watchAll()
{
    for (const QMetaObject::Connection &watch : m_watches)
        disconnect(watch);
    m_watches.clear();
    const auto resync = [this] { rearrangeObjects(); };
    for (ZVAbstractConnection *connection : m_rows) {
        m_watches << connect(connection, &ZVAbstractConnection::channelsChanged, this, resync)
                  << connect(connection, &RBObservable::valuesChangedAtIndexes, this, resync)
                  << connect(connection, &ZVAbstractConnection::indexChanged, this, resync)
                  << connect(connection, &QObject::destroyed, this, resync);
        if (auto *ui = qobject_cast<ZVConnectionUI *>(connection))
            m_watches << connect(ui, &ZVConnectionUI::representationChanged, this, [this, ui] { rowChanged(ui); });
        for (ZVAbstractChannel *chat : m_children.value(connection)) {
            m_watches << connect(chat, &ZVAbstractChannel::indexChanged, this, resync)
                      << connect(chat, &QObject::destroyed, this, resync);
            if (auto *ui = qobject_cast<ZVChannelUI *>(chat))
                m_watches << connect(ui, &ZVChannelUI::representationChanged, this, [this, ui] { rowChanged(ui); });
        }
    }
}

// --- the connection list ----------------------------------------------------------------------------

ZCConnectionController::ZCConnectionController(QObject *parent)
    : ZVAbstractConnectionController(parent), m_tree(new ZCConnectionTreeModel(this, this))
{
    connect(this, &ZVAbstractConnectionController::connectionsChanged, this,
            &ZCConnectionController::connectionsDidChange);
    connect(this, &RBObservable::valuesChangedAtIndexes, this, &ZCConnectionController::connectionsDidChange);
}

ZCConnectionController::~ZCConnectionController() = default;

std::optional<QList<ZVAbstractConnection *>> ZCConnectionController::replacementObjectsForConnectionDictionaries(
    const QVariantList &dictionaries)
{
    return ZVCounterpart::twins<ZVAbstractConnection>(dictionaries, &ZVConnectionUI::createCounterpartFromDictionary);
}

void ZCConnectionController::removeConnection(ZVAbstractConnection *connection)
{
    if (!connection)
        return;
    connection->quit();
    ZVAbstractConnectionController::removeConnection(connection);
}

void ZCConnectionController::connectionsDidChange()
{
    // Connections new to the list open as they were left and take the
    // selection when the agent asks for it.
    QList<ZVAbstractConnection *> fresh;
    for (ZVAbstractConnection *connection : connections()) {
        bool known = false;
        for (const QPointer<ZVAbstractConnection> &seen : m_knownConnections)
            known = known || seen == connection;
        if (!known)
            fresh.append(connection);
    }
    m_knownConnections.clear();
    for (ZVAbstractConnection *connection : connections())
        m_knownConnections.append(connection);
    ZCChannelController *list = ZCChannelController::shared();
    for (ZVAbstractConnection *connection : fresh) {
        if (connection->expanded())
            list->makeTableViewExpandObject(connection);
        if (connection->focusAfterAdd()) {
            list->makeTableViewSelectObject(connection);
            connection->startDirectingKVOCommunication();
            connection->setFocusAfterAdd(false);
            connection->stopDirectingKVOCommunication();
        }
    }
}

void ZCConnectionController::rearrangeObjects()
{
    ZVDelayScheduler::shared()->scheduleOnce(this, &m_rearrangePending, QStringLiteral("rearrange"), [this] {
        m_tree->rearrangeObjects();
        Q_EMIT rearranged();
    });
}

void ZCConnectionController::selectionDidChange(const QList<QObject *> &selectedObjects)
{
    ZCController::shared()->setDisplayedChannels(selectedObjects);
}

void ZCConnectionController::hoveredRowDidChange(qint64 row)
{
    ZVConnectionUI *connection = nullptr;
    if (row >= 0) {
        RBSourceListView *outline = ZCChannelController::shared()->outlineView();
        QObject *object = RBExpansionAwareOutlineView::observedObjectForIndex(outline->indexOfRow(int(row)));
        if (auto *chat = qobject_cast<ZVAbstractChannel *>(object))
            object = chat->connection();
        connection = qobject_cast<ZVConnectionUI *>(object);
    }
    setHoveredConnection(connection);
}

void ZCConnectionController::setHoveredConnection(ZVConnectionUI *connection)
{
    ZVConnectionUI *old = m_hoveredConnection.data();
    if (old == connection)
        return;
    m_hoveredConnection = connection;
    if (old)
        old->setHovered(false);
    if (connection)
        connection->setHovered(true);
    Q_EMIT hoveredConnectionChanged();
}

ZVConnectionUI *ZCConnectionController::selectedConnection() const
{
    ZVChannelUI *chat = ZCController::shared()->selectedChannel();
    return chat ? qobject_cast<ZVConnectionUI *>(chat->connection()) : nullptr;
}

QList<ZVAbstractConnection *> ZCConnectionController::connectedConnections() const
{
    QList<ZVAbstractConnection *> out;
    for (ZVAbstractConnection *connection : connections())
        if (connection->status() == ZVStatusConnected)
            out.append(connection);
    return out;
}

void ZCConnectionController::rehashNetworksIfPossible()
{
    for (ZVAbstractConnection *connection : connections())
        connection->rehashNetworkIfPossible();
}

void ZCConnectionController::oppositeAction()
{
    ZVConnectionUI *connection = selectedConnection();
    if (!connection)
        return;
    switch (connection->status()) {
    case ZVStatusBusy:
    case ZVStatusConnected:
        connection->quit();
        break;
    case ZVStatusDisconnected:
        connection->connect();
        break;
    default:
        break;
    }
}

QStringList ZCConnectionController::channelsWithPrefix(const QString &prefix) const
{
    QStringList names;
    for (ZVAbstractConnection *connection : connections())
        if (auto *ui = qobject_cast<ZVConnectionUI *>(connection))
            names += ui->channelsWithPrefix(prefix);
    std::stable_sort(names.begin(), names.end(),
                     [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return names;
}

void ZCConnectionController::moveObjectsWithIDs(const QStringList &identifiers, qint64 target)
{
    ZVReordering::move<ZVConnectionUI>(connections(), identifiers, target);
}

// --- window-icon badge --------------------------------------------------------------------------------

void ZCConnectionController::badgeDockIcon()
{
    ZVDelayScheduler::shared()->scheduleOnce(this, &m_badgePending, QStringLiteral("dock badge"), [this] {
        Q_EMIT dockBadgeRequested();
        doBadgeDockIcon();
    }, 0.1);
}

QImage ZCConnectionController::applicationIcon() const
{
    // Always the registered icon, never the one shown now: badges do not stack.
    return RBKitImages::applicationIcon();
}

void ZCConnectionController::doBadgeDockIcon()
{
    if (!ZCController::shared()->hasRestored())
        return;
    quint64 p = 0;
    quint64 h = 0;
    for (ZVAbstractChannel *chat : allChannels()) {
        if (!chat)
            continue;
        if (chat->isQuery() && chat->advancedSettings() && chat->advancedSettings()->showCounts())
            p += chat->unreadLines();
        h += chat->unreadHighlights();
    }
    const QImage icon = applicationIcon();
    QImage drawn;
    if (p > 0 && h > 0) {
        // The badge that came first keeps its place on the left.
        if (m_pInset == 0)
            m_pInset = m_hInset == 0 ? 0.01 : 36;
        if (m_hInset == 0)
            m_hInset = m_pInset == 0 ? 0.01 : 36;
        drawn = m_highlightBadge.badgedImage(m_privateBadge.badgedImage(icon, p, m_pInset, 0), h, m_hInset, 0);
    } else if (p > 0) {
        m_hInset = 0;
        m_pInset = 0.01;
        drawn = m_privateBadge.badgedImage(icon, p, m_pInset, 0);
    } else if (h > 0) {
        m_pInset = 0;
        m_hInset = 0.01;
        drawn = m_highlightBadge.badgedImage(icon, h, m_hInset, 0);
    } else {
        if (m_pInset <= 0 && m_hInset <= 0)
            return;
        m_pInset = 0;
        m_hInset = 0;
        drawn = icon;
    }
    if (m_iconSink)
        m_iconSink(drawn);
    else
        RBBadgeCanvas::setWindowIcon(drawn);
}
