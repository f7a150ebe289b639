#pragma once
// What the log viewer's lists show, read from the rich log store in one
// query per list: the tree of networks (by name ignoring case) with their
// chats (by type, then name ignoring case), a chat's sessions (newest
// first), and the records a session's lines give its page.

#include "core/model/logs/RBLogStore.h"
#include "core/model/logs/ZVLogEntities.h"
#include "core/utilities/observing/RBRepresentation.h"

#include <QAbstractItemModel>
#include <QAbstractTableModel>
#include <QList>
#include <QObject>
#include <QVariantList>

#include <memory>
#include <vector>

// One row of the tree: a network (a group, never selectable) or a chat.
class ZVLogTreeItem : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString uniqueIdentifier READ uniqueIdentifier CONSTANT)
public:
    ZVLogTreeItem(const ZVLogObject &object, const RBLogStore::ListedObject &row, ZVLogTreeItem *parentItem);

    const ZVLogObject &object() const { return m_object; }
    QString uniqueIdentifier() const { return m_uniqueIdentifier; }
    QString name() const { return m_name; }
    bool isNetwork() const { return m_parent == nullptr; }
    ZVLogTreeItem *parentItem() const { return m_parent; }
    const RBRepresentation &representation() const { return m_representation; }

    std::vector<std::unique_ptr<ZVLogTreeItem>> children;
    int row = 0;

private:
    ZVLogObject m_object;
    QString m_uniqueIdentifier;
    QString m_name;
    ZVLogTreeItem *m_parent;
    RBRepresentation m_representation;
};

class ZVLogTreeModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    using QAbstractItemModel::QAbstractItemModel;
    ~ZVLogTreeModel() override;

    // Reads the tree again (null or a closed store: empty).
    void reload(RBLogStore *store);
    static ZVLogTreeItem *itemForIndex(const QModelIndex &index);
    const std::vector<std::unique_ptr<ZVLogTreeItem>> &networks() const { return m_networks; }

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    std::vector<std::unique_ptr<ZVLogTreeItem>> m_networks;
};

// The sessions of one chat, newest first: their start and their nicknames.
class ZVLogSessionModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    // The chat's sessions (a null chat: none).
    void reload(RBLogStore *store, const ZVLogChat &chat);
    ZVLogSession sessionAt(int row) const;
    // The row of the session with that identifier, else -1.
    int rowOfSession(const QString &uniqueIdentifier) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    RBLogStore *m_store = nullptr;
    QList<RBLogStore::ListedObject> m_sessions;
};

namespace ZVLogViewerRecords {
// The page records of a session's lines, oldest first: each stored record
// with its date back under "date", its line's identifier under "msgID" (so
// the page can scroll to it) and "msgEmbedded" off (log pages embed no media).
QVariantList pageRecords(QList<RBLogStore::LineRecord> lines);
} // namespace ZVLogViewerRecords
