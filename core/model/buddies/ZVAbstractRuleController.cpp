/*
 * Turns the ignore filters that match a person into a yes-or-no answer for each kind of traffic.
 * Each shouldIgnore method hands its flag name to ignores, which fetches a flag map from
 * modesForPerson and negates what allows reads in it. modesForPerson answers from m_cache, keyed
 * by the person's description, and asks filtersMatchingPerson only on a miss. A cache entry also
 * holds a signal connection, so entries must leave through forget or emptyRuleCache, which cut it.
 */
#include "core/model/buddies/ZVAbstractRuleController.h"

#include "core/link/SDMethodRegistry.h"
#include "core/model/buddies/ZVAbstractPseudoPerson.h"
#include "core/model/chats/ZVAbstractPerson.h"

SD_LINK_METHODS(ZVAbstractRuleController)
{
    SD_REGISTER(ZVAbstractRuleController, "emptyRuleCache", emptyRuleCache);
}

namespace {

// A flag allows its kind only when it holds true.
bool allows(const QVariantMap &modes, const QString &flag)
{
    // A missing flag gives an invalid QVariant and ends in the default branch, so a filter that
    // leaves a flag unset blocks that kind. Text such as "true" is refused there too, although
    // toBool would convert it.
    const QVariant value = modes.value(flag);
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
        return value.toBool();
    default:
        return false;
    }
}

} // namespace

ZVAbstractRuleController *&ZVAbstractRuleController::sharedSlot()
{
    static ZVAbstractRuleController *shared = nullptr;
    return shared;
}

ZVAbstractRuleController::ZVAbstractRuleController(QObject *parent) : ZVAbstractIPC(StaticUUID, parent) {}

ZVAbstractRuleController::~ZVAbstractRuleController()
{
    // Cuts the connections while m_cache still exists, because their lambdas reach into it through
    // forget.
    emptyRuleCache();
    if (sharedSlot() == this)
        sharedSlot() = nullptr;
}

const QVariantMap &ZVAbstractRuleController::allAllowed()
{
    static const QVariantMap all = [] {
        QVariantMap modes;
        for (const QString &flag : ZVAbstractPseudoPerson::FlagKeys)
            modes.insert(flag, true);
        return modes;
    }();
    return all;
}

QVariantMap ZVAbstractRuleController::modesForPerson(const ZVAbstractPerson *person)
{
    if (!person || !hasFilters())
        return allAllowed();
    const QString key = person->description();
    // Persons without a description would all share one cache entry, so they are answered before
    // the lookup.
    if (key.isEmpty())
        return allAllowed();
    const QString nuh = person->nuh();
    // An invalidated person is answered, but leaves the cache.
    const bool cacheable = person->isInDirectory();
    auto found = m_cache.constFind(key);
    if (found != m_cache.cend()) {
        // If "bob!u@h" was cached and the person is now "rob!u@h", the texts differ, the entry is
        // dropped and the filters are asked again.
        if (cacheable && found->nuh == nuh)
            return found->modes;
        forget(key);
    }

    const QList<ZVAbstractPseudoPerson *> filters = filtersMatchingPerson(person);
    // Flags are not merged: with two matching filters, the second one's map is used whole, even
    // where the first says otherwise.
    const QVariantMap modes = filters.isEmpty() || !filters.last() ? allAllowed() : filters.last()->dictionary();
    if (cacheable) {
        CacheEntry entry{nuh, modes, {}};
        // The key is captured by value because a QObject emits destroyed from its base destructor,
        // when the person can no longer be asked for its description.
        entry.destroyed = connect(person, &QObject::destroyed, this, [this, key] { forget(key); });
        m_cache.insert(key, entry);
    }
    return modes;
}

QList<ZVAbstractPseudoPerson *> ZVAbstractRuleController::filtersMatchingPerson(const ZVAbstractPerson *)
{
    return {};
}

bool ZVAbstractRuleController::ignores(const ZVAbstractPerson *person, const QString &flag)
{
    return !allows(modesForPerson(person), flag);
}

bool ZVAbstractRuleController::shouldIgnorePublicMessagesFromPerson(const ZVAbstractPerson *person)
{
    return ignores(person, QStringLiteral("publicAllowed"));
}

bool ZVAbstractRuleController::shouldIgnorePrivateMessagesFromPerson(const ZVAbstractPerson *person)
{
    return ignores(person, QStringLiteral("privateAllowed"));
}

bool ZVAbstractRuleController::shouldIgnoreOtherMessagesFromPerson(const ZVAbstractPerson *person)
{
    return ignores(person, QStringLiteral("otherAllowed"));
}

bool ZVAbstractRuleController::shouldIgnoreJPQMessagesFromPerson(const ZVAbstractPerson *person)
{
    return ignores(person, QStringLiteral("jpqAllowed"));
}

bool ZVAbstractRuleController::shouldIgnoreCTCPMessagesFromPerson(const ZVAbstractPerson *person)
{
    return ignores(person, QStringLiteral("ctcpAllowed"));
}

bool ZVAbstractRuleController::shouldIgnoreDCCMessagesFromPerson(const ZVAbstractPerson *person)
{
    return ignores(person, QStringLiteral("dccAllowed"));
}

bool ZVAbstractRuleController::shouldIgnoreHighlightsMessagesFromPerson(const ZVAbstractPerson *person)
{
    return ignores(person, QStringLiteral("highlightsAllowed"));
}

bool ZVAbstractRuleController::shouldIgnoreEmbeddingMessagesFromPerson(const ZVAbstractPerson *person)
{
    return ignores(person, QStringLiteral("embeddingAllowed"));
}

void ZVAbstractRuleController::forget(const QString &key)
{
    auto found = m_cache.find(key);
    if (found == m_cache.end())
        return;
    // The handle is lost with the entry, so it is disconnected first; a connection left behind
    // could later remove a newer entry under the same key.
    disconnect(found->destroyed);
    m_cache.erase(found);
}

void ZVAbstractRuleController::emptyRuleCache()
{
    for (const CacheEntry &entry : std::as_const(m_cache))
        disconnect(entry.destroyed);
    m_cache.clear();
}

bool ZVAbstractRuleController::shouldPropagateValueChangesForKey(const QString &) const { return false; }
