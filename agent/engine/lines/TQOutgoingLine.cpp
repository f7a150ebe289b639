/*
 * Gives typed commands their common ground: the user's own person as the line's person, and two
 * checks that refuse a command by throwing IRCException.
 */
#include "agent/engine/lines/TQOutgoingLine.h"

#include "agent/engine/protocol/IRCException.h"
#include "agent/engine/protocol/IRCObjectCore.h"
#include "core/model/chats/ZVAbstractChannel.h"
#include "core/model/chats/ZVAbstractConnection.h"

TQOutgoingLine::TQOutgoingLine() = default;

void TQOutgoingLine::identify()
{
    ZVAbstractConnection *conn = connection();
    if (!conn)
        return;
    const QList<ZVAbstractPerson *> me = conn->personsWithName(conn->nickname());
    // With no such person, the line keeps the one it had.
    if (!me.isEmpty())
        setPerson(me.last());
}

QString TQOutgoingLine::middle(const QString &token, const QString &refusal)
{
    const QString cut = IRCObjectCore::cutToken(token);
    if (!IRCObjectCore::isUsableMiddle(cut))
        throw IRCException(refusal);
    return cut;
}

ZVAbstractChannel *TQOutgoingLine::requireChannel(ZVAbstractChannel *chat) const
{
    if (chat && chat->isChannel())
        return chat;
    // Blanks before the command are skipped: " kick bob" gives "KICK can only be used in a
    // channel."
    const QString word = getRaw().section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty).toUpper();
    throw IRCException(QStringLiteral("%1 can only be used in a channel.").arg(word.isEmpty() ? QStringLiteral("This command") : word));
}
