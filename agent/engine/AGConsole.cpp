/*
 * Builds a connection's console chat and turns what is typed there into commands: messages and
 * actions both go through IRCStringExtensions::formattedCommand(), so neither is sent as a message
 * to a chat.
 */
#include "agent/engine/AGConsole.h"

#include "core/utilities/IRCStringExtensions.h"

ZV_CODING_CLASS(AGConsole);

AGConsole::AGConsole(QObject *parent) : TQChannel(parent) {}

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
