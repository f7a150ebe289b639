#pragma once
// Settings-using controllers declare the keys they own with default values
// and are handed the current values whenever one of their keys changes. The
// preferences controller registers all defaults at start-up, stores the keys
// the user has never set, observes every key and reloads the owning observer
// on each change.

#include "core/utilities/observing/RBSharedObject.h"

#include <QList>
#include <QSet>
#include <QVariantMap>

class RBUserDefaults;

class RBPreferencesObserver
{
public:
    virtual ~RBPreferencesObserver() = default;
    // Takes the values of this observer's keys (the map may hold more keys).
    virtual void loadPreferences(const QVariantMap &values) = 0;
    // The keys this observer owns, each with its default value.
    virtual QVariantMap defaults() const = 0;
};

class RBPreferencesController : public RBNibLoadedSharedObject
{
    Q_OBJECT
public:
    // Works on the program's own settings domain.
    RBPreferencesController();
    // Works on `defaults` (not owned).
    explicit RBPreferencesController(RBUserDefaults *defaults);

    // Start-up, once the observers exist: takes the observer list from the
    // application delegate (when it gives one), registers every default,
    // stores the keys the user has never set and adds each observer.
    void setup();
    // Observes the observer's keys and loads it once.
    void addObserver(RBPreferencesObserver *observer);
    // Loads the shared instance of `className` (creating it when its class
    // can be made by name) with `values`.
    void observerShouldLoadPreferences(const QString &className, const QVariantMap &values);

    QList<RBPreferencesObserver *> prefObservers() const { return m_prefObservers; }
    void setPrefObservers(const QList<RBPreferencesObserver *> &observers) { m_prefObservers = observers; }
    RBUserDefaults *sdc() const { return m_sdc; }
    QList<RBPreferencesObserver *> restored() const { return m_restored; }
    bool isStarting() const { return m_isStarting; }

    // The class name the observer's loads are addressed to.
    static QString observerClassName(const RBPreferencesObserver *observer);

private:
    void valueChanged(const QString &key);

    RBUserDefaults *m_sdc;
    QHash<QString, RBPreferencesObserver *> m_observers; // key -> owner
    QList<RBPreferencesObserver *> m_restored;
    QList<RBPreferencesObserver *> m_prefObservers;
    bool m_isStarting = false;
};
