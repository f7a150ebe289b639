#pragma once
// A tree model over represented objects (groups, leaves and other tree
// objects), the content of a source list built from the kit's own objects:
// each row gives its RBRepresentation (RBRepresentationRole), its object
// (RBModelObjectRole) and its text. Children added to a shown object appear
// as inserted rows; a new representation refreshes its row.

#include <QAbstractItemModel>
#include <QList>
#include <QPointer>
#include <memory>
#include <vector>

class RBTreeRepresentedObject;

class RBRepresentedObjectModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    explicit RBRepresentedObjectModel(QObject *parent = nullptr);
    ~RBRepresentedObjectModel() override;

    // Replaces the top-level objects (not owned).
    void setRootObjects(const QList<RBTreeRepresentedObject *> &roots);
    QList<RBTreeRepresentedObject *> rootObjects() const;

    QModelIndex indexForObject(const QObject *object) const;
    static RBTreeRepresentedObject *objectForIndex(const QModelIndex &index);

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    struct Node;
    void attach(Node *node);
    void childrenInserted(Node *node, const QList<quint64> &indexes);
    Node *nodeFor(const QModelIndex &index) const;
    QModelIndex indexOfNode(const Node *node) const;
    const Node *findNode(const Node *under, const QObject *object) const;

    std::unique_ptr<Node> m_root;
};
