#pragma once
// Points a front end's link client at an agent that already listens on
// `port`, so the client launches none of its own.

#include "gui/core/link/ZVClientController.h"

#include <QCoreApplication>

inline void aimClientAt(ZVClientController &client, quint16 port)
{
    client.setAgentPort(port);
    client.setLauncher([](const QString &) { return true; });
    client.setAgentProgram(QCoreApplication::applicationFilePath()); // any executable
}
