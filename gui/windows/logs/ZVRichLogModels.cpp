/*
 * Turns the log store's rows into two Qt item models and a list of page records. Both models copy
 * the listed rows in reload(), between beginResetModel() and endResetModel(), and data() answers
 * from that copy. In the tree every index carries a pointer to its item, so parent(), data() and
 * flags() start from itemForIndex(). The session model answers by row number instead, and
 * sessionAt() turns a row back into a session whose lines can be read.
 */
#include "gui/windows/logs/ZVRichLogModels.h"

#include "core/interface/lists/RBItemRoles.h"

#include <QLocale>

// A null parentItem is what makes the item a network, since isNetwork() tests nothing else.
ZVLogTreeItem::ZVLogTreeItem(const ZVLogObject &object, const RBLogStore::ListedObject &row,
                             ZVLogTreeItem *parentItem)
    : m_object(object), m_uniqueIdentifier(row.uniqueIdentifier), m_name(row.name), m_parent(parentItem),
      m_representation(ZVLogObject::representationFor(object.entityName(), row.name, row.type))
{
}

ZVLogTreeModel::~ZVLogTreeModel() = default;

void ZVLogTreeModel::reload(RBLogStore *store)
{
    // The reset has to begin before the items are freed: indexes held by a view point straight at
    // them.
    beginResetModel();
    m_networks.clear();
    if (store && store->isOpen()) {
        QHash<qint64, ZVLogTreeItem *> byID;
        for (const RBLogStore::ListedObject &row : store->listNetworks()) {
            auto item = std::make_unique<ZVLogTreeItem>(row.object, row, nullptr);
            // The position is stored so that parent() can build a network's index without a
            // search. It stays right because rows are only appended between two resets.
            item->row = int(m_networks.size());
            byID.insert(row.id, item.get());
            m_networks.push_back(std::move(item));
        }
        // Chats without a network have no place in the tree.
        for (const RBLogStore::ListedObject &row : store->listChats()) {
            // value() gives null for an unknown id. With one network of id 7, a chat with parent 7
            // goes below it and a chat with parent 9 is skipped.
            ZVLogTreeItem *network = byID.value(row.parent);
            if (!network)
                continue;
            auto item = std::make_unique<ZVLogTreeItem>(row.object, row, network);
            item->row = int(network->children.size());
            network->children.push_back(std::move(item));
        }
    }
    endResetModel();
}

// The cast is unchecked, so the index must come from a ZVLogTreeModel and from after its last
// reload.
ZVLogTreeItem *ZVLogTreeModel::itemForIndex(const QModelIndex &index)
{
    return index.isValid() ? static_cast<ZVLogTreeItem *>(index.internalPointer()) : nullptr;
}

QModelIndex ZVLogTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    if (row < 0 || column != 0)
        return {};
    if (!parent.isValid())
        return row < int(m_networks.size()) ? createIndex(row, 0, m_networks[size_t(row)].get()) : QModelIndex();
    // Only networks have children, so a chat as parent gives an invalid index.
    ZVLogTreeItem *item = itemForIndex(parent);
    if (!item || !item->isNetwork() || row >= int(item->children.size()))
        return {};
    return createIndex(row, 0, item->children[size_t(row)].get());
}

QModelIndex ZVLogTreeModel::parent(const QModelIndex &child) const
{
    // Networks have no parent item and so report an invalid parent, which Qt reads as top level.
    ZVLogTreeItem *item = itemForIndex(child);
    if (!item || !item->parentItem())
        return {};
    return createIndex(item->parentItem()->row, 0, item->parentItem());
}

int ZVLogTreeModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return int(m_networks.size());
    ZVLogTreeItem *item = itemForIndex(parent);
    return item && item->isNetwork() && parent.column() == 0 ? int(item->children.size()) : 0;
}

int ZVLogTreeModel::columnCount(const QModelIndex &) const
{
    return 1;
}

QVariant ZVLogTreeModel::data(const QModelIndex &index, int role) const
{
    ZVLogTreeItem *item = itemForIndex(index);
    if (!item)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return item->name();
    case RBRepresentationRole:
        return QVariant::fromValue(item->representation());
    case RBModelObjectRole:
        // Stored as QObject * rather than the item's own type, so that a reader can ask the
        // variant for that type and cast it down with qobject_cast.
        return QVariant::fromValue(static_cast<QObject *>(item));
    default:
        return {};
    }
}

Qt::ItemFlags ZVLogTreeModel::flags(const QModelIndex &index) const
{
    ZVLogTreeItem *item = itemForIndex(index);
    if (!item)
        return Qt::NoItemFlags;
    // A network is a heading: never selectable.
    return item->isNetwork() ? Qt::ItemIsEnabled : Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

// --- sessions ------------------------------------------------------------------------------

void ZVLogSessionModel::reload(RBLogStore *store, const ZVLogChat &chat)
{
    beginResetModel();
    // The pointer is kept but not owned. Call reload() with null before the store is destroyed.
    m_store = store;
    m_sessions = store && store->isOpen() && !chat.isNull() ? store->listSessions(chat)
                                                              : QList<RBLogStore::ListedObject>();
    endResetModel();
}

// A row outside the list, such as the -1 from rowOfSession(), gives a null session.
ZVLogSession ZVLogSessionModel::sessionAt(int row) const
{
    if (!m_store || row < 0 || row >= m_sessions.size())
        return {};
    return ZVLogSession(m_sessions.at(row).object);
}

int ZVLogSessionModel::rowOfSession(const QString &uniqueIdentifier) const
{
    for (int row = 0; row < m_sessions.size(); ++row)
        if (m_sessions.at(row).uniqueIdentifier == uniqueIdentifier)
            return row;
    return -1;
}

int ZVLogSessionModel::rowCount(const QModelIndex &parent) const
{
    // A flat table: cells have no rows below them.
    return parent.isValid() ? 0 : int(m_sessions.size());
}

int ZVLogSessionModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 2;
}

QVariant ZVLogSessionModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_sessions.size() || role != Qt::DisplayRole)
        return {};
    const RBLogStore::ListedObject &session = m_sessions.at(index.row());
    if (index.column() == 0)
        return QLocale().toString(session.startDate.toLocalTime(), QLocale::ShortFormat);
    return session.name;
}

QVariant ZVLogSessionModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    return section == 0 ? QStringLiteral("Date") : QStringLiteral("Nickname");
}

QVariantList ZVLogViewerRecords::pageRecords(QList<RBLogStore::LineRecord> lines)
{
    QVariantList records;
    records.reserve(lines.size());
    // A non-const reference lets each record be moved out of the list, which the function owns.
    // The inserts then replace any stored value under the same key.
    for (RBLogStore::LineRecord &line : lines) {
        QVariantMap record = std::move(line.record);
        record.insert(QStringLiteral("date"), line.date);
        record.insert(QStringLiteral("msgID"), line.uniqueIdentifier);
        record.insert(QStringLiteral("msgEmbedded"), false);
        records.append(record);
    }
    return records;
}
