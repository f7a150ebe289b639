/*
 * Routes changes in the settings store to whoever owns the key. setup() registers the defaults and
 * loads the observers; after that the store's valueChanged signal leads to noteKeyChanged(), which
 * either reloads the owning observer or sends the value to the agent. setupRemoteDefaults() needs
 * the initial remote defaults and values set beforehand, and the local owners known already, since
 * it skips their keys. The window part is separate and builds its window through an installed
 * factory.
 */
#include "gui/core/base/ZVPreferencesController.h"

#include "core/utilities/storage/RBPreferencesController.h"
#include "core/utilities/storage/RBUserDefaults.h"
#include "gui/core/base/ZVUIGlobals.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcPreferences, "zerovan.gui.preferences")

ZVPreferencesController::ZVPreferencesController() : ZVPreferencesController(RBUserDefaults::standardUserDefaults()) {}

ZVPreferencesController::ZVPreferencesController(RBUserDefaults *defaults) : m_defaults(defaults)
{
    connect(m_defaults, &RBUserDefaults::valueChanged, this,
            [this](const QString &key, const QVariant &) { valueChanged(key); });
}

ZVPreferencesController::~ZVPreferencesController() = default;

namespace {
ZVPreferencesController::WindowFactory &windowFactory()
{
    static ZVPreferencesController::WindowFactory factory;
    return factory;
}
} // namespace

void ZVPreferencesController::setWindowFactory(WindowFactory factory)
{
    windowFactory() = std::move(factory);
}

void ZVPreferencesController::showWindow()
{
    // The pointer is a QPointer and turns null when the window is destroyed, so the next call
    // builds another. An empty factory tests false, which leaves nothing to show.
    if (!m_prefsWindow && windowFactory())
        m_prefsWindow = windowFactory()(this);
    if (!m_prefsWindow)
        return;
    m_prefsWindow->show();
    m_prefsWindow->raise();
    m_prefsWindow->activateWindow();
}

bool ZVPreferencesController::selectPaneWithIdentifier(const QString &label)
{
    showWindow();
    return m_prefsWindow && m_prefsWindow->selectPaneWithIdentifier(label);
}

QObject *ZVPreferencesController::paneWithIdentifier(const QString &label) const
{
    return m_prefsWindow ? m_prefsWindow->paneWithIdentifier(label) : nullptr;
}

ZVPreferencesController *ZVPreferencesController::shared()
{
    return sharedInstance<ZVPreferencesController>();
}

void ZVPreferencesController::setup(const QList<RBPreferencesObserver *> &observers)
{
    if (m_isSetUp)
        return;
    m_isSetUp = true;
    qCInfo(lcPreferences) << "Setting up local defaults";
    // Starts from what is registered already, because the merged map is handed back as a whole. It
    // is registered before any observer is added, so the first load of each finds the defaults in
    // place.
    QVariantMap initial = m_defaults->registeredDefaults();
    for (RBPreferencesObserver *observer : observers) {
        const QVariantMap defaults = observer->defaults();
        for (auto it = defaults.cbegin(); it != defaults.cend(); ++it)
            initial.insert(it.key(), it.value());
    }
    m_defaults->setRegisteredDefaults(initial);
    for (RBPreferencesObserver *observer : observers)
        addObserver(observer);
}

void ZVPreferencesController::addObserver(RBPreferencesObserver *observer)
{
    if (!observer)
        return;
    const QVariantMap defaults = observer->defaults();
    if (defaults.isEmpty()) {
        qCWarning(lcPreferences) << "Warning: an observer without keys is _not_ a proper preferences observer";
        return;
    }
    for (auto it = defaults.cbegin(); it != defaults.cend(); ++it)
        m_observers.insert(it.key(), observer);
    // One key is enough to load the observer, since valuesFor() collects them all: five keys still
    // mean one load, not five.
    noteKeyChanged(defaults.lastKey());
}

QVariantMap ZVPreferencesController::valuesFor(RBPreferencesObserver *observer) const
{
    QVariantMap values;
    const QVariantMap defaults = observer->defaults();
    for (auto it = defaults.cbegin(); it != defaults.cend(); ++it)
        values.insert(it.key(), m_defaults->value(it.key()));
    return values;
}

void ZVPreferencesController::valueChanged(const QString &key)
{
    if (m_observers.contains(key) || m_remoteKeys.contains(key))
        noteKeyChanged(key);
}

void ZVPreferencesController::noteKeyChanged(const QString &key)
{
    // Any key without a local owner goes to the agent here, so valueChanged() filters out unknown
    // ones first.
    if (RBPreferencesObserver *observer = m_observers.value(key)) {
        observer->loadPreferences(valuesFor(observer));
    } else {
        const QVariant value = m_defaults->value(key);
        ZVUIGlobals::sendToAgent("setDefault:forKey:", {value, key});
    }
    m_defaults->synchronize();
}

void ZVPreferencesController::setupRemoteDefaults()
{
    qCInfo(lcPreferences) << "Setting up remote defaults";
    for (auto it = m_initialRemoteDefaults.cbegin(); it != m_initialRemoteDefaults.cend(); ++it) {
        const QString &key = it.key();
        // A local key stays local, also when the agent has a setting of that name.
        if (m_observers.contains(key))
            continue;
        // Without a value from the handshake the agent is taken to hold its default. With default
        // 5, no agent value and a local 7, 7 is sent; a local 5 sends nothing.
        const QVariant agentValue = m_initialRemoteValues.contains(key) ? m_initialRemoteValues.value(key) : it.value();
        const QVariant localValue = m_defaults->value(key);
        if (!localValue.isValid()) {
            // Copied in before the key is observed, so the copy is not sent back.
            if (m_initialRemoteValues.contains(key))
                m_defaults->setValue(key, m_initialRemoteValues.value(key));
        } else if (!RBUserDefaults::sameValue(localValue, agentValue)) {
            // Changed here while no link carried it: the agent learns it now, once.
            ZVUIGlobals::sendToAgent("setDefault:forKey:", {localValue, key});
        }
        // From here valueChanged() lets changes of this key through. Being a set, it takes the
        // same key again at the next handshake without effect.
        m_remoteKeys.insert(key);
    }
    m_defaults->synchronize();
}
