/*
 * Keeps an object's list representation in step with its name and image, and arranges such objects
 * in trees. Once registerObservers has run, the object observes its own two properties, and a
 * change calls updateRepresentation. The tree and leaf versions copy the current representation,
 * change their fields and set it back, which announces the result. Tree objects also announce
 * added children, and groups can be found by name in a registry for the whole process.
 */
#include "core/interface/lists/RBRepresentedObject.h"
#include "core/utilities/storage/RBRandomUuid.h"

#include "core/utilities/observing/SDKVO.h"

#include <QCoreApplication>
#include <QHash>
#include <QPointer>
#include <QUuid>

RBRepresentedObject::RBRepresentedObject(QObject *parent)
    : RBObservable(parent), m_uniqueIdentifier(RBRandomUuid::createString())
{
    m_representation.setRepresentedObject(this);
}

RBRepresentedObject::~RBRepresentedObject()
{
    // The observers call back into this object, so they go before its members do.
    unregisterObservers();
}

bool RBRepresentedObject::registerObservers()
{
    // A second call must not add observers, or each change would update the representation twice.
    if (m_isObserving)
        return false;
    m_isObserving = true;
    const auto update = [this](RBObservable *, const RBChange &) { updateRepresentation(); };
    // One initial update for both keys: the representation is built once.
    m_nameAndImageObservers.push_back(
        SDKVO::observe(this, QStringLiteral("name"), SDKVO::New | SDKVO::Initial, update));
    m_nameAndImageObservers.push_back(SDKVO::observe(this, QStringLiteral("image"), SDKVO::New, update));
    return true;
}

bool RBRepresentedObject::unregisterObservers()
{
    if (!m_isObserving)
        return false;
    m_isObserving = false;
    m_nameAndImageObservers.clear();
    return true;
}

void RBRepresentedObject::setName(const QString &name)
{
    setKeyValue(m_name, name, &RBRepresentedObject::nameChanged);
}

void RBRepresentedObject::setImage(const QImage &image)
{
    ensureKeyHooks();
    // Compares cache keys, not pixels: setting a copy of the same QImage is silent, while equal
    // pixels loaded separately count as a change.
    if (m_image.cacheKey() == image.cacheKey())
        return;
    m_image = image;
    Q_EMIT imageChanged();
}

void RBRepresentedObject::setUniqueIdentifier(const QString &identifier)
{
    setKeyValue(m_uniqueIdentifier, identifier, &RBRepresentedObject::uniqueIdentifierChanged);
}

void RBRepresentedObject::setRepresentation(const RBRepresentation &representation)
{
    setKeyValue(m_representation, representation, &RBRepresentedObject::representationChanged);
}

// --- tree -------------------------------------------------------------------

RBTreeRepresentedObject::RBTreeRepresentedObject(QObject *parent) : RBRepresentedObject(parent) {}

QVariantList RBTreeRepresentedObject::childValues() const
{
    QVariantList values;
    // The cast fixes the type stored in the variant to QObject pointer, the same type
    // childrenAtIndexes and addChild use.
    for (RBTreeRepresentedObject *child : children())
        values << QVariant::fromValue(static_cast<QObject *>(child));
    return values;
}

QVariantList RBTreeRepresentedObject::childrenAtIndexes(const RBIndexSet &indexes) const
{
    const QList<RBTreeRepresentedObject *> all = children();
    QVariantList values;
    for (quint64 index : indexes.indexes()) {
        // Indexes past the end are skipped, so the result can be shorter than the set: with three
        // children, 1 and 5 give only the second child.
        if (index < quint64(all.size()))
            values << QVariant::fromValue(static_cast<QObject *>(all.at(qsizetype(index))));
    }
    return values;
}

void RBTreeRepresentedObject::addChild(RBTreeRepresentedObject *child)
{
    // Null and a child already present are ignored without a notification.
    if (!child || m_children.contains(child))
        return;
    ensureKeyHooks();
    // As QObject parent, this object now deletes the child with itself.
    child->setParent(this);
    m_children.append(child);
    // Announced after the append, so observers find the child in place; the index is the new last
    // one, 0 for the first child.
    didInsert(QStringLiteral("children"), RBIndexSet(quint64(m_children.size() - 1)),
              {QVariant::fromValue(static_cast<QObject *>(child))});
}

void RBTreeRepresentedObject::updateRepresentation()
{
    // Starting from the current value keeps the other fields, such as an icon set elsewhere; only
    // the string follows the name.
    RBRepresentation representation = this->representation();
    representation.setString(name());
    setRepresentation(representation);
}

// --- leaf -------------------------------------------------------------------

RBLeaf::RBLeaf(QObject *parent) : RBTreeRepresentedObject(parent) {}

void RBLeaf::updateRepresentation()
{
    RBRepresentation representation = this->representation();
    representation.setString(name());
    // The icon follows the image even when that is null; RBImageAndTextDelegate then falls back on
    // the representation's iconName.
    representation.setIcon(image());
    setRepresentation(representation);
}

// --- group ------------------------------------------------------------------

namespace {

// Weak pointers let a group be deleted elsewhere: its entry stays but reads as null.
QHash<QString, QPointer<RBGroup>> &groupRegistry()
{
    static QHash<QString, QPointer<RBGroup>> registry;
    return registry;
}

} // namespace

RBGroup::RBGroup(QObject *parent) : RBTreeRepresentedObject(parent) {}

RBTreeRepresentedObject *RBGroup::leafWithName(const QString &name) const
{
    const QList<RBTreeRepresentedObject *> all = children();
    // Searches from the end, so among direct children with equal names the one added last wins.
    for (auto it = all.crbegin(); it != all.crend(); ++it) {
        if ((*it)->name() == name)
            return *it;
    }
    return nullptr;
}

RBGroup *RBGroup::groupWithName(const QString &name)
{
    // Null stands for both a name never registered and a group since deleted.
    return groupRegistry().value(name).data();
}

// The group must not be null. One that already has a parent keeps it, and lives only as long as
// that parent lets it.
void RBGroup::registerGroup(const QString &name, RBGroup *group)
{
    // The application owns registered groups: a replaced group stays alive
    // for whoever still shows it.
    if (!group->parent())
        group->setParent(QCoreApplication::instance());
    groupRegistry().insert(name, group);
}
