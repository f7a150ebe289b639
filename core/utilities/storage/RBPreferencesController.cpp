/*
 * Connects settings to the objects that use them: it gathers the observers' default values into
 * the settings store, keeps a map from key to owning observer, and passes values on through
 * loadPreferences(). A change in the store reaches valueChanged() synchronously, which looks up
 * the owner and hands it the current values of its own keys. The key map is filled by
 * addObserver(), so a change made before that call does not reach the observer.
 */
#include "core/utilities/storage/RBPreferencesController.h"

#include "core/utilities/storage/RBUserDefaults.h"
#include "core/utilities/system/RBApplicationDelegate.h"

#include <QLoggingCategory>
#include <cxxabi.h>
#include <memory>

Q_LOGGING_CATEGORY(lcPrefs, "zerovan.preferences")

RBPreferencesController::RBPreferencesController()
    : RBPreferencesController(RBUserDefaults::standardUserDefaults())
{
}

RBPreferencesController::RBPreferencesController(RBUserDefaults *defaults)
    : RBNibLoadedSharedObject(staticMetaObject), m_sdc(defaults)
{
    // Direct: a change is handled on the thread that made it, before the setter returns.
    connect(m_sdc, &RBUserDefaults::valueChanged, this,
            [this](const QString &key, const QVariant &) { valueChanged(key); }, Qt::DirectConnection);
}

// Expects a non-null observer, since typeid on a dereferenced null pointer throws. A QObject
// answers with its meta-object's name, anything else with its demangled dynamic type.
QString RBPreferencesController::observerClassName(const RBPreferencesObserver *observer)
{
    if (const auto *object = dynamic_cast<const QObject *>(observer))
        return QString::fromLatin1(object->metaObject()->className());
    int status = 0;
    // __cxa_demangle allocates its result with malloc, so it has to be released with free, not
    // delete.
    std::unique_ptr<char, decltype(&std::free)> name(
        abi::__cxa_demangle(typeid(*observer).name(), nullptr, nullptr, &status), &std::free);
    return status == 0 && name ? QString::fromLatin1(name.get()) : QString::fromLatin1(typeid(*observer).name());
}

void RBPreferencesController::setup()
{
    m_isStarting = true;
    if (RBApplicationDelegate *delegate = RBApplicationDelegate::current()) {
        // An empty list stands for a delegate that keeps no observer list.
        const QList<RBPreferencesObserver *> observers = delegate->preferenceObservers();
        if (!observers.isEmpty())
            m_prefObservers = observers;
    }

    // Starts from what is already registered because setRegisteredDefaults() replaces the whole
    // set.
    QVariantMap initial = m_sdc->registeredDefaults();
    for (RBPreferencesObserver *observer : std::as_const(m_prefObservers)) {
        if (!observer)
            continue;
        const QVariantMap defaults = observer->defaults();
        for (auto it = defaults.constBegin(); it != defaults.constEnd(); ++it)
            initial.insert(it.key(), it.value()); // the later observer's value wins
    }
    // Registering comes before storing: each setValue() below then finds the same value already in
    // effect and emits no change.
    m_sdc->setRegisteredDefaults(initial);

    // Missing keys are stored, not only registered.
    for (auto it = initial.constBegin(); it != initial.constEnd(); ++it)
        if (!m_sdc->hasUserValue(it.key()))
            m_sdc->setValue(it.key(), it.value());

    for (RBPreferencesObserver *observer : std::as_const(m_prefObservers))
        addObserver(observer);
    m_isStarting = false;
}

void RBPreferencesController::addObserver(RBPreferencesObserver *observer)
{
    if (!observer) {
        qCWarning(lcPrefs).noquote() << "Warning: (null) is _not_ a proper preferences observer";
        return;
    }
    const QVariantMap defaults = observer->defaults();
    for (auto it = defaults.constBegin(); it != defaults.constEnd(); ++it)
        m_observers.insert(it.key(), observer); // a later registration takes the key over

    QVariantMap values;
    // lastKey() needs a non-empty map. That one key, the highest in sort order, decides for the
    // whole load: if it has a value, the observer gets registered and user values merged,
    // otherwise the registered ones alone.
    if (!defaults.isEmpty() && m_sdc->value(defaults.lastKey()).isValid())
        values = m_sdc->dictionaryRepresentation();
    else
        values = m_sdc->registeredDefaults();

    const QString className = observerClassName(observer);
    auto *target = dynamic_cast<RBPreferencesObserver *>(
        RBSharedObjectController::sharedInstanceForClassName(className));
    if (target)
        target->loadPreferences(values);
    else
        observer->loadPreferences(values); // a class that is not made by name loads itself
}

void RBPreferencesController::observerShouldLoadPreferences(const QString &className, const QVariantMap &values)
{
    auto *target = dynamic_cast<RBPreferencesObserver *>(
        RBSharedObjectController::sharedInstanceForClassName(className));
    if (!target) {
        qCWarning(lcPrefs).noquote() << "No shared preferences observer of class" << className;
        return;
    }
    target->loadPreferences(values);
}

void RBPreferencesController::valueChanged(const QString &key)
{
    // The key arrives whole (keys may contain dots).
    RBPreferencesObserver *owner = m_observers.value(key);
    if (!owner) {
        // Keys nobody registered are not observed.
        return;
    }
    // While starting, each observer is reloaded by change notices at most once.
    if (m_isStarting && m_restored.contains(owner))
        return;
    // Noted before the load, so a setting the observer changes from inside loadPreferences()
    // during start-up does not load it again.
    if (!m_restored.contains(owner))
        m_restored.append(owner);

    QVariantMap values;
    const QVariantMap defaults = owner->defaults();
    // Passes the owner's keys alone, leaving out a key without a value, unlike the wider map
    // addObserver() hands over.
    for (auto it = defaults.constBegin(); it != defaults.constEnd(); ++it) {
        const QVariant v = m_sdc->value(it.key());
        if (v.isValid())
            values.insert(it.key(), v);
    }
    owner->loadPreferences(values);
}
