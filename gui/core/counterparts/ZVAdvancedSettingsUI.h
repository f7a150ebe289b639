#pragma once
// The front end's twin of a connection's or chat's advanced settings.

#include "core/model/chats/ZVAbstractAdvancedSettings.h"

class ZVAdvancedSettingsUI : public ZVAbstractAdvancedSettings
{
    Q_OBJECT
public:
    Q_INVOKABLE ZVAdvancedSettingsUI() = default;

    // Null for an empty dictionary; else the twin with blowfishKey and the
    // six flags (a missing one is off).
    static ZVAdvancedSettingsUI *createCounterpartFromDictionary(const QVariantMap &dictionary);

    // Edits reach the agent only while an editor directs them (the model's
    // settings send from both programs at all times).
    bool enableInterProcessKVO() const override { return ZVAbstractIPC::enableInterProcessKVO(); }
};
