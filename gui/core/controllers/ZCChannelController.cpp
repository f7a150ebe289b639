#include "gui/core/controllers/ZCChannelController.h"

#include "core/interface/lists/RBSourceListView.h"
#include "core/interface/lists/RBTreeSelection.h"
#include "core/interface/windows/RBAlert.h"
#include "core/model/chats/ZVAbstractChannel.h"
#include "core/model/chats/ZVAbstractConnection.h"
#include "core/utilities/storage/RBUserDefaults.h"
#include "gui/core/base/ZVUIGlobals.h"
#include "gui/core/controllers/ZCConnectionController.h"
#include "gui/core/controllers/ZCController.h"
#include "gui/core/controllers/ZCWindowServices.h"
#include "gui/core/counterparts/ZVChannelUI.h"
#include "gui/core/counterparts/ZVConnectionUI.h"

#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QTimer>

#include <algorithm>

namespace {

// Connection rows open and close (the kit's source list keeps only group
// rows collapsible).
class ZCSourceListOutline : public RBSourceListView
{
public:
    using RBSourceListView::RBSourceListView;
    bool shouldShowDisclosureIndicator(const QModelIndex &index) const override
    {
        return qobject_cast<ZVAbstractConnection *>(observedObjectForIndex(index)) != nullptr
               || RBSourceListView::shouldShowDisclosureIndicator(index);
    }
};

// The row object that stands for `object`: a console's row is its connection's.
QObject *rowTarget(QObject *object)
{
    if (auto *chat = qobject_cast<ZVChannelUI *>(object))
        return chat->mainTarget();
    return object;
}

bool depthFirstBefore(const QModelIndex &a, const QModelIndex &b)
{
    const QModelIndex pa = a.parent().isValid() ? a.parent() : a;
    const QModelIndex pb = b.parent().isValid() ? b.parent() : b;
    if (pa.row() != pb.row())
        return pa.row() < pb.row();
    const int ra = a.parent().isValid() ? a.row() : -1;
    const int rb = b.parent().isValid() ? b.row() : -1;
    return ra < rb;
}

std::function<RBSourceListView *()> &sourceListFactory()
{
    static std::function<RBSourceListView *()> factory;
    return factory;
}

RBSourceListView *makeSourceList()
{
    if (sourceListFactory())
        if (RBSourceListView *view = sourceListFactory()())
            return view;
    return new ZCSourceListOutline;
}

} // namespace

void ZCChannelController::setSourceListFactory(std::function<RBSourceListView *()> factory)
{
    sourceListFactory() = std::move(factory);
}

ZCChannelController::ZCChannelController() : m_outline(makeSourceList())
{
    m_outline->setHeaderHidden(true);
    m_outline->setSelectionMode(QAbstractItemView::ExtendedSelection);
    connect(m_outline, &QTreeView::expanded, this, [this](const QModelIndex &index) { itemExpansionChanged(index, true); });
    connect(m_outline, &QTreeView::collapsed, this, [this](const QModelIndex &index) { itemExpansionChanged(index, false); });
    connect(m_outline, &RBSourceListView::hoveredRowChanged, this, [](qint64 row) {
        if (ZCConnectionController *connections = ZVUIGlobals::connectionController())
            connections->hoveredRowDidChange(row);
    });
    attachModel();
    expand();
}

ZCChannelController::~ZCChannelController()
{
    if (m_outline && !m_outline->parent())
        delete m_outline.data();
}

ZCChannelController *ZCChannelController::shared() { return sharedInstance<ZCChannelController>(); }

RBSourceListView *ZCChannelController::outlineView() const
{
    return m_outline;
}

void ZCChannelController::attachModel()
{
    ZCConnectionController *connections = ZVUIGlobals::connectionController();
    if (!connections || m_outline->model() == connections->treeController())
        return;
    m_outline->setModel(connections->treeController());
    connect(m_outline->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (ZCConnectionController *list = ZVUIGlobals::connectionController())
            list->selectionDidChange(selectedObjects());
    });
}

void ZCChannelController::itemExpansionChanged(const QModelIndex &index, bool expanded)
{
    auto *connection = qobject_cast<ZVAbstractConnection *>(RBSourceListView::observedObjectForIndex(index));
    if (!connection || connection->expanded() == expanded)
        return;
    // The agent keeps the flag with the connection, so the next launch
    // opens the list as the user left it.
    connection->startDirectingKVOCommunication();
    connection->setExpanded(expanded);
    connection->stopDirectingKVOCommunication();
}

// --- actions ----------------------------------------------------------------------------------

void ZCChannelController::oppositeAction()
{
    ZVChannelUI *chat = ZCController::shared()->selectedChannel();
    if (!chat)
        return;
    switch (chat->status()) {
    case ZVStatusJoined:
        chat->part();
        break;
    case ZVStatusParted:
    case ZVStatusJoining:
        chat->join();
        break;
    default:
        break;
    }
}

void ZCChannelController::add()
{
    ZCConnectionController *connections = ZVUIGlobals::connectionController();
    ZVConnectionUI *connection = connections ? connections->selectedConnection() : nullptr;
    ZCWindowServices::shared()->openEditor(QStringLiteral("ZVNewChannelEditor"), connection);
}

void ZCChannelController::removeInspectorChannel(QObject *chat)
{
    if (chat)
        deleteChannels({chat});
}

void ZCChannelController::editInspectorChannel(QObject *chat)
{
    if (!chat)
        return;
    makeTableViewSelectObject(chat);
    ZCWindowServices::shared()->inspect(chat);
}

// --- deletion -----------------------------------------------------------------------------------

QString ZCChannelController::deletionText(qsizetype connections, qsizetype channels, qsizetype queries)
{
    QStringList parts;
    if (connections > 0)
        parts << QStringLiteral("%1 connection%2").arg(connections).arg(connections == 1 ? QString() : QStringLiteral("s"));
    if (channels > 0)
        parts << QStringLiteral("%1 channel%2").arg(channels).arg(channels == 1 ? QString() : QStringLiteral("s"));
    if (queries > 0)
        parts << QStringLiteral("%1 quer%2").arg(queries).arg(queries == 1 ? QStringLiteral("y") : QStringLiteral("ies"));
    return QStringLiteral("You are about to remove %1 from Zerovan.").arg(parts.join(QStringLiteral(", ")));
}

bool ZCChannelController::deleteChannels(const QList<QObject *> &objects)
{
    QList<ZVAbstractConnection *> connections;
    QList<ZVAbstractChannel *> others;
    for (QObject *object : objects) {
        QObject *target = rowTarget(object);
        if (auto *connection = qobject_cast<ZVAbstractConnection *>(target)) {
            if (!connections.contains(connection))
                connections.append(connection);
        } else if (auto *chat = qobject_cast<ZVAbstractChannel *>(target)) {
            if (!others.contains(chat))
                others.append(chat);
        }
    }
    QList<ZVAbstractChannel *> channels;
    QList<ZVAbstractChannel *> queries;
    for (ZVAbstractChannel *chat : others) {
        if (connections.contains(chat->connection()))
            continue;
        if (chat->isQuery())
            queries.append(chat);
        else if (chat->isChannel())
            channels.append(chat);
    }

    RBUserDefaults *defaults = RBUserDefaults::standardUserDefaults();
    const bool optionHeld = QGuiApplication::queryKeyboardModifiers().testFlag(Qt::AltModifier);
    if (!defaults->boolValue(QStringLiteral("DismissDeleteWarning")) && !optionHeld) {
        qsizetype channelCount = channels.size();
        qsizetype queryCount = queries.size();
        for (ZVAbstractConnection *connection : connections)
            for (ZVAbstractChannel *chat : connection->channels()) {
                channelCount += chat->isChannel() ? 1 : 0;
                queryCount += chat->isQuery() ? 1 : 0;
            }
        RBAlert alert;
        alert.messageText = QStringLiteral("Do you want to delete the selection?");
        alert.informativeText = deletionText(connections.size(), channelCount, queryCount);
        alert.buttons = {QStringLiteral("OK"), QStringLiteral("Cancel")};
        alert.showsSuppressionButton = true;
        const int answer = alert.runModal();
        // The box counts whichever button closed the alert.
        defaults->setValue(QStringLiteral("DismissDeleteWarning"), alert.suppressionChecked);
        if (answer != 0)
            return false;
    }
    performDeletionOfConnections(connections, channels + queries);
    return true;
}

void ZCChannelController::performDeletionOfConnections(const QList<ZVAbstractConnection *> &connections,
                                                       const QList<ZVAbstractChannel *> &chats)
{
    ZCController *hub = ZCController::shared();
    QPointer<ZVChannelUI> next = hub->selectedChannel();
    if (next && chats.contains(next.data()))
        next = hub->previousChannel();
    ZCConnectionController *list = ZVUIGlobals::connectionController();
    if (!connections.isEmpty() && list) {
        list->startDirectingKVOCommunication();
        list->removeConnections(connections);
        list->stopDirectingKVOCommunication();
    }
    for (ZVAbstractChannel *chat : chats) {
        QPointer<ZVAbstractConnection> connection = chat->connection();
        if (!connection)
            continue;
        connection->startDirectingKVOCommunication();
        connection->removeChannel(chat);
        if (connection)
            connection->stopDirectingKVOCommunication();
    }
    if (next)
        makeTableViewSelectObject(next.data());
    if (list)
        list->badgeDockIcon();
}

// --- selection and expansion --------------------------------------------------------------------

QModelIndex ZCChannelController::rowForObject(QObject *object) const
{
    return RBTreeSelection::indexForObject(m_outline->model(), rowTarget(object));
}

QItemSelection ZCChannelController::rowsForObjects(const QList<QObject *> &objects) const
{
    QItemSelection selection;
    for (QObject *object : objects) {
        const QModelIndex index = rowForObject(object);
        if (index.isValid())
            selection.select(index, index);
    }
    return selection;
}

void ZCChannelController::makeTableViewSelectObject(QObject *object)
{
    if (object)
        makeTableViewSelectObjects({object});
}

void ZCChannelController::makeTableViewSelectObjects(const QList<QObject *> &objects)
{
    attachModel();
    if (!m_outline->model() || m_outline->model()->rowCount() == 0) {
        // The rows may not be there yet (the list arrives after the request).
        if (++m_willSelectObjectsLater <= 19) {
            QList<QPointer<QObject>> later(objects.cbegin(), objects.cend());
            QTimer::singleShot(100, this, [this, later] {
                QList<QObject *> again;
                for (const QPointer<QObject> &object : later)
                    if (object)
                        again.append(object.data());
                makeTableViewSelectObjects(again);
            });
        }
        return;
    }
    m_willSelectObjectsLater = 0;
    const QItemSelection selection = rowsForObjects(objects);
    if (selection.isEmpty())
        return;
    for (const QModelIndex &index : selection.indexes())
        if (index.parent().isValid())
            m_outline->expand(index.parent());
    m_outline->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_outline->selectionModel()->setCurrentIndex(selection.indexes().first(), QItemSelectionModel::NoUpdate);
}

void ZCChannelController::setSelectedObjects(const QList<QObject *> &objects)
{
    attachModel();
    if (!m_outline->selectionModel())
        return;
    const QItemSelection selection = rowsForObjects(objects);
    if (selection.isEmpty())
        m_outline->selectionModel()->clearSelection();
    else
        m_outline->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

QList<QObject *> ZCChannelController::selectedObjects() const
{
    if (!m_outline->selectionModel())
        return {};
    QModelIndexList rows = m_outline->selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(), depthFirstBefore);
    QList<QObject *> out;
    for (const QModelIndex &index : rows)
        if (QObject *object = RBSourceListView::observedObjectForIndex(index))
            out.append(object);
    return out;
}

void ZCChannelController::makeTableViewExpandObject(QObject *object)
{
    attachModel();
    const QModelIndex index = rowForObject(object);
    if (index.isValid() && rowTarget(object) == RBSourceListView::observedObjectForIndex(index))
        m_outline->expand(index);
}

void ZCChannelController::expand()
{
    ZCConnectionController *connections = ZVUIGlobals::connectionController();
    if (!connections)
        return;
    for (ZVAbstractConnection *connection : connections->connections())
        if (connection->expanded())
            makeTableViewExpandObject(connection);
}

QList<int> ZCChannelController::indexPathOfObject(QObject *object) const
{
    return RBTreeSelection::indexPathToObject(m_outline->model(), rowTarget(object));
}

void ZCChannelController::selectIndexPath(const QList<int> &path)
{
    QAbstractItemModel *model = m_outline->model();
    if (!model || path.isEmpty())
        return;
    QModelIndex index;
    for (int row : path)
        index = model->index(row, 0, index);
    if (index.isValid())
        makeTableViewSelectObject(RBSourceListView::observedObjectForIndex(index));
}

// --- lists ------------------------------------------------------------------------------------------

QList<ZVAbstractChannel *> ZCChannelController::channels() const
{
    QList<ZVAbstractChannel *> out;
    if (ZCConnectionController *connections = ZVUIGlobals::connectionController())
        for (ZVAbstractConnection *connection : connections->connections()) {
            if (connection->console())
                out.append(connection->console());
            out += connection->channels();
        }
    return out;
}

QList<ZVAbstractChannel *> ZCChannelController::channelsForConnection(ZVAbstractConnection *connection) const
{
    return connection ? connection->channels() : QList<ZVAbstractChannel *>();
}
