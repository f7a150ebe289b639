#include "core/model/mirroring/ZVDirectory.h"

#include "core/model/mirroring/ZVAbstractIPC.h"
#include "core/model/mirroring/ZVIPCException.h"

#include <QThread>

#include <utility>

ZVDirectory::ZVDirectory(QObject *parent) : RBSharedObject(parent) {}

ZVDirectory::~ZVDirectory() = default;

ZVDirectory *ZVDirectory::sharedInstance() { return ::sharedInstance<ZVDirectory>(); }

QUuid ZVDirectory::canonicalUuid(QStringView identifier)
{
    if (identifier.size() != 36)
        return {};
    for (qsizetype i = 0; i < 36; ++i) {
        const char16_t c = identifier[i].unicode();
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != u'-')
                return {};
        } else if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))) {
            return {};
        }
    }
    return QUuid::fromString(identifier);
}

size_t ZVDirectory::UuidTable::home(const QUuid &uuid) const { return qHash(uuid, m_seed) & m_mask; }

ZVDirectory::Entry *ZVDirectory::UuidTable::find(const QUuid &uuid) const
{
    if (!m_size)
        return nullptr;
    for (size_t i = home(uuid);; i = (i + 1) & m_mask) {
        Entry &slot = m_slots[i];
        if (!slot)
            return nullptr;
        if (slot->descriptionUuid() == uuid)
            return &slot;
    }
}

void ZVDirectory::UuidTable::insert(ZVAbstractIPC *object)
{
    // At most three quarters full, so that a missing key ends its probe soon.
    if ((m_size + 1) * 4 > (m_mask + 1) * 3 || !m_slots)
        grow();
    size_t i = home(object->descriptionUuid());
    while (m_slots[i])
        i = (i + 1) & m_mask;
    m_slots[i] = object;
    ++m_size;
}

void ZVDirectory::UuidTable::erase(const QUuid &uuid)
{
    Entry *found = find(uuid);
    if (!found)
        return;
    // Moves back every later entry of the run that may sit no earlier than
    // the freed slot, so that no probe stops short of its entry.
    size_t hole = size_t(found - m_slots.get());
    for (size_t i = (hole + 1) & m_mask; m_slots[i]; i = (i + 1) & m_mask) {
        const size_t want = home(m_slots[i]->descriptionUuid());
        // The entry stays when its home lies cyclically in (hole, i].
        if (((i - want) & m_mask) >= ((i - hole) & m_mask)) {
            m_slots[hole] = m_slots[i];
            hole = i;
        }
    }
    m_slots[hole] = nullptr;
    --m_size;
}

void ZVDirectory::UuidTable::grow()
{
    const size_t count = m_slots ? (m_mask + 1) * 2 : 64;
    std::unique_ptr<Entry[]> old = std::exchange(m_slots, std::make_unique<Entry[]>(count));
    const size_t oldCount = old ? m_mask + 1 : 0;
    if (!old)
        m_seed = QHashSeed::globalSeed();
    m_mask = count - 1;
    for (size_t i = 0; i < oldCount; ++i) {
        if (ZVAbstractIPC *object = old[i]) {
            size_t j = home(object->descriptionUuid());
            while (m_slots[j])
                j = (j + 1) & m_mask;
            m_slots[j] = object;
        }
    }
}

ZVDirectory::Entry *ZVDirectory::find(const QUuid &uuid, const QString &text) const
{
    if (!uuid.isNull())
        return m_byUuid.find(uuid);
    const auto it = m_byText.find(text);
    return it == m_byText.end() ? nullptr : &it.value();
}

ZVDirectory::Entry *ZVDirectory::entryOf(const ZVAbstractIPC *object) const
{
    const QUuid uuid = object->descriptionUuid();
    return find(uuid, uuid.isNull() ? object->description() : QString());
}

void ZVDirectory::erase(const QUuid &uuid, const QString &text)
{
    if (!uuid.isNull())
        m_byUuid.erase(uuid);
    else
        m_byText.remove(text);
}

ZVAbstractIPC *ZVDirectory::objectWithID(const QString &identifier) const
{
    if (identifier.isEmpty())
        return nullptr;
    const QUuid uuid = canonicalUuid(identifier);
    QMutexLocker lock(&m_lock);
    const Entry *entry = find(uuid, identifier);
    return entry ? *entry : nullptr;
}

bool ZVDirectory::registerObject(ZVAbstractIPC *object)
{
    if (!object)
        throw ZVIPCException::assertion(QStringLiteral("Directory can't register a null object"));
    const QUuid uuid = object->descriptionUuid();
    const QString identifier = uuid.isNull() ? object->description() : QString();
    if (uuid.isNull() && identifier.isEmpty())
        throw ZVIPCException::assertion(QStringLiteral("Directory can't register a null-description object"));
    QMutexLocker lock(&m_lock);
    if (const Entry *found = find(uuid, identifier); found && *found)
        return *found == object;
    if (object->isRetainedByDirectory())
        adopt(object);
    if (!uuid.isNull())
        m_byUuid.insert(object);
    else
        m_byText.insert(identifier, object);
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
    const Entry *entry = entryOf(object);
    if (entry && *entry == object && object->parent() != this)
        adopt(object);
}

void ZVDirectory::unregisterObject(ZVAbstractIPC *object)
{
    if (!object)
        throw ZVIPCException::assertion(QStringLiteral("Directory can't unregister a null object"));
    const QUuid uuid = object->descriptionUuid();
    const QString identifier = uuid.isNull() ? object->description() : QString();
    QMutexLocker lock(&m_lock);
    const Entry *found = find(uuid, identifier);
    // Another object may hold the identifier (a later registration under it
    // was refused): its entry stays.
    if (!found || (*found && *found != object))
        return;
    ZVAbstractIPC *const held = *found;
    erase(uuid, identifier);
    release(held);
}

void ZVDirectory::unregisterObjectWithID(const QString &identifier)
{
    if (identifier.isEmpty())
        throw ZVIPCException::assertion(QStringLiteral("Directory can't unregister a null-description object"));
    const QUuid uuid = canonicalUuid(identifier);
    QMutexLocker lock(&m_lock);
    const Entry *found = find(uuid, identifier);
    if (!found)
        return;
    ZVAbstractIPC *const held = *found;
    erase(uuid, identifier);
    release(held);
}

void ZVDirectory::release(ZVAbstractIPC *object)
{
    if (!object || object->parent() != this)
        return;
    object->setParent(nullptr);
    object->deleteLater();
}

qsizetype ZVDirectory::count() const
{
    QMutexLocker lock(&m_lock);
    return m_byUuid.size() + m_byText.size();
}
