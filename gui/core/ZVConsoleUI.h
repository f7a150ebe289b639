#pragma once
// The front end's twin of a connection's console.

#include "gui/core/ZVChannelUI.h"

class ZVConsoleUI : public ZVChannelUI
{
    Q_OBJECT
public:
    Q_INVOKABLE ZVConsoleUI() = default;
};
