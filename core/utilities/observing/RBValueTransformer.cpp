/*
 * Finds value transformers by name and implements the five RB ones. One registry behind one mutex
 * holds the instances in `owned`, a name table pointing to them, and a factory table that
 * RB_TRANSFORMER_CLASS fills at start-up. valueTransformerForName() tries the name table first and
 * uses a factory only on a miss. The transformers keep no state: they read the number through
 * RBNumberValue, and three of them leave the text to RBExtensions.
 */
#include "core/utilities/observing/RBValueTransformer.h"

#include "core/utilities/observing/RBNumberValue.h"
#include "core/utilities/text/RBExtensions.h"

#include <QHash>
#include <QMutex>
#include <algorithm>
#include <memory>
#include <vector>

namespace {

struct TransformerRegistry
{
    QMutex mutex;
    QHash<QString, RBValueTransformer *> byName;
    std::vector<std::unique_ptr<RBValueTransformer>> owned; // never shrinks
    QHash<QString, RBValueTransformer::Factory> classes;
};

TransformerRegistry &transformerRegistry()
{
    static TransformerRegistry *r = new TransformerRegistry; // outlives every static destructor
    return *r;
}

quint64 byteCount(const QVariant &value)
{
    // A negative count would wrap in the unsigned conversion, -1 to 18446744073709551615, so it
    // becomes 0.
    const qint64 n = RBNumberValue::integerValue(value);
    return n < 0 ? 0 : quint64(n);
}

} // namespace

void RBValueTransformer::setValueTransformer(RBValueTransformer *transformer, const QString &name)
{
    TransformerRegistry &r = transformerRegistry();
    QMutexLocker lock(&r.mutex);
    if (transformer) {
        r.owned.emplace_back(transformer);
        r.byName.insert(name, transformer);
    } else {
        // Only the name goes; the object stays in `owned`. If a class is registered under that
        // name, the next valueTransformerForName() makes a new instance.
        r.byName.remove(name);
    }
}

RBValueTransformer *RBValueTransformer::registeredTransformer(const QString &name)
{
    TransformerRegistry &r = transformerRegistry();
    QMutexLocker lock(&r.mutex);
    return r.byName.value(name);
}

RBValueTransformer *RBValueTransformer::valueTransformerForName(const QString &name)
{
    TransformerRegistry &r = transformerRegistry();
    QMutexLocker lock(&r.mutex);
    if (RBValueTransformer *found = r.byName.value(name))
        return found;
    const Factory factory = r.classes.value(name);
    if (!factory)
        return nullptr;
    // Called with the mutex held, so two threads cannot both make one. The mutex is not recursive:
    // a transformer's constructor must not call this registry.
    RBValueTransformer *made = factory();
    r.owned.emplace_back(made);
    r.byName.insert(name, made);
    return made;
}

QStringList RBValueTransformer::valueTransformerNames()
{
    TransformerRegistry &r = transformerRegistry();
    QMutexLocker lock(&r.mutex);
    // Classes that were registered but not yet requested are absent here. Sorting replaces the
    // hash's arbitrary order.
    QStringList names = r.byName.keys();
    names.sort();
    return names;
}

void RBValueTransformer::registerTransformerClass(const char *className, Factory factory)
{
    TransformerRegistry &r = transformerRegistry();
    QMutexLocker lock(&r.mutex);
    r.classes.insert(QString::fromLatin1(className), factory);
}

// ---- the RB family ------------------------------------------------------------

QMetaType RBSizeToStringTransformer::transformedValueClass() const { return QMetaType::fromType<double>(); }

QVariant RBSizeToStringTransformer::transformedValue(const QVariant &value)
{
    // Only zero gives "--"; a negative number passes on and becomes size 0 in byteCount().
    if (!value.isValid() || value.isNull() || RBNumberValue::doubleValue(value) == 0.0)
        return QStringLiteral("--");
    return RBExtensions::numberToSize(byteCount(value));
}

QMetaType RBNumberToSizeTransformer::transformedValueClass() const { return QMetaType::fromType<QString>(); }

QVariant RBNumberToSizeTransformer::transformedValue(const QVariant &value)
{
    return RBExtensions::numberToSize(byteCount(value));
}

QMetaType RBTimeEstimateTransformer::transformedValueClass() const { return QMetaType::fromType<QString>(); }

QVariant RBTimeEstimateTransformer::transformedValue(const QVariant &value)
{
    const qint64 n = RBNumberValue::integerValue(value);
    // Clamped before narrowing, because a bare cast would wrap: 3000000000 becomes 2147483647, not
    // -1294967296.
    return RBExtensions::secondsToTime(qint32(std::clamp<qint64>(n, INT32_MIN, INT32_MAX)));
}

QMetaType RBOneDigitTransformer::transformedValueClass() const { return QMetaType::fromType<QString>(); }

QVariant RBOneDigitTransformer::transformedValue(const QVariant &value)
{
    // Rounds and keeps the decimal: 2.96 gives "3.0".
    return QString::asprintf("%.1f", double(RBNumberValue::floatValue(value)));
}

QMetaType RBFloorTransformer::transformedValueClass() const { return QMetaType::fromType<double>(); }

QVariant RBFloorTransformer::transformedValue(const QVariant &value)
{
    return QVariant(RBNumberValue::integerValue(value));
}

// These lines only store factories. A transformer set under the same name before the first request
// is found first, and the factory is then not used.
RB_TRANSFORMER_CLASS(RBSizeToStringTransformer);
RB_TRANSFORMER_CLASS(RBNumberToSizeTransformer);
RB_TRANSFORMER_CLASS(RBTimeEstimateTransformer);
RB_TRANSFORMER_CLASS(RBOneDigitTransformer);
RB_TRANSFORMER_CLASS(RBFloorTransformer);
