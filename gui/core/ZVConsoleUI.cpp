/*
 * Answers for a connection's console by asking the connection for its name and modes, with empty
 * strings while there is none. The display name also needs a server, whose address it shows.
 */
#include "gui/core/ZVConsoleUI.h"

#include "core/model/ZVAbstractNetwork.h"
#include "core/model/ZVAbstractServer.h"
#include "core/utilities/IRCStringExtensions.h"
#include "gui/core/ZCWindowServices.h"
#include "gui/core/ZVConnectionUI.h"
#include "gui/core/ZVLineGuard.h"

#include <QMenu>

QString ZVConsoleUI::rawMessageWithContent(const QString &text) const
{
    // The text passes through ZVLineGuard before it is formatted as a command.
    return IRCStringExtensions::formattedCommand(ZVLineGuard::messageText(text));
}

QString ZVConsoleUI::displayName() const
{
    return connection() && connection()->server() ? connection()->server()->address() : QString();
}

QObject *ZVConsoleUI::mainTarget() { return connection(); }

QString ZVConsoleUI::mainName() const { return connectionUI() ? connectionUI()->mainName() : QString(); }

QString ZVConsoleUI::mainModes() const { return connection() ? connection()->modes() : QString(); }

std::unique_ptr<QMenu> ZVConsoleUI::contextualMenu()
{
    return ZCWindowServices::menuWithItems(ZCWindowServices::shared()->defaultConsoleContextItems(this));
}
