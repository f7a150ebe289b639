/*
 * Makes the settings object for a new connection or chat, choosing two defaults by the owner's
 * kind.
 */
#include "agent/engine/chats/ZVAdvancedSettings.h"

#include "core/model/chats/ZVAbstractChannel.h"
#include "core/model/chats/ZVAbstractConnection.h"

ZV_CODING_CLASS(ZVAdvancedSettings);

ZVAdvancedSettings::ZVAdvancedSettings(QObject *parent) : ZVAbstractAdvancedSettings(parent) {}

ZVAdvancedSettings::~ZVAdvancedSettings() = default;

ZVAdvancedSettings *ZVAdvancedSettings::advancedSettingsForObject(const QObject *owner)
{
    // Stays false for a channel, a query or a null owner (qobject_cast of null gives null): counts
    // on, rejoin off. A console gets the reverse.
    bool connectionOrConsole = false;
    if (qobject_cast<const ZVAbstractConnection *>(owner))
        connectionOrConsole = true;
    else if (const auto *chat = qobject_cast<const ZVAbstractChannel *>(owner))
        connectionOrConsole = chat->isConsole();
    auto *settings = new ZVAdvancedSettings();
    settings->setShowCounts(!connectionOrConsole);
    settings->setAutoRejoin(connectionOrConsole);
    return settings;
}
