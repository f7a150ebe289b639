#pragma once
// The agent's debug commands that concern the front end, on the selected
// chat: 3 "HTML" and 6 "JAVASCRIPT" open the page's developer tools in a
// window of their own, 4 "BUFFER" echoes the page's line count and
// capacity, 5 "LINES" dumps the live lines. Other commands do nothing.

#include "core/utilities/observing/RBSharedObject.h"

#include <QStringList>

class ZVDebugController : public RBSharedObject
{
    Q_OBJECT
public:
    static ZVDebugController *shared();

    // `arguments` are the typed words (not used).
    void performUIDebugCommand(int command, const QStringList &arguments);
};
