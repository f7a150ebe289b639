#pragma once
// The agent's per-object options: the shared settings model plus the maker
// that gives a new connection, channel, query or console its defaults.
// Connections and consoles show no unread counts and rejoin (reconnect) on
// their own; channels and queries show counts and do not rejoin. Everything
// else keeps the model's defaults (autoJoin follows "autoAutoJoin"); an
// archive's values replace all of these.

#include "core/model/chats/ZVAbstractAdvancedSettings.h"

class ZVAdvancedSettings : public ZVAbstractAdvancedSettings
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit ZVAdvancedSettings(QObject *parent = nullptr);
    ~ZVAdvancedSettings() override;

    // New settings for `owner` (a connection or a chat; anything else is
    // treated as a chat). The caller installs them on the owner.
    static ZVAdvancedSettings *advancedSettingsForObject(const QObject *owner);
};
