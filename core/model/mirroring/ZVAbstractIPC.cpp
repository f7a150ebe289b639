/*
 * Gives each object an identifier, enters it under that identifier in a process-wide directory and
 * passes its property changes to its counterpart in the other process. The identifier comes from a
 * fixed one, from a ConstructionScope open on the same thread, or, in the agent only, from a fresh
 * UUID. Being in the directory is what allows counterpart() to make a proxy, on first use; the
 * didChange hooks then send through it while the object is wired and its direction flag is on.
 * invalidate() and the destructor drop the observations and leave the directory.
 */
#include "core/model/mirroring/ZVAbstractIPC.h"
#include "core/utilities/storage/RBRandomUuid.h"

#include "core/link/SDMethodRegistry.h"
#include "core/model/mirroring/ZVDirectory.h"
#include "core/model/mirroring/ZVIPCProxy.h"

#include <QHash>
#include <QUuid>

#include <algorithm>
#include <atomic>
#include <utility>

SD_LINK_METHODS(ZVAbstractIPC)
{
    // The name that startDirectingKVOCommunication() and stopDirectingKVOCommunication() send; the
    // strings must stay equal, or the other side's flag no longer follows.
    SD_REGISTER(ZVAbstractIPC, "setEnableInterProcessKVO:", setEnableInterProcessKVO);
}

namespace {

// Shared by all threads. While it is off, new objects get an identifier but stay out of the
// directory, and so have no counterpart.
std::atomic<bool> s_registration{true};
std::atomic<bool> s_recreateDescriptions{false};

// What the next ZVAbstractIPC constructed on this thread takes: the
// identifier given to createWithUUID / createDecoded.
struct PendingConstruction
{
    bool active = false;
    QString identifier;
    bool decoding = false;
};
// Per thread, so that a scope opened on one thread cannot hand its identifier to an object being
// made on another.
thread_local PendingConstruction t_pending;

} // namespace

ZVAbstractIPC::ConstructionScope::ConstructionScope(const QString &identifier, bool decoding)
{
    t_pending = {true, identifier, decoding};
}

// Clears what was left when no object took it, for example because a constructor threw first;
// otherwise the next object on this thread would take that identifier.
ZVAbstractIPC::ConstructionScope::~ConstructionScope() { t_pending = {}; }

ZVAbstractIPC::ZVAbstractIPC(QObject *parent) : RBObservable(parent) { initialize(QString()); }

ZVAbstractIPC::ZVAbstractIPC(const QString &staticUUID, QObject *parent) : RBObservable(parent)
{
    initialize(staticUUID);
}

ZVAbstractIPC::ZVAbstractIPC(HeldUntilWiredTag, QObject *parent) : RBObservable(parent)
{
    // The two modes exclude each other: in the agent the object is held until wired, elsewhere it
    // is not held but marked quiet.
    m_quietWhileFollowing = !ZVIPCProxy::isAgent();
    initialize(QString(), ZVIPCProxy::isAgent());
}

void ZVAbstractIPC::initialize(const QString &staticUUID, bool heldUntilWired)
{
    // Before the every-key hook below, so that a held object makes none yet.
    if (heldUntilWired)
        m_heldUntilWired.store(true, std::memory_order_relaxed);
    // Taken and cleared at once, before anything can throw: further objects made while this one is
    // still being constructed must not take the same identifier.
    const PendingConstruction pending = t_pending;
    t_pending = {};
    if (!staticUUID.isEmpty())
        extras().staticUUID = staticUUID;
    // The agent starts as the side that sends changes, the client as the side that receives them.
    m_enableInterProcessKVO = ZVIPCProxy::isAgent();
    m_awakeFromCoder = pending.active && pending.decoding;
    // The order of the cases matters: a fixed identifier wins, then one left by a scope, and only
    // the agent may invent one. A client object with none of these is refused, since nothing on
    // the other side would match it.
    if (!staticUUID.isEmpty()) {
        // A singleton list made as a twin would be given its identifier twice.
        if (pending.active && !pending.decoding)
            throw ZVIPCException(QStringLiteral("AssignUUID Inconsistency"),
                                 QStringLiteral("Cannot assign UUID to %1 which is already in directory").arg(staticUUID));
        assignUUID(staticUUID);
    } else if (pending.active) {
        // Decoding may come without an identifier; the object then stays unregistered until
        // initWithCoder() assigns one.
        if (!pending.identifier.isEmpty())
            assignUUID(pending.identifier);
    } else if (ZVIPCProxy::isAgent()) {
        assignUUID(RBRandomUuid::create());
    } else {
        throw ZVIPCException::assertion(QStringLiteral("Counterpart should have a description set"));
    }
    // Decoding with the identifier "A" clears the flag here; decoding with an empty one leaves it
    // set, because the archive is still to be read.
    if (!(pending.active && pending.decoding && pending.identifier.isEmpty()))
        m_awakeFromCoder = false; // a factory's object stays so until initWithCoder
    setObservesAllKeys(true);
}

ZVAbstractIPC::~ZVAbstractIPC()
{
    // Observations go first, so that none of the handlers runs during the teardown. The proxy goes
    // last but explicitly, while this object's other members still exist.
    removeAllObservations();
    if (m_inDirectory)
        ZVDirectory::sharedInstance()->unregisterObject(this);
    m_counterpart.reset();
}

QString ZVAbstractIPC::freshIdentifier() { return RBRandomUuid::createString(); }

QString ZVAbstractIPC::identifierFromArchive(const QVariant &uuid, const QVariant &description)
{
    // Ignores the archive altogether, so that a decoded copy gets an identifier of its own.
    if (s_recreateDescriptions.load())
        return freshIdentifier();
    // "UUID" is preferred to "description", and only a non-empty string counts: a number under the
    // first key and "abc" under the second give "abc".
    for (const QVariant &candidate : {uuid, description}) {
        if (candidate.metaType().id() == QMetaType::QString && !candidate.toString().isEmpty())
            return candidate.toString();
    }
    return freshIdentifier();
}

void ZVAbstractIPC::checkCounterpartIdentifier(const QString &identifier)
{
    if (identifier.isEmpty())
        throw ZVIPCException::assertion(QStringLiteral("Cannot create a counterpart with null UUID"));
}

void ZVAbstractIPC::checkMayCreateWithUUID()
{
    if (ZVIPCProxy::isAgent())
        throw ZVIPCException::assertion(QStringLiteral("Agent cannot call initWithUUID:"));
}

ZVAbstractIPC *ZVAbstractIPC::existingObject(const QString &identifier)
{
    return ZVDirectory::sharedInstance()->objectWithID(identifier);
}

void ZVAbstractIPC::checkDescription(const QString &identifier) const
{
    // Reads the identifier back, because setDescription() may have kept it as a QUuid; a text that
    // does not return exactly as given is refused.
    if (description() != identifier)
        throw ZVIPCException::assertion(QStringLiteral("AssignUUID Inconsistency: description not set (%1, %2, %3)")
                                            .arg(description(), identifier)
                                            .arg(m_inDirectory ? 1 : 0));
}

QString ZVAbstractIPC::description() const
{
    // The identifier has two forms: a QUuid whose text is made on request, or, for any other text,
    // a string in the extras.
    if (!m_uuid.isNull())
        return m_uuid.toString(QUuid::WithoutBraces);
    return m_extras ? m_extras->descriptionText : QString();
}

void ZVAbstractIPC::setDescription(const QString &description)
{
    m_uuid = ZVDirectory::canonicalUuid(description);
    // At most one form is filled: a text replaces the UUID, and a UUID empties the text. The
    // extras are not created just to hold a null description.
    if (m_uuid.isNull() && (m_extras || !description.isNull()))
        extras().descriptionText = description;
    else if (m_extras)
        m_extras->descriptionText = QString();
}

void ZVAbstractIPC::assignUUID(const QString &identifier)
{
    // A registered object changes its identifier through rekey(), which moves its directory entry.
    if (m_inDirectory)
        throw ZVIPCException(QStringLiteral("AssignUUID Inconsistency"),
                             QStringLiteral("Cannot assign UUID to %1 which is already in directory").arg(description()));
    setDescription(identifier);
    if (s_registration.load()) {
        // The directory is given only the object, so the identifier has to be set before this
        // call.
        ZVDirectory::sharedInstance()->registerObject(this);
        m_inDirectory = true;
    }
    checkDescription(identifier);
}

void ZVAbstractIPC::assignUUID(const QUuid &identifier)
{
    // A fresh identifier: kept as it is, its text made only when asked.
    if (m_inDirectory)
        throw ZVIPCException(QStringLiteral("AssignUUID Inconsistency"),
                             QStringLiteral("Cannot assign UUID to %1 which is already in directory").arg(description()));
    m_uuid = identifier;
    if (s_registration.load()) {
        ZVDirectory::sharedInstance()->registerObject(this);
        m_inDirectory = true;
    }
}

void ZVAbstractIPC::initWithDictionary(const QVariantMap &dictionary)
{
    // The map runs in key order, so "channels" would be set under the old identifier and "name"
    // under the new one. "description" is not set like other keys because the directory entry has
    // to move with it.
    for (auto it = dictionary.cbegin(); it != dictionary.cend(); ++it) {
        if (it.key() == QLatin1String("description"))
            rekey(it.value().toString());
        else
            setValueForKey(it.key(), it.value());
    }
}

void ZVAbstractIPC::rekey(const QString &identifier)
{
    if (identifier == description())
        return;
    if (!m_inDirectory || identifier.isEmpty()) {
        setDescription(identifier);
        return;
    }
    ZVDirectory *directory = ZVDirectory::sharedInstance();
    // The entry is removed while the object still carries the old identifier and added once it has
    // the new one; changing the identifier in between keeps both calls consistent.
    directory->unregisterObject(this);
    setDescription(identifier);
    directory->registerObject(this);
}

void ZVAbstractIPC::invalidate()
{
    // Makes a second call harmless. The object itself lives on, but from then on no new
    // counterpart is made; one that already exists stays until destruction.
    if (!m_inDirectory)
        return;
    removeAllObservations();
    ZVDirectory::sharedInstance()->unregisterObject(this);
    nilify();
    m_inDirectory = false;
}

void ZVAbstractIPC::nilify() {}

void ZVAbstractIPC::setRetainedByDirectory()
{
    // The flag is recorded even when the object is not registered; the directory is told only if
    // it has an entry to retain.
    m_retainedByDirectory = true;
    if (m_inDirectory)
        ZVDirectory::sharedInstance()->retainObject(this);
}

void ZVAbstractIPC::disableRegistration() { s_registration.store(false); }
// Only lifts the switch: objects made while it was off are not entered afterwards.
void ZVAbstractIPC::enableRegistration() { s_registration.store(true); }
bool ZVAbstractIPC::registrationEnabled() { return s_registration.load(); }
void ZVAbstractIPC::setRecreateDescriptions(bool recreate) { s_recreateDescriptions.store(recreate); }

ZVIPCProxy *ZVAbstractIPC::counterpart()
{
    // Null for an object outside the directory that has no proxy yet, which is why callers test
    // the result.
    if (!m_counterpart && m_inDirectory) {
        // The UUID is tested first so that its text need not be made just to see that it is not
        // empty.
        if (m_uuid.isNull() && description().isEmpty())
            throw ZVIPCException::assertion(QStringLiteral("Cannot create counterpart for volatile object"));
        m_counterpart = std::make_unique<ZVIPCProxy>(this);
        ensureKeyHooks();
    }
    return m_counterpart.get();
}

QVariantMap ZVAbstractIPC::dictionary() const { return {{QStringLiteral("description"), description()}}; }

namespace {
thread_local bool t_buildingSnapshot = false;
thread_local bool t_deferringLists = false;
} // namespace

// Saves the outer values so that scopes can nest. Deferring is inherited: inside a DeferLists
// scope, an inner scope without it still defers, and the destructors restore each level in turn.
ZVAbstractIPC::SnapshotScope::SnapshotScope(Lists lists)
    : m_outer(std::exchange(t_buildingSnapshot, true)),
      m_outerDefers(std::exchange(t_deferringLists, t_deferringLists || lists == DeferLists))
{
}
ZVAbstractIPC::SnapshotScope::~SnapshotScope()
{
    t_buildingSnapshot = m_outer;
    t_deferringLists = m_outerDefers;
}
bool ZVAbstractIPC::buildingSnapshot() { return t_buildingSnapshot; }
bool ZVAbstractIPC::deferringSnapshotLists() { return t_buildingSnapshot && t_deferringLists; }

bool ZVAbstractIPC::shouldPropagateValueChangesForKey(const QString &key) const
{
    // Kept local in both directions, since acceptsIncomingKey() asks here too.
    return key != QLatin1String("representation");
}

bool ZVAbstractIPC::acceptsIncomingKey(const QString &key) const
{
    // A dot would make the key a path into another object; the other side may name only a property
    // of this one.
    if (key.isEmpty() || key.contains(QLatin1Char('.')) || !shouldPropagateValueChangesForKey(key))
        return false;
    if (hasKey(key))
        return true;
    // The wire key of a property (for example "channelDictionaries" of
    // "channels") that the class takes through its undefined-key setter.
    for (const QString &property : keys()) {
        // For "channelDictionaries" the loop finds "channels", whose wire key it is, and the
        // answer then depends on whether "channels" itself may be propagated.
        if (property != key && replacementKeyForWiring(property) == key)
            return shouldPropagateValueChangesForKey(property);
    }
    return false;
}

void ZVAbstractIPC::startDirectingKVOCommunication()
{
    if (m_enableInterProcessKVO)
        return;
    // One side sends at a time: this side switches on and tells the other to switch off, so that a
    // change is not sent back as an echo. Without a counterpart only the local flag changes.
    m_enableInterProcessKVO = true;
    if (ZVIPCProxy *proxy = counterpart())
        proxy->call("setEnableInterProcessKVO:", {false});
}

void ZVAbstractIPC::stopDirectingKVOCommunication()
{
    if (!m_enableInterProcessKVO)
        return;
    m_enableInterProcessKVO = false;
    // The reverse handover: the other side is told to start sending.
    if (ZVIPCProxy *proxy = counterpart())
        proxy->call("setEnableInterProcessKVO:", {true});
}

void ZVAbstractIPC::didChangeValueForKey(const QString &key)
{
    // The test uses the property's own key; the wire key is looked up only for a change that will
    // be sent.
    if (!isWired() || !enableInterProcessKVO() || !shouldPropagateValueChangesForKey(key))
        return;
    const QString wired = replacementKeyForWiring(key);
    if (ZVIPCProxy *proxy = counterpart()) {
        if (ZVIPCProxy::isAgent())
            proxy->agentDidChangeValueForKey(wired);
        else
            proxy->clientDidChangeValueForKey(wired);
    }
}

void ZVAbstractIPC::didChangeValuesAtIndexes(int kind, const RBIndexSet &indexes, const QString &key)
{
    // The same gates as for a whole value; kind and indexes pass through unchanged and only the
    // key is translated.
    if (!isWired() || !enableInterProcessKVO() || !shouldPropagateValueChangesForKey(key))
        return;
    const QString wired = replacementKeyForWiring(key);
    if (ZVIPCProxy *proxy = counterpart()) {
        if (ZVIPCProxy::isAgent())
            proxy->agentDidChange(kind, indexes, wired);
        else
            proxy->clientDidChange(kind, indexes, wired);
    }
}

void ZVAbstractIPC::addObservation(std::unique_ptr<SDKVO> observation)
{
    if (observation)
        extras().observers.push_back(std::move(observation));
}

SDKVO *ZVAbstractIPC::observeSelf(const QString &keyPath, int options, SDKVO::Handler handler)
{
    std::vector<std::unique_ptr<SDKVO>> &observers = extras().observers;
    observers.push_back(SDKVO::observe(this, keyPath, options, std::move(handler)));
    // The list keeps ownership. The pointer stays good while the list grows, but not past
    // removeAllObservations(), which invalidate() calls too.
    return observers.back().get();
}

void ZVAbstractIPC::removeAllObservations()
{
    // Tests the pointer instead of calling extras(), which would create the block only to clear
    // it.
    if (m_extras)
        m_extras->observers.clear();
}

ZVAbstractIPC::Extras &ZVAbstractIPC::extras()
{
    // Made on first need, so that an object with a plain UUID and no observers carries only a
    // pointer.
    if (!m_extras)
        m_extras = std::make_unique<Extras>();
    return *m_extras;
}

QString ZVAbstractIPC::className() const { return QString::fromLatin1(metaObject()->className()); }

QStringList ZVAbstractIPC::classHierarchy() const
{
    QStringList names;
    // Runs from the object's own class up to ZVAbstractIPC and stops before RBObservable;
    // "NSObject" then stands as the root. A direct subclass X gives X, ZVAbstractIPC, NSObject.
    for (const QMetaObject *mo = metaObject(); mo && mo != &RBObservable::staticMetaObject; mo = mo->superClass())
        names.append(QString::fromLatin1(mo->className()));
    names.append(QStringLiteral("NSObject"));
    return names;
}

// Written under the key that initWithCoder() prefers when reading.
void ZVAbstractIPC::encodeWithCoder(RBCoder &coder) const { coder.encodeValue(description(), QStringLiteral("UUID")); }

void ZVAbstractIPC::initWithCoder(RBCoder &coder)
{
    m_awakeFromCoder = false;
    if (!staticUUID().isEmpty())
        return; // a singleton list keeps its fixed identifier
    const QString identifier =
        identifierFromArchive(coder.decodeValue(QStringLiteral("UUID")), coder.decodeValue(QStringLiteral("description")));
    // An object already registered under another identifier has to move, because assignUUID()
    // throws for it; one made for decoding without an identifier is registered here for the first
    // time.
    if (m_inDirectory)
        rekey(identifier);
    else
        assignUUID(identifier);
}
