// The connection's parser callbacks: each reports one line event (kind and
// data array) to the agent, raises an alert or hands the message to another
// service, then calls the base callback. The order and count of each data
// array is the contract with the line classes' parameter keys, so missing
// texts become "" rather than shortening an array.

#include "agent/engine/connection/TQConnection.h"

#include "core/utilities/text/ZVStringTables.h"
#include "core/model/mirroring/ZVAgentProtocol.h"
#include "core/model/mirroring/ZVCoreBridge.h"
#include "core/utilities/text/IRCStringExtensions.h"
#include "core/utilities/text/ZVMaskUtilities.h"

namespace {

// The text, or "" when there is none.
QString textOf(const std::optional<QString> &value)
{
    // An optional can hold a null QString, which counts as missing just like an empty optional.
    // Both leave here as an empty but non-null string.
    if (!value || value->isNull())
        return QStringLiteral("");
    return *value;
}

} // namespace

// Hands the event to the agent along with this connection as its source. Without an agent the
// event is dropped silently, and the callers still go on to their base callback.
void TQConnection::reportLineEvent(const QString &kind, const QVariantList &data)
{
    if (ZVAgentProtocol *agent = ZVCoreBridge::agent())
        agent->processLineOfKind(kind, data, this);
}

// Accepts a name only if it can stand as the single channel parameter of a join. A lone "#" fails
// on length before the characters are looked at.
bool TQConnection::isInvitationChannelToken(const QString &channel)
{
    if (channel.size() < 2 || !IRCStringExtensions::isChannelName(channel))
        return false;
    for (const QChar c : channel) {
        const char16_t u = c.unicode();
        // In a JOIN a comma separates channels and a blank starts the next parameter, so "#a,#b"
        // and "#a key" are both refused. Codes below 0x20 include CR and LF, which end an IRC
        // line. The category test adds the controls 0x80 to 0x9f, which the numeric tests leave
        // out.
        if (u == u' ' || u == u',' || u == u':' || u < 0x20 || u == 0x7f || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

void TQConnection::channelJoined(const QString &channel, const IRCPrefix &from)
{
    // The join line takes the sender in three parts where the other events pass the whole prefix.
    // With no prefix the mask helpers work on "" and the array still has five entries.
    const QString prefix = textOf(from);
    reportLineEvent(QStringLiteral("IncomingJoin"),
                    {QStringLiteral("Joined channel"), ZVMaskUtilities::maskToNick(prefix),
                     ZVMaskUtilities::maskToUser(prefix), ZVMaskUtilities::maskToHost(prefix), channel});
    IRCObject::channelJoined(channel, from);
}

void TQConnection::channelParted(const QString &channel, const std::optional<QString> &message, const IRCPrefix &from)
{
    const QString text = textOf(message);
    // An empty part message counts as none, so it takes the three-entry kind instead of the
    // four-entry one. The base callback still gets the original optional and can tell the two
    // apart.
    if (!text.isEmpty())
        reportLineEvent(QStringLiteral("IncomingPart0"), {QStringLiteral("Parted channel"), textOf(from), channel, text});
    else
        reportLineEvent(QStringLiteral("IncomingPart1"), {QStringLiteral("Parted channel"), textOf(from), channel});
    IRCObject::channelParted(channel, message, from);
}

void TQConnection::quitIRCWithMessage(const QString &message, const IRCPrefix &from)
{
    // The kind follows the array length: IncomingQuit0 has three entries, IncomingQuit1 two. A
    // null message is empty as well and takes the shorter form.
    if (!message.isEmpty())
        reportLineEvent(QStringLiteral("IncomingQuit0"), {QStringLiteral("Quit IRC"), textOf(from), message});
    else
        reportLineEvent(QStringLiteral("IncomingQuit1"), {QStringLiteral("Quit IRC"), textOf(from)});
    IRCObject::quitIRCWithMessage(message, from);
}

void TQConnection::nickChangedTo(const QString &nickname, const IRCPrefix &from)
{
    // The prefix still carries the old nickname and the last entry is the new one, as in ":ann!u@h
    // NICK ann2".
    reportLineEvent(QStringLiteral("IncomingNick"), {QStringLiteral("Nick changed"), textOf(from), nickname});
    IRCObject::nickChangedTo(nickname, from);
}

void TQConnection::topicChangedTo(const QString &topic, const QString &channel, const IRCPrefix &from)
{
    // The array puts the channel before the topic, the reverse of this method's parameters.
    reportLineEvent(QStringLiteral("IncomingTopicChange"),
                    {QStringLiteral("Topic details"), textOf(from), channel, topic});
    IRCObject::topicChangedTo(topic, channel, from);
}

void TQConnection::messageReceived(const QString &text, const QString &to, const IRCPrefix &from)
{
    // The text goes in twice: first in the slot where other events put a fixed description, and
    // last as the message itself. "hi" sent to "#ops" gives "hi", the prefix, "#ops", "hi".
    reportLineEvent(QStringLiteral("IncomingMessage"), {text, textOf(from), to, text});
    IRCObject::messageReceived(text, to, from);
}

void TQConnection::actionReceived(const QString &text, const QString &to, const IRCPrefix &from)
{
    // Same layout as a message, so the kind alone marks it as an action.
    reportLineEvent(QStringLiteral("IncomingAction"), {text, textOf(from), to, text});
    IRCObject::actionReceived(text, to, from);
}

// Either condition is enough for the short form: a notice to AUTH is reported without its sender
// even when it has one.
void TQConnection::noticeReceived(const QString &text, const QString &to, const IRCPrefix &from)
{
    // A server notice during registration carries no sender and no target.
    if (to == QLatin1String("AUTH") || textOf(from).isEmpty())
        reportLineEvent(QStringLiteral("IncomingNoticeAuth"), {text, text});
    else
        reportLineEvent(QStringLiteral("IncomingNotice"), {text, textOf(from), to, text});
    IRCObject::noticeReceived(text, to, from);
}

void TQConnection::wallopsReceived(const QString &text, const IRCPrefix &from)
{
    // Shown as a notice whose target is the sender.
    const QString prefix = textOf(from);
    // WALLOPS names no target, so repeating the prefix keeps the four entries an ordinary notice
    // has. Without a sender both slots are "".
    reportLineEvent(QStringLiteral("IncomingNotice"), {text, prefix, prefix, text});
    IRCObject::wallopsReceived(text, from);
}

// All mode arguments are folded into one entry, so the array keeps four entries however many there
// are: "+ov" with "ann" and "bob" becomes "+ov ann bob".
void TQConnection::modeChanged(const QString &mode, const QString &target, const QStringList &params,
                               const IRCPrefix &from)
{
    // The blank stays without arguments: "+n ".
    reportLineEvent(QStringLiteral("IncomingModeChange"),
                    {QStringLiteral("Mode change received"), textOf(from), target,
                     mode + QLatin1Char(' ') + params.join(QLatin1Char(' '))});
    IRCObject::modeChanged(mode, target, params, from);
}

void TQConnection::userKicked(const QString &nickname, const QString &channel, const std::optional<QString> &reason,
                              const IRCPrefix &from)
{
    // The channel comes before the kicked nickname, unlike in the parameters. A missing reason
    // stays as "" in the fifth slot, where a part or quit would switch to a shorter kind.
    reportLineEvent(QStringLiteral("IncomingKick"),
                    {QStringLiteral("User kicked out"), textOf(from), channel, nickname, textOf(reason)});
    IRCObject::userKicked(nickname, channel, reason, from);
}

void TQConnection::CTCPRequestReceived(const QString &word, const std::optional<QString> &argument, const QString &to,
                                       const IRCPrefix &from)
{
    if (word == QLatin1String("DCC")) {
        // Transfers and direct chats belong to the DCC service; no line.
        if (ZVAgentProtocol *agent = ZVCoreBridge::agent())
            agent->dccRequestReceived(word, argument.value_or(QString()), to, textOf(from), this);
    } else {
        reportLineEvent(QStringLiteral("IncomingCTCPRequest"),
                        {QStringLiteral("CTCP"), textOf(from), to, word, textOf(argument)});
    }
    // Reached for DCC too: the branch above decides who is told, not whether the base class sees
    // the request.
    IRCObject::CTCPRequestReceived(word, argument, to, from);
}

void TQConnection::CTCPReplyReceived(const QString &word, const std::optional<QString> &argument, const QString &to,
                                     const IRCPrefix &from)
{
    // Replies have the same five entries as requests, so the kind tells them apart. There is no
    // DCC branch here, and every reply is reported as a line.
    reportLineEvent(QStringLiteral("IncomingCTCPReply"),
                    {QStringLiteral("CTCP"), textOf(from), to, word, textOf(argument)});
    IRCObject::CTCPReplyReceived(word, argument, to, from);
}

void TQConnection::errorReceived(const QString &text)
{
    // Shares its kind with a failed registration; the localized first entry is what distinguishes
    // them.
    reportLineEvent(QStringLiteral("IncomingError"),
                    {ZVStringTables::components(QStringLiteral("ERROR_RECEIVED")), text});
    IRCObject::errorReceived(text);
}

void TQConnection::couldNotRegister(const QString &reason)
{
    // The reason takes the slot that holds the server's text in errorReceived, so both fit the
    // same two-entry layout.
    reportLineEvent(QStringLiteral("IncomingError"),
                    {ZVStringTables::components(QStringLiteral("COULD_NOT_REGISTER")), reason});
    IRCObject::couldNotRegister(reason);
}

void TQConnection::invitedTo(const QString &channel, const IRCPrefix &from)
{
    // Fetched once because both the alert and the automatic join depend on it: with no agent there
    // is neither. The alert goes out before the join is considered, whatever the channel looks
    // like.
    ZVAgentProtocol *agent = ZVCoreBridge::agent();
    if (agent)
        agent->notifyWithTitle(ZVStringTables::alerts(QStringLiteral("ALERT28")),
                               ZVStringTables::localizedFormat(QStringLiteral("Components"),
                                                               QStringLiteral("INVITE_MESSAGE"), {textOf(from), channel}),
                               this);
    // The channel comes from another user: it never becomes a command line.
    // Only one clean channel name is joined; anything else gets the alert alone.
    if (agent && agent->autoInvite() && isInvitationChannelToken(channel))
        joinChannel(channel);
    // The base callback gets the channel as received, even when the check above kept it from being
    // joined.
    IRCObject::invitedTo(channel, from);
}

void TQConnection::gotKilledOn(const QString &nickname, const QString &reason)
{
    // A kill raises an alert and reports no line event. Nickname and reason are passed in the
    // order the KILLED_OFF format takes them.
    if (ZVAgentProtocol *agent = ZVCoreBridge::agent())
        agent->notifyWithTitle(ZVStringTables::alerts(QStringLiteral("ALERT24")),
                               ZVStringTables::localizedFormat(QStringLiteral("Components"), QStringLiteral("KILLED_OFF"),
                                                               {nickname, reason}),
                               this);
    IRCObject::gotKilledOn(nickname, reason);
}
