#pragma once
// Base of every object whose keys are observed or mirrored.
//
// Keys are Q_PROPERTYs, read and set by name (valueForKey / setValueForKey).
// A key is observable when its property has a NOTIFY signal; the setter emits
// it only when the value really changed (use setKeyValue, which compares with
// RBValuesEqual). One generic observer per object listens to every NOTIFY
// signal (keeping the last value as "old" for keys someone observes) and
// turns each into an RBChange for the key's observers and for the
// didChangeValueForKey hook.
//
// To-many keys (lists) are changed through indexed accessors that announce
// each change with didInsert / didRemove / didReplace (kinds 2-4). Generic
// callers (the mirroring receivers) reach a list by name through these
// Q_INVOKABLE members, found by key name ("channels" -> "Channels"):
//     int countOfChannels() const;
//     QVariantList channelsAtIndexes(const RBIndexSet &indexes) const;
//     void insertChannelsAtIndexes(const QVariantList &values, const RBIndexSet &indexes);
//     void removeChannelsAtIndexes(const RBIndexSet &indexes);
//     void replaceChannelsAtIndexes(const RBIndexSet &indexes, const QVariantList &values);
// Each is optional: without them the list property is read whole, changed
// and written back through its setter (a setting change).
//
// Dependent keys: a class lists the keys that affect a computed key with
//     Q_CLASSINFO("RBDependentKey:fullName", "firstName lastName")
// and observers of "fullName" hear a change whenever one of those changes.
//
// Observations every object of a class holds on itself (a chat watching its
// own status) are kept once for the class (RBClassObservations) instead of
// once per object.
//
// Everything here runs on the object's thread (the main thread for the model).

#include "core/utilities/observing/RBChange.h"

#include <QHash>
#include <QMetaMethod>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVarLengthArray>
#include <QVariant>
#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

class RBObservable;
class SDKVO;

// Equality of key values: invalid and RBNull are equal to each other; numbers
// (integers, floating point, bool) compare by value across their types; lists
// and maps compare element by element; everything else with QVariant's ==.
bool RBValuesEqual(const QVariant &a, const QVariant &b);

// Self-observations shared by every object of a class: made once (a static
// table), attached by each object's constructor (attachClassObservations).
// An attached object hears each change as an observer it had added itself at
// that moment would: before the observers added later, with the old value
// when the entry asks for it (the object keeps those keys' last values from
// the attachment on).
//
// A key may also be a path of two keys ("advancedSettings.blowfishKey"), as
// SDKVO follows it: the handler hears each change of the second key on the
// object the first key holds (after that object's own class observations,
// before its other observers), and each change of the first key (after the
// entries of that key, with the path's new value). Paths get new values only.
class RBClassObservations
{
public:
    using Handler = std::function<void(RBObservable *object, const QString &key, const RBChange &change)>;
    // `options` as SDKVO's: New and/or Old decide which values the handler gets.
    void add(const QString &key, int options, Handler handler);

private:
    friend class RBObservable;
    struct Entry
    {
        QString key;
        int options = 0;
        Handler handler;
        int lastSlot = -1; // the object's kept last value, when Old
        int link = -1;     // a path: its first key in m_linkKeys
        QString leaf;      // a path: its second key
    };
    std::vector<Entry> m_entries;
    QStringList m_keptKeys; // by slot
    QStringList m_linkKeys; // the first keys of paths, by link
};

class RBObservable : public QObject
{
    Q_OBJECT
public:
    explicit RBObservable(QObject *parent = nullptr);
    ~RBObservable() override;

    // --- keys by name -------------------------------------------------------
    // The Q_PROPERTYs declared below RBObservable (QObject's own are no keys).
    bool hasKey(const QString &key) const;
    QStringList keys() const;
    QVariant valueForKey(const QString &key) const;
    // Writes through the property's setter, converting the value to the
    // property's type (an invalid value writes the type's default). False
    // when there is no such writable key or the value does not convert.
    bool setValueForKey(const QString &key, const QVariant &value);
    // Dotted paths step through object values (and maps).
    QVariant valueForKeyPath(const QString &keyPath) const;
    bool setValueForKeyPath(const QString &keyPath, const QVariant &value);

    // --- to-many keys by name ----------------------------------------------
    // A key is a list key when it has an indexed accessor or its value is a
    // list. The mutators check the indexes against the list (insertion: every
    // index within the list as it grows; removal and replacement: within the
    // list) and answer false, changing nothing, when they do not fit.
    bool isListKey(const QString &key) const;
    // Whether `key` has its own count, indexed reader and indexed insertion
    // (so that a slice of it is read and added without the whole list).
    bool hasIndexedAccessors(const QString &key) const;
    qsizetype countOfKey(const QString &key) const;
    QVariantList valuesAtIndexes(const QString &key, const RBIndexSet &indexes) const;
    bool insertValues(const QString &key, const QVariantList &values, const RBIndexSet &indexes);
    bool removeValues(const QString &key, const RBIndexSet &indexes);
    bool replaceValues(const QString &key, const RBIndexSet &indexes, const QVariantList &values);

    // --- observation --------------------------------------------------------
    using Observer = std::function<void(RBObservable *object, const QString &key, const RBChange &change)>;
    // Calls `observer` for every change of `key`. With `wantsOld` the object
    // keeps the key's last value so that setting changes carry it as old.
    quint64 addObserver(const QString &key, Observer observer, bool wantsOld = true);
    void removeObserver(quint64 id);

    // Block observation of this object (SDKVO.h): the returned object keeps
    // the observation alive.
    std::unique_ptr<SDKVO> observeKeyPath(const QString &keyPath, int options,
                                          std::function<void(RBObservable *, const RBChange &)> handler);

    // Keys whose observers hear a change when `key` changes (from the class's
    // RBDependentKey entries).
    QStringList keysAffectedBy(const QString &key) const;

    // Starts the class's shared self-observations on this object (once; a
    // second table replaces the first). Detaching ends them.
    void attachClassObservations(const RBClassObservations &observations);
    void detachClassObservations();
    bool hasClassObservations() const { return m_classObservations != nullptr; }

Q_SIGNALS:
    // Explicit notice of every to-many change announced by an indexed accessor.
    void valuesChangedAtIndexes(const QString &key, const RBChange &change);

protected:
    // Setter helper: stores `value` and emits `notify` only when it differs.
    template<typename T, typename Owner>
    bool setKeyValue(T &field, const T &value, void (Owner::*notify)())
    {
        ensureKeyHooks();
        if (equalValues(field, value))
            return false;
        field = value;
        notifyKey(notify);
        return true;
    }

    // Emits a key's NOTIFY signal. An object that announces its keys itself
    // (announcesKeysItself) then announces them: such a class emits every
    // NOTIFY signal of its own and of its bases through here.
    template<typename Owner>
    void notifyKey(void (Owner::*notify)())
    {
        if (!m_announcing) {
            (static_cast<Owner *>(this)->*notify)();
            return;
        }
        // A receiver of the signal may delete the object: it announces only
        // if it is still there.
        struct Call
        {
            Owner *object;
            void (Owner::*notify)();
        } call{static_cast<Owner *>(this), notify};
        emitThenAnnounce([](void *c) { (static_cast<Call *>(c)->object->*static_cast<Call *>(c)->notify)(); }, &call,
                         QMetaMethod::fromSignal(notify).methodIndex());
    }
    // Whether the object's NOTIFY signals all pass through notifyKey, so that
    // observation needs no connection to its own signals: a connection costs
    // each object a few hundred bytes of Qt's tables, and some classes have
    // instances by the ten thousand (a chat's members and their identities).
    // Read when the object first needs its hook, after construction.
    virtual bool announcesKeysItself() const { return false; }

    // Announcements of indexed accessors, after the list has changed.
    void didInsert(const QString &key, const RBIndexSet &indexes, const QVariantList &inserted);
    void didRemove(const QString &key, const RBIndexSet &indexes, const QVariantList &removed);
    void didReplace(const QString &key, const RBIndexSet &indexes, const QVariantList &oldValues,
                    const QVariantList &newValues);

    // Hooks run after the key's observers for every announced change.
    virtual void didChangeValueForKey(const QString &key);
    virtual void didChangeValuesAtIndexes(int kind, const RBIndexSet &indexes, const QString &key);

    // Keys that are no Q_PROPERTY: invalid / false by default.
    virtual QVariant valueForUndefinedKey(const QString &key) const;
    virtual bool setValueForUndefinedKey(const QString &key, const QVariant &value);

    // Hooks every NOTIFY signal of the object, those of subclasses included.
    // Cheap when already done; the setter helper, the observation calls and
    // the key look-ups run it. With `all` the object hears
    // (didChangeValueForKey) every key, observed or not.
    void ensureKeyHooks() const;
    void setObservesAllKeys(bool all);
    // While this answers true, hearing every key (setObservesAllKeys) makes
    // no hook by itself: the next ensureKeyHooks after it turns false does.
    // For objects made by the thousand whose changes go nowhere yet; their
    // setters run ensureKeyHooks before they announce.
    virtual bool defersAllKeysHook() const { return false; }

private Q_SLOTS:
    void rbKeyNotify();

private:
    // Whether the object outlives a call out of it: a record on the thread's
    // stack that the object's destructor clears, where a QPointer would give
    // each object a shared count block for the rest of its life.
    class Alive;
    // Announces the keys whose NOTIFY signal has this method index.
    void announceSignal(int signalIndex);
    // signal(call), then announceSignal unless the object ended meanwhile.
    void emitThenAnnounce(void (*signal)(void *), void *call, int signalIndex);
    struct ObserverEntry;
    struct KeyObservers;
    struct ObserverTable;
    struct ClassInfo;

    template<typename T>
    static bool equalValues(const T &a, const T &b)
    {
        if constexpr (std::is_same_v<T, QVariant>)
            return RBValuesEqual(a, b);
        else if constexpr (std::is_same_v<T, QVariantList> || std::is_same_v<T, QVariantMap>
                           || std::is_same_v<T, QVariantHash>)
            return RBValuesEqual(QVariant(a), QVariant(b));
        else
            return a == b;
    }

    const ClassInfo &classInfo() const;
    static int notifySlot();
    // The dependent keys one announcement has reached: a handful at most.
    using SeenKeys = QVarLengthArray<QString, 8>;
    void announceSetting(const QString &key, SeenKeys &seen);
    void announceToMany(const QString &key, const RBChange &change);
    void dispatch(const QString &key, const RBChange &change);
    // Class paths: follows `target` as the object of path link `link`, and
    // delivers the changes that come through followed objects.
    struct Follower
    {
        RBObservable *object;
        int link;
    };
    void followLink(int link, RBObservable *target);
    void unfollowAll();
    bool isFollowedKey(const QString &key) const;
    void dispatchToFollowers(const QString &key, const RBChange &change);
    bool relinkAndDeliverPaths(const QString &key, const RBClassObservations *observations);
    bool isObserved(const QString &key) const;
    KeyObservers *keyObservers(const QString &key) const;
    int classSlot(const QString &key) const;
    int accessorIndex(const char *prefix, const QString &key, const char *suffix, const char *args) const;

    // The class's table, for the class it was made for (which moves on
    // while constructors run).
    mutable const ClassInfo *m_info = nullptr;
    // The object hears its keys' changes: by the connection of rbKeyNotify
    // to all its signals, or, with m_announcing, through notifyKey.
    mutable bool m_hooked = false;
    mutable bool m_announcing = false;
    bool m_observesAllKeys = false;
    const RBClassObservations *m_classObservations = nullptr;
    // What few objects need: made on first need, as some classes have
    // instances by the ten thousand.
    struct Rare
    {
        // Most objects have no observer, and those that have some watch a
        // few keys, so a short list beats hash tables.
        std::unique_ptr<ObserverTable> table;
        std::unique_ptr<QVariant[]> classLastValues; // by the table's slot
        // The object of each of the table's links: a single link in place,
        // two or more in the list.
        RBObservable *oneLink = nullptr;
        std::unique_ptr<RBObservable *[]> classLinks;
        // Objects whose paths pass here, in the order they came: nearly
        // always one (a chat member's identity is followed by its person),
        // kept in place; the others in the list.
        Follower firstFollower{nullptr, -1};
        std::unique_ptr<std::vector<Follower>> moreFollowers;
        ~Rare();
    };
    Rare &rare();
    ObserverTable *table() const { return m_rare ? m_rare->table.get() : nullptr; }
    bool hasFollowers() const { return m_rare && m_rare->firstFollower.object; }
    using Followers = QVarLengthArray<Follower, 2>;
    Followers followerList() const;
    bool isFollowedBy(const Follower &follower) const;
    void addFollower(const Follower &follower);
    void removeFollower(const Follower &follower);
    // The slot of the object the class's link `link` passes through.
    RBObservable *&linkSlot(int link);
    std::unique_ptr<Rare> m_rare;
};
