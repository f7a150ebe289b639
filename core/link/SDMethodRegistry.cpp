/*
 * Keeps the process-wide table of link methods and converts decoded arguments for their invokers.
 * Registrars are queued first and run by the next look-up, which then searches a class, its
 * adopted protocols and its superclasses in that order. One lock guards the table and another the
 * queue, so a registrar can write to the table while neither is held by the look-up that runs it.
 * The conversions turn nil into an empty or zero value and throw SDLinkException on a wrong kind.
 */
#include "core/link/SDMethodRegistry.h"

#include "core/link/RBNull.h"

#include <QHash>
#include <QLoggingCategory>
#include <QMutex>
#include <QReadWriteLock>

#include <map>
#include <memory>
#include <vector>

Q_LOGGING_CATEGORY(lcRegistry, "zv.link.registry")

namespace {

struct ClassEntry
{
    const QMetaObject *meta = nullptr;
    // Each SDMethod also sits in its own allocation, and look-ups hand out its raw address after
    // the lock is released.
    std::map<QByteArray, std::unique_ptr<SDMethod>> methods; // node-based: pointers stay valid
    QList<QByteArray> protocols;
};

struct Registry
{
    // Guards the two hashes, the entries and their contents; the hashes only borrow pointers that
    // `entries` owns.
    QReadWriteLock lock;
    QHash<QByteArray, ClassEntry *> byName;
    QHash<const QMetaObject *, ClassEntry *> byMeta;
    std::vector<std::unique_ptr<ClassEntry>> entries;

    QMutex pendingLock;
    std::vector<void (*)()> pending;

    // The caller must hold the write lock, since this may create the entry. A class first
    // registered by name gets its meta later, and the first meta given is kept.
    ClassEntry *entryFor(const QByteArray &name, const QMetaObject *meta)
    {
        ClassEntry *entry = byName.value(name);
        if (!entry) {
            entries.push_back(std::make_unique<ClassEntry>());
            entry = entries.back().get();
            byName.insert(name, entry);
        }
        if (meta && !entry->meta) {
            entry->meta = meta;
            byMeta.insert(meta, entry);
        }
        return entry;
    }
};

Registry &registry()
{
    // Built on first use, so registrars recorded during static initialisation of other source
    // files find it ready.
    static Registry instance;
    return instance;
}

// Runs the recorded SD_LINK_METHODS bodies (outside the registry lock: they call add()).
void runPending()
{
    Registry &r = registry();
    // Loops because a registrar may record further ones; returns once the queue is found empty.
    for (;;) {
        std::vector<void (*)()> todo;
        {
            QMutexLocker locker(&r.pendingLock);
            if (r.pending.empty())
                return;
            // Swapping empties the queue under its lock, so each function is taken once and may
            // itself call addRegistrar without deadlock.
            todo.swap(r.pending);
        }
        for (auto fn : todo)
            fn();
    }
}

// Searches the entry's own methods, then its protocols depth first in order of adoption. The
// caller holds the registry lock.
const SDMethod *findIn(Registry &r, const ClassEntry *entry, QByteArrayView selector, int depth)
{
    // The depth limit ends the recursion when protocols adopt each other in a circle; an
    // unregistered protocol name arrives here as a null entry.
    if (!entry || depth > 32)
        return nullptr;
    auto it = entry->methods.find(selector.toByteArray());
    if (it != entry->methods.end())
        return it->second.get();
    for (const QByteArray &protocol : entry->protocols) {
        if (const SDMethod *m = findIn(r, r.byName.value(protocol), selector, depth + 1))
            return m;
    }
    return nullptr;
}

bool validCode(char code, bool result)
{
    switch (code) {
    case '@': case 's': case 'i': case 'q': case 'c': case 'I': case 'Q':
        return true;
    case 'v':
        return result;
    default:
        return false;
    }
}

} // namespace

bool SDMethodRegistry::add(const QByteArray &className, SDMethod method, const QMetaObject *meta)
{
    // "joinChannel:withKey:" has two colons and so needs two argument codes; "connect" needs none.
    if (className.isEmpty() || method.selector.isEmpty()
        || method.selector.count(':') != method.argumentCodes.size()) {
        qCCritical(lcRegistry) << "Refused link method" << method.selector << "of" << className
                               << "(its colons and arguments differ)";
        return false;
    }
    if (!validCode(method.resultCode, true)) {
        qCCritical(lcRegistry) << "Refused link method" << method.selector << "of" << className << "(result code)";
        return false;
    }
    for (char c : method.argumentCodes) {
        if (!validCode(c, false)) {
            qCCritical(lcRegistry) << "Refused link method" << method.selector << "of" << className
                                   << "(argument code" << c << ")";
            return false;
        }
    }
    Registry &r = registry();
    QWriteLocker locker(&r.lock);
    ClassEntry *entry = r.entryFor(className, meta);
    auto it = entry->methods.find(method.selector);
    // Overwriting in place keeps the address of the SDMethod, so pointers from earlier look-ups
    // still point to an existing object.
    if (it != entry->methods.end())
        *it->second = std::move(method);
    else {
        // Copied first because `method` is moved from in the same call that needs the key.
        QByteArray selector = method.selector;
        entry->methods.emplace(selector, std::make_unique<SDMethod>(std::move(method)));
    }
    return true;
}

bool SDMethodRegistry::addSignature(const QByteArray &className, const QByteArray &selector, char resultCode,
                                    const QByteArray &argumentCodes)
{
    SDMethod method;
    method.selector = selector;
    method.resultCode = resultCode;
    method.argumentCodes = argumentCodes;
    return add(className, std::move(method));
}

void SDMethodRegistry::adoptProtocol(const QMetaObject *meta, const QByteArray &protocol)
{
    if (!meta || protocol.isEmpty())
        return;
    Registry &r = registry();
    QWriteLocker locker(&r.lock);
    // The protocol need not be registered yet: only its name is stored, and findIn resolves it at
    // each look-up.
    ClassEntry *entry = r.entryFor(QByteArray(meta->className()), meta);
    if (!entry->protocols.contains(protocol))
        entry->protocols.append(protocol);
}

const SDMethod *SDMethodRegistry::find(const QMetaObject *meta, QByteArrayView selector)
{
    runPending();
    Registry &r = registry();
    QReadLocker locker(&r.lock);
    // Walks from the most derived class upwards, so a subclass's entry hides one with the same
    // selector in a superclass.
    for (; meta; meta = meta->superClass()) {
        ClassEntry *entry = r.byMeta.value(meta);
        if (!entry) {
            // Registered by name only (before its QMetaObject was known).
            entry = r.byName.value(QByteArray(meta->className()));
        }
        if (const SDMethod *m = findIn(r, entry, selector, 0))
            return m;
    }
    return nullptr;
}

const SDMethod *SDMethodRegistry::find(QByteArrayView className, QByteArrayView selector)
{
    runPending();
    Registry &r = registry();
    const QMetaObject *meta = nullptr;
    {
        QReadLocker locker(&r.lock);
        const ClassEntry *entry = r.byName.value(className.toByteArray());
        if (!entry)
            return nullptr;
        // An entry without a meta, such as a protocol, has no superclass chain to walk.
        if (!entry->meta)
            return findIn(r, entry, selector, 0);
        meta = entry->meta;
    }
    // Called after the read lock is released, because the other overload takes it again and
    // QReadWriteLock is not recursive by default.
    return find(meta, selector);
}

QList<QByteArray> SDMethodRegistry::selectors(QByteArrayView className)
{
    runPending();
    Registry &r = registry();
    QReadLocker locker(&r.lock);
    QList<QByteArray> out;
    if (const ClassEntry *entry = r.byName.value(className.toByteArray())) {
        // The map iterates in key order, which gives the sorted result.
        for (const auto &[selector, method] : entry->methods)
            out.append(selector);
    }
    return out;
}

bool SDMethodRegistry::addRegistrar(void (*registrar)())
{
    Registry &r = registry();
    QMutexLocker locker(&r.pendingLock);
    r.pending.push_back(registrar);
    // The result only gives SD_LINK_METHODS a value to initialise its static constant with, which
    // is what triggers the call.
    return true;
}

namespace SDTypeCodes {

// `index` counts from 0, as invoke passes it; a value without a type name is reported as "nil".
static SDLinkException wrongKind(const QVariant &value, int index, const char *expected)
{
    return SDLinkException(QStringLiteral("Unknown argument format"),
                           QStringLiteral("Argument %1 of kind %2 where %3 is expected")
                               .arg(index)
                               .arg(QString::fromLatin1(value.metaType().name() ? value.metaType().name() : "nil"),
                                    QString::fromLatin1(expected)));
}

// Nil becomes a default-constructed value of the expected type, so a QString parameter receives an
// empty string. Otherwise the type must match exactly; nothing is converted.
QVariant checkedObject(const QVariant &value, QMetaType expected, int index)
{
    if (!value.isValid() || RBNull::isNull(value))
        return QVariant(expected);
    if (value.metaType() != expected)
        throw wrongKind(value, index, expected.name());
    return value;
}

// Converting an out-of-range double to an integer is undefined in C++, so the limits are tested
// first. NaN, the one value unequal to itself, gives 0.
static qint64 clampedDouble(double d)
{
    if (!(d == d))
        return 0;
    // The literal rounds to 2^63 as a double, one above INT64_MAX, hence >= and not >.
    if (d >= 9223372036854775807.0)
        return INT64_MAX;
    if (d <= -9223372036854775808.0)
        return INT64_MIN;
    return qint64(d);
}

static bool isNumber(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::Bool: case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong:
    case QMetaType::ULongLong: case QMetaType::Long: case QMetaType::ULong: case QMetaType::Short:
    case QMetaType::UShort: case QMetaType::Double: case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

qint64 signedValue(const QVariant &value, int index)
{
    if (!value.isValid())
        return 0;
    if (!isNumber(value))
        throw wrongKind(value, index, "a number");
    // Keeps the 64 bits, so 18446744073709551615 becomes -1.
    if (value.metaType().id() == QMetaType::ULongLong || value.metaType().id() == QMetaType::ULong)
        return qint64(value.toULongLong());
    if (value.metaType().id() == QMetaType::Double || value.metaType().id() == QMetaType::Float)
        return clampedDouble(value.toDouble());
    return value.toLongLong();
}

quint64 unsignedValue(const QVariant &value, int index)
{
    if (!value.isValid())
        return 0;
    if (!isNumber(value))
        throw wrongKind(value, index, "a number");
    if (value.metaType().id() == QMetaType::ULongLong || value.metaType().id() == QMetaType::ULong)
        return value.toULongLong();
    // Goes through the signed range: -1.0 becomes 18446744073709551615, and 1e19 is held at
    // INT64_MAX although it would fit in a quint64.
    if (value.metaType().id() == QMetaType::Double || value.metaType().id() == QMetaType::Float)
        return quint64(clampedDouble(value.toDouble()));
    // Negative integers wrap modulo 2^64, so -1 gives the largest quint64.
    return quint64(value.toLongLong());
}

} // namespace SDTypeCodes
