#pragma once
// A generic tree of model objects that show themselves in a source list:
// each owns one RBRepresentation (its row value) and rebuilds it whenever its
// `name` or `image` changes.
//
// Objects are made in two steps by create<T>(): the constructor, then
// registerObservers(), whose initial observation runs the first
// updateRepresentation() (with name and image still empty). Construct them
// only through create<T>() or the group helpers.
//
// RBGroup keeps one process-wide registry of groups by name (the later of
// two groups of one name wins); groups live until the application goes away.

#include "core/utilities/observing/RBObservable.h"
#include "core/utilities/observing/RBRepresentation.h"

#include <QImage>
#include <QList>
#include <QString>
#include <memory>
#include <type_traits>
#include <vector>

class SDKVO;

class RBRepresentedObject : public RBObservable
{
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QImage image READ image WRITE setImage NOTIFY imageChanged)
    Q_PROPERTY(RBRepresentation representation READ representation WRITE setRepresentation NOTIFY representationChanged)
    Q_PROPERTY(QString uniqueIdentifier READ uniqueIdentifier WRITE setUniqueIdentifier NOTIFY uniqueIdentifierChanged)
public:
    template<typename T, typename... Args>
    static T *create(Args &&...args)
    {
        static_assert(std::is_base_of_v<RBRepresentedObject, T>, "a represented object class is needed");
        T *object = new T(std::forward<Args>(args)...);
        object->registerObservers();
        return object;
    }

    explicit RBRepresentedObject(QObject *parent = nullptr);
    ~RBRepresentedObject() override;

    // Starts the observations of name and image (running the first update);
    // false when they already run.
    bool registerObservers();
    // Ends them; false when none ran.
    bool unregisterObservers();
    bool isObserving() const { return m_isObserving; }

    QString name() const { return m_name; }
    void setName(const QString &name);
    QImage image() const { return m_image; }
    void setImage(const QImage &image);
    QString uniqueIdentifier() const { return m_uniqueIdentifier; }
    void setUniqueIdentifier(const QString &identifier);

    RBRepresentation representation() const { return m_representation; }
    void setRepresentation(const RBRepresentation &representation);
    // The row value the object stands for.
    RBRepresentation representedObject() const { return m_representation; }

Q_SIGNALS:
    void nameChanged();
    void imageChanged();
    void representationChanged();
    void uniqueIdentifierChanged();

protected:
    // Refreshes the representation from the object's state.
    virtual void updateRepresentation() = 0;

private:
    bool m_isObserving = false;
    RBRepresentation m_representation;
    QString m_name;
    QString m_uniqueIdentifier;
    QImage m_image;
    std::vector<std::unique_ptr<SDKVO>> m_nameAndImageObservers;
};

// A represented object with children (owned; insertions are announced on
// the "children" key).
class RBTreeRepresentedObject : public RBRepresentedObject
{
    Q_OBJECT
    Q_PROPERTY(QVariantList children READ childValues)
public:
    explicit RBTreeRepresentedObject(QObject *parent = nullptr);

    virtual QList<RBTreeRepresentedObject *> children() const { return m_children; }
    QVariantList childValues() const;

    Q_INVOKABLE int countOfChildren() const { return int(children().size()); }
    Q_INVOKABLE QVariantList childrenAtIndexes(const RBIndexSet &indexes) const;
    // Appends a child, taking it over.
    void addChild(RBTreeRepresentedObject *child);

protected:
    // The row text is the name.
    void updateRepresentation() override;

private:
    QList<RBTreeRepresentedObject *> m_children;
};

class RBLeaf : public RBTreeRepresentedObject
{
    Q_OBJECT
public:
    explicit RBLeaf(QObject *parent = nullptr);

    // A leaf never has children.
    QList<RBTreeRepresentedObject *> children() const override { return {}; }

    virtual void focus() {}
    virtual void unfocus() {}

protected:
    // Text from the name, icon from the image.
    void updateRepresentation() override;
};

class RBGroup : public RBTreeRepresentedObject
{
    Q_OBJECT
public:
    explicit RBGroup(QObject *parent = nullptr);

    // The last child of that name, or null.
    RBTreeRepresentedObject *leafWithName(const QString &name) const;

    template<typename T = RBLeaf>
    T *addLeafWithName(const QString &name)
    {
        static_assert(std::is_base_of_v<RBLeaf, T>, "Leaf class must be kind of class RBLeaf");
        T *leaf = create<T>();
        leaf->setName(name);
        addChild(leaf);
        return leaf;
    }
    // A leaf of the class under the name its constructor gives it.
    template<typename T>
    T *addLeafWithClass()
    {
        static_assert(std::is_base_of_v<RBLeaf, T>, "Leaf class must be kind of class RBLeaf");
        T *leaf = create<T>();
        addChild(leaf);
        return leaf;
    }

    // The registered group of that name, or null.
    static RBGroup *groupWithName(const QString &name);
    // A new group of the class, registered under the name (replacing any
    // group registered under it before).
    template<typename T = RBGroup>
    static T *addGroupWithName(const QString &name)
    {
        static_assert(std::is_base_of_v<RBGroup, T>, "Group class must be kind of class RBGroup");
        T *group = create<T>();
        group->setName(name);
        registerGroup(name, group);
        return group;
    }

private:
    static void registerGroup(const QString &name, RBGroup *group);
};
