/*
 * Maps identifiers to live objects through a linear-probing hash table guarded by one recursive
 * mutex. A key is a UUID or, when that is null, the identifier's text, and the table reads it back
 * from the stored object instead of keeping a copy. Registration inserts only when the key is
 * free. The removals look the key up, erase its slot and then release the object, which is deleted
 * later only if the directory is its parent.
 */
#include "core/model/mirroring/ZVDirectory.h"

#include "core/model/mirroring/ZVAbstractIPC.h"
#include "core/model/mirroring/ZVIPCException.h"

#include <QThread>

#include <utility>

ZVDirectory::ZVDirectory(QObject *parent) : RBSharedObject(parent) {}

ZVDirectory::~ZVDirectory() = default;

ZVDirectory *ZVDirectory::sharedInstance() { return ::sharedInstance<ZVDirectory>(); }

// Upper-case digits, braces or another length give a null UUID, which sends the caller to the text
// key. The strict form keeps two different spellings from sharing one entry.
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

size_t ZVDirectory::Table::hashOf(const QUuid &uuid, const QString &text) const
{
    // Qt's own UUID hash folds the fields together with XOR: UUIDs that
    // differ in a counter hash to neighbouring values, which linear probing
    // turns into runs as long as the table. All sixteen bytes are mixed.
    static_assert(sizeof(QUuid) == 16);
    return uuid.isNull() ? qHash(text, m_seed) : qHashBits(&uuid, sizeof(QUuid), m_seed);
}

// Probes from the hash's home slot up to the first free one. The loop has no other bound, so it
// relies on insert() keeping at least a quarter of the slots free.
size_t ZVDirectory::Table::locate(const QUuid &uuid, const QString &text) const
{
    if (!m_size)
        return kNone;
    const size_t hash = hashOf(uuid, text);
    for (size_t i = hash & m_mask;; i = (i + 1) & m_mask) {
        const Slot &slot = m_slots[i];
        if (!slot.object)
            return kNone;
        if (slot.hash != hash)
            continue;
        const QUuid held = slot.object->descriptionUuid();
        // A text key matches only an object whose own UUID is null, so the two kinds of key never
        // match each other.
        if (uuid.isNull() ? held.isNull() && slot.object->description() == text : held == uuid)
            return i;
    }
}

ZVDirectory::Entry *ZVDirectory::Table::find(const QUuid &uuid, const QString &text) const
{
    const size_t at = locate(uuid, text);
    return at == kNone ? nullptr : &m_slots[at].object;
}

// Does not look for an existing entry, so the caller must have found the key free. With 64 slots,
// 48 objects fit (48 * 4 = 64 * 3); the 49th doubles the table first.
void ZVDirectory::Table::insert(ZVAbstractIPC *object)
{
    // At most three quarters full, so that a missing key ends its probe soon.
    if ((m_size + 1) * 4 > (m_mask + 1) * 3 || !m_slots)
        grow();
    const QUuid uuid = object->descriptionUuid();
    const size_t hash = hashOf(uuid, uuid.isNull() ? object->description() : QString());
    size_t i = hash & m_mask;
    while (m_slots[i].object)
        i = (i + 1) & m_mask;
    m_slots[i] = {hash, object};
    ++m_size;
}

void ZVDirectory::Table::erase(const QUuid &uuid, const QString &text)
{
    size_t hole = locate(uuid, text);
    if (hole == kNone)
        return;
    // Moves back every later entry of the run that may sit no earlier than
    // the freed slot, so that no probe stops short of its entry.
    for (size_t i = (hole + 1) & m_mask; m_slots[i].object; i = (i + 1) & m_mask) {
        // Distances are taken modulo the slot count, so a run that wraps round the end works too.
        // With the hole at 5 and an entry at 7, a home of 6 gives 1 < 2 and the entry stays; a
        // home of 4 gives 3 >= 2 and it moves to 5.
        const size_t want = m_slots[i].hash & m_mask;
        // The entry stays when its home lies cyclically in (hole, i].
        if (((i - want) & m_mask) >= ((i - hole) & m_mask)) {
            m_slots[hole] = m_slots[i];
            hole = i;
        }
    }
    m_slots[hole] = Slot();
    --m_size;
}

void ZVDirectory::Table::grow()
{
    const size_t count = m_slots ? (m_mask + 1) * 2 : 64;
    std::unique_ptr<Slot[]> old = std::exchange(m_slots, std::make_unique<Slot[]>(count));
    const size_t oldCount = old ? m_mask + 1 : 0;
    if (!old)
        m_seed = QHashSeed::globalSeed();
    m_mask = count - 1;
    for (size_t i = 0; i < oldCount; ++i) {
        if (old[i].object) {
            // The stored hashes are reused without touching the objects, which works because the
            // seed is drawn once, with the first array.
            size_t j = old[i].hash & m_mask;
            while (m_slots[j].object)
                j = (j + 1) & m_mask;
            m_slots[j] = old[i];
        }
    }
}

ZVDirectory::Entry *ZVDirectory::find(const QUuid &uuid, const QString &text) const { return m_table.find(uuid, text); }

ZVDirectory::Entry *ZVDirectory::entryOf(const ZVAbstractIPC *object) const
{
    const QUuid uuid = object->descriptionUuid();
    return find(uuid, uuid.isNull() ? object->description() : QString());
}

void ZVDirectory::erase(const QUuid &uuid, const QString &text) { m_table.erase(uuid, text); }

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
    // Registering the same object twice answers true and adds no second entry; another object
    // under the key makes it false.
    if (const Entry *found = find(uuid, identifier); found && *found)
        return *found == object;
    if (object->isRetainedByDirectory())
        adopt(object);
    m_table.insert(object);
    return true;
}

bool ZVDirectory::adopt(ZVAbstractIPC *object)
{
    // A QObject and its parent must live in the same thread, and an object with a parent already
    // has its owner.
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
    // The pointer is copied before the erase, as found points into the table and closing the gap
    // may move another object into that slot.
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
    // Loses its parent first, so that the directory's own destruction no longer deletes it; the
    // event loop does.
    object->setParent(nullptr);
    object->deleteLater();
}

qsizetype ZVDirectory::count() const
{
    QMutexLocker lock(&m_lock);
    return m_table.size();
}
