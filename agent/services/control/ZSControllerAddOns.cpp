// The main controller's answers for plug-ins and script commands.
#include "agent/services/control/ZSController.h"
#include "agent/services/control/ZVPluginController.h"
#include "agent/services/control/ZVScriptController.h"

// Asked afresh on every call: this class keeps no copy of the answer.
bool ZSController::pluginsEnabled() const
{
    return ZVPluginController::shared()->pluginsEnabled();
}

// Answered by hasPlugins(), a separate question from pluginsEnabled(); a caller that needs both
// facts has to ask both.
bool ZSController::pluginsLoaded() const
{
    return ZVPluginController::shared()->hasPlugins();
}

// The map goes on by reference, so whatever the plug-in controller changes in it is seen by the
// caller.
void ZSController::notifyPluginsWithSelector(const QString &selector, QVariantMap &info)
{
    ZVPluginController::shared()->notifyPluginsWithSelector(selector, info);
}

bool ZSController::pluginRespondsToString(const QString &line) const
{
    return ZVPluginController::shared()->respondsToString(line);
}

// Does not ask pluginRespondsToString() first, and hands the connection on as it came, null
// included.
void ZSController::pluginProcessString(const QString &line, ZVAbstractConnection *connection)
{
    ZVPluginController::shared()->processString(line, connection);
}

QStringList ZSController::pluginMnemonics() const
{
    return ZVPluginController::shared()->mnemonics();
}

void ZSController::loadPlugins()
{
    ZVPluginController::shared()->loadPlugins();
}

bool ZSController::scriptRespondsToString(const QString &line) const
{
    return ZVScriptController::shared()->respondsToString(line);
}

// Unlike the plug-in counterpart, this passes no connection: the script controller gets the line
// alone.
void ZSController::scriptProcessString(const QString &line)
{
    ZVScriptController::shared()->processString(line);
}

QStringList ZSController::scriptMnemonics() const
{
    return ZVScriptController::shared()->mnemonics();
}

void ZSController::compileScripts()
{
    ZVScriptController::shared()->compileScripts();
}
