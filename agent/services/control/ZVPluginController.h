#pragma once
// The agent's plug-ins: loads the plug-in libraries of the user's
// "Plug-ins" folder (see core/model/mirroring/ZVPluginProtocol.h), makes one instance
// of each, tells the front end which plug-ins and command words exist,
// passes them the events of processed lines and the typed commands whose
// first word they registered.
//
// Native code is loaded only from the Plug-ins folder and only when the
// folder, the plug-in's folder and its library belong to the user and are
// not writable by group or others, the library's real path lies inside the
// Plug-ins folder and its metadata carries our IID. Every load and refusal is
// logged with the library's path and SHA-256. Loading happens once at start
// and again only on the typed reload; a loaded library stays in the process
// (a changed file takes effect after a restart), and the folder is not
// watched, so a file that merely appears is never loaded.
//
// Main thread only.

#include "core/utilities/observing/RBSharedObject.h"
#include "core/utilities/storage/RBPreferencesController.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <vector>

class QPluginLoader;
class ZVAbstractConnection;
class ZVPluginProtocol;

class ZVPluginController : public RBSharedObject, public RBPreferencesObserver
{
    Q_OBJECT
public:
    ZVPluginController();
    ~ZVPluginController() override;
    static ZVPluginController *shared();

    bool pluginsEnabled() const { return m_pluginsEnabled; }
    void setPluginsEnabled(bool enabled) { m_pluginsEnabled = enabled; }

    // Drops the instances, loads every acceptable plug-in of the folder and
    // tells the front end.
    void loadPlugins();
    // Drops the instances and tables; the libraries stay loaded.
    void unloadPlugins();
    // setAvailablePlugins: with the command words by plug-in name, then
    // setAvailablePluginPaths: with the plug-in folders in load order
    // (nothing without a front end).
    void sendAllPluginsToClient();

    // The lower-cased command words of all plug-ins.
    QStringList mnemonics() const { return m_mnemonics.keys(); }
    // Plug-ins are on and the line's command word belongs to a plug-in.
    bool respondsToString(const QString &line) const;
    // Hands the whole line to every plug-in of its command word (plug-ins on).
    void processString(const QString &line, ZVAbstractConnection *connection);
    // Calls the event operation named by `selector` ("incomingJoin:" ...) on
    // every instance in load order; an unknown selector calls nothing. What
    // a plug-in throws goes on to the caller.
    void notifyPluginsWithSelector(const QString &selector, QVariantMap &info);

    // Plug-in name -> its command words as declared.
    QVariantMap namesToMnemonics() const { return m_namesToMnemonics; }
    // The plug-in folders ("<Name>.zvr2Plugin") in load order.
    QStringList bundlePaths() const { return m_bundles; }
    QList<ZVPluginProtocol *> pluginInstances() const;
    bool hasPlugins() const { return !m_loaded.empty(); }
    ZVPluginProtocol *plugin(const QString &name) const { return m_plugins.value(name); }

    // "pluginsEnabled" (default on). The first load also loads the plug-ins,
    // whatever the switch says; later changes only store it.
    QVariantMap defaults() const override;
    void loadPreferences(const QVariantMap &values) override;

private:
    struct Loaded
    {
        QString name;
        QString bundlePath;
        std::unique_ptr<ZVPluginProtocol> instance;
    };
    // The instance of the plug-in folder, or null with `reason` set.
    ZVPluginProtocol *loadBundle(const QString &bundlePath, const QString &folderRealPath, QStringList *commands,
                                 QString *reason);

    bool m_pluginsEnabled = true;
    bool m_loadedOnce = false;
    std::vector<Loaded> m_loaded;
    QHash<QString, ZVPluginProtocol *> m_plugins;
    QVariantMap m_namesToMnemonics;
    QMap<QString, QList<ZVPluginProtocol *>> m_mnemonics;
    QStringList m_bundles;
    // By the library's real path; never unloaded.
    QHash<QString, QPluginLoader *> m_loaders;
};
