/*
 * Answers a chat's questions for a console by asking the connection that owns it; the texts are
 * computed on each call and come back empty when that connection is unset.
 */
#include "gui/core/counterparts/ZVConsoleUI.h"

#include "core/model/directory/ZVAbstractNetwork.h"
#include "core/model/directory/ZVAbstractServer.h"
#include "core/utilities/text/IRCStringExtensions.h"
#include "gui/core/base/ZVLineGuard.h"
#include "gui/core/controllers/ZCWindowServices.h"
#include "gui/core/counterparts/ZVConnectionUI.h"

#include <QMenu>

QString ZVConsoleUI::rawMessageWithContent(const QString &text) const
{
    // The guard goes first, so the command is formatted from its result and not from the raw
    // input.
    return IRCStringExtensions::formattedCommand(ZVLineGuard::messageText(text));
}

QString ZVConsoleUI::displayName() const
{
    // Connection and server are tested separately, since either link may be null.
    return connection() && connection()->server() ? connection()->server()->address() : QString();
}

QObject *ZVConsoleUI::mainTarget() { return connection(); }

QString ZVConsoleUI::mainName() const { return connectionUI() ? connectionUI()->mainName() : QString(); }

QString ZVConsoleUI::mainModes() const { return connection() ? connection()->modes() : QString(); }

std::unique_ptr<QMenu> ZVConsoleUI::contextualMenu()
{
    return ZCWindowServices::menuWithItems(ZCWindowServices::shared()->defaultConsoleContextItems(this));
}
