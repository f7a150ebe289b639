#pragma once
// The front end's twin of a private chat with one person: the direct-chat
// toggle and a person menu of its own.

#include "gui/core/counterparts/ZVChannelUI.h"

class ZVQueryUI : public ZVChannelUI
{
    Q_OBJECT
public:
    Q_INVOKABLE ZVQueryUI() = default;

    // Ends the direct chat when there is one, else starts one (queries only).
    void toggleDCCChat();
    // Whois, buddy and ignore toggles, file send, direct chat and Kill for
    // the person the query is named after (fresh each time).
    std::unique_ptr<QMenu> contextualMenu() override;
};
