#include "core/model/mirroring/ZVDirectory.h"

#include "core/model/mirroring/ZVAbstractIPC.h"
#include "core/model/mirroring/ZVIPCException.h"

#include <QThread>

ZVDirectory::ZVDirectory(QObject *parent) : RBSharedObject(parent) {}

ZVDirectory::~ZVDirectory() = default;

ZVDirectory *ZVDirectory::sharedInstance() { return ::sharedInstance<ZVDirectory>(); }

ZVAbstractIPC *ZVDirectory::objectWithID(const QString &identifier) const
{
    if (identifier.isEmpty())
        return nullptr;
    QMutexLocker lock(&m_lock);
    const auto it = m_objects.constFind(identifier);
    return it == m_objects.cend() ? nullptr : it->object.data();
}

bool ZVDirectory::registerObject(ZVAbstractIPC *object)
{
    if (!object)
        throw ZVIPCException::assertion(QStringLiteral("Directory can't register a null object"));
    const QString identifier = object->description();
    if (identifier.isEmpty())
        throw ZVIPCException::assertion(QStringLiteral("Directory can't register a null-description object"));
    QMutexLocker lock(&m_lock);
    auto it = m_objects.find(identifier);
    if (it != m_objects.end() && it->object)
        return it->object == object;
    Entry entry;
    entry.object = object;
    entry.owned = object->isRetainedByDirectory() && adopt(object);
    m_objects.insert(identifier, entry);
    return true;
}

bool ZVDirectory::adopt(ZVAbstractIPC *object)
{
    if (object->parent() || object->thread() != thread())
        return false;
    object->setParent(this);
    return true;
}

void ZVDirectory::retainObject(ZVAbstractIPC *object)
{
    if (!object)
        return;
    QMutexLocker lock(&m_lock);
    const auto it = m_objects.find(object->description());
    if (it != m_objects.end() && it->object == object && !it->owned)
        it->owned = adopt(object);
}

void ZVDirectory::unregisterObject(ZVAbstractIPC *object)
{
    if (!object)
        throw ZVIPCException::assertion(QStringLiteral("Directory can't unregister a null object"));
    QMutexLocker lock(&m_lock);
    const auto it = m_objects.find(object->description());
    // Another object may hold the identifier (a later registration under it
    // was refused): its entry stays.
    if (it == m_objects.end() || (it->object && it->object != object))
        return;
    const Entry entry = it.value();
    m_objects.erase(it);
    release(entry);
}

void ZVDirectory::unregisterObjectWithID(const QString &identifier)
{
    if (identifier.isEmpty())
        throw ZVIPCException::assertion(QStringLiteral("Directory can't unregister a null-description object"));
    QMutexLocker lock(&m_lock);
    const auto it = m_objects.find(identifier);
    if (it == m_objects.end())
        return;
    const Entry entry = it.value();
    m_objects.erase(it);
    release(entry);
}

void ZVDirectory::release(const Entry &entry)
{
    if (!entry.owned || !entry.object || entry.object->parent() != this)
        return;
    entry.object->setParent(nullptr);
    entry.object->deleteLater();
}

qsizetype ZVDirectory::count() const
{
    QMutexLocker lock(&m_lock);
    qsizetype n = 0;
    for (const Entry &entry : m_objects)
        n += entry.object ? 1 : 0;
    return n;
}
