#pragma once
// What the tests of the agent's setting pages share: the front end with the
// preferences window and these pages installed, a link to the real agent
// program, the window opened on a page, and the items of a pop-up.

#include "core/utilities/session/ZVCoreLibrary.h"
#include "gui/AimClient.h"
#include "gui/core/base/ZVPreferencesController.h"
#include "gui/core/controllers/ZCController.h"
#include "gui/core/link/ZVClientController.h"
#include "gui/preferences/pages/ZVAgentSettingsPanes.h"
#include "gui/preferences/window/ZVPreferencesWindow.h"
#include "support/AgentProgram.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QPointer>
#include <QTest>

namespace PaneScene {

inline void install()
{
    ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
    ZCController::shared();
    ZVPreferencesWindow::install();
    ZVAgentSettingsPanes::install();
}

// Starts the agent and links this front end to it; empty when linked,
// else what went wrong.
inline QString link(AgentProgram &agent, ZVClientController &client)
{
    if (!agent.start())
        return QStringLiteral("the agent did not start: ") + agent.output();
    aimClientAt(client, agent.port());
    client.start();
    if (!QTest::qWaitFor([&] { return client.isLinked() && ZCController::shared()->hasRestored(); }, 30000))
        return QStringLiteral("no link: ") + agent.output();
    return {};
}

// The window (kept in `window`) showing the page labelled `label`; null
// when the window or the page cannot be shown.
template<class Pane>
Pane *open(const QString &label, QPointer<ZVPreferencesWindow> &window)
{
    ZVPreferencesController::shared()->showWindow();
    window = qobject_cast<ZVPreferencesWindow *>(ZVPreferencesController::shared()->prefsWindow());
    if (!window || !window->selectPaneWithIdentifier(label))
        return nullptr;
    return qobject_cast<Pane *>(window->activePane());
}

inline void close(QPointer<ZVPreferencesWindow> &window)
{
    if (window)
        window->close();
    QTest::qWait(0);
}

inline QStringList items(const QComboBox *popup)
{
    QStringList out;
    for (int i = 0; popup && i < popup->count(); ++i)
        out << popup->itemText(i);
    return out;
}

} // namespace PaneScene
