/*
 * Mirrors a tree of represented objects as a tree of nodes, whose addresses travel as the internal
 * pointers of the model indexes. setRootObjects builds the mirror inside a model reset; attach
 * fills each subtree and connects to its object's signals, which later insert rows or refresh one.
 * nodeFor turns an index into its node and indexOfNode turns it back, with the hidden root
 * standing for the invalid index. Nodes own their child nodes but not the objects, so a row whose
 * object has been deleted stays and gives empty data.
 */
#include "core/interface/lists/RBRepresentedObjectModel.h"

#include "core/interface/lists/RBItemRoles.h"
#include "core/interface/lists/RBRepresentedObject.h"

// One row of the mirror. The root node has neither object nor parent; the other nodes get their
// parent before attach runs on them.
struct RBRepresentedObjectModel::Node
{
    QPointer<RBTreeRepresentedObject> object;
    Node *parent = nullptr;
    std::vector<std::unique_ptr<Node>> children;
    QList<QMetaObject::Connection> connections;

    ~Node()
    {
        // The handlers capture this node's raw pointer, while their context object is the model,
        // which outlives the node. Without disconnecting here, an object still alive after a
        // change of roots would call into a freed node.
        for (const QMetaObject::Connection &connection : connections)
            QObject::disconnect(connection);
    }
    // Searches the parent's list instead of storing a number, so the row stays right when an
    // insertion shifts later siblings. The cost grows with the number of siblings.
    int row() const
    {
        if (!parent)
            return 0;
        for (size_t i = 0; i < parent->children.size(); ++i) {
            if (parent->children[i].get() == this)
                return int(i);
        }
        return 0;
    }
};

RBRepresentedObjectModel::RBRepresentedObjectModel(QObject *parent)
    : QAbstractItemModel(parent), m_root(std::make_unique<Node>())
{
}

RBRepresentedObjectModel::~RBRepresentedObjectModel() = default;

void RBRepresentedObjectModel::setRootObjects(const QList<RBTreeRepresentedObject *> &roots)
{
    beginResetModel();
    // Frees all former nodes, and with them the targets of existing indexes, so it has to happen
    // between the begin and end of the reset.
    m_root = std::make_unique<Node>();
    for (RBTreeRepresentedObject *object : roots) {
        auto node = std::make_unique<Node>();
        node->object = object;
        node->parent = m_root.get();
        attach(node.get());
        m_root->children.push_back(std::move(node));
    }
    endResetModel();
}

// Gives the roots in row order, with a null entry for a root object deleted meanwhile.
QList<RBTreeRepresentedObject *> RBRepresentedObjectModel::rootObjects() const
{
    QList<RBTreeRepresentedObject *> roots;
    for (const auto &node : m_root->children)
        roots << node->object.data();
    return roots;
}

// Builds the node's subtree and follows the object's representation and
// children from now on.
void RBRepresentedObjectModel::attach(Node *node)
{
    RBTreeRepresentedObject *object = node->object;
    if (!object)
        return;
    // The virtual children() decides what is mirrored: RBLeaf returns an empty list, which ends
    // the recursion there.
    for (RBTreeRepresentedObject *child : object->children()) {
        auto childNode = std::make_unique<Node>();
        childNode->object = child;
        childNode->parent = node;
        attach(childNode.get());
        node->children.push_back(std::move(childNode));
    }
    // The index is worked out when the signal arrives, since the row may have moved after the
    // connection was made.
    node->connections << connect(object, &RBRepresentedObject::representationChanged, this, [this, node] {
        const QModelIndex index = indexOfNode(node);
        Q_EMIT dataChanged(index, index);
    });
    node->connections << connect(object, &RBObservable::valuesChangedAtIndexes, this,
                                 [this, node](const QString &key, const RBChange &change) {
                                     if (key == QLatin1String("children") && change.kind == RBChangeInsertion) {
                                         const auto &indexes = change.indexes.indexes();
                                         childrenInserted(node, QList<quint64>(indexes.begin(), indexes.end()));
                                     }
                                 });
}

// The object's list must already hold the new children when the notice comes, as each announced
// index is looked up in it.
void RBRepresentedObjectModel::childrenInserted(Node *node, const QList<quint64> &indexes)
{
    if (!node->object)
        return;
    const QList<RBTreeRepresentedObject *> children = node->object->children();
    const QModelIndex parentIndex = indexOfNode(node);
    for (quint64 index : indexes) {
        const int row = int(index);
        // A row past the end of the mirrored list would leave a gap. With two nodes and three
        // children, index 2 is appended, while index 3 is skipped.
        if (row < 0 || row >= children.size() || row > int(node->children.size()))
            continue;
        beginInsertRows(parentIndex, row, row);
        auto childNode = std::make_unique<Node>();
        childNode->object = children.at(row);
        childNode->parent = node;
        attach(childNode.get());
        node->children.insert(node->children.begin() + row, std::move(childNode));
        endInsertRows();
    }
}

RBRepresentedObjectModel::Node *RBRepresentedObjectModel::nodeFor(const QModelIndex &index) const
{
    return index.isValid() ? static_cast<Node *>(index.internalPointer()) : m_root.get();
}

QModelIndex RBRepresentedObjectModel::indexOfNode(const Node *node) const
{
    if (!node || node == m_root.get())
        return {};
    return createIndex(node->row(), 0, const_cast<Node *>(node));
}

// Searches depth first, so an object shown twice is found at its first place from the top.
const RBRepresentedObjectModel::Node *RBRepresentedObjectModel::findNode(const Node *under, const QObject *object) const
{
    for (const auto &child : under->children) {
        if (child->object == object)
            return child.get();
        if (const Node *found = findNode(child.get(), object))
            return found;
    }
    return nullptr;
}

QModelIndex RBRepresentedObjectModel::indexForObject(const QObject *object) const
{
    // Null must stop here: a node whose object was deleted also compares equal to null and would
    // be found.
    return object ? indexOfNode(findNode(m_root.get(), object)) : QModelIndex();
}

RBTreeRepresentedObject *RBRepresentedObjectModel::objectForIndex(const QModelIndex &index)
{
    // Asks through the data role rather than the internal pointer, so an index from another model
    // that answers this role works too. Objects of other classes give null.
    return qobject_cast<RBTreeRepresentedObject *>(index.data(RBModelObjectRole).value<QObject *>());
}

QModelIndex RBRepresentedObjectModel::index(int row, int column, const QModelIndex &parent) const
{
    const Node *node = nodeFor(parent);
    if (column != 0 || row < 0 || row >= int(node->children.size()))
        return {};
    return createIndex(row, 0, node->children[size_t(row)].get());
}

QModelIndex RBRepresentedObjectModel::parent(const QModelIndex &child) const
{
    if (!child.isValid())
        return {};
    return indexOfNode(nodeFor(child)->parent);
}

int RBRepresentedObjectModel::rowCount(const QModelIndex &parent) const
{
    // Only column 0 has children, as Qt's tree models conventionally do.
    if (parent.column() > 0)
        return 0;
    return int(nodeFor(parent)->children.size());
}

int RBRepresentedObjectModel::columnCount(const QModelIndex &) const
{
    return 1;
}

QVariant RBRepresentedObjectModel::data(const QModelIndex &index, int role) const
{
    const Node *node = index.isValid() ? nodeFor(index) : nullptr;
    if (!node || !node->object)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return node->object->representation().string();
    case RBRepresentationRole:
        return QVariant::fromValue(node->object->representation());
    case RBModelObjectRole:
        // Stored as a plain QObject pointer, the type objectForIndex reads back.
        return QVariant::fromValue(static_cast<QObject *>(node->object.data()));
    default:
        return {};
    }
}
