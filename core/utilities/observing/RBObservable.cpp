/*
 * Builds key-value observation on Qt properties. A NOTIFY signal is mapped to its keys through a
 * table shared by the class, and each key's change goes to the class observations, then to objects
 * whose paths pass through this one, then to the observers added to the object. After that the
 * didChange hook runs and the keys that depend on the changed one are announced in turn. Handlers
 * may delete the object or alter its observations, so the code tests an Alive record after calling
 * out and before touching members again.
 */
#include "core/utilities/observing/RBObservable.h"

#include "core/utilities/observing/SDKVO.h"

#include "core/link/RBNull.h"

#include <QMetaMethod>
#include <QMetaProperty>
#include <QMutex>
#include <QPointer>
#include <QRegularExpression>
#include <QSequentialIterable>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <utility>

namespace {

// An invalid variant and an RBNull count as the same absence, so RBValuesEqual treats a change
// from one to the other as no difference.
bool isAbsent(const QVariant &v) { return !v.isValid() || RBNull::isNull(v); }

enum class NumberKind { None, Signed, Unsigned, Floating };

NumberKind numberKind(const QVariant &v)
{
    // Bool is grouped with the signed integers, so true equals 1. Text has no number kind, so "3"
    // does not equal 3.
    switch (v.metaType().id()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::SChar:
    case QMetaType::Char:
        return NumberKind::Signed;
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UChar:
        return NumberKind::Unsigned;
    case QMetaType::Double:
    case QMetaType::Float:
        return NumberKind::Floating;
    default:
        return NumberKind::None;
    }
}

bool numbersEqual(const QVariant &a, NumberKind ka, const QVariant &b, NumberKind kb)
{
    if (ka == NumberKind::Floating || kb == NumberKind::Floating) {
        const double x = a.toDouble(), y = b.toDouble();
        // Two NaN are taken as equal here, unlike with plain ==, so a value that stays NaN does
        // not look changed.
        return x == y || (std::isnan(x) && std::isnan(y));
    }
    if (ka == NumberKind::Unsigned && kb == NumberKind::Unsigned)
        return a.toULongLong() == b.toULongLong();
    if (ka == NumberKind::Signed && kb == NumberKind::Signed)
        return a.toLongLong() == b.toLongLong();
    // One side is signed and the other unsigned. The sign is tested first because a cast would
    // turn -1 into 18446744073709551615 and make it equal to that unsigned number.
    const QVariant &s = ka == NumberKind::Signed ? a : b;
    const QVariant &u = ka == NumberKind::Signed ? b : a;
    const qint64 sv = s.toLongLong();
    return sv >= 0 && quint64(sv) == u.toULongLong();
}

bool isListValue(const QVariant &v)
{
    const int id = v.metaType().id();
    if (id == QMetaType::QVariantList || id == QMetaType::QStringList)
        return true;
    // Text, bytes and maps are single values in this code, whatever the sequence test below would
    // say of them.
    if (id == QMetaType::QString || id == QMetaType::QByteArray || id == QMetaType::QVariantMap
        || id == QMetaType::QVariantHash)
        return false;
    return v.isValid() && v.canView<QSequentialIterable>();
}

QVariantList toList(const QVariant &v)
{
    if (v.metaType().id() == QMetaType::QVariantList)
        return v.toList();
    QVariantList out;
    if (!isListValue(v))
        return out;
    // view() needs a variant it may modify, hence the copy of the const argument.
    QVariant copy = v;
    const QSequentialIterable iterable = copy.view<QSequentialIterable>();
    out.reserve(iterable.size());
    for (const QVariant &element : iterable)
        out.append(element);
    return out;
}

bool isMapValue(const QVariant &v)
{
    const int id = v.metaType().id();
    return id == QMetaType::QVariantMap || id == QMetaType::QVariantHash;
}

QObject *objectFromVariant(const QVariant &v)
{
    // The flag shows that the variant's storage holds a pointer to a QObject class; without that
    // check the cast would read unrelated bytes. A stored null pointer comes back as null too.
    if (!(v.metaType().flags() & QMetaType::PointerToQObject))
        return nullptr;
    return *static_cast<QObject *const *>(v.constData());
}

QString capitalized(const QString &key)
{
    if (key.isEmpty())
        return key;
    return key.at(0).toUpper() + key.mid(1);
}

// Checks the indexes of a to-many change against a list of `count` elements.
bool indexesFit(const RBIndexSet &indexes, qsizetype count, bool insertion)
{
    // Insertion indexes are positions in the finished list, so each accepted index raises the
    // limit by one. With 2 elements, inserting at 2 and 3 fits (limits 2 and 3), while inserting
    // at 3 alone fails against limit 2. Removal and replacement must stay below the present count.
    qsizetype added = 0;
    for (quint64 index : indexes.indexes()) {
        const quint64 limit = quint64(count + added);
        if (insertion ? index > limit : index >= limit)
            return false;
        if (insertion)
            ++added;
    }
    return true;
}

} // namespace

// Compares by meaning instead of by type: absence first, then numbers, maps and lists, and
// QVariant's own comparison for the rest. An int 3 equals a double 3.0, and a string list equals a
// variant list with the same strings. A value of one group does not equal a value of another.
bool RBValuesEqual(const QVariant &a, const QVariant &b)
{
    const bool absentA = isAbsent(a), absentB = isAbsent(b);
    if (absentA || absentB)
        return absentA && absentB;
    const NumberKind ka = numberKind(a), kb = numberKind(b);
    if (ka != NumberKind::None || kb != NumberKind::None)
        return ka != NumberKind::None && kb != NumberKind::None && numbersEqual(a, ka, b, kb);
    if (isMapValue(a) || isMapValue(b)) {
        if (!isMapValue(a) || !isMapValue(b))
            return false;
        const QVariantMap ma = a.toMap(), mb = b.toMap();
        // With equal sizes, finding each key of one map in the other is enough; the reverse search
        // is not needed.
        if (ma.size() != mb.size())
            return false;
        for (auto it = ma.cbegin(); it != ma.cend(); ++it) {
            const auto other = mb.constFind(it.key());
            if (other == mb.cend() || !RBValuesEqual(it.value(), other.value()))
                return false;
        }
        return true;
    }
    const bool listA = isListValue(a), listB = isListValue(b);
    if (listA || listB) {
        if (!listA || !listB)
            return false;
        // Two string lists are compared directly, without wrapping each string in a variant.
        if (a.metaType() == b.metaType() && a.metaType().id() == QMetaType::QStringList)
            return a.toStringList() == b.toStringList();
        const QVariantList la = toList(a), lb = toList(b);
        if (la.size() != lb.size())
            return false;
        for (qsizetype i = 0; i < la.size(); ++i) {
            if (!RBValuesEqual(la.at(i), lb.at(i)))
                return false;
        }
        return true;
    }
    return a == b;
}

// --- per-class tables --------------------------------------------------------

struct RBObservable::ObserverEntry
{
    quint64 id = 0;
    Observer callback;
    bool wantsOld = true;
    // Cleared when the observer is removed or the object ends. A dispatch walking its own copy of
    // the list reads this before each call, while the shared pointer keeps the entry itself valid.
    bool alive = true;
};

// The observers of one key in the order they were added, and the key's last
// value while one of them wants old values.
struct RBObservable::KeyObservers
{
    QString key;
    std::vector<std::shared_ptr<ObserverEntry>> entries;
    QVariant lastValue;
    // Kept apart from the value because an invalid variant is itself a possible last value.
    bool keepsLastValue = false;
};

struct RBObservable::ObserverTable
{
    std::vector<KeyObservers> keys;
};

namespace {

// Keys met by an announcement are mostly the very strings the tables hold.
bool sameKey(const QString &a, const QString &b)
{
    return (a.constData() == b.constData() && a.size() == b.size()) || a == b;
}

} // namespace

// Sorts an observation into one of two forms. A plain key may get a slot for its last value; a
// path such as "account.name" is split into the link "account" and the leaf "name". The slot and
// link numbers index arrays that attachClassObservations() sizes from this table, so the table has
// to be filled before it is attached.
void RBClassObservations::add(const QString &key, int options, Handler handler)
{
    Entry entry{key, options, std::move(handler), -1, -1, QString()};
    if (const qsizetype dot = key.indexOf(QLatin1Char('.')); dot >= 0) {
        const QString first = key.left(dot);
        entry.leaf = key.mid(dot + 1);
        // A path has exactly two parts; the leaf is compared with single keys later, so a second
        // dot would match none.
        Q_ASSERT(!entry.leaf.contains(QLatin1Char('.')));
        // No last value is kept for a path, so the request for old values is dropped here and the
        // handler gets an invalid one.
        entry.options &= ~int(SDKVO::Old);
        // Paths with the same first key share one link, so "account.name" and "account.icon"
        // follow the account once.
        entry.link = int(m_linkKeys.indexOf(first));
        if (entry.link < 0) {
            entry.link = int(m_linkKeys.size());
            m_linkKeys.append(first);
        }
        m_entries.push_back(std::move(entry));
        return;
    }
    if (options & SDKVO::Old) {
        // Observations of the same key that want old values share one slot, which is exchanged
        // once per change.
        entry.lastSlot = int(m_keptKeys.indexOf(key));
        if (entry.lastSlot < 0) {
            entry.lastSlot = int(m_keptKeys.size());
            m_keptKeys.append(key);
        }
    }
    m_entries.push_back(std::move(entry));
}

// What the meta-object says about a class's keys. It is filled once by classInfo() and only read
// afterwards.
struct RBObservable::ClassInfo
{
    const QMetaObject *meta = nullptr;
    QStringList keys;
    QHash<QString, int> propertyIndex;
    // One NOTIFY signal can serve several properties, so a signal index leads to a list of keys.
    QHash<int, QStringList> keysForSignal;
    QHash<QString, QStringList> affected; // key -> keys that depend on it
    QSet<QString> dependents;             // every key some other key affects
};


const RBObservable::ClassInfo &RBObservable::classInfo() const
{
    // One table per class for the life of the process (never destroyed, so
    // that objects outliving static destruction may still use it).
    const QMetaObject *mo = metaObject();
    // metaObject() gives the base class while a base constructor runs, so a table remembered then
    // is the wrong one for the finished object. Comparing the meta-object makes the next call
    // fetch the right table.
    if (m_info && m_info->meta == mo)
        return *m_info;
    static QMutex mutex;
    static auto *cache = new QHash<const QMetaObject *, const ClassInfo *>;
    QMutexLocker lock(&mutex);
    if (const ClassInfo *found = cache->value(mo)) {
        m_info = found;
        return *found;
    }
    auto *info = new ClassInfo; // one per class for the life of the process
    info->meta = mo;
    // Starting at this class's own offset leaves out QObject's properties, so objectName is not a
    // key.
    for (int i = RBObservable::staticMetaObject.propertyOffset(); i < mo->propertyCount(); ++i) {
        const QMetaProperty property = mo->property(i);
        const QString key = QString::fromLatin1(property.name());
        // A property declared again in a subclass keeps its single place in the key list, while
        // the index below moves on to the later declaration.
        if (!info->propertyIndex.contains(key))
            info->keys.append(key);
        info->propertyIndex.insert(key, i);
        if (property.hasNotifySignal())
            info->keysForSignal[property.notifySignalIndex()].append(key);
    }
    // A class info named "RBDependentKey:title" with the value "name, count" makes title depend on
    // both: the table then lists title under name and under count. The loop starts at 0 and so
    // takes in entries inherited from base classes.
    static const QByteArray prefix("RBDependentKey:");
    for (int i = 0; i < mo->classInfoCount(); ++i) {
        const QMetaClassInfo entry = mo->classInfo(i);
        const QByteArray name(entry.name());
        if (!name.startsWith(prefix))
            continue;
        const QString dependent = QString::fromLatin1(name.mid(prefix.size()));
        const QStringList affecting =
            QString::fromLatin1(entry.value()).split(QRegularExpression(QStringLiteral("[\\s,]+")), Qt::SkipEmptyParts);
        for (const QString &key : affecting) {
            if (!info->affected[key].contains(dependent))
                info->affected[key].append(dependent);
        }
        info->dependents.insert(dependent);
    }
    // The table is published once it is complete and while the mutex is held. Nothing alters it
    // later, which is why the remembered pointer above can be used without locking.
    cache->insert(mo, info);
    m_info = info;
    return *info;
}

// --- life --------------------------------------------------------------------

class RBObservable::Alive
{
public:
    // Records are locals that form a stack for each thread, linked through m_outer. When an object
    // ends, the records that name it are cleared, so a caller further up can tell that its members
    // are gone. The destructor restores the previous top, so records have to end in reverse order
    // of creation.
    explicit Alive(const RBObservable *object) : m_object(object), m_outer(t_innermost) { t_innermost = this; }
    ~Alive() { t_innermost = m_outer; }
    Alive(const Alive &) = delete;
    Alive &operator=(const Alive &) = delete;
    explicit operator bool() const { return m_object != nullptr; }
    bool operator!() const { return m_object == nullptr; }
    static void ending(const RBObservable *object)
    {
        // The walk does not stop at the first match, because nested announcements of one object
        // each hold a record. It covers the calling thread's stack, so an object has to be deleted
        // on the thread that is announcing its changes.
        for (Alive *record = t_innermost; record; record = record->m_outer)
            if (record->m_object == object)
                record->m_object = nullptr;
    }

private:
    const RBObservable *m_object;
    Alive *m_outer;
    static thread_local Alive *t_innermost;
};

thread_local RBObservable::Alive *RBObservable::Alive::t_innermost = nullptr;

RBObservable::RBObservable(QObject *parent) : QObject(parent) {}

RBObservable::Rare::~Rare() = default;

RBObservable::Rare &RBObservable::rare()
{
    // The block for seldom-used state is made on first need, so code that merely reads has to test
    // m_rare first.
    if (!m_rare)
        m_rare = std::make_unique<Rare>();
    return *m_rare;
}

RBObservable::~RBObservable()
{
    // The hook hears every signal: it ends before QObject's destructor
    // announces `destroyed` to an object that is no longer an RBObservable.
    Alive::ending(this);
    // An object that announces its keys itself has no such connection to undo.
    if (m_hooked && !m_announcing)
        QMetaObject::disconnect(this, -1, this, notifySlot());
    // This has to come before m_classObservations is cleared, because the number of links to
    // release is read from that table.
    unfollowAll();
    if (hasFollowers()) {
        // Objects whose paths pass through this one lose it quietly.
        for (const Follower &follower : followerList())
            follower.object->linkSlot(follower.link) = nullptr;
        m_rare->firstFollower = {nullptr, -1};
        m_rare->moreFollowers.reset();
    }
    m_classObservations = nullptr;
    // A dispatch may still hold a copy of these entries, so they are marked dead as well as being
    // destroyed with the table.
    if (ObserverTable *observed = table()) {
        for (KeyObservers &observers : observed->keys) {
            for (auto &entry : observers.entries)
                entry->alive = false;
        }
    }
}

void RBObservable::setObservesAllKeys(bool all)
{
    if (m_observesAllKeys == all)
        return;
    m_observesAllKeys = all;
    if (all)
        ensureKeyHooks();
}

int RBObservable::notifySlot()
{
    static const int slot = RBObservable::staticMetaObject.indexOfSlot("rbKeyNotify()");
    return slot;
}

void RBObservable::ensureKeyHooks() const
{
    // Callers may ask again at any time; once hooked, this returns at once.
    if (m_hooked)
        return;
    // An object that nobody listens to gets no connection. The test is repeated on later calls,
    // since an observer or follower may have arrived in between.
    if (!table() && !m_classObservations && !hasFollowers() && (!m_observesAllKeys || defersAllKeysHook()))
        return;
    // One connection to all signals of the object (signal index -1) instead
    // of one per NOTIFY signal: it costs one connection per object, whatever
    // the number of keys, and it also covers the signals of subclasses whose
    // constructors have not run yet. The slot maps the signal to its keys.
    if (announcesKeysItself()) {
        m_hooked = m_announcing = true;
        return;
    }
    auto *self = const_cast<RBObservable *>(this);
    // The direct connection makes observers run inside the emit, on the emitting thread, before
    // the setter that emitted goes on.
    m_hooked = bool(QMetaObject::connect(self, -1, self, notifySlot(), Qt::DirectConnection));
}

// --- keys --------------------------------------------------------------------

bool RBObservable::hasKey(const QString &key) const { return classInfo().propertyIndex.contains(key); }

QStringList RBObservable::keys() const { return classInfo().keys; }

QVariant RBObservable::valueForKey(const QString &key) const
{
    const int index = classInfo().propertyIndex.value(key, -1);
    if (index < 0)
        return valueForUndefinedKey(key);
    return metaObject()->property(index).read(this);
}

bool RBObservable::setValueForKey(const QString &key, const QVariant &value)
{
    // The hook comes before the write so that this very change is already heard.
    ensureKeyHooks();
    const int index = classInfo().propertyIndex.value(key, -1);
    if (index < 0)
        return setValueForUndefinedKey(key, value);
    const QMetaProperty property = metaObject()->property(index);
    if (!property.isWritable())
        return false;
    // RBNull is this code's own marker, so the property system gets an invalid variant in its
    // place.
    return property.write(this, RBNull::isNull(value) ? QVariant() : value);
}

QVariant RBObservable::valueForKeyPath(const QString &keyPath) const
{
    const QStringList parts = keyPath.split(QLatin1Char('.'));
    // Splitting gives at least one part even for an empty path, so first() is always valid.
    QVariant current = valueForKey(parts.first());
    for (qsizetype i = 1; i < parts.size(); ++i) {
        if (QObject *object = objectFromVariant(current)) {
            // An observable is asked through valueForKey(), which brings in its handling of
            // undefined keys; other objects are read as plain Qt properties.
            if (auto *observable = qobject_cast<RBObservable *>(object))
                current = observable->valueForKey(parts.at(i));
            else
                current = object->property(parts.at(i).toLatin1().constData());
        } else if (isMapValue(current)) {
            current = current.toMap().value(parts.at(i));
        } else {
            return QVariant();
        }
    }
    return current;
}

bool RBObservable::setValueForKeyPath(const QString &keyPath, const QVariant &value)
{
    // The split is at the last dot: for "a.b.c" the value at "a.b" is read and "c" is set on it.
    // The target has to be an object; an entry inside a map cannot be set this way and gives
    // false.
    const qsizetype dot = keyPath.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return setValueForKey(keyPath, value);
    QObject *target = objectFromVariant(valueForKeyPath(keyPath.left(dot)));
    const QString key = keyPath.mid(dot + 1);
    if (auto *observable = qobject_cast<RBObservable *>(target))
        return observable->setValueForKey(key, value);
    // setProperty() would add a dynamic property for an unknown name, so the name is checked first
    // and an unknown one gives false.
    if (target && target->metaObject()->indexOfProperty(key.toLatin1().constData()) >= 0)
        return target->setProperty(key.toLatin1().constData(), value);
    return false;
}

QVariant RBObservable::valueForUndefinedKey(const QString &) const { return QVariant(); }

bool RBObservable::setValueForUndefinedKey(const QString &, const QVariant &) { return false; }

// --- to-many -------------------------------------------------------------------

int RBObservable::accessorIndex(const char *prefix, const QString &key, const char *suffix, const char *args) const
{
    // Builds a signature from the key. The prefix "insert", the key "items" and the suffix
    // "AtIndexes" give "insertItemsAtIndexes(QVariantList,RBIndexSet)"; with an empty prefix the
    // key keeps its case, as in "itemsAtIndexes(RBIndexSet)". The result is -1 when the class has
    // no such invokable method.
    QByteArray name(prefix);
    name += (*prefix ? capitalized(key) : key).toLatin1();
    name += suffix;
    name += '(';
    name += args;
    name += ')';
    return metaObject()->indexOfMethod(QMetaObject::normalizedSignature(name.constData()).constData());
}

bool RBObservable::isListKey(const QString &key) const
{
    // Accessors settle the question without reading the value. A key without them counts as a list
    // only while its present value is one, so an unset value is refused by the methods that change
    // lists.
    if (accessorIndex("countOf", key, "", "") >= 0 || accessorIndex("insert", key, "AtIndexes", "QVariantList,RBIndexSet") >= 0)
        return true;
    return hasKey(key) && isListValue(valueForKey(key));
}

bool RBObservable::hasIndexedAccessors(const QString &key) const
{
    return accessorIndex("countOf", key, "", "") >= 0 && accessorIndex("", key, "AtIndexes", "RBIndexSet") >= 0
           && accessorIndex("insert", key, "AtIndexes", "QVariantList,RBIndexSet") >= 0;
}

qsizetype RBObservable::countOfKey(const QString &key) const
{
    const int index = accessorIndex("countOf", key, "", "");
    if (index >= 0) {
        const QMetaMethod method = metaObject()->method(index);
        // The result is stored in the accessor's own return type, so a count declared as int or as
        // a 64-bit type is read correctly before it is widened.
        QVariant result(method.returnMetaType());
        if (method.invoke(const_cast<RBObservable *>(this), Qt::DirectConnection,
                          QGenericReturnArgument(method.returnMetaType().name(), result.data())))
            return qsizetype(result.toLongLong());
        return 0;
    }
    QVariant value = valueForKey(key);
    if (!isListValue(value))
        return 0;
    return value.view<QSequentialIterable>().size();
}

QVariantList RBObservable::valuesAtIndexes(const QString &key, const RBIndexSet &indexes) const
{
    const int index = accessorIndex("", key, "AtIndexes", "RBIndexSet");
    if (index >= 0) {
        QVariantList result;
        metaObject()->method(index).invoke(const_cast<RBObservable *>(this), Qt::DirectConnection,
                                           Q_RETURN_ARG(QVariantList, result), Q_ARG(RBIndexSet, indexes));
        return result;
    }
    const QVariantList all = toList(valueForKey(key));
    QVariantList result;
    result.reserve(indexes.count());
    for (quint64 i : indexes.indexes()) {
        // Positions past the end are skipped, so the result may be shorter than the index set.
        if (i < quint64(all.size()))
            result.append(all.at(qsizetype(i)));
    }
    return result;
}

bool RBObservable::insertValues(const QString &key, const QVariantList &values, const RBIndexSet &indexes)
{
    // The checks come before any change, so a false from here leaves the list as it was.
    if (values.size() != indexes.count() || !isListKey(key) || !indexesFit(indexes, countOfKey(key), true))
        return false;
    const int index = accessorIndex("insert", key, "AtIndexes", "QVariantList,RBIndexSet");
    // The accessor is trusted to announce its own change through didInsert(); nothing is announced
    // from here. Without an accessor the whole list is set again and is heard as a setting if the
    // property notifies.
    if (index >= 0)
        return metaObject()->method(index).invoke(this, Qt::DirectConnection, Q_ARG(QVariantList, values),
                                                  Q_ARG(RBIndexSet, indexes));
    QVariantList list = toList(valueForKey(key));
    // Each value goes to its final position, which needs rising indexes: b and c at 1 and 2 turn
    // (a, d) into (a, b, d) and then (a, b, c, d).
    qsizetype next = 0;
    for (quint64 i : indexes.indexes())
        list.insert(qsizetype(i), values.at(next++));
    return setValueForKey(key, list);
}

bool RBObservable::removeValues(const QString &key, const RBIndexSet &indexes)
{
    if (!isListKey(key) || !indexesFit(indexes, countOfKey(key), false))
        return false;
    const int index = accessorIndex("remove", key, "AtIndexes", "RBIndexSet");
    if (index >= 0)
        return metaObject()->method(index).invoke(this, Qt::DirectConnection, Q_ARG(RBIndexSet, indexes));
    QVariantList list = toList(valueForKey(key));
    // Removing from the highest index down keeps the remaining positions valid. For 1 and 3 in (a,
    // b, c, d), d goes first and then b, leaving (a, c).
    const auto &all = indexes.indexes();
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        list.removeAt(qsizetype(*it));
    return setValueForKey(key, list);
}

bool RBObservable::replaceValues(const QString &key, const RBIndexSet &indexes, const QVariantList &values)
{
    if (values.size() != indexes.count() || !isListKey(key) || !indexesFit(indexes, countOfKey(key), false))
        return false;
    const int index = accessorIndex("replace", key, "AtIndexes", "RBIndexSet,QVariantList");
    if (index >= 0)
        return metaObject()->method(index).invoke(this, Qt::DirectConnection, Q_ARG(RBIndexSet, indexes),
                                                  Q_ARG(QVariantList, values));
    QVariantList list = toList(valueForKey(key));
    qsizetype next = 0;
    for (quint64 i : indexes.indexes())
        list[qsizetype(i)] = values.at(next++);
    return setValueForKey(key, list);
}

void RBObservable::didInsert(const QString &key, const RBIndexSet &indexes, const QVariantList &inserted)
{
    // Call this after the list has changed: announceToMany() reads the list again to refresh the
    // kept last values.
    RBChange change;
    change.kind = RBChangeInsertion;
    change.newValue = inserted;
    change.indexes = indexes;
    announceToMany(key, change);
}

void RBObservable::didRemove(const QString &key, const RBIndexSet &indexes, const QVariantList &removed)
{
    RBChange change;
    change.kind = RBChangeRemoval;
    // The caller supplies the removed elements, as they can no longer be read from the list.
    change.oldValue = removed;
    change.indexes = indexes;
    announceToMany(key, change);
}

void RBObservable::didReplace(const QString &key, const RBIndexSet &indexes, const QVariantList &oldValues,
                              const QVariantList &newValues)
{
    RBChange change;
    change.kind = RBChangeReplacement;
    change.oldValue = oldValues;
    change.newValue = newValues;
    change.indexes = indexes;
    announceToMany(key, change);
}

// --- observation -----------------------------------------------------------------

quint64 RBObservable::addObserver(const QString &key, Observer observer, bool wantsOld)
{
    // Unique in the process, so no object keeps a counter of its own.
    static std::atomic<quint64> nextObserverId{1};
    auto entry = std::make_shared<ObserverEntry>();
    Rare &state = rare();
    entry->id = nextObserverId.fetch_add(1, std::memory_order_relaxed);
    entry->callback = std::move(observer);
    entry->wantsOld = wantsOld;
    if (!state.table)
        state.table = std::make_unique<ObserverTable>();
    KeyObservers *observers = keyObservers(key);
    if (!observers) {
        state.table->keys.push_back(KeyObservers{key, {}, {}, false});
        observers = &state.table->keys.back();
    }
    observers->entries.push_back(entry);
    // The first observer that wants old values starts the record with the present value, so the
    // next change already has something to report as old.
    if (wantsOld && !observers->keepsLastValue) {
        observers->lastValue = valueForKey(key);
        observers->keepsLastValue = true;
    }
    ensureKeyHooks();
    return entry->id;
}

void RBObservable::removeObserver(quint64 id)
{
    if (!table())
        return;
    std::vector<KeyObservers> &keys = m_rare->table->keys;
    for (auto keyIt = keys.begin(); keyIt != keys.end(); ++keyIt) {
        auto &entries = keyIt->entries;
        const auto found = std::find_if(entries.begin(), entries.end(), [id](const auto &e) { return e->id == id; });
        if (found == entries.end())
            continue;
        (*found)->alive = false;
        // The entry was marked dead just before, so a dispatch that copied the list earlier skips
        // it.
        entries.erase(found);
        if (entries.empty()) {
            // Erasing invalidates the loop's iterators and may free the whole table, so the
            // function returns right after this block.
            keys.erase(keyIt);
            if (keys.empty())
                m_rare->table.reset();
        } else if (std::none_of(entries.begin(), entries.end(), [](const auto &e) { return e->wantsOld; })) {
            // Nobody left on this key wants old values, so the kept copy is let go and later
            // changes skip the exchange.
            keyIt->keepsLastValue = false;
            keyIt->lastValue = QVariant();
        }
        return;
    }
}

RBObservable::KeyObservers *RBObservable::keyObservers(const QString &key) const
{
    ObserverTable *observed = table();
    if (!observed)
        return nullptr;
    for (KeyObservers &observers : observed->keys) {
        if (sameKey(observers.key, key))
            return &observers;
    }
    return nullptr;
}

int RBObservable::classSlot(const QString &key) const
{
    // The slot is the key's position in m_keptKeys and also its index in classLastValues; -1 means
    // that no class observation wants old values for this key.
    if (!m_classObservations)
        return -1;
    const QStringList &kept = m_classObservations->m_keptKeys;
    for (qsizetype i = 0; i < kept.size(); ++i) {
        if (sameKey(kept.at(i), key))
            return int(i);
    }
    return -1;
}

bool RBObservable::isObserved(const QString &key) const
{
    if (m_classObservations) {
        for (const RBClassObservations::Entry &entry : m_classObservations->m_entries) {
            if (sameKey(entry.key, key))
                return true;
        }
        // The first key of a path counts as observed even when nobody observes it by itself,
        // because its change has to move the path to the new object.
        for (const QString &link : m_classObservations->m_linkKeys) {
            if (sameKey(link, key))
                return true;
        }
    }
    return keyObservers(key) != nullptr || isFollowedKey(key);
}

void RBObservable::attachClassObservations(const RBClassObservations &observations)
{
    if (m_classObservations == &observations)
        return;
    // Link numbers belong to the old table, so its links are released before the pointer changes.
    // The new table is held by address and has to outlive its use here.
    unfollowAll();
    m_classObservations = &observations;
    const QStringList &kept = observations.m_keptKeys;
    const QStringList &links = observations.m_linkKeys;
    // A table with neither kept values nor paths makes no seldom-used block.
    if (kept.isEmpty() && links.isEmpty()) {
        if (m_rare)
            m_rare->classLastValues.reset();
        ensureKeyHooks();
        return;
    }
    Rare &state = rare();
    // One value for each kept key, filled with the present values so that the first change already
    // has an old one.
    state.classLastValues.reset(kept.isEmpty() ? nullptr : new QVariant[size_t(kept.size())]);
    for (qsizetype i = 0; i < kept.size(); ++i)
        state.classLastValues[size_t(i)] = valueForKey(kept.at(i));
    if (!links.isEmpty()) {
        // A single link lives in oneLink and needs no allocation; two or more get an array that
        // starts out null. followLink() compares against these slots, so they have to be empty
        // before the first links are made.
        state.oneLink = nullptr;
        state.classLinks.reset(links.size() > 1 ? new RBObservable *[size_t(links.size())]() : nullptr);
        for (qsizetype i = 0; i < links.size(); ++i)
            followLink(int(i), qobject_cast<RBObservable *>(objectFromVariant(valueForKey(links.at(i)))));
    }
    ensureKeyHooks();
}

void RBObservable::detachClassObservations()
{
    // As when attaching, the links go first, while the table that counts them is still set.
    unfollowAll();
    m_classObservations = nullptr;
    if (m_rare)
        m_rare->classLastValues.reset();
}

void RBObservable::followLink(int link, RBObservable *target)
{
    // Keeps both ends in step: this object's slot names the target, and the target lists this
    // object with the link number. The number is needed because one object can follow another
    // through two links. A null target just releases the link.
    RBObservable *&current = linkSlot(link);
    if (current == target)
        return;
    if (current)
        current->removeFollower({this, link});
    current = target;
    if (target) {
        target->addFollower({this, link});
        // The target may have had no listener until now, so it may not be hooked yet.
        target->ensureKeyHooks();
    }
}

RBObservable *&RBObservable::linkSlot(int link)
{
    // This needs the seldom-used block, which attachClassObservations() makes before the first
    // link is followed.
    return m_rare->classLinks ? m_rare->classLinks[size_t(link)] : m_rare->oneLink;
}

RBObservable::Followers RBObservable::followerList() const
{
    Followers out;
    if (!hasFollowers())
        return out;
    // The result is a copy in the order of arrival, so callers can walk it while handlers change
    // the live list.
    out.append(m_rare->firstFollower);
    if (m_rare->moreFollowers)
        out.append(m_rare->moreFollowers->data(), qsizetype(m_rare->moreFollowers->size()));
    return out;
}

bool RBObservable::isFollowedBy(const Follower &follower) const
{
    const Followers all = followerList();
    return std::any_of(all.cbegin(), all.cend(), [&follower](const Follower &one) {
        return one.object == follower.object && one.link == follower.link;
    });
}

void RBObservable::addFollower(const Follower &follower)
{
    Rare &state = rare();
    // The first follower is held in place; the vector is made when a second one arrives.
    if (!state.firstFollower.object) {
        state.firstFollower = follower;
        return;
    }
    if (!state.moreFollowers)
        state.moreFollowers = std::make_unique<std::vector<Follower>>();
    state.moreFollowers->push_back(follower);
}

void RBObservable::removeFollower(const Follower &follower)
{
    if (!hasFollowers())
        return;
    Rare &state = *m_rare;
    const auto same = [&follower](const Follower &f) { return f.object == follower.object && f.link == follower.link; };
    std::vector<Follower> *more = state.moreFollowers.get();
    if (same(state.firstFollower)) {
        // The next in order becomes the first.
        state.firstFollower = {nullptr, -1};
        // Leaving the first place empty would let addFollower() put a newcomer ahead of those
        // waiting in the vector.
        if (more && !more->empty()) {
            state.firstFollower = more->front();
            more->erase(more->begin());
        }
    } else if (more) {
        const auto found = std::find_if(more->begin(), more->end(), same);
        if (found != more->end())
            more->erase(found);
    }
    if (more && more->empty())
        state.moreFollowers.reset();
}

void RBObservable::unfollowAll()
{
    if (!m_rare || !m_classObservations || m_classObservations->m_linkKeys.isEmpty())
        return;
    // Each target is told to forget this object before the slots are dropped; otherwise it would
    // keep a pointer to a follower that no longer listens.
    for (qsizetype i = 0; i < m_classObservations->m_linkKeys.size(); ++i)
        followLink(int(i), nullptr);
    m_rare->classLinks.reset();
    m_rare->oneLink = nullptr;
}

bool RBObservable::isFollowedKey(const QString &key) const
{
    if (!hasFollowers())
        return false;
    for (const Follower &follower : followerList()) {
        // A follower's table is set as long as it is listed here, since it releases its links
        // before changing or clearing the table.
        for (const RBClassObservations::Entry &entry : follower.object->m_classObservations->m_entries) {
            if (entry.link == follower.link && sameKey(entry.leaf, key))
                return true;
        }
    }
    return false;
}

// A change of `key` on this object, to the paths of the objects that follow it.
void RBObservable::dispatchToFollowers(const QString &key, const RBChange &change)
{
    if (!hasFollowers())
        return;
    // Handlers may add, drop or delete followers: each one is checked against
    // the live list before it is called.
    const Followers following = followerList();
    const auto stillFollows = [this](const Follower &f) { return isFollowedBy(f); };
    Alive self(this);
    for (const Follower &follower : following) {
        if (!stillFollows(follower))
            continue;
        const RBClassObservations *observations = follower.object->m_classObservations;
        for (const RBClassObservations::Entry &entry : observations->m_entries) {
            if (entry.link != follower.link || !sameKey(entry.leaf, key))
                continue;
            // An earlier handler may have deleted this object, removed the follower or given it
            // another table. The Alive test stands first because stillFollows() reads this
            // object's members.
            if (!self || !stillFollows(follower) || follower.object->m_classObservations != observations)
                break;
            RBChange delivered = change;
            delivered.oldValue = QVariant();
            if (!(entry.options & SDKVO::New))
                delivered.newValue = QVariant();
            entry.handler(follower.object, entry.key, delivered);
        }
        if (!self)
            return;
    }
}

// A change of `key` on this object moves the paths that start with it to the
// key's new object; each such path hears its new value. False when a
// handler ended the self-observations.
bool RBObservable::relinkAndDeliverPaths(const QString &key, const RBClassObservations *observations)
{
    const QStringList &links = observations->m_linkKeys;
    for (qsizetype link = 0; link < links.size(); ++link) {
        if (!sameKey(links.at(link), key))
            continue;
        // The link moves before the handlers run, so a change they make to the new object already
        // reaches the path.
        followLink(int(link), qobject_cast<RBObservable *>(objectFromVariant(valueForKey(key))));
        for (const RBClassObservations::Entry &entry : observations->m_entries) {
            if (entry.link != int(link))
                continue;
            RBChange delivered;
            // For the path "account.name", a change of account delivers the new account's name,
            // not the account itself.
            if (entry.options & SDKVO::New)
                delivered.newValue = valueForKeyPath(entry.key);
            Alive self(this);
            entry.handler(this, entry.key, delivered);
            if (!self || m_classObservations != observations)
                return false;
        }
    }
    return true;
}

QStringList RBObservable::keysAffectedBy(const QString &key) const { return classInfo().affected.value(key); }

void RBObservable::rbKeyNotify()
{
    // Signals that are no key's NOTIFY signal (valuesChangedAtIndexes,
    // objectNameChanged, a subclass's own) find no keys here.
    announceSignal(senderSignalIndex());
}

void RBObservable::emitThenAnnounce(void (*signal)(void *), void *call, int signalIndex)
{
    // The signal goes out first, so ordinary slots run before the observers. One of them may
    // delete this object, in which case nothing more is announced.
    Alive self(this);
    signal(call);
    if (self)
        announceSignal(signalIndex);
}

void RBObservable::announceSignal(int signalIndex)
{
    const auto found = classInfo().keysForSignal.constFind(signalIndex);
    if (found == classInfo().keysForSignal.cend())
        return;
    const QStringList keys = found.value();
    Alive self(this);
    // The list is shared by the keys of one signal: if it notifies a and b and c depends on both,
    // c is announced once, after a.
    SeenKeys seen;
    for (const QString &key : keys) {
        if (!self)
            return;
        announceSetting(key, seen);
    }
}

void RBObservable::announceSetting(const QString &key, SeenKeys &seen)
{
    // Only a key that depends on others can be reached twice in one
    // announcement; remembering just those keeps the list short.
    if (std::any_of(seen.cbegin(), seen.cend(), [&key](const QString &met) { return sameKey(met, key); }))
        return;
    // The check also ends cycles. If a and b depend on each other, both are dependents, so both
    // are remembered and the recursion stops when it meets the first again.
    const ClassInfo &info = classInfo();
    if (info.dependents.contains(key))
        seen.append(key);
    Alive self(this);
    if (isObserved(key)) {
        RBChange change;
        change.newValue = valueForKey(key);
        // The class's and the object's observers keep the same last value.
        bool hasOld = false;
        if (const int slot = classSlot(key); slot >= 0) {
            // The new value is stored before any handler runs, so a further change made by a
            // handler reports this value as its old one.
            change.oldValue = std::exchange(m_rare->classLastValues[size_t(slot)], change.newValue);
            hasOld = true;
        }
        if (KeyObservers *observers = keyObservers(key); observers && observers->keepsLastValue) {
            // This copy is updated even when the class slot already gave the old value; otherwise
            // it would fall behind and be wrong for the next change.
            QVariant old = std::exchange(observers->lastValue, change.newValue);
            if (!hasOld)
                change.oldValue = std::move(old);
        }
        dispatch(key, change);
        if (!self)
            return;
    }
    // The hook runs after the observers, and also for keys that nobody observes.
    didChangeValueForKey(key);
    if (!self)
        return;
    const auto affected = info.affected.constFind(key);
    if (affected == info.affected.cend())
        return;
    const QStringList dependents = affected.value();
    // Dependents are announced in depth, each with its own dependents before the next one. They
    // come after the changed key itself.
    for (const QString &dependent : dependents) {
        announceSetting(dependent, seen);
        if (!self)
            return;
    }
}

void RBObservable::announceToMany(const QString &key, const RBChange &change)
{
    ensureKeyHooks();
    Alive self(this);
    Q_EMIT valuesChangedAtIndexes(key, change);
    if (!self)
        return;
    // The slot and the observers are looked up after the signal, since a slot may have added or
    // removed observations.
    const int slot = classSlot(key);
    KeyObservers *observers = keyObservers(key);
    if (slot >= 0 || (observers && observers->keepsLastValue)) {
        // The change carries just the elements touched, so the kept values are renewed from the
        // whole list. A later setting of the key then reports the right old list.
        const QVariant value = valueForKey(key);
        if (slot >= 0)
            m_rare->classLastValues[size_t(slot)] = value;
        if (observers && observers->keepsLastValue)
            observers->lastValue = value;
    }
    dispatch(key, change);
    if (!self)
        return;
    didChangeValuesAtIndexes(change.kind, change.indexes, key);
    if (!self)
        return;
    SeenKeys seen;
    // The key starts out as seen, so a cycle of dependencies cannot announce it a second time as a
    // setting.
    seen.append(key);
    for (const QString &dependent : keysAffectedBy(key)) {
        announceSetting(dependent, seen);
        if (!self)
            return;
    }
}

void RBObservable::dispatch(const QString &key, const RBChange &change)
{
    // Observers added meanwhile hear the next change; removed ones fall silent.
    const KeyObservers *observers = keyObservers(key);
    // The list is copied before the class handlers run, because they may add or remove observers;
    // the copy shares the entries and so still sees their alive flags.
    const std::vector<std::shared_ptr<ObserverEntry>> entries =
        observers ? observers->entries : std::vector<std::shared_ptr<ObserverEntry>>();
    Alive self(this);
    if (const RBClassObservations *observations = m_classObservations) {
        for (const RBClassObservations::Entry &entry : observations->m_entries) {
            if (!sameKey(entry.key, key))
                continue;
            // Each handler gets its own copy, stripped of the values it did not ask for, so the
            // next one still finds the full change.
            RBChange delivered = change;
            if (!(entry.options & SDKVO::New))
                delivered.newValue = QVariant();
            if (!(entry.options & SDKVO::Old))
                delivered.oldValue = QVariant();
            entry.handler(this, entry.key, delivered);
            // This test has to come before the next one, which reads a member.
            if (!self)
                return;
            if (m_classObservations != observations)
                break; // the handler ended the self-observations
        }
        // Paths are moved after the plain observers of the key, and not at all if one of those
        // handlers replaced or detached the table.
        if (m_classObservations == observations && !observations->m_linkKeys.isEmpty()) {
            relinkAndDeliverPaths(key, observations);
            if (!self)
                return;
        }
    }
    dispatchToFollowers(key, change);
    if (!self)
        return;
    // The object's own observers come last and receive the change as it was passed in. Both tests
    // are made again for each entry, since any callback may delete the object or remove a later
    // observer.
    for (const auto &entry : entries) {
        if (!self)
            return;
        if (entry->alive)
            entry->callback(this, key, change);
    }
}

void RBObservable::didChangeValueForKey(const QString &) {}

void RBObservable::didChangeValuesAtIndexes(int, const RBIndexSet &, const QString &) {}
