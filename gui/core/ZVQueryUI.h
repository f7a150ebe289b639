#pragma once
// The front end's twin of a private chat with one person.

#include "gui/core/ZVChannelUI.h"

class ZVQueryUI : public ZVChannelUI
{
    Q_OBJECT
public:
    Q_INVOKABLE ZVQueryUI() = default;
};
