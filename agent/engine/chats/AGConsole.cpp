#include "agent/engine/chats/AGConsole.h"

#include "core/model/chats/ZVAbstractAdvancedSettings.h"
#include "core/utilities/text/IRCStringExtensions.h"

ZV_CODING_CLASS(AGConsole);

AGConsole::AGConsole(QObject *parent) : TQChannel(parent)
{
    // The chat's constructor asked for its settings before this object was a
    // console, so it got a channel's defaults; a console takes a connection's.
    if (ZVAbstractAdvancedSettings *settings = isAwakingFromCoder() ? nullptr : advancedSettings()) {
        settings->setShowCounts(false);
        settings->setAutoRejoin(true);
    }
}

AGConsole::~AGConsole() = default;

void AGConsole::initWithConnection(ZVAbstractConnection *connection) { setConnection(connection); }

AGConsole *AGConsole::consoleWithConnection(ZVAbstractConnection *connection)
{
    auto *console = new AGConsole();
    console->initWithConnection(connection);
    return console;
}

QString AGConsole::rawMessageWithContent(const QString &text) const { return IRCStringExtensions::formattedCommand(text); }

QString AGConsole::rawActionWithContent(const QString &text) const { return rawMessageWithContent(text); }
